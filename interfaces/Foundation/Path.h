#pragma once
// Cocoa path operations on UTF-8 strings, file and web URLs with percent escaping, and
// printf-style formatting with "%@". Pure functions and plain values: any thread.
#include <cstdint>
#include <string>
#include <type_traits>
#include <vector>

// ---- Path strings (the rules of Cocoa's path methods; "/" is the separator) ----
// "/a/b.txt" -> "b.txt"; "/a/b/" -> "b"; "/" -> "/"; "" -> "".
std::string lastPathComponent(const std::string& path);
// "/a/b.txt" -> "/a"; "/a" -> "/"; "a" -> ""; "/" -> "/".
std::string stringByDeletingLastPathComponent(const std::string& path);
// Joins with exactly one "/" ("/a" + "b" -> "/a/b"; "" + "b" -> "b"); trailing "/" dropped.
std::string stringByAppendingPathComponent(const std::string& path, const std::string& component);
// Text after the last "." of the last component; "" when none or the "." leads (".name").
std::string pathExtension(const std::string& path);
// "/a/b.tar.gz" -> "/a/b.tar"; unchanged when there is no extension.
std::string stringByDeletingPathExtension(const std::string& path);
// "/a/b" + "png" -> "/a/b.png" (a trailing "/" is dropped first).
std::string stringByAppendingPathExtension(const std::string& path, const std::string& extension);
// The components; a leading "/" is its own component ("/a/b" -> {"/", "a", "b"}).
std::vector<std::string> pathComponents(const std::string& path);
// Collapses "//", "/./" and a trailing "/"; leaves ".." alone (no symlink resolution).
std::string stringByStandardizingPath(const std::string& path);
// True for an absolute path (starts with "/").
bool isAbsolutePath(const std::string& path);

// ---- Small string helpers the program needs without Cocoa ----
bool hasPrefix(const std::string& s, const std::string& prefix);
bool hasSuffix(const std::string& s, const std::string& suffix);
// ASCII case-insensitive comparison: <0, 0, >0 (caseInsensitiveCompare).
int caseInsensitiveCompare(const std::string& a, const std::string& b);
std::string lowercaseString(const std::string& s);   // ASCII only
std::string uppercaseString(const std::string& s);   // ASCII only
std::vector<std::string> componentsSeparatedByString(const std::string& s, const std::string& separator);
std::string componentsJoinedByString(const std::vector<std::string>& parts, const std::string& separator);
std::string stringByTrimmingWhitespace(const std::string& s);
// Number of UTF-16 code units of a UTF-8 string (Cocoa's length).
size_t utf16Length(const std::string& s);
// The longest prefix of at most maxUnits UTF-16 units that does not split a character.
std::string substringToUTF16Index(const std::string& s, size_t maxUnits);

// ---- Percent escaping (UTF-8 bytes; letters, digits and "-._~" are never escaped) ----
enum class URLCharacterSet { PathAllowed, QueryAllowed, FragmentAllowed, HostAllowed, Unreserved };
std::string stringByAddingPercentEncoding(const std::string& s, URLCharacterSet allowed);
// Decodes %XX; a malformed escape is kept as is.
std::string stringByRemovingPercentEncoding(const std::string& s);

// ---- URLs ----
// A parsed URL. File URLs keep their path unescaped in path() and escaped in absoluteString().
class NSURL {
public:
    NSURL() = default;                        // an empty, invalid URL
    // "file://" + the escaped absolute path; a relative path is made absolute against the
    // current directory. isDirectory adds a trailing "/".
    static NSURL fileURLWithPath(const std::string& path, bool isDirectory = false);
    // Parses "scheme://host/path?query#fragment" as written (escapes kept); a string without a
    // scheme gives an invalid URL (isValid false, every part "").
    static NSURL URLWithString(const std::string& s);

    bool isValid() const { return !scheme_.empty(); }
    bool isFileURL() const { return scheme_ == "file"; }
    const std::string& absoluteString() const { return string_; }   // escaped, as written
    std::string scheme() const { return scheme_; }
    std::string host() const;
    int port() const;                         // -1 when none
    std::string path() const;                 // unescaped; no trailing "/" except for "/"
    std::string query() const;                // escaped, without "?"
    std::string fragment() const;
    std::string lastPathComponent() const;    // unescaped
    std::string pathExtension() const;        // of the unescaped last component
    NSURL URLByAppendingPathComponent(const std::string& component) const;   // component unescaped
    NSURL URLByDeletingLastPathComponent() const;
    NSURL URLByDeletingPathExtension() const;
    NSURL URLByAppendingPathExtension(const std::string& extension) const;
    friend bool operator==(const NSURL& a, const NSURL& b) { return a.string_ == b.string_; }

private:
    std::string string_;
    std::string scheme_;
};

// ---- Formatting ----
// One argument of stringWithFormat: an integer, a real, a string or a pointer.
struct FormatArgument {
    enum class Kind { Signed, Unsigned, Real, String, Pointer } kind = Kind::Signed;
    int64_t i = 0;
    uint64_t u = 0;
    double d = 0;
    std::string s;
    const void* p = nullptr;

    FormatArgument(const std::string& v) : kind(Kind::String), s(v) {}
    FormatArgument(const char* v) : kind(Kind::String), s(v ? v : "(null)") {}
    FormatArgument(char v) : kind(Kind::Signed), i(v) {}
    FormatArgument(bool v) : kind(Kind::Signed), i(v ? 1 : 0) {}
    FormatArgument(double v) : kind(Kind::Real), d(v) {}
    FormatArgument(float v) : kind(Kind::Real), d(v) {}
    FormatArgument(const void* v) : kind(Kind::Pointer), p(v) {}
    template <class T, std::enable_if_t<std::is_integral_v<T> && std::is_signed_v<T> &&
                                            !std::is_same_v<T, char> && !std::is_same_v<T, bool>, int> = 0>
    FormatArgument(T v) : kind(Kind::Signed), i(static_cast<int64_t>(v)) {}
    template <class T, std::enable_if_t<std::is_integral_v<T> && std::is_unsigned_v<T> &&
                                            !std::is_same_v<T, bool>, int> = 0>
    FormatArgument(T v) : kind(Kind::Unsigned), u(static_cast<uint64_t>(v)) {}
    template <class T, std::enable_if_t<std::is_enum_v<T>, int> = 0>
    FormatArgument(T v) : kind(Kind::Signed), i(static_cast<int64_t>(v)) {}
};

// printf rules for %d %i %u %ld %lu %lld %llu %zu %x %X %o %c %f %e %g %s %p %%, with flags,
// width and precision (also "*"); "%@" takes a string (or prints a number as text).
// The C length of %d is honoured (%d of 2^31 wraps as in C; %04d of 12345 gives "12345").
// A missing argument prints as nothing; a string given to %d prints its leading integer.
std::string stringWithFormatArguments(const std::string& format, const std::vector<FormatArgument>& args);

template <class... Args>
std::string stringWithFormat(const std::string& format, const Args&... args) {
    return stringWithFormatArguments(format, std::vector<FormatArgument>{FormatArgument(args)...});
}
