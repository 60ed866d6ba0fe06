// Environment variables set for the life of the object (a test's settings), then unset again.
#pragma once

#include <stdlib.h>

#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

namespace pdtest {

class ScopedEnv {
public:
    ScopedEnv(std::initializer_list<std::pair<const char*, std::string>> values) {
        for (const auto& v : values) {
            setenv(v.first, v.second.c_str(), 1);
            names_.push_back(v.first);
        }
    }
    ~ScopedEnv() {
        for (const std::string& name : names_) unsetenv(name.c_str());
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    std::vector<std::string> names_;
};

}  // namespace pdtest
