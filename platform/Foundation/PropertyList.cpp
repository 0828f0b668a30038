/*
 * Implements a property-list value: one tagged object that can be empty, a scalar, a date, raw
 * bytes, an array or a dictionary of further values. Each operation checks the tag first, so
 * reading the wrong kind gives zero, empty or null rather than an error, while an empty value
 * turns into a container on its first insertion. Key-path calls walk nested dictionaries one key
 * at a time. For output the tree is copied into libplist nodes and written as XML or binary; input
 * goes through a separate reader. File updates run read, change, compare and write under one
 * process-wide lock.
 */
#include "Foundation/PropertyList.h"

#include <plist/plist.h>

#include <algorithm>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <mutex>
#include <string_view>
#include <unordered_map>

#include "Foundation/FileManager.h"
#include "PropertyListReader.h"

namespace {

constexpr double kMacEpochOffset = 978307200.0;  // 2001-01-01 in seconds since 1970

// One shared empty vector lets dataValue() return a reference for every type without creating a
// temporary.
const std::vector<uint8_t>& emptyData() {
    static const std::vector<uint8_t> empty;
    return empty;
}

// The terminating NUL is not a space, so the scan stops at the end of the string even when it is
// all blanks.
const char* skipSpaces(const char* p) {
    while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r' || *p == '\f' || *p == '\v') ++p;
    return p;
}

// Reads an optional sign and then digits up to the first other character: " 12abc" gives 12 and
// "abc" gives 0.
int64_t leadingInteger(const std::string& s) {
    const char* p = skipSpaces(s.c_str());
    bool negative = false;
    if (*p == '+' || *p == '-') negative = (*p++ == '-');
    // Accumulate as a negative number so INT64_MIN is reachable; saturate on overflow.
    int64_t value = 0;
    while (*p >= '0' && *p <= '9') {
        int digit = *p++ - '0';
        // Tests before multiplying, because signed overflow is undefined. The division truncates
        // toward zero, which makes the limit exact: with value at -922337203685477580, digit 8
        // passes and lands on INT64_MIN, while digit 9 gives a limit of -922337203685477579 and
        // saturates.
        if (value < (std::numeric_limits<int64_t>::min() + digit) / 10) {
            return negative ? std::numeric_limits<int64_t>::min() : std::numeric_limits<int64_t>::max();
        }
        value = value * 10 - digit;
    }
    if (negative) return value;
    // INT64_MIN has no positive counterpart, so an unsigned "9223372036854775808" is capped at
    // INT64_MAX instead of being negated.
    return value == std::numeric_limits<int64_t>::min() ? std::numeric_limits<int64_t>::max() : -value;
}

// Uses from_chars, so the decimal separator is a point whatever the locale. Trailing text is
// ignored, and a number outside double's range, such as "1e999", gives 0.
double leadingDouble(const std::string& s) {
    const char* p = skipSpaces(s.c_str());
    // Only decimal forms, as a number scanner would: no hex, inf or nan.
    const char* q = p;
    if (*q == '+' || *q == '-') ++q;
    // Requires a digit, or a point followed by a digit, after the sign. This turns away "inf" and
    // "nan", which from_chars would accept; "0x10" passes but yields 0, as parsing stops at the x.
    if (!((*q >= '0' && *q <= '9') || (*q == '.' && q[1] >= '0' && q[1] <= '9'))) return 0;
    double v = 0;
    const char* end = p + std::strlen(p);
    // from_chars does not accept a leading plus sign, though it does take a minus.
    if (*p == '+') ++p;
    auto res = std::from_chars(p, end, v, std::chars_format::general);
    if (res.ec != std::errc()) return 0;
    return v;
}

// Without a precision argument, to_chars gives the shortest text that reads back as the same
// double, so 0.1 becomes "0.1". Negative zero compares equal to 0 and so loses its sign.
std::string numberText(double v) {
    if (v == 0) return "0";
    char buf[64];
    auto res = std::to_chars(buf, buf + sizeof buf, v);
    return std::string(buf, res.ptr);
}

// ---- libplist bridge ----

plist_t toNode(const PropertyList& v) {
    // Builds a separate libplist tree recursively. The caller owns the returned root and must free
    // it with plist_free; None has no libplist form and comes back as null.
    switch (v.type()) {
    case PropertyList::Type::None:
        return nullptr;
    case PropertyList::Type::Dictionary: {
        plist_t d = plist_new_dict();
        for (const auto& [key, value] : v.items()) {
            plist_t child = toNode(value);
            // The dictionary takes ownership of the child, so freeing the root frees everything
            // below it. None children are left out, since there is no node to attach; arrays treat
            // them the same way.
            if (child) plist_dict_set_item(d, key.c_str(), child);
        }
        return d;
    }
    case PropertyList::Type::Array: {
        plist_t a = plist_new_array();
        for (const auto& value : v.arrayValue()) {
            plist_t child = toNode(value);
            if (child) plist_array_append_item(a, child);
        }
        return a;
    }
    case PropertyList::Type::String:
        return plist_new_string(v.stringValue().c_str());
    case PropertyList::Type::Integer:
        return plist_new_uint(static_cast<uint64_t>(v.integerValue()));
    case PropertyList::Type::Real:
        return plist_new_real(v.doubleValue());
    case PropertyList::Type::Boolean:
        return plist_new_bool(v.boolValue() ? 1 : 0);
    case PropertyList::Type::Date: {
        double mac = v.dateValue() - kMacEpochOffset;
        // Rounding down keeps the microseconds non-negative for dates before 2001: -0.25 s becomes
        // second -1 plus 750000 microseconds.
        double sec = std::floor(mac);
        double usec = std::round((mac - sec) * 1e6);
        // Rounding can reach a full second, as a fraction of 0.9999996 does, so it is carried over
        // to keep microseconds below one million.
        if (usec >= 1e6) {
            sec += 1;
            usec = 0;
        }
        // The seconds are narrowed to 32 bits below, and converting an out-of-range double would
        // be undefined. Later dates are therefore pinned to the limit, which falls in early 2069.
        sec = std::clamp(sec, double(INT32_MIN), double(INT32_MAX));
        return plist_new_date(static_cast<int32_t>(sec), static_cast<int32_t>(usec));
    }
    case PropertyList::Type::Data: {
        const auto& bytes = v.dataValue();
        return plist_new_data(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    }
    }
    return nullptr;
}

// Allocated once and never destroyed, so modifyFile() can still lock it while other static objects
// are being torn down at exit.
std::mutex& modifyMutex() {
    static std::mutex* m = new std::mutex;
    return *m;
}


}  // namespace


// ---- construction ----

PropertyList::PropertyList(const char* s) : type_(Type::String), string_(s ? s : "") {}
PropertyList::PropertyList(std::string s) : type_(Type::String), string_(std::move(s)) {}
// The const char* overload must stay beside this one: without it a string literal would convert to
// bool in preference to std::string and create a Boolean.
PropertyList::PropertyList(bool b) : type_(Type::Boolean), bool_(b) {}
PropertyList::PropertyList(int i) : type_(Type::Integer), int_(i) {}
PropertyList::PropertyList(long i) : type_(Type::Integer), int_(i) {}
PropertyList::PropertyList(long long i) : type_(Type::Integer), int_(i) {}
PropertyList::PropertyList(unsigned i) : type_(Type::Integer), int_(i) {}
// A value above INT64_MAX is held as a negative int_; the cast to uint64_t in toNode() restores
// the same bits.
PropertyList::PropertyList(unsigned long i) : type_(Type::Integer), int_(static_cast<int64_t>(i)) {}
PropertyList::PropertyList(unsigned long long i) : type_(Type::Integer), int_(static_cast<int64_t>(i)) {}
PropertyList::PropertyList(double d) : type_(Type::Real), real_(d) {}

PropertyList PropertyList::dictionary() {
    PropertyList v;
    v.type_ = Type::Dictionary;
    return v;
}

PropertyList PropertyList::array() {
    PropertyList v;
    v.type_ = Type::Array;
    return v;
}

// None elements are dropped, so the result can be shorter than the input and later indexes shift
// down.
PropertyList PropertyList::array(std::vector<PropertyList> items) {
    PropertyList v = array();
    for (auto& item : items)
        if (!item.isNone()) v.array_.push_back(std::move(item));
    return v;
}

// Shares real_ with Type::Real, but doubleValue() goes by the tag and returns 0 for a date; use
// dateValue() to read it.
PropertyList PropertyList::date(double secondsSince1970) {
    PropertyList v;
    v.type_ = Type::Date;
    v.real_ = secondsSince1970;
    return v;
}

PropertyList PropertyList::data(std::vector<uint8_t> bytes) {
    PropertyList v;
    v.type_ = Type::Data;
    v.data_ = std::move(bytes);
    return v;
}

// ---- lenient readers ----

bool PropertyList::boolValue() const {
    switch (type_) {
    case Type::Boolean:
        return bool_;
    case Type::Integer:
        return int_ != 0;
    case Type::Real:
        return real_ != 0;
    case Type::String: {
        // Skips blanks, one sign and leading zeros, then decides on a single character. "-007" and
        // "Yes" are true; "no", "0" and "0.5" are false, the last because the scan stops at the
        // point, even though doubleValue() gives 0.5.
        const char* p = skipSpaces(string_.c_str());
        if (*p == '+' || *p == '-') ++p;
        while (*p == '0') ++p;
        char c = *p;
        return c == 'Y' || c == 'y' || c == 'T' || c == 't' || (c >= '1' && c <= '9');
    }
    default:
        return false;
    }
}

int64_t PropertyList::integerValue() const {
    switch (type_) {
    case Type::Integer:
        return int_;
    case Type::Boolean:
        return bool_ ? 1 : 0;
    case Type::Real:
        // NaN and values outside the int64_t range are handled first because casting them would be
        // undefined. Both literals round to 2^63 in magnitude, which is one more than INT64_MAX.
        // Other values lose their fraction toward zero, so -2.7 gives -2.
        if (std::isnan(real_)) return 0;
        if (real_ >= 9.2233720368547758e18) return std::numeric_limits<int64_t>::max();
        if (real_ <= -9.2233720368547758e18) return std::numeric_limits<int64_t>::min();
        return static_cast<int64_t>(real_);
    case Type::String:
        return leadingInteger(string_);
    default:
        return 0;
    }
}

// Clamps instead of truncating bits, so 3000000000 reads as INT_MAX and not as a negative number.
int PropertyList::intValue() const {
    int64_t v = integerValue();
    if (v > INT_MAX) return INT_MAX;
    if (v < INT_MIN) return INT_MIN;
    return static_cast<int>(v);
}

double PropertyList::doubleValue() const {
    switch (type_) {
    case Type::Real:
        return real_;
    case Type::Integer:
        return static_cast<double>(int_);
    case Type::Boolean:
        return bool_ ? 1 : 0;
    case Type::String:
        return leadingDouble(string_);
    default:
        return 0;
    }
}

std::string PropertyList::stringValue() const {
    switch (type_) {
    case Type::String:
        return string_;
    case Type::Integer:
        return std::to_string(int_);
    case Type::Real:
        return numberText(real_);
    case Type::Boolean:
        return bool_ ? "1" : "0";
    default:
        return {};
    }
}

// No conversion takes place: numbers and strings give 0, which is also the value of a real date at
// the 1970 epoch. Check the type where that difference matters.
double PropertyList::dateValue() const { return type_ == Type::Date ? real_ : 0; }

const std::vector<uint8_t>& PropertyList::dataValue() const { return type_ == Type::Data ? data_ : emptyData(); }

// ---- dictionaries ----

size_t PropertyList::count() const {
    if (type_ == Type::Dictionary) return dict_.size();
    if (type_ == Type::Array) return array_.size();
    return 0;
}

bool PropertyList::hasKey(const std::string& key) const { return objectForKey(key) != nullptr; }

// Searches linearly in insertion order. The pointer refers into dict_, so adding or removing a key
// in this dictionary can invalidate it.
const PropertyList* PropertyList::objectForKey(const std::string& key) const {
    if (type_ != Type::Dictionary) return nullptr;
    for (const auto& item : dict_)
        if (item.first == key) return &item.second;
    return nullptr;
}

// Casting away const is valid here because this overload is only called on a non-const object.
PropertyList* PropertyList::objectForKey(const std::string& key) {
    return const_cast<PropertyList*>(static_cast<const PropertyList*>(this)->objectForKey(key));
}

// Replacing a value keeps the key's position, and a new key goes to the end. Passing None removes
// the key and returns true even if it was absent. A None receiver becomes a dictionary first; any
// other non-dictionary is left unchanged and gives false.
bool PropertyList::setObjectForKey(PropertyList value, const std::string& key) {
    if (type_ == Type::None) type_ = Type::Dictionary;
    if (type_ != Type::Dictionary) return false;
    if (value.isNone()) {
        removeObjectForKey(key);
        return true;
    }
    for (auto& item : dict_) {
        if (item.first == key) {
            item.second = std::move(value);
            return true;
        }
    }
    dict_.emplace_back(key, std::move(value));
    return true;
}

void PropertyList::removeObjectForKey(const std::string& key) {
    if (type_ != Type::Dictionary) return;
    for (auto it = dict_.begin(); it != dict_.end(); ++it) {
        if (it->first == key) {
            dict_.erase(it);
            // The erase invalidates the iterator, so the loop has to end here; setObjectForKey()
            // stores a key at most once, so there is no second match to look for.
            return;
        }
    }
}

std::vector<std::string> PropertyList::allKeys() const {
    std::vector<std::string> keys;
    if (type_ == Type::Dictionary)
        for (const auto& item : dict_) keys.push_back(item.first);
    return keys;
}

const std::vector<PropertyList::Item>& PropertyList::items() const {
    static const std::vector<Item>* empty = new std::vector<Item>;
    return type_ == Type::Dictionary ? dict_ : *empty;
}

// Always yields a dictionary, discarding whatever conflicting value this object or the key held.
// The reference points into dict_ and may dangle once another key is added to or removed from this
// object.
PropertyList& PropertyList::mutableDictionaryForKey(const std::string& key) {
    if (type_ != Type::Dictionary) {
        // Anything else cannot hold keys: it becomes an empty dictionary.
        *this = dictionary();
    }
    PropertyList* existing = objectForKey(key);
    if (existing && existing->isDictionary()) return *existing;
    setObjectForKey(dictionary(), key);
    return *objectForKey(key);
}

// The fallback covers a missing key only. A value that is present but unsuitable goes through the
// lenient reader, so integerForKey() on the string "abc" returns 0 and not the fallback. The other
// ForKey and AtKeyPath readers follow the same rule.
std::string PropertyList::stringForKey(const std::string& key, const std::string& fallback) const {
    const PropertyList* v = objectForKey(key);
    return v ? v->stringValue() : fallback;
}

int64_t PropertyList::integerForKey(const std::string& key, int64_t fallback) const {
    const PropertyList* v = objectForKey(key);
    return v ? v->integerValue() : fallback;
}

int PropertyList::intForKey(const std::string& key, int fallback) const {
    const PropertyList* v = objectForKey(key);
    return v ? v->intValue() : fallback;
}

double PropertyList::doubleForKey(const std::string& key, double fallback) const {
    const PropertyList* v = objectForKey(key);
    return v ? v->doubleValue() : fallback;
}

bool PropertyList::boolForKey(const std::string& key, bool fallback) const {
    const PropertyList* v = objectForKey(key);
    return v ? v->boolValue() : fallback;
}

// ---- key paths ----

const PropertyList* PropertyList::valueForKeyPath(const KeyPath& path) const {
    // An empty path returns this object itself. Path steps go through dictionaries only, so
    // meeting an array or a scalar before the last key ends in null.
    const PropertyList* node = this;
    for (const auto& key : path) {
        node = node->objectForKey(key);
        if (!node) return nullptr;
    }
    return node;
}

PropertyList* PropertyList::valueForKeyPath(const KeyPath& path) {
    return const_cast<PropertyList*>(static_cast<const PropertyList*>(this)->valueForKeyPath(path));
}

// Creates missing dictionaries along the way but refuses to replace a value of another type. False
// means nothing changed: once one level has been created, everything below it is new and cannot
// conflict. Storing None still creates the missing levels, which removeValueForKeyPath() does not.
bool PropertyList::setValueForKeyPath(PropertyList value, const KeyPath& path) {
    if (path.empty()) return false;
    PropertyList* node = this;
    for (size_t i = 0; i + 1 < path.size(); ++i) {
        if (node->isNone()) node->type_ = Type::Dictionary;
        if (!node->isDictionary()) return false;
        PropertyList* next = node->objectForKey(path[i]);
        if (!next) {
            node->setObjectForKey(dictionary(), path[i]);
            // Looked up again because the value was moved into dict_, and the next step must edit
            // that stored copy.
            next = node->objectForKey(path[i]);
        }
        node = next;
    }
    if (node->isNone()) node->type_ = Type::Dictionary;
    return node->setObjectForKey(std::move(value), path.back());
}

void PropertyList::removeValueForKeyPath(const KeyPath& path) {
    if (path.empty()) return;
    // For a one-key path the parent path is empty and resolves to this object, so top-level keys
    // need no special case.
    PropertyList* parent = valueForKeyPath(KeyPath(path.begin(), path.end() - 1));
    if (parent) parent->removeObjectForKey(path.back());
}

std::string PropertyList::stringAtKeyPath(const KeyPath& path, const std::string& fallback) const {
    const PropertyList* v = valueForKeyPath(path);
    return v ? v->stringValue() : fallback;
}

int64_t PropertyList::integerAtKeyPath(const KeyPath& path, int64_t fallback) const {
    const PropertyList* v = valueForKeyPath(path);
    return v ? v->integerValue() : fallback;
}

double PropertyList::doubleAtKeyPath(const KeyPath& path, double fallback) const {
    const PropertyList* v = valueForKeyPath(path);
    return v ? v->doubleValue() : fallback;
}

bool PropertyList::boolAtKeyPath(const KeyPath& path, bool fallback) const {
    const PropertyList* v = valueForKeyPath(path);
    return v ? v->boolValue() : fallback;
}

// ---- arrays ----

const PropertyList* PropertyList::objectAtIndex(size_t index) const {
    if (type_ != Type::Array || index >= array_.size()) return nullptr;
    return &array_[index];
}

PropertyList* PropertyList::objectAtIndex(size_t index) {
    return const_cast<PropertyList*>(static_cast<const PropertyList*>(this)->objectAtIndex(index));
}

const std::vector<PropertyList>& PropertyList::arrayValue() const {
    static const std::vector<PropertyList>* empty = new std::vector<PropertyList>;
    return type_ == Type::Array ? array_ : *empty;
}

// A None receiver becomes an empty array even when the value is None and nothing is added. Other
// mismatches are ignored without a report.
void PropertyList::addObject(PropertyList value) {
    if (type_ == Type::None) type_ = Type::Array;
    if (type_ != Type::Array || value.isNone()) return;
    array_.push_back(std::move(value));
}

bool PropertyList::insertObjectAtIndex(PropertyList value, size_t index) {
    if (type_ == Type::None) type_ = Type::Array;
    // An index equal to the size is allowed and appends; a larger one is rejected so the iterator
    // below stays within bounds.
    if (type_ != Type::Array || index > array_.size() || value.isNone()) return false;
    array_.insert(array_.begin() + static_cast<std::ptrdiff_t>(index), std::move(value));
    return true;
}

bool PropertyList::replaceObjectAtIndex(size_t index, PropertyList value) {
    // A None receiver is not turned into an array here, since there is no element to replace.
    if (type_ != Type::Array || index >= array_.size() || value.isNone()) return false;
    array_[index] = std::move(value);
    return true;
}

bool PropertyList::removeObjectAtIndex(size_t index) {
    if (type_ != Type::Array || index >= array_.size()) return false;
    array_.erase(array_.begin() + static_cast<std::ptrdiff_t>(index));
    return true;
}

bool operator==(const PropertyList& a, const PropertyList& b) {
    // Types must match exactly: Integer 1, Real 1.0 and Boolean true are all different, although
    // the lenient readers treat them alike.
    if (a.type_ != b.type_) return false;
    switch (a.type_) {
    case PropertyList::Type::None:
        return true;
    case PropertyList::Type::Dictionary:
    {
        if (a.dict_.size() != b.dict_.size()) return false;
        // Key order does not affect equality. With equal sizes and unique keys, looking up each
        // key of one side in the other is enough. Up to 16 entries, nested scans cost at most 256
        // key comparisons and need no allocation.
        if (a.dict_.size() <= 16) {
            for (const auto& [key, value] : a.dict_) {
                const PropertyList* other = b.objectForKey(key);
                if (!other || !(*other == value)) return false;
            }
            return true;
        }
        // Large dictionaries are compared through an index of the other's keys.
        std::unordered_map<std::string_view, const PropertyList*> others;
        others.reserve(b.dict_.size());
        // The views and pointers borrow from b, which stays unmodified while the index exists.
        for (const auto& [key, value] : b.dict_) others.emplace(key, &value);
        for (const auto& [key, value] : a.dict_) {
            auto other = others.find(key);
            if (other == others.end() || !(*other->second == value)) return false;
        }
        return true;
    }
    case PropertyList::Type::Array:
        return a.array_ == b.array_;
    case PropertyList::Type::String:
        return a.string_ == b.string_;
    case PropertyList::Type::Integer:
        return a.int_ == b.int_;
    case PropertyList::Type::Real:
    case PropertyList::Type::Date:
        // Compares exactly, so a NaN makes a value unequal even to its own copy, and modifyFile()
        // would then write the file again.
        return a.real_ == b.real_;
    case PropertyList::Type::Boolean:
        return a.bool_ == b.bool_;
    case PropertyList::Type::Data:
        return a.data_ == b.data_;
    }
    return false;
}

// ---- serialised forms ----

std::optional<PropertyList> PropertyList::fromBytes(const std::string& bytes) {
    return PropertyListReader::read(bytes);
}

namespace {
// The value in one of libplist's serialised forms ("" for none).
std::string serialise(const PropertyList& value, void (*write)(plist_t, char**, uint32_t*),
                      void (*release)(char*)) {
    plist_t node = toNode(value);
    if (!node) return {};
    char* bytes = nullptr;
    uint32_t length = 0;
    write(node, &bytes, &length);
    // Copies by length because binary output can contain NUL bytes.
    std::string out = bytes ? std::string(bytes, length) : std::string();
    // The buffer belongs to libplist and must go back through the release function paired with the
    // writer that produced it.
    if (bytes) release(bytes);
    plist_free(node);
    return out;
}
}  // namespace

std::string PropertyList::toXML() const { return serialise(*this, plist_to_xml, plist_to_xml_free); }

std::string PropertyList::toBinary() const { return serialise(*this, plist_to_bin, plist_to_bin_free); }

// ---- files ----

std::optional<PropertyList> PropertyList::readFile(const std::string& path) {
    auto bytes = NSFileManager::contentsAtPath(path, kMaxParseBytes);
    if (!bytes) return std::nullopt;
    return fromBytes(*bytes);
}

// A missing file, unreadable content and a root that is not a dictionary all give nullopt, so a
// caller that must tell them apart has to check for the file itself.
std::optional<PropertyList> PropertyList::dictionaryWithContentsOfFile(const std::string& path) {
    auto v = readFile(path);
    if (!v || !v->isDictionary()) return std::nullopt;
    return v;
}

bool PropertyList::writeFileAtomically(const std::string& path, const PropertyList& value) {
    if (value.isNone() || path.empty()) return false;
    std::string xml = value.toXML();
    // Stops before the file is touched, so a failed serialisation cannot replace existing content
    // with nothing.
    if (xml.empty()) return false;
    return NSFileManager::createFileAtPath(path, xml, true);
}

bool PropertyList::modifyFile(const std::string& path, const std::function<bool(PropertyList& root)>& change,
                              bool createIfMissing) {
    // Held from the read to the write so that two modifyFile() calls in this process cannot lose
    // each other's changes. The mutex is not recursive, so the callback must not call
    // modifyFile(), even for another path. Direct calls to writeFileAtomically() do not take this
    // lock.
    std::lock_guard<std::mutex> lock(modifyMutex());
    std::optional<PropertyList> root = dictionaryWithContentsOfFile(path);
    const bool existed = root.has_value();
    if (!root) {
        // Only a file that is not there may start afresh; a corrupt one is left alone.
        if (!createIfMissing || NSFileManager::fileExistsAtPath(path)) return false;
        root = dictionary();
    }
    // Calling an empty std::function would throw, so it is treated as a refused change.
    if (!change) return false;
    // A deep copy taken before the callback edits root in place. It stays empty for a new file, so
    // that file is written even if its dictionary is still empty.
    const std::optional<PropertyList> before = existed ? root : std::nullopt;
    // Returning false from the callback abandons its edits: they exist only in memory and the file
    // stays as it was.
    if (!change(*root)) return false;
    // A change that leaves the file's value as it was needs no write (and no flush to disk).
    if (before && *before == *root) return true;
    return writeFileAtomically(path, *root);
}
