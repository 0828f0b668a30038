/*
 * Treats paths, strings, percent escapes and URLs as text; the file system is asked only for the
 * current folder, when a relative path becomes a file URL. Path functions trim trailing slashes
 * first and then search for the last separator or dot. An NSURL keeps its scheme and full string,
 * and its accessors parse that string anew. Editing methods change the path part, join the parts
 * again and pass the result through URLWithString, so query and fragment survive an edit.
 */
#include "Foundation/Path.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "Foundation/FileManager.h"

namespace {

// Drops trailing "/" but keeps a lone "/".
std::string trimTrailingSlashes(const std::string& path) {
    size_t end = path.size();
    while (end > 1 && path[end - 1] == '/') --end;
    return path.substr(0, end);
}

// Index of the "." that starts the extension of the last component, or npos.
size_t extensionDot(const std::string& trimmed) {
    size_t slash = trimmed.rfind('/');
    size_t start = slash == std::string::npos ? 0 : slash + 1;
    size_t dot = trimmed.rfind('.');
    // A dot at the start of the last component or in a parent folder does not count, nor does a
    // final one: ".profile", "a.b/c" and "name." have no extension, and "a.tar.gz" has "gz".
    if (dot == std::string::npos || dot <= start || dot + 1 >= trimmed.size()) return std::string::npos;
    return dot;
}

bool isUnreserved(unsigned char c) { return std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~'; }

bool allowedIn(unsigned char c, URLCharacterSet set) {
    // Each byte of a non-ASCII character is escaped, and isalnum sees only ASCII values.
    if (c >= 0x80) return false;
    if (isUnreserved(c)) return true;
    // No set holds "%" or "#", so both are escaped. A "%" becomes "%25", which means that encoding
    // text twice escapes it twice. The path set leaves out "?" as well, since it would end the
    // path.
    const char* extra = "";
    switch (set) {
    case URLCharacterSet::PathAllowed:
        extra = "!$&'()*+,;=:@/";
        break;
    case URLCharacterSet::QueryAllowed:
    case URLCharacterSet::FragmentAllowed:
        extra = "!$&'()*+,;=:@/?";
        break;
    case URLCharacterSet::HostAllowed:
        extra = "!$&'()*+,;=:[]";
        break;
    case URLCharacterSet::Unreserved:
        extra = "";
        break;
    }
    // strchr also matches the terminating zero, so a zero byte has to be ruled out first.
    return c != 0 && std::strchr(extra, c) != nullptr;
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

struct URLParts {
    std::string scheme, authority, path, query, fragment;
    bool hasAuthority = false, hasQuery = false, hasFragment = false;
};

bool parseURL(const std::string& s, URLParts& parts) {
    size_t colon = s.find(':');
    if (colon == std::string::npos || colon == 0 || !std::isalpha(static_cast<unsigned char>(s[0]))) return false;
    for (size_t i = 0; i < colon; ++i) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        if (!(std::isalnum(c) || c == '+' || c == '-' || c == '.')) return false;
    }
    parts.scheme = lowercaseString(s.substr(0, colon));
    size_t pos = colon + 1;
    if (s.compare(pos, 2, "//") == 0) {
        pos += 2;
        size_t end = s.find_first_of("/?#", pos);
        if (end == std::string::npos) end = s.size();
        parts.authority = s.substr(pos, end - pos);
        parts.hasAuthority = true;
        pos = end;
    }
    // Whichever of "?" and "#" comes first ends the path, so a "?" after the "#" stays part of the
    // fragment.
    size_t end = s.find_first_of("?#", pos);
    if (end == std::string::npos) end = s.size();
    parts.path = s.substr(pos, end - pos);
    pos = end;
    if (pos < s.size() && s[pos] == '?') {
        size_t hash = s.find('#', pos);
        if (hash == std::string::npos) hash = s.size();
        parts.query = s.substr(pos + 1, hash - pos - 1);
        parts.hasQuery = true;
        pos = hash;
    }
    if (pos < s.size() && s[pos] == '#') {
        parts.fragment = s.substr(pos + 1);
        parts.hasFragment = true;
    }
    return true;
}

std::string joinURL(const URLParts& p) {
    std::string s = p.scheme + ":";
    if (p.hasAuthority) s += "//" + p.authority;
    s += p.path;
    if (p.hasQuery) s += "?" + p.query;
    if (p.hasFragment) s += "#" + p.fragment;
    return s;
}

}  // namespace

// ---- paths ----

std::string lastPathComponent(const std::string& path) {
    if (path.empty()) return {};
    // Trailing slashes do not count: "/a/b/" gives "b". The root is its own last component.
    std::string t = trimTrailingSlashes(path);
    if (t == "/") return "/";
    size_t slash = t.rfind('/');
    return slash == std::string::npos ? t : t.substr(slash + 1);
}

std::string stringByDeletingLastPathComponent(const std::string& path) {
    if (path.empty()) return {};
    std::string t = trimTrailingSlashes(path);
    if (t == "/") return "/";
    size_t slash = t.rfind('/');
    // A single relative component has no parent and gives an empty string, whereas "/a" gives "/".
    if (slash == std::string::npos) return {};
    // Drop the separator run before the last component too.
    size_t end = slash;
    while (end > 0 && t[end - 1] == '/') --end;
    if (end == 0) return "/";
    return t.substr(0, end);
}

// Puts one "/" at the joint however many the two sides bring: "/a/" and "/b/" give "/a/b". With an
// empty path the component loses its leading slashes and becomes relative.
std::string stringByAppendingPathComponent(const std::string& path, const std::string& component) {
    std::string comp = component;
    size_t lead = 0;
    while (lead < comp.size() && comp[lead] == '/') ++lead;
    comp = comp.substr(lead);
    if (path.empty()) return trimTrailingSlashes(comp);
    if (comp.empty()) return trimTrailingSlashes(path);
    std::string base = trimTrailingSlashes(path);
    std::string joined = base == "/" ? "/" + comp : base + "/" + comp;
    return trimTrailingSlashes(joined);
}

std::string pathExtension(const std::string& path) {
    std::string t = trimTrailingSlashes(path);
    size_t dot = extensionDot(t);
    return dot == std::string::npos ? std::string() : t.substr(dot + 1);
}

std::string stringByDeletingPathExtension(const std::string& path) {
    // Trailing slashes go even when there is no extension to remove: "a/" gives "a".
    std::string t = trimTrailingSlashes(path);
    size_t dot = extensionDot(t);
    return dot == std::string::npos ? t : t.substr(0, dot);
}

std::string stringByAppendingPathExtension(const std::string& path, const std::string& extension) {
    std::string t = trimTrailingSlashes(path);
    // An empty path or the root has no name to extend and comes back as it is.
    if (t.empty() || t == "/") return t;
    return t + "." + extension;
}

// The root is a component of its own and runs of slashes separate only once: "/a//b/" gives "/",
// "a" and "b".
std::vector<std::string> pathComponents(const std::string& path) {
    std::vector<std::string> out;
    if (path.empty()) return out;
    size_t i = 0;
    if (path[0] == '/') {
        out.emplace_back("/");
        while (i < path.size() && path[i] == '/') ++i;
    }
    while (i < path.size()) {
        size_t next = path.find('/', i);
        if (next == std::string::npos) next = path.size();
        if (next > i) out.push_back(path.substr(i, next - i));
        i = next;
        while (i < path.size() && path[i] == '/') ++i;
    }
    return out;
}

// Removes "." components and surplus slashes by text alone. ".." is kept and links are not
// followed: "/a/./b//../c" becomes "/a/b/../c".
std::string stringByStandardizingPath(const std::string& path) {
    if (path.empty()) return {};
    std::string out;
    bool absolute = path[0] == '/';
    for (const auto& comp : pathComponents(path)) {
        if (comp == "/" || comp == ".") continue;
        out = out.empty() ? (absolute ? "/" + comp : comp) : out + "/" + comp;
    }
    // With nothing left, the path meant the root or the current folder: "//" gives "/" and "./"
    // gives ".".
    if (out.empty()) return absolute ? "/" : ".";
    return out;
}

bool isAbsolutePath(const std::string& path) { return !path.empty() && path[0] == '/'; }

// ---- strings ----

bool hasPrefix(const std::string& s, const std::string& prefix) {
    return s.size() >= prefix.size() && s.compare(0, prefix.size(), prefix) == 0;
}

bool hasSuffix(const std::string& s, const std::string& suffix) {
    return s.size() >= suffix.size() && s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// Returns -1, 0 or 1, comparing byte by byte through tolower. When one string is the beginning of
// the other, the shorter sorts first.
int caseInsensitiveCompare(const std::string& a, const std::string& b) {
    size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        int ca = std::tolower(static_cast<unsigned char>(a[i]));
        int cb = std::tolower(static_cast<unsigned char>(b[i]));
        if (ca != cb) return ca < cb ? -1 : 1;
    }
    if (a.size() == b.size()) return 0;
    return a.size() < b.size() ? -1 : 1;
}

// Changes A to Z only and ignores the locale, so the bytes of UTF-8 characters stay intact.
std::string lowercaseString(const std::string& s) {
    std::string out = s;
    for (auto& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

std::string uppercaseString(const std::string& s) {
    std::string out = s;
    for (auto& c : out)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return out;
}

std::vector<std::string> componentsSeparatedByString(const std::string& s, const std::string& separator) {
    std::vector<std::string> out;
    // An empty separator would be found at the same place forever, so the string is returned
    // whole.
    if (separator.empty()) {
        out.push_back(s);
        return out;
    }
    size_t start = 0;
    for (;;) {
        size_t pos = s.find(separator, start);
        if (pos == std::string::npos) {
            out.push_back(s.substr(start));
            return out;
        }
        // Empty pieces are kept: "a,,b," split at "," gives "a", "", "b" and "".
        out.push_back(s.substr(start, pos - start));
        start = pos + separator.size();
    }
}

std::string componentsJoinedByString(const std::vector<std::string>& parts, const std::string& separator) {
    std::string out;
    for (size_t i = 0; i < parts.size(); ++i) {
        if (i) out += separator;
        out += parts[i];
    }
    return out;
}

std::string stringByTrimmingWhitespace(const std::string& s) {
    const char* ws = " \t\n\r\f\v";
    size_t b = s.find_first_not_of(ws);
    // A string of nothing but white space gives an empty one.
    if (b == std::string::npos) return {};
    size_t e = s.find_last_not_of(ws);
    return s.substr(b, e - b + 1);
}

namespace {
// Length in bytes of the UTF-8 sequence starting with lead (1 for a stray byte).
size_t sequenceLength(unsigned char lead) {
    if (lead < 0x80) return 1;
    if ((lead & 0xE0) == 0xC0) return 2;
    if ((lead & 0xF0) == 0xE0) return 3;
    if ((lead & 0xF8) == 0xF0) return 4;
    return 1;
}
}  // namespace

// Counts UTF-16 code units: a four-byte sequence needs a surrogate pair and counts 2, the others
// count 1.
size_t utf16Length(const std::string& s) {
    size_t units = 0;
    for (size_t i = 0; i < s.size();) {
        // The min keeps a sequence that is cut off at the end of the string from running past it.
        size_t n = std::min(sequenceLength(static_cast<unsigned char>(s[i])), s.size() - i);
        units += n == 4 ? 2 : 1;
        i += n;
    }
    return units;
}

// Returns the longest beginning that fits in maxUnits without splitting a character: with a limit
// of 1, a string that starts with a four-byte character gives an empty result.
std::string substringToUTF16Index(const std::string& s, size_t maxUnits) {
    size_t units = 0, i = 0;
    while (i < s.size()) {
        size_t n = std::min(sequenceLength(static_cast<unsigned char>(s[i])), s.size() - i);
        size_t u = n == 4 ? 2 : 1;
        if (units + u > maxUnits) break;
        units += u;
        i += n;
    }
    return s.substr(0, i);
}

// ---- percent escaping ----

std::string stringByAddingPercentEncoding(const std::string& s, URLCharacterSet allowed) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    out.reserve(s.size());
    // Bytes are taken as unsigned because a negative char would index hex out of range. A space,
    // 0x20, becomes "%20".
    for (unsigned char c : s) {
        if (allowedIn(c, allowed)) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

std::string stringByRemovingPercentEncoding(const std::string& s) {
    std::string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size(); ++i) {
        // A "%" without two hex digits behind it is copied as it stands, so "100%" and "%zz" do
        // not change.
        if (s[i] == '%' && i + 2 < s.size()) {
            int hi = hexValue(s[i + 1]), lo = hexValue(s[i + 2]);
            if (hi >= 0 && lo >= 0) {
                // Decoded bytes are not scanned again: "%2541" gives "%41", not "A".
                out += static_cast<char>(hi * 16 + lo);
                i += 2;
                continue;
            }
        }
        out += s[i];
    }
    return out;
}

// ---- NSURL ----

NSURL NSURL::fileURLWithPath(const std::string& path, bool isDirectory) {
    std::string abs = path;
    // A relative path is tied to the current folder at the time of this call; later folder changes
    // do not affect the URL.
    if (!isAbsolutePath(abs)) abs = stringByAppendingPathComponent(NSFileManager::currentDirectoryPath(), abs);
    abs = stringByStandardizingPath(abs);
    // Standardizing has removed any trailing slash, so the folder mark is added afterwards. It
    // follows the caller's flag and not what is on disk.
    if (isDirectory && abs != "/") abs += "/";
    NSURL url;
    url.scheme_ = "file";
    url.string_ = "file://" + stringByAddingPercentEncoding(abs, URLCharacterSet::PathAllowed);
    return url;
}

// Text without a valid scheme gives a default NSURL. The scheme is stored in lower case, while the
// string keeps its original spelling.
NSURL NSURL::URLWithString(const std::string& s) {
    URLParts parts;
    NSURL url;
    if (!parseURL(s, parts)) return url;
    url.scheme_ = parts.scheme;
    url.string_ = s;
    return url;
}

std::string NSURL::host() const {
    URLParts p;
    if (!parseURL(string_, p)) return {};
    std::string a = p.authority;
    // Anything up to the last "@" is user information and not part of the host.
    size_t at = a.rfind('@');
    if (at != std::string::npos) a = a.substr(at + 1);
    // An IPv6 address stands in brackets because it contains colons itself; "[::1]:80" gives
    // "::1".
    if (!a.empty() && a[0] == '[') {
        size_t close = a.find(']');
        return stringByRemovingPercentEncoding(a.substr(1, close == std::string::npos ? std::string::npos : close - 1));
    }
    size_t colon = a.rfind(':');
    if (colon != std::string::npos) a = a.substr(0, colon);
    return stringByRemovingPercentEncoding(a);
}

// Returns -1 when the URL names no usable port; the usual port of the scheme is not filled in.
int NSURL::port() const {
    URLParts p;
    if (!parseURL(string_, p)) return -1;
    std::string a = p.authority;
    size_t at = a.rfind('@');
    if (at != std::string::npos) a = a.substr(at + 1);
    size_t bracket = a.rfind(']');
    size_t colon = a.rfind(':');
    // A colon before the closing bracket belongs to an IPv6 address, and one with nothing after it
    // names no port.
    if (colon == std::string::npos || (bracket != std::string::npos && colon < bracket) || colon + 1 >= a.size()) return -1;
    int port = 0;
    for (size_t i = colon + 1; i < a.size(); ++i) {
        if (!std::isdigit(static_cast<unsigned char>(a[i]))) return -1;
        port = port * 10 + (a[i] - '0');
        // Tested after each digit, so a long run of digits is rejected before it can overflow the
        // int.
        if (port > 65535) return -1;
    }
    return port;
}

std::string NSURL::path() const {
    URLParts p;
    if (!parseURL(string_, p)) return {};
    // Decoding comes after the split, so an escaped "%3F" in the path is not taken for the start
    // of a query.
    std::string path = stringByRemovingPercentEncoding(p.path);
    return path.empty() ? path : trimTrailingSlashes(path);
}

// Returned still escaped, unlike path(), and so is the fragment. An absent query and an empty one
// both give an empty string.
std::string NSURL::query() const {
    URLParts p;
    return parseURL(string_, p) ? p.query : std::string();
}

std::string NSURL::fragment() const {
    URLParts p;
    return parseURL(string_, p) ? p.fragment : std::string();
}

// The "::" is needed because the member of the same name hides the free function.
std::string NSURL::lastPathComponent() const { return ::lastPathComponent(path()); }

std::string NSURL::pathExtension() const { return ::pathExtension(path()); }

NSURL NSURL::URLByAppendingPathComponent(const std::string& component) const {
    URLParts p;
    if (!parseURL(string_, p)) return {};
    // "?" and "#" in the component are escaped, but "/" is not, so "a/b" adds two levels.
    std::string escaped = stringByAddingPercentEncoding(component, URLCharacterSet::PathAllowed);
    if (p.path.empty() || p.path.back() != '/') p.path += "/";
    p.path += escaped;
    return URLWithString(joinURL(p));
}

NSURL NSURL::URLByDeletingLastPathComponent() const {
    URLParts p;
    if (!parseURL(string_, p)) return {};
    std::string parent = ::stringByDeletingLastPathComponent(stringByRemovingPercentEncoding(p.path));
    if (parent.empty()) parent = "/";
    if (parent != "/") parent += "/";
    p.path = stringByAddingPercentEncoding(parent, URLCharacterSet::PathAllowed);
    return URLWithString(joinURL(p));
}

NSURL NSURL::URLByDeletingPathExtension() const {
    URLParts p;
    if (!parseURL(string_, p)) return {};
    // The path is decoded before it is encoded again; otherwise "%20" would turn into "%2520". A
    // trailing slash is lost on the way.
    p.path = stringByAddingPercentEncoding(::stringByDeletingPathExtension(stringByRemovingPercentEncoding(p.path)),
                                           URLCharacterSet::PathAllowed);
    return URLWithString(joinURL(p));
}

NSURL NSURL::URLByAppendingPathExtension(const std::string& extension) const {
    URLParts p;
    if (!parseURL(string_, p)) return {};
    p.path = stringByAddingPercentEncoding(
        ::stringByAppendingPathExtension(stringByRemovingPercentEncoding(p.path), extension), URLCharacterSet::PathAllowed);
    return URLWithString(joinURL(p));
}
