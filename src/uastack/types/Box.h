#pragma once
// A heap-held value with value semantics (deep copy), for types that contain themselves (a Variant holding a
// Variant, a DiagnosticInfo holding its inner one).
#include <memory>

template <class T>
class Box {
public:
    Box() : m_p(std::make_unique<T>()) {}
    Box(const T& v) : m_p(std::make_unique<T>(v)) {}  // NOLINT
    Box(T&& v) : m_p(std::make_unique<T>(std::move(v))) {}  // NOLINT
    Box(const Box& o) : m_p(std::make_unique<T>(*o.m_p)) {}
    Box(Box&& o) noexcept = default;
    Box& operator=(const Box& o) {
        if (this != &o) m_p = std::make_unique<T>(*o.m_p);
        return *this;
    }
    Box& operator=(Box&& o) noexcept = default;
    ~Box() = default;

    T& operator*() { return *m_p; }
    const T& operator*() const { return *m_p; }
    T* operator->() { return m_p.get(); }
    const T* operator->() const { return m_p.get(); }
    bool operator==(const Box& o) const { return *m_p == *o.m_p; }

private:
    std::unique_ptr<T> m_p;
};
