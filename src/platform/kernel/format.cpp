// The device's printf family, formatted here conversion by conversion: numbers go through the C library one
// at a time, text is converted between narrow (ANSI code page) and wide by the platform's own conversions.
// That keeps the result independent of the C locale and of glibc's wide printf, whose overflow and
// conversion failures do not tell how long the text would have been.
#include "platform/kernel/format.h"

#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <string>

#include "platform/kernel/codepage.h"

namespace {

// The count is positive, so no NUL is converted or counted; the first call measures and the second
// fills.
std::wstring Widen(const char* s, size_t n) {
    std::wstring out;
    if (n == 0) return out;
    int len = MultiByteToWideChar(CP_ACP, 0, s, int(n), nullptr, 0);
    out.resize(size_t(len));
    MultiByteToWideChar(CP_ACP, 0, s, int(n), &out[0], len);
    return out;
}

// Characters the ANSI code page lacks become '?', as the default character in codepage.h.
std::string Narrow(const wchar_t* s, size_t n) {
    std::string out;
    if (n == 0) return out;
    int len = WideCharToMultiByte(CP_ACP, 0, s, int(n), nullptr, 0, nullptr, nullptr);
    out.resize(size_t(len));
    WideCharToMultiByte(CP_ACP, 0, s, int(n), &out[0], len, nullptr, nullptr);
    return out;
}

// Text in the output's width.
void AppendText(std::string& out, const char* s, size_t n) { out.append(s, n); }
void AppendText(std::string& out, const wchar_t* s, size_t n) { out += Narrow(s, n); }
void AppendText(std::wstring& out, const char* s, size_t n) { out += Widen(s, n); }
void AppendText(std::wstring& out, const wchar_t* s, size_t n) { out.append(s, n); }

// ASCII digits and signs of one number conversion, added to either width.
void AppendAscii(std::string& out, const char* s) { out += s; }
// Widens each byte as it is; only ASCII from the C library comes through here.
void AppendAscii(std::wstring& out, const char* s) {
    for (; *s; ++s) out.push_back(wchar_t(static_cast<unsigned char>(*s)));
}

// Width and precision of -1 mean absent. The flags are kept as text so they can be replayed into
// the C library's format.
struct Directive {
    std::string flags;
    int width = -1;
    int precision = -1;
    bool leftAlign = false;
    enum Length { None, Char, Short, Long, LongLong, Size, Max, PtrDiff, LongDouble } length = None;
    bool wideText = false;    // l or w on s/c
    bool narrowText = false;  // h on s/c
    char conversion = 0;
};

// A printf format of one conversion for the C library, e.g. "%-08.3lld".
std::string NumberFormat(const Directive& s, const char* lengthText) {
    std::string f = "%" + s.flags;
    if (s.width >= 0) f += std::to_string(s.width);
    if (s.precision >= 0) f += "." + std::to_string(s.precision);
    f += lengthText;
    f += s.conversion;
    return f;
}

template <typename... Args>
std::string Printf(const std::string& format, Args... args) {
    // The first call measures. An empty result or a formatting error both give an empty string,
    // and the extra byte holds snprintf's NUL before the resize drops it.
    int n = std::snprintf(nullptr, 0, format.c_str(), args...);
    if (n <= 0) return std::string();
    std::string text(size_t(n) + 1, '\0');
    std::snprintf(&text[0], text.size(), format.c_str(), args...);
    text.resize(size_t(n));
    return text;
}

// Adds a decimal digit to a width or precision, which stop growing at a size no text reaches.
template <typename Char>
int Digit(int value, Char c) {
    // Digits stop counting once the value reaches 100000000: "9999999999" gives 9, 99, … 99999999,
    // then 999999999, which stays, well below INT_MAX.
    return value >= 100000000 ? value : value * 10 + int(c - '0');
}

// Used only for character and string conversions, since the C library already pads numbers. Spaces
// go after the text when left-aligned and before it at `from` otherwise; the '0' flag is ignored.
template <typename Out>
void Pad(Out& out, size_t from, const Directive& s) {
    size_t written = out.size() - from;
    if (s.width < 0 || written >= size_t(s.width)) return;
    size_t fill = size_t(s.width) - written;
    if (s.leftAlign)
        out.append(fill, ' ');
    else
        out.insert(from, fill, ' ');
}

template <typename Out, typename Char>
void Format(Out& out, const Char* f, va_list args) {
    // Decides which width plain %s and %c take.
    const bool wideFormat = sizeof(Char) == sizeof(wchar_t);
    while (*f) {
        if (*f != '%') {
            out.push_back(*f++);
            continue;
        }
        const Char* start = f++;
        // "%%" gives one '%' and consumes no argument.
        if (*f == '%') {
            out.push_back('%');
            ++f;
            continue;
        }
        Directive s;
        for (; *f == '-' || *f == '+' || *f == ' ' || *f == '#' || *f == '0'; ++f) {
            if (*f == '-') s.leftAlign = true;
            s.flags.push_back(char(*f));
        }
        // A negative '*' width means left alignment with its magnitude. INT_MIN becomes INT_MAX
        // because negating INT_MIN overflows.
        if (*f == '*') {
            s.width = va_arg(args, int);
            if (s.width < 0) {
                s.leftAlign = true;
                s.flags.push_back('-');
                s.width = s.width == INT_MIN ? INT_MAX : -s.width;
            }
            ++f;
        } else {
            for (; *f >= '0' && *f <= '9'; ++f) s.width = Digit(s.width < 0 ? 0 : s.width, *f);
        }
        if (*f == '.') {
            ++f;
            s.precision = 0;
            if (*f == '*') {
                // A negative precision from '*' stays negative, which every check here treats as
                // absent, and NumberFormat then leaves it out.
                s.precision = va_arg(args, int);
                ++f;
            } else {
                for (; *f >= '0' && *f <= '9'; ++f) s.precision = Digit(s.precision, *f);
            }
        }
        // Length: C's modifiers and the device's I, I32, I64.
        if (*f == 'h') {
            ++f;
            s.narrowText = true;
            s.length = Directive::Short;
            if (*f == 'h') {
                s.length = Directive::Char;
                ++f;
            }
        } else if (*f == 'l' || *f == 'w') {
            s.wideText = true;
            s.length = Directive::Long;
            // Only "ll" becomes long long; "wd" and "ld" stay long.
            if (*f++ == 'l' && *f == 'l') {
                s.length = Directive::LongLong;
                ++f;
            }
        } else if (*f == 'L' || *f == 'q') {
            s.length = *f == 'L' ? Directive::LongDouble : Directive::LongLong;
            ++f;
        } else if (*f == 'z' || *f == 't' || *f == 'j') {
            s.length = *f == 'z' ? Directive::Size : *f == 't' ? Directive::PtrDiff : Directive::Max;
            ++f;
        } else if (*f == 'I') {
            if (f[1] == '6' && f[2] == '4') {
                s.length = Directive::LongLong;
                f += 3;
            } else if (f[1] == '3' && f[2] == '2') {
                s.length = Directive::None;
                f += 3;
            } else {
                s.length = Directive::Size;
                ++f;
            }
        }
        // A NUL ending the format is not consumed, so the outer loop stops; it falls to the
        // default case, which copies the unfinished directive as written.
        s.conversion = char(*f);
        if (*f) ++f;
        size_t from = out.size();
        switch (s.conversion) {
        case 'd':
        case 'i': {
            long long v;
            switch (s.length) {
            case Directive::Char: v = static_cast<signed char>(va_arg(args, int)); break;
            case Directive::Short: v = static_cast<short>(va_arg(args, int)); break;
            case Directive::Long: v = va_arg(args, long); break;
            case Directive::LongLong: v = va_arg(args, long long); break;
            case Directive::Size: v = static_cast<long long>(va_arg(args, ptrdiff_t)); break;
            case Directive::PtrDiff: v = va_arg(args, ptrdiff_t); break;
            case Directive::Max: v = static_cast<long long>(va_arg(args, intmax_t)); break;
            default: v = va_arg(args, int); break;
            }
            // Every signed value is widened to long long and printed with "ll", so the C library
            // always sees one argument type. %hd with 70000 is cast to short and prints 4464.
            AppendAscii(out, Printf(NumberFormat(s, "ll"), v).c_str());
            break;
        }
        case 'u':
        case 'o':
        case 'x':
        case 'X': {
            unsigned long long v;
            switch (s.length) {
            case Directive::Char: v = static_cast<unsigned char>(va_arg(args, unsigned)); break;
            case Directive::Short: v = static_cast<unsigned short>(va_arg(args, unsigned)); break;
            case Directive::Long: v = va_arg(args, unsigned long); break;
            case Directive::LongLong: v = va_arg(args, unsigned long long); break;
            case Directive::Size: v = va_arg(args, size_t); break;
            case Directive::PtrDiff: v = static_cast<unsigned long long>(va_arg(args, ptrdiff_t)); break;
            case Directive::Max: v = static_cast<unsigned long long>(va_arg(args, uintmax_t)); break;
            default: v = va_arg(args, unsigned); break;
            }
            // Unsigned values take the same route; %hhu with 300 prints 44.
            AppendAscii(out, Printf(NumberFormat(s, "ll"), v).c_str());
            break;
        }
        case 'e':
        case 'E':
        case 'f':
        case 'F':
        case 'g':
        case 'G':
        case 'a':
        case 'A':
            // float arguments arrive promoted to double, so only L changes the type read.
            if (s.length == Directive::LongDouble)
                AppendAscii(out, Printf(NumberFormat(s, "L"), va_arg(args, long double)).c_str());
            else
                AppendAscii(out, Printf(NumberFormat(s, ""), va_arg(args, double)).c_str());
            break;
        case 'p':
            AppendAscii(out, Printf(NumberFormat(s, ""), va_arg(args, void*)).c_str());
            break;
        // The count is the characters written so far, in the output's width; a null pointer is
        // skipped.
        case 'n': {
            void* p = va_arg(args, void*);
            if (p == nullptr) break;
            int count = int(out.size());
            if (s.length == Directive::Char) *static_cast<signed char*>(p) = static_cast<signed char>(count);
            else if (s.length == Directive::Short) *static_cast<short*>(p) = static_cast<short>(count);
            else if (s.length == Directive::Long) *static_cast<long*>(p) = count;
            else if (s.length == Directive::LongLong) *static_cast<long long*>(p) = count;
            else *static_cast<int*>(p) = count;
            break;
        }
        case 'c':
        case 'C':
        case 's':
        case 'S': {
            // Lower case takes the format's own width, upper case the other; h and l/w say so explicitly.
            bool upper = s.conversion == 'C' || s.conversion == 'S';
            // In _snprintf, %S takes a wide argument; in _snwprintf, %s takes wide and %S narrow.
            // %hs is always narrow and %ls or %ws always wide.
            bool wideArg = s.wideText ? true : s.narrowText ? false : (wideFormat != upper);
            std::basic_string<typename Out::value_type> text;
            if (s.conversion == 'c' || s.conversion == 'C') {
                if (wideArg) {
                    // Read as wint_t because a wchar_t argument is promoted through the variable
                    // arguments.
                    wchar_t c = wchar_t(va_arg(args, wint_t));
                    AppendText(text, &c, 1);
                } else {
                    char c = char(va_arg(args, int));
                    AppendText(text, &c, 1);
                }
            } else if (wideArg) {
                const wchar_t* p = va_arg(args, const wchar_t*);
                // A null string prints "(null)"; the precision then limits that text as well.
                if (p == nullptr) p = L"(null)";
                size_t n = 0;
                while (p[n] && (s.precision < 0 || n < size_t(s.precision))) ++n;
                AppendText(text, p, n);
            } else {
                const char* p = va_arg(args, const char*);
                if (p == nullptr) p = "(null)";
                size_t n = 0;
                while (p[n] && (s.precision < 0 || n < size_t(s.precision))) ++n;
                AppendText(text, p, n);
            }
            out += text;
            Pad(out, from, s);
            break;
        }
        default:
            // Not a conversion: the text stands as written.
            for (const Char* p = start; p < f; ++p) out.push_back(*p);
            break;
        }
    }
}

// The device's rule: the whole text when it fits (with a NUL when there is room for one), else the first
// `count` characters and -1.
template <typename Char>
int Deliver(const std::basic_string<Char>& text, Char* buffer, size_t count) {
    // With "abc" and a count of 3, three characters are copied without a NUL and 3 is returned;
    // with a count of 2, "ab" is copied and -1 returned.
    if (text.size() <= count) {
        std::char_traits<Char>::copy(buffer, text.data(), text.size());
        if (text.size() < count) buffer[text.size()] = 0;
        // A length beyond INT_MAX cannot be returned as a count, so it gives -1.
        return text.size() > size_t(INT_MAX) ? -1 : int(text.size());
    }
    if (count > 0) std::char_traits<Char>::copy(buffer, text.data(), count);
    return -1;
}

}  // namespace

int _vsnprintf(char* buffer, size_t count, const char* format, va_list args) {
    // A null buffer is accepted only with count 0, which copies nothing and returns 0 for empty
    // text, -1 otherwise.
    if (format == nullptr || (buffer == nullptr && count > 0)) return -1;
    std::string text;
    va_list copy;
    // Format consumes its copy, so the caller's va_list is left unread.
    va_copy(copy, args);
    Format(text, format, copy);
    va_end(copy);
    return Deliver(text, buffer, count);
}

int _vsnwprintf(wchar_t* buffer, size_t count, const wchar_t* format, va_list args) {
    if (format == nullptr || (buffer == nullptr && count > 0)) return -1;
    std::wstring text;
    va_list copy;
    va_copy(copy, args);
    Format(text, format, copy);
    va_end(copy);
    return Deliver(text, buffer, count);
}

int _snprintf(char* buffer, size_t count, const char* format, ...) {
    va_list args;
    va_start(args, format);
    // Variadic entry points only package their arguments for the va_list versions.
    int n = _vsnprintf(buffer, count, format, args);
    va_end(args);
    return n;
}

int _snwprintf(wchar_t* buffer, size_t count, const wchar_t* format, ...) {
    va_list args;
    va_start(args, format);
    int n = _vsnwprintf(buffer, count, format, args);
    va_end(args);
    return n;
}
