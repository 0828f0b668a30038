/*
 * Turns the bytes of a property list into a PropertyList tree, along one of two paths chosen by
 * the first six bytes. Text goes to XmlReader, a recursive descent parser that moves one cursor
 * forward and builds values as it goes. Bytes that start with "bplist" are first walked by
 * BinaryPlistCheck, which builds nothing; only when it agrees does the plist library decode them,
 * and fromNode then copies the library's tree. Both paths add dictionary entries through
 * DictionaryFiller, and a failure on either gives nullopt, not a partial tree.
 */
#include "PropertyListReader.h"

#include <plist/plist.h>

#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <locale.h>
#include <string_view>
#include <unordered_map>

namespace {

constexpr double kMacEpochOffset = 978307200.0;  // 2001-01-01 in seconds since 1970

// Fills a dictionary in file order; a repeated key keeps its first place and takes the later
// value. Repeats are looked for once the dictionary is complete, through an open-addressing
// table of indexes into its items (no copy of a key, no allocation per entry).
class DictionaryFiller {
public:
    // Holds a reference to the dictionary's items, so the dictionary must outlive the filler. The
    // expected count is only a reservation; the XML reader passes 0 because it cannot know the
    // number ahead.
    DictionaryFiller(PropertyList& dictionary, size_t expected) : items_(PropertyListReader::itemsOf(dictionary)) {
        items_.reserve(expected);
    }
    // Until the filler goes out of scope the items may hold the same key more than once. In the
    // XML reader the merge also runs on the early returns of a failed parse.
    ~DictionaryFiller() { mergeRepeatedKeys(); }
    void add(std::string key, PropertyList value) { items_.emplace_back(std::move(key), std::move(value)); }

private:
    void mergeRepeatedKeys() {
        const size_t n = items_.size();
        if (n < 2) return;
        // At least two slots per entry, in a power of two so that a mask can replace the
        // remainder: 9 entries need 18 slots and get 32. Since half the table or more stays empty,
        // the probe below always ends at a free slot or at the same key.
        size_t capacity = 16;
        while (capacity < 2 * n) capacity *= 2;
        constexpr uint32_t kEmpty = UINT32_MAX;
        std::vector<uint32_t> slots(capacity, kEmpty);
        std::vector<bool> repeated;
        const std::hash<std::string_view> hash;
        for (size_t i = 0; i < n; ++i) {
            const std::string& key = items_[i].first;
            size_t slot = hash(key) & (capacity - 1);
            while (slots[slot] != kEmpty && items_[slots[slot]].first != key) slot = (slot + 1) & (capacity - 1);
            if (slots[slot] == kEmpty) {
                slots[slot] = uint32_t(i);
                continue;
            }
            // The slot names the first entry with this key, so for a=1, b=2, a=3 the 3 lands in
            // entry 0 and entry 2 is marked for removal. Only the value is moved; keys stay in
            // place while the table still compares against them.
            items_[slots[slot]].second = std::move(items_[i].second);
            if (repeated.empty()) repeated.resize(n, false);
            repeated[i] = true;
        }
        if (repeated.empty()) return;
        size_t kept = 0;
        for (size_t i = 0; i < n; ++i)
            if (!repeated[i]) {
                if (kept != i) items_[kept] = std::move(items_[i]);
                ++kept;
            }
        items_.resize(kept);
    }

    std::vector<PropertyList::Item>& items_;
};

// ---- XML ----

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

std::string_view trimmed(std::string_view s) {
    while (!s.empty() && isSpace(s.front())) s.remove_prefix(1);
    while (!s.empty() && isSpace(s.back())) s.remove_suffix(1);
    return s;
}

// Splits the code point into six-bit groups behind a lead byte that gives the length: U+20AC
// becomes E2 82 AC. The range is not tested here; decode refuses surrogates and values past
// 0x10FFFF before it calls.
void appendUtf8(std::string& out, uint32_t c) {
    if (c < 0x80) {
        out.push_back(char(c));
    } else if (c < 0x800) {
        out.push_back(char(0xC0 | (c >> 6)));
        out.push_back(char(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(char(0xE0 | (c >> 12)));
        out.push_back(char(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(char(0x80 | (c & 0x3F)));
    } else {
        out.push_back(char(0xF0 | (c >> 18)));
        out.push_back(char(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(char(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(char(0x80 | (c & 0x3F)));
    }
}

// Days since 1970-01-01 of a civil date (proleptic Gregorian).
int64_t daysFromCivil(int64_t y, unsigned m, unsigned d) {
    // January and February count as the end of the year before, which puts the leap day last. For
    // 2001-01-01 y becomes 2000, era 5, yoe 0 and doy 306, so the result is 5 * 146097 + 306 -
    // 719468 = 11323 days, and 11323 * 86400 is kMacEpochOffset.
    y -= m <= 2;
    // Rounds down for negative years too: year -1 falls in era -1, which keeps yoe between 0 and
    // 399.
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = unsigned(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + int64_t(doe) - 719468;
}

// The XML form, read in one pass with the limits kept as it goes. Structure that the format does
// not allow (an unknown element, a key outside a dictionary, a key without a value, text between
// elements, a tag left open) makes the whole document corrupt.
class XmlReader {
public:
    // The cursor and the names in tags point into bytes, so the string must outlive the reader and
    // stay unchanged.
    explicit XmlReader(const std::string& bytes) : p_(bytes.data()), end_(bytes.data() + bytes.size()) {}

    std::optional<PropertyList> document() {
        if (std::memchr(p_, 0, size_t(end_ - p_))) return std::nullopt;   // no NUL anywhere in XML
        if (end_ - p_ >= 3 && std::memcmp(p_, "\xEF\xBB\xBF", 3) == 0) p_ += 3;
        if (!skipMarkup()) return std::nullopt;
        Tag plist;
        if (!readTag(plist) || plist.closing || plist.name != "plist" || plist.empty) return std::nullopt;
        if (!skipMarkup()) return std::nullopt;
        PropertyList root;
        Tag tag;
        if (!readTag(tag) || tag.closing || !value(tag, root, 0)) return std::nullopt;
        if (!skipMarkup() || !readTag(tag) || !tag.closing || tag.name != "plist") return std::nullopt;
        if (!skipMarkup() || p_ != end_) return std::nullopt;
        return root;
    }

private:
    struct Tag {
        std::string_view name;
        bool closing = false;   // </name>
        bool empty = false;     // <name/>
    };

    bool startsWith(const char* s) const {
        const size_t n = std::strlen(s);
        return size_t(end_ - p_) >= n && std::memcmp(p_, s, n) == 0;
    }
    // On success the cursor stands just after the match; on failure it has not moved.
    bool skipPast(const char* s) {
        const size_t n = std::strlen(s);
        for (const char* q = p_; size_t(end_ - q) >= n; ++q) {
            if (std::memcmp(q, s, n) == 0) {
                p_ = q + n;
                return true;
            }
        }
        return false;
    }

    // Whitespace, comments, processing instructions and a document type without an internal
    // subset (so no entity of its own); false when one of them is left open.
    bool skipMarkup() {
        // Loops because these pieces may follow one another in any order. The end of the input
        // also gives true, so callers learn of it from readTag or by comparing p_ with end_.
        for (;;) {
            while (p_ < end_ && isSpace(*p_)) ++p_;
            if (startsWith("<!--")) {
                p_ += 4;
                if (!skipPast("-->")) return false;
            } else if (startsWith("<?")) {
                p_ += 2;
                if (!skipPast("?>")) return false;
            } else if (startsWith("<!DOCTYPE")) {
                const char* close = static_cast<const char*>(std::memchr(p_, '>', size_t(end_ - p_)));
                if (!close || std::memchr(p_, '[', size_t(close - p_))) return false;
                p_ = close + 1;
            } else {
                return true;
            }
        }
    }

    // Reads the tag at the cursor and stops after its '>'. Blanks in front are not skipped, so
    // callers run skipMarkup first unless they already stand on a '<'. The name is a view into the
    // input, not a copy.
    bool readTag(Tag& tag) {
        if (p_ >= end_ || *p_ != '<') return false;
        ++p_;
        tag = Tag{};
        if (p_ < end_ && *p_ == '/') {
            tag.closing = true;
            ++p_;
        }
        const char* name = p_;
        while (p_ < end_ && (std::isalnum(static_cast<unsigned char>(*p_)) || *p_ == '_' || *p_ == '-' || *p_ == ':' || *p_ == '.'))
            ++p_;
        tag.name = std::string_view(name, size_t(p_ - name));
        if (tag.name.empty()) return false;
        // Attributes are skipped, quotes respected.
        char quote = 0;
        for (; p_ < end_; ++p_) {
            const char c = *p_;
            // Inside quotes only the same quote character has a meaning, so a '>' or '/' in an
            // attribute value neither ends the tag nor makes it empty.
            if (quote) {
                if (c == quote) quote = 0;
            } else if (c == '"' || c == '\'') {
                quote = c;
            } else if (c == '>') {
                tag.empty = p_[-1] == '/';
                ++p_;
                return !(tag.closing && tag.empty);
            }
        }
        return false;
    }

    // The text of an element up to its closing tag, entities and CDATA resolved.
    bool text(const Tag& open, std::string& out) {
        out.clear();
        if (open.empty) return true;
        for (;;) {
            const char* lt = static_cast<const char*>(std::memchr(p_, '<', size_t(end_ - p_)));
            if (!lt) return false;
            // Each run up to a '<' is decoded by itself, so an entity must be complete within its
            // run. Text on both sides of a comment is joined: "ab", a comment and "cd" give
            // "abcd".
            if (!decode(std::string_view(p_, size_t(lt - p_)), out)) return false;
            p_ = lt;
            if (startsWith("<![CDATA[")) {
                const char* from = p_ + 9;
                p_ = from;
                if (!skipPast("]]>")) return false;
                // The cursor is already past the three closing characters, so they are cut off
                // again. The content is appended without decoding, and an '&' in it stays as it
                // is.
                out.append(from, size_t(p_ - 3 - from));
            } else if (startsWith("<!--")) {
                p_ += 4;
                if (!skipPast("-->")) return false;
            } else {
                Tag close;
                return readTag(close) && close.closing && close.name == open.name;
            }
        }
    }

    static bool decode(std::string_view s, std::string& out) {
        while (!s.empty()) {
            const size_t amp = s.find('&');
            out.append(s.substr(0, amp));
            if (amp == std::string_view::npos) return true;
            s.remove_prefix(amp + 1);
            const size_t semi = s.find(';');
            if (semi == std::string_view::npos) return false;
            const std::string_view name = s.substr(0, semi);
            s.remove_prefix(semi + 1);
            if (name == "lt") out.push_back('<');
            else if (name == "gt") out.push_back('>');
            else if (name == "amp") out.push_back('&');
            else if (name == "quot") out.push_back('"');
            else if (name == "apos") out.push_back('\'');
            else if (name.size() >= 2 && name[0] == '#') {
                const bool hex = name[1] == 'x' || name[1] == 'X';
                const std::string_view digits = name.substr(hex ? 2 : 1);
                uint32_t code = 0;
                auto result = std::from_chars(digits.data(), digits.data() + digits.size(), code, hex ? 16 : 10);
                // from_chars stops at the first character that is not a digit, so the pointer test
                // refuses "#12z", and a number too large for 32 bits shows in ec.
                if (digits.empty() || result.ec != std::errc() || result.ptr != digits.data() + digits.size()) return false;
                // A zero would bring in the NUL that document() has ruled out of the raw input.
                // Surrogates and numbers past the last code point have no valid UTF-8 form.
                if (code == 0 || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return false;
                appendUtf8(out, code);
            } else {
                return false;
            }
        }
        return true;
    }

    // Keys count as well as values, as they do in the binary check: a dictionary of 3 entries uses
    // 7, for itself, 3 keys and 3 values.
    bool count() { return ++values_ <= PropertyList::kMaxParseValues; }

    // One value whose opening tag has been read.
    bool value(const Tag& open, PropertyList& out, size_t depth) {
        // depth is the number of containers around this value. On success the cursor stands after
        // the value's closing tag.
        if (!count()) return false;
        const std::string_view name = open.name;
        if (name == "dict") return dictionary(open, out, depth);
        if (name == "array") return array(open, out, depth);
        if (name == "true" || name == "false") {
            out = PropertyList(name == "true");
            // The content is read even for a boolean, so that a separate closing tag is consumed;
            // anything but white space in it is an error.
            std::string ignored;
            return text(open, ignored) && trimmed(ignored).empty();
        }
        std::string content;
        if (!text(open, content)) return false;
        if (name == "string") {
            out = PropertyList(std::move(content));
            return true;
        }
        if (name == "integer") return integer(trimmed(content), out);
        if (name == "real") return real(trimmed(content), out);
        if (name == "date") return date(trimmed(content), out);
        if (name == "data") return data(content, out);
        return false;
    }

    bool dictionary(const Tag& open, PropertyList& out, size_t depth) {
        out = PropertyList::dictionary();
        if (open.empty) return true;
        // Tested before the recursion goes deeper, which bounds the use of the call stack. A
        // self-closing dictionary has already returned and is not held to this limit, as it
        // contains nothing.
        if (depth >= PropertyList::kMaxParseDepth) return false;
        DictionaryFiller fill(out, 0);
        std::string key;
        for (;;) {
            if (!skipMarkup()) return false;
            Tag tag;
            if (!readTag(tag)) return false;
            if (tag.closing) return tag.name == "dict";
            if (tag.name != "key" || !count() || !text(tag, key)) return false;
            if (!skipMarkup()) return false;
            Tag valueTag;
            PropertyList child;
            if (!readTag(valueTag) || valueTag.closing || !value(valueTag, child, depth + 1)) return false;
            // The key is copied because the next round reads into the same string.
            fill.add(key, std::move(child));
        }
    }

    bool array(const Tag& open, PropertyList& out, size_t depth) {
        out = PropertyList::array();
        if (open.empty) return true;
        if (depth >= PropertyList::kMaxParseDepth) return false;
        auto& elements = PropertyListReader::elementsOf(out);
        for (;;) {
            if (!skipMarkup()) return false;
            Tag tag;
            if (!readTag(tag)) return false;
            if (tag.closing) return tag.name == "array";
            PropertyList child;
            if (!value(tag, child, depth + 1)) return false;
            elements.push_back(std::move(child));
        }
    }

    // Decimal or 0x-hexadecimal, with a sign. Values past 64 bits are held at the nearest end;
    // those between 2^63 and 2^64 keep their bits, as unsigned integers are stored.
    static bool integer(std::string_view s, PropertyList& out) {
        bool negative = false;
        if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
            negative = s[0] == '-';
            s.remove_prefix(1);
        }
        int base = 10;
        // The sign comes before the prefix, so "-0x10" gives -16. A bare "0x" is too short to
        // count as a prefix; it is read as decimal and fails at the x.
        if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
            base = 16;
            s.remove_prefix(2);
        }
        uint64_t magnitude = 0;
        auto result = std::from_chars(s.data(), s.data() + s.size(), magnitude, base);
        // from_chars accepts no sign for an unsigned type, so "--5" fails here. On overflow it
        // still moves past all the digits, so a number too long for 64 bits passes this test and
        // is clamped below.
        if (s.empty() || result.ptr != s.data() + s.size()) return false;
        if (result.ec == std::errc::result_out_of_range) magnitude = std::numeric_limits<uint64_t>::max();
        else if (result.ec != std::errc()) return false;
        if (negative) {
            // 2^63 is the magnitude of the lowest int64_t. From there on that value is used
            // directly, because the magnitude no longer fits a long long to be negated:
            // "-9223372036854775809" gives -9223372036854775808.
            const uint64_t limit = uint64_t(std::numeric_limits<int64_t>::max()) + 1;
            out = PropertyList(magnitude >= limit ? std::numeric_limits<int64_t>::min()
                                                  : -static_cast<long long>(magnitude));
        } else {
            out = PropertyList(static_cast<unsigned long long>(magnitude));
        }
        return true;
    }

    static bool real(std::string_view s, PropertyList& out) {
        std::string lower(s);
        for (char& c : lower) c = char(std::tolower(static_cast<unsigned char>(c)));
        std::string_view v = lower;
        const bool negative = !v.empty() && v[0] == '-';
        // v loses its sign only for the tests that follow; strtod_l reads lower, where the sign is
        // still present.
        if (!v.empty() && (v[0] == '+' || v[0] == '-')) v.remove_prefix(1);
        if (v == "nan") {
            out = PropertyList(std::numeric_limits<double>::quiet_NaN());
            return true;
        }
        if (v == "inf" || v == "infinity") {
            out = PropertyList(negative ? -HUGE_VAL : HUGE_VAL);
            return true;
        }
        // strtod_l would itself skip leading blanks and take longer spellings of nan, so the first
        // character is restricted before it is called.
        if (v.empty() || !(std::isdigit(static_cast<unsigned char>(v[0])) || v[0] == '.')) return false;
        // Always the C notation, whatever the process's locale.
        static locale_t c = ::newlocale(LC_NUMERIC_MASK, "C", nullptr);
        char* end = nullptr;
        const double d = ::strtod_l(lower.c_str(), &end, c);
        if (end != lower.c_str() + lower.size()) return false;
        out = PropertyList(d);
        return true;
    }

    // ISO 8601 in UTC: YYYY-MM-DDTHH:MM:SS, an optional fraction, then Z.
    static bool date(std::string_view s, PropertyList& out) {
        auto number = [&s](size_t at, size_t n, int& value) {
            if (s.size() < at + n) return false;
            auto result = std::from_chars(s.data() + at, s.data() + at + n, value);
            return result.ec == std::errc() && result.ptr == s.data() + at + n;
        };
        int y, mo, d, h, mi, sec;
        // The length is tested first because the fixed positions after it are read without checks.
        // 20 characters is the form without a fraction.
        if (s.size() < 20 || s[4] != '-' || s[7] != '-' || s[10] != 'T' || s[13] != ':' || s[16] != ':' ||
            s.back() != 'Z' || !number(0, 4, y) || !number(5, 2, mo) || !number(8, 2, d) || !number(11, 2, h) ||
            !number(14, 2, mi) || !number(17, 2, sec))
            return false;
        // Second 60 is let through for leap seconds; 23:59:60 comes out as the following midnight.
        if (mo < 1 || mo > 12 || d < 1 || d > 31 || h > 23 || mi > 59 || sec > 60) return false;
        double fraction = 0;
        const std::string_view rest = s.substr(19, s.size() - 20);
        if (!rest.empty()) {
            if (rest[0] != '.' || rest.size() < 2) return false;
            double scale = 0.1;
            for (char c : rest.substr(1)) {
                if (!std::isdigit(static_cast<unsigned char>(c))) return false;
                fraction += (c - '0') * scale;
                scale /= 10;
            }
        }
        const double seconds = double(daysFromCivil(y, unsigned(mo), unsigned(d))) * 86400 + h * 3600 + mi * 60 + sec;
        out = PropertyList::date(seconds + fraction);
        return true;
    }

    // Base64, whitespace ignored.
    static bool data(std::string_view s, PropertyList& out) {
        std::vector<uint8_t> bytes;
        bytes.reserve(s.size() * 3 / 4);
        uint32_t bits = 0;
        int held = 0, padding = 0;
        for (char c : s) {
            if (isSpace(c)) continue;
            int v;
            if (c >= 'A' && c <= 'Z') v = c - 'A';
            else if (c >= 'a' && c <= 'z') v = c - 'a' + 26;
            else if (c >= '0' && c <= '9') v = c - '0' + 52;
            else if (c == '+') v = 62;
            else if (c == '/') v = 63;
            else if (c == '=') {
                ++padding;
                continue;
            } else {
                return false;
            }
            if (padding) return false;   // nothing after the padding
            bits = (bits << 6) | uint32_t(v);
            // Each character adds six bits, and a byte leaves once eight are held. In "TQ==" T is
            // 19 and Q is 16, so bits is 1232 with 12 held, and 1232 >> 4 gives the byte 77; the
            // four bits left over are dropped. Bits already written out are cut away by the cast
            // to uint8_t.
            if ((held += 6) >= 8) {
                held -= 8;
                bytes.push_back(uint8_t(bits >> held));
            }
        }
        if (padding > 2) return false;
        out = PropertyList::data(std::move(bytes));
        return true;
    }

    const char* p_;
    const char* end_;
    size_t values_ = 0;
};

// ---- binary ----

// Binary ("bplist00"): walks the object graph from the root as the library will expand it, and
// accepts it only when every offset, length and reference lies inside the file, no object
// contains itself, no string or key holds a NUL, every key is a string, and the expansion stays
// within the depth and value limits (shared references count once per use).
class BinaryPlistCheck {
public:
    explicit BinaryPlistCheck(const std::string& bytes)
        : p_(reinterpret_cast<const uint8_t*>(bytes.data())), size_(bytes.size()) {}

    bool ok() {
        // The smallest form is the 8-byte header, a one-byte object, a one-byte offset and the
        // 32-byte trailer. Without this test the trailer pointer could fall before the buffer.
        if (size_ < 8 + 1 + 1 + 32 || std::memcmp(p_, "bplist00", 8) != 0) return false;
        const uint8_t* trailer = p_ + size_ - 32;
        offsetSize_ = trailer[6];
        refSize_ = trailer[7];
        objects_ = be(trailer + 8, 8);
        const uint64_t root = be(trailer + 16, 8);
        table_ = be(trailer + 24, 8);
        if (offsetSize_ < 1 || offsetSize_ > 8 || refSize_ < 1 || refSize_ > 8) return false;
        // The object count is bounded before it is multiplied below and before walk sizes its two
        // tables by it.
        if (objects_ < 1 || objects_ > PropertyList::kMaxParseValues || root >= objects_) return false;
        // table_ is compared with size_ - 32 before it is subtracted from it, as the unsigned
        // difference would otherwise wrap. The lower bound leaves room for one object byte after
        // the header.
        if (table_ < 9 || table_ > size_ - 32 || objects_ * offsetSize_ > size_ - 32 - table_) return false;
        return walk(root);
    }

private:
    struct Object {
        uint8_t type = 0;
        uint64_t count = 0;        // children of a container
        uint64_t refs = 0;         // where its references start
    };
    enum : uint8_t { kUnseen, kOpen, kDone };

    static uint64_t be(const uint8_t* at, size_t n) {
        uint64_t v = 0;
        for (size_t i = 0; i < n; ++i) v = (v << 8) | at[i];
        return v;
    }

    // The object's header; false for anything the reader would refuse or mis-read.
    bool read(uint64_t index, bool asKey, Object& object) const {
        const uint64_t at = be(p_ + table_ + index * offsetSize_, offsetSize_);
        // Objects lie between the header and the offset table, so table_, not the file size,
        // bounds the reads below.
        if (at < 8 || at >= table_) return false;
        const uint8_t marker = p_[at];
        const uint8_t type = marker >> 4, info = marker & 0x0F;
        uint64_t length = info, start = at + 1;
        // A low nibble of 15 means that the length follows as an integer: 5F 10 14 starts a string
        // of 0x14 = 20 characters whose text begins at at + 3. Type 8 is left out because its
        // nibble is a byte count even at 15.
        if (type >= 0x4 && type != 0x8 && info == 0x0F) {
            if (start >= table_ || (p_[start] >> 4) != 0x1 || (p_[start] & 0x0F) > 3) return false;
            const uint64_t width = uint64_t(1) << (p_[start] & 0x0F);
            if (start + 1 + width > table_) return false;
            length = be(p_ + start + 1, width);
            start += 1 + width;
        }
        // This comes before the multiplications below, which take the length up to 16 times (two
        // references of 8 bytes per entry) and could otherwise overflow.
        if (length > table_) return false;
        object.type = type;
        object.count = 0;
        uint64_t bytes = 0;
        switch (type) {
        case 0x0: if (info != 0x8 && info != 0x9) return false; break;   // false, true
        case 0x1: if (info > 4) return false; bytes = uint64_t(1) << info; break;   // integer
        case 0x2: if (info > 3) return false; bytes = uint64_t(1) << info; break;   // real
        case 0x3: if (info != 3) return false; bytes = 8; break;                    // date
        case 0x4: bytes = length; break;                                            // data
        case 0x5: bytes = length; break;                                            // ASCII string
        case 0x6: bytes = length * 2; break;                                        // UTF-16 string
        case 0x8: bytes = uint64_t(info) + 1; break;                                // UID
        case 0xA: bytes = length * refSize_; object.count = length; break;          // array
        case 0xD: bytes = length * 2 * refSize_; object.count = length * 2; break;  // dictionary
        default: return false;
        }
        if (asKey && type != 0x5 && type != 0x6) return false;
        if (start > table_ || bytes > table_ - start) return false;
        if (type == 0x5 && std::memchr(p_ + start, 0, bytes)) return false;
        // Compares whole two-byte units, since a single zero byte is ordinary here: 00 41 is the
        // letter A, and only 00 00 is a NUL.
        if (type == 0x6)
            for (uint64_t i = 0; i < bytes; i += 2)
                if (p_[start + i] == 0 && p_[start + i + 1] == 0) return false;
        object.refs = start;
        return true;
    }

    uint64_t child(const Object& object, uint64_t i) const { return be(p_ + object.refs + i * refSize_, refSize_); }

    // Depth-first from the root with a stack of its own: values[i] is how many values object i
    // expands to, saturating past the limit.
    bool walk(uint64_t root) {
        // An object is kOpen while it is on the stack and kDone once its count is final. It is
        // pushed at most once, however many references lead to it.
        std::vector<uint8_t> state(objects_, kUnseen);
        std::vector<uint64_t> values(objects_, 0);
        struct Frame {
            uint64_t index;
            Object object;
            uint64_t next = 0;
            uint64_t sum = 1;
        };
        std::vector<Frame> stack;
        Frame first{root, {}};
        if (!read(root, false, first.object)) return false;
        state[root] = kOpen;
        stack.push_back(first);
        while (!stack.empty()) {
            Frame& top = stack.back();
            if (top.next == top.object.count) {
                // The index is copied because pop_back ends the life of the frame behind top.
                const uint64_t index = top.index;
                state[index] = kDone;
                values[index] = top.sum;
                stack.pop_back();
                if (!stack.empty()) {
                    stack.back().sum += values[index];
                    // Stopping as soon as the limit is passed keeps the sums small, however
                    // strongly shared references multiply them.
                    if (stack.back().sum > PropertyList::kMaxParseValues) return false;
                }
                continue;
            }
            // A dictionary lists all its keys before its values: with two entries, references 0
            // and 1 are keys, and 2 and 3 are their values.
            const bool isKey = top.object.type == 0xD && top.next < top.object.count / 2;
            // next advances before anything is pushed, because push_back may move the frames and
            // leave top dangling.
            const uint64_t index = child(top.object, top.next++);
            if (index >= objects_) return false;
            if (state[index] == kOpen) return false;   // an object inside itself
            if (state[index] == kDone) {
                Object object;
                // The object may have been reached first as a value, where other types are
                // allowed, so it is read again under the rule for keys.
                if (isKey && !read(index, true, object)) return false;
                // A finished object adds its whole expansion without a new walk. An array with ten
                // references to one integer counts 11, and an array that names that array ten
                // times counts 111.
                top.sum += values[index];
                if (top.sum > PropertyList::kMaxParseValues) return false;
                continue;
            }
            Frame next{index, {}};
            if (!read(index, isKey, next.object)) return false;
            const bool container = next.object.type == 0xA || next.object.type == 0xD;
            // The stack size is the depth of the object about to be pushed. Scalars get a frame as
            // well, but they have no children, so the frames below a new one are all containers.
            if (container && stack.size() >= PropertyList::kMaxParseDepth) return false;
            state[index] = kOpen;
            stack.push_back(next);
        }
        return values[root] <= PropertyList::kMaxParseValues;
    }

    const uint8_t* p_;
    size_t size_;
    uint8_t offsetSize_ = 0, refSize_ = 0;
    uint64_t objects_ = 0, table_ = 0;
};


// ---- from the library's nodes (binary) ----

PropertyList fromNode(plist_t node) {
    // Copies the node and everything under it, so that the caller can free the library's tree
    // afterwards. Containers leave out children that come back as none, and a dictionary drops
    // their keys with them.
    if (!node) return {};
    switch (plist_get_node_type(node)) {
    case PLIST_DICT: {
        PropertyList d = PropertyList::dictionary();
        DictionaryFiller fill(d, plist_dict_get_size(node));
        plist_dict_iter it = nullptr;
        plist_dict_new_iter(node, &it);
        for (;;) {
            char* key = nullptr;
            plist_t value = nullptr;
            // The key is a copy that has to be freed in each round, while the value still belongs
            // to the tree. A null value marks the end.
            plist_dict_next_item(node, it, &key, &value);
            if (!value) {
                std::free(key);
                break;
            }
            PropertyList child = fromNode(value);
            if (key && !child.isNone()) fill.add(key, std::move(child));
            std::free(key);
        }
        std::free(it);
        return d;
    }
    case PLIST_ARRAY: {
        PropertyList a = PropertyList::array();
        uint32_t n = plist_array_get_size(node);
        auto& elements = PropertyListReader::elementsOf(a);
        elements.reserve(n);
        for (uint32_t i = 0; i < n; ++i) {
            PropertyList child = fromNode(plist_array_get_item(node, i));
            if (!child.isNone()) elements.push_back(std::move(child));
        }
        return a;
    }
    case PLIST_STRING: {
        char* s = nullptr;
        plist_get_string_val(node, &s);
        PropertyList v(std::string(s ? s : ""));
        std::free(s);
        return v;
    }
    case PLIST_UINT: {
        uint64_t u = 0;
        plist_get_uint_val(node, &u);
        // The cast reads the same 64 bits as a signed number, so 2^64 - 1 becomes -1.
        return PropertyList(static_cast<long long>(u));
    }
    case PLIST_REAL: {
        double d = 0;
        plist_get_real_val(node, &d);
        return PropertyList(d);
    }
    case PLIST_BOOLEAN: {
        uint8_t b = 0;
        plist_get_bool_val(node, &b);
        return PropertyList(b != 0);
    }
    case PLIST_DATE: {
        int32_t sec = 0, usec = 0;
        plist_get_date_val(node, &sec, &usec);
        // The library cuts a date before 2001 towards zero and hands its fraction as a
        // positive count, so the fraction goes the way of the seconds.
        const double fraction = double(usec) / 1e6;
        // The library counts from 2001 and the result from 1970: sec -1 with usec 500000 gives
        // -1.5 + 978307200 = 978307198.5.
        return PropertyList::date((sec < 0 ? double(sec) - fraction : double(sec) + fraction) + kMacEpochOffset);
    }
    case PLIST_DATA: {
        char* bytes = nullptr;
        uint64_t length = 0;
        plist_get_data_val(node, &bytes, &length);
        std::vector<uint8_t> data(reinterpret_cast<uint8_t*>(bytes), reinterpret_cast<uint8_t*>(bytes) + length);
        std::free(bytes);
        return PropertyList::data(std::move(data));
    }
    case PLIST_UID: {
        uint64_t u = 0;
        plist_get_uid_val(node, &u);
        return PropertyList(static_cast<long long>(u));
    }
    default:
        return {};
    }
}

}  // namespace

std::optional<PropertyList> PropertyListReader::read(const std::string& bytes) {
    if (bytes.empty() || bytes.size() > PropertyList::kMaxParseBytes) return std::nullopt;
    // Six characters decide the path, not the full "bplist00", so a binary form with other version
    // digits is refused by the check instead of being tried as XML.
    if (bytes.compare(0, 6, "bplist") != 0) return XmlReader(bytes).document();
    if (!BinaryPlistCheck(bytes).ok()) return std::nullopt;
    plist_t root = nullptr;
    plist_from_bin(bytes.data(), static_cast<uint32_t>(bytes.size()), &root);
    if (!root) return std::nullopt;
    PropertyList v = fromNode(root);
    plist_free(root);
    if (v.isNone()) return std::nullopt;
    return v;
}
