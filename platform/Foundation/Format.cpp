// printf-style formatting with "%@" for strings.
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "Foundation/Path.h"

namespace {

using Arg = FormatArgument;

// Converts whatever kind was passed, so a directive that does not match its argument still gets a
// defined type. A real loses its fraction (3.9 gives 3), and a string is read as a leading decimal
// number: 12ab gives 12, abc gives 0.
int64_t asSigned(const Arg& a) {
    switch (a.kind) {
    case Arg::Kind::Signed:
        return a.i;
    case Arg::Kind::Unsigned:
        return static_cast<int64_t>(a.u);
    case Arg::Kind::Real:
        return static_cast<int64_t>(a.d);
    case Arg::Kind::String:
        return std::strtoll(a.s.c_str(), nullptr, 10);
    case Arg::Kind::Pointer:
        return static_cast<int64_t>(reinterpret_cast<uintptr_t>(a.p));
    }
    return 0;
}

uint64_t asUnsigned(const Arg& a) {
    if (a.kind == Arg::Kind::Unsigned) return a.u;
    if (a.kind == Arg::Kind::Pointer) return reinterpret_cast<uintptr_t>(a.p);
    // The other kinds go through the signed value, so -1 becomes 18446744073709551615.
    return static_cast<uint64_t>(asSigned(a));
}

double asDouble(const Arg& a) {
    switch (a.kind) {
    case Arg::Kind::Real:
        return a.d;
    case Arg::Kind::Signed:
        return static_cast<double>(a.i);
    case Arg::Kind::Unsigned:
        return static_cast<double>(a.u);
    case Arg::Kind::String:
        return std::strtod(a.s.c_str(), nullptr);
    case Arg::Kind::Pointer:
        return 0;
    }
    return 0;
}

std::string asText(const Arg& a) {
    switch (a.kind) {
    case Arg::Kind::String:
        return a.s;
    case Arg::Kind::Signed:
        return std::to_string(a.i);
    case Arg::Kind::Unsigned:
        return std::to_string(a.u);
    case Arg::Kind::Real: {
        // Handled apart so that negative zero also prints as 0, without its sign.
        if (a.d == 0) return "0";
        char buf[64];
        // Without a precision, to_chars writes the shortest text that reads back as the same
        // double, so 0.1 stays 0.1. It adds no terminating zero, hence the end pointer.
        auto res = std::to_chars(buf, buf + sizeof buf, a.d);
        return std::string(buf, res.ptr);
    }
    case Arg::Kind::Pointer: {
        if (!a.p) return "(null)";
        char buf[32];
        std::snprintf(buf, sizeof buf, "%p", a.p);
        return buf;
    }
    }
    return {};
}

// snprintf cannot check its arguments here, so T must be exactly the type that the end of
// directive calls for; callers cast for that reason.
template <class T>
void appendFormatted(std::string& out, const std::string& directive, T value) {
    char buf[128];
    int n = std::snprintf(buf, sizeof buf, directive.c_str(), value);
    if (n < 0) return;
    // snprintf returns the full length even when it had to cut the text. A result of 127 still
    // fits beside the terminating zero; one of 200 is formatted again into a buffer of 201.
    if (static_cast<size_t>(n) < sizeof buf) {
        out.append(buf, static_cast<size_t>(n));
        return;
    }
    std::vector<char> big(static_cast<size_t>(n) + 1);
    std::snprintf(big.data(), big.size(), directive.c_str(), value);
    out.append(big.data(), static_cast<size_t>(n));
}

}  // namespace

// Rebuilds each directive from its parsed parts and gives it to snprintf together with an argument
// converted to the matching type. Arguments are used strictly in order. A conversion with none
// left adds nothing to the output, and surplus arguments are ignored.
std::string stringWithFormatArguments(const std::string& format, const std::vector<FormatArgument>& args) {
    std::string out;
    size_t next = 0;
    auto take = [&]() -> const Arg* { return next < args.size() ? &args[next++] : nullptr; };
    const size_t n = format.size();
    for (size_t i = 0; i < n; ++i) {
        char c = format[i];
        if (c != '%') {
            out += c;
            continue;
        }
        // Remembers where the directive began, so text that turns out not to be one can be copied
        // unchanged.
        size_t start = i++;
        if (i >= n) {
            out += '%';
            break;
        }
        if (format[i] == '%') {
            out += '%';
            continue;
        }
        // flags
        std::string flags;
        while (i < n && std::strchr("-+ #0'", format[i])) {
            // The apostrophe, which asks for digit grouping, is accepted but dropped.
            if (format[i] != '\'') flags += format[i];
            ++i;
        }
        // width
        std::string width;
        if (i < n && format[i] == '*') {
            // The width takes its argument before the value does. A missing one counts as 0, and a
            // negative one works as the minus flag: -5 gives %-5, which aligns to the left.
            const Arg* a = take();
            width = std::to_string(a ? static_cast<int>(asSigned(*a)) : 0);
            ++i;
        } else {
            while (i < n && format[i] >= '0' && format[i] <= '9') width += format[i++];
        }
        // precision
        std::string precision;
        bool hasPrecision = false;
        if (i < n && format[i] == '.') {
            hasPrecision = true;
            ++i;
            if (i < n && format[i] == '*') {
                const Arg* a = take();
                precision = std::to_string(a ? static_cast<int>(asSigned(*a)) : 0);
                ++i;
            } else {
                while (i < n && format[i] >= '0' && format[i] <= '9') precision += format[i++];
                // A point without digits means zero, as in printf, so %.f is treated as %.0f.
                if (precision.empty()) precision = "0";
            }
        }
        // length
        std::string length;
        while (i < n && std::strchr("hlqLzjt", format[i])) length += format[i++];
        // The format ended inside a directive, so its text is kept: 50%5 comes out as 50%5.
        if (i >= n) {
            out.append(format, start, std::string::npos);
            break;
        }
        char conv = format[i];
        // The length is left out here, because each case adds the one that fits the type it really
        // passes. For %5.2f this gives %5.2, and the conversion letter follows below.
        std::string directive = "%" + flags + width + (hasPrecision ? "." + precision : "");
        // Every length other than h and hh is treated as 64 bits, so the ll forms below are right
        // whatever the size of long on the platform.
        bool wide = !length.empty() && length != "h" && length != "hh";
        switch (conv) {
        case 'd':
        case 'i': {
            const Arg* a = take();
            if (!a) break;
            int64_t v = asSigned(*a);
            // Narrow forms keep only the low bits, as printf would: 4294967297 printed with %d
            // gives 1, and with %lld the whole number.
            if (wide) appendFormatted(out, directive + "lld", static_cast<long long>(v));
            else if (length == "hh") appendFormatted(out, directive + "d", static_cast<int>(static_cast<signed char>(v)));
            else if (length == "h") appendFormatted(out, directive + "d", static_cast<int>(static_cast<short>(v)));
            else appendFormatted(out, directive + "d", static_cast<int>(static_cast<int32_t>(static_cast<uint32_t>(v))));
            break;
        }
        case 'u':
        case 'x':
        case 'X':
        case 'o': {
            const Arg* a = take();
            if (!a) break;
            uint64_t v = asUnsigned(*a);
            std::string conversion(1, conv);
            // The same narrowing without a sign: 511 is 1ff in hexadecimal, and %hhx prints ff.
            if (wide) appendFormatted(out, directive + "ll" + conversion, static_cast<unsigned long long>(v));
            else if (length == "hh") appendFormatted(out, directive + conversion, static_cast<unsigned>(static_cast<unsigned char>(v)));
            else if (length == "h") appendFormatted(out, directive + conversion, static_cast<unsigned>(static_cast<unsigned short>(v)));
            else appendFormatted(out, directive + conversion, static_cast<unsigned>(v));
            break;
        }
        case 'c':
        case 'C': {
            const Arg* a = take();
            if (!a) break;
            // A string argument gives its first byte. It is printed as text, so an empty string
            // produces only the padding. The temporary string lives until the call has returned.
            if (a->kind == Arg::Kind::String) appendFormatted(out, directive + "s", a->s.substr(0, 1).c_str());
            else appendFormatted(out, directive + "c", static_cast<int>(static_cast<unsigned char>(asSigned(*a))));
            break;
        }
        case 'f':
        case 'F':
        case 'e':
        case 'E':
        case 'g':
        case 'G':
        case 'a':
        case 'A': {
            const Arg* a = take();
            if (!a) break;
            // A length such as L is dropped, because the value is passed as a double, not a long
            // double.
            appendFormatted(out, directive + conv, asDouble(*a));
            break;
        }
        case 's':
        case 'S':
        case '@': {
            const Arg* a = take();
            if (!a) break;
            // The named string keeps the characters alive during the call. Width and precision
            // work as for %s, counted in bytes: %.3@ with abcdef gives abc.
            std::string text = asText(*a);
            appendFormatted(out, directive + "s", text.c_str());
            break;
        }
        case 'p': {
            const Arg* a = take();
            if (!a) break;
            // Other kinds are turned into an address through their unsigned value, because %p must
            // receive a pointer.
            appendFormatted(out, directive + "p", a->kind == Arg::Kind::Pointer ? a->p : reinterpret_cast<const void*>(asUnsigned(*a)));
            break;
        }
        // For %5y the directive starts at 0 and i is 2, so 3 characters are copied. No argument is
        // used up, except by a star in the width or precision.
        default:
            // Not a conversion: copy the text as written.
            out.append(format, start, i - start + 1);
            break;
        }
    }
    return out;
}
