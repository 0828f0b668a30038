#pragma once
// A property-list value: dictionary (string keys, insertion order kept), array, string,
// integer, real, boolean, date (seconds since 1970) or data; or none (a missing value).
// Files are real plists: XML or binary read, XML written, whole and atomically.
// A value is a plain object: use one from one thread at a time; the file operations are safe
// from any thread (modifyFile serialises its read-modify-write within the process).
#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class PropertyList {
public:
    enum class Type { None, Dictionary, Array, String, Integer, Real, Boolean, Date, Data };
    using KeyPath = std::vector<std::string>;
    using Item = std::pair<std::string, PropertyList>;

    PropertyList() = default;                 // none
    PropertyList(const char* s);              // string
    PropertyList(std::string s);              // string
    PropertyList(bool b);                     // boolean
    PropertyList(int i);                      // integer
    PropertyList(long i);                     // integer
    PropertyList(long long i);                // integer
    PropertyList(unsigned i);                 // integer
    PropertyList(unsigned long i);            // integer
    PropertyList(unsigned long long i);       // integer
    PropertyList(double d);                   // real
    static PropertyList dictionary();
    static PropertyList array();
    static PropertyList array(std::vector<PropertyList> items);
    static PropertyList date(double secondsSince1970);
    static PropertyList data(std::vector<uint8_t> bytes);

    Type type() const { return type_; }
    bool isNone() const { return type_ == Type::None; }
    bool isDictionary() const { return type_ == Type::Dictionary; }
    bool isArray() const { return type_ == Type::Array; }
    bool isString() const { return type_ == Type::String; }
    bool isNumber() const { return type_ == Type::Integer || type_ == Type::Real || type_ == Type::Boolean; }

    // Lenient readers with Cocoa's coercions; a value of another kind gives 0, NO or "".
    // boolValue: boolean; number != 0; string "YES"/"Y"/"T"/"true" (any case) or a leading
    // digit 1-9 after optional spaces, sign and zeros.
    bool boolValue() const;
    // integerValue/intValue: integer; real truncated; boolean 0/1; string by its leading integer
    // (spaces, sign, digits; saturating). intValue is clamped to int.
    int64_t integerValue() const;
    int intValue() const;
    double doubleValue() const;               // reals, integers, booleans, leading decimal of a string
    float floatValue() const { return static_cast<float>(doubleValue()); }
    // String as is; numbers in their decimal text ("1", "2.5"); booleans "1"/"0"; other kinds "".
    std::string stringValue() const;
    double dateValue() const;                 // seconds since 1970 of a date, else 0
    const std::vector<uint8_t>& dataValue() const;  // bytes of data, else empty

    // Dictionary access. Reads on a non-dictionary find nothing.
    size_t count() const;                     // entries of a dictionary or array, else 0
    bool hasKey(const std::string& key) const;
    const PropertyList* objectForKey(const std::string& key) const;   // null when missing
    PropertyList* objectForKey(const std::string& key);
    // Sets or replaces (keeping its place); setting a none value removes the key. A none
    // receiver becomes a dictionary first; any other non-dictionary returns false, unchanged.
    bool setObjectForKey(PropertyList value, const std::string& key);
    void removeObjectForKey(const std::string& key);
    std::vector<std::string> allKeys() const;                 // in insertion order
    const std::vector<Item>& items() const;                   // empty unless a dictionary
    // The dictionary under key, created (replacing any non-dictionary) when needed; a none
    // value becomes a dictionary first. The reference lives until this value is changed.
    PropertyList& mutableDictionaryForKey(const std::string& key);

    // Lenient keyed readers (missing key or mistyped value -> the fallback / coercion).
    std::string stringForKey(const std::string& key, const std::string& fallback = "") const;
    int64_t integerForKey(const std::string& key, int64_t fallback = 0) const;
    int intForKey(const std::string& key, int fallback = 0) const;
    double doubleForKey(const std::string& key, double fallback = 0) const;
    bool boolForKey(const std::string& key, bool fallback = false) const;

    // Key paths through nested dictionaries, e.g. {"ScanUtility", "Current", "FileName"}.
    const PropertyList* valueForKeyPath(const KeyPath& path) const;   // null when any step misses
    PropertyList* valueForKeyPath(const KeyPath& path);
    // Creates missing intermediate dictionaries; false when a step is not a dictionary.
    bool setValueForKeyPath(PropertyList value, const KeyPath& path);
    void removeValueForKeyPath(const KeyPath& path);
    std::string stringAtKeyPath(const KeyPath& path, const std::string& fallback = "") const;
    int64_t integerAtKeyPath(const KeyPath& path, int64_t fallback = 0) const;
    double doubleAtKeyPath(const KeyPath& path, double fallback = 0) const;
    bool boolAtKeyPath(const KeyPath& path, bool fallback = false) const;

    // Array access. Out-of-range reads give null; out-of-range writes do nothing (false).
    const PropertyList* objectAtIndex(size_t index) const;
    PropertyList* objectAtIndex(size_t index);
    const std::vector<PropertyList>& arrayValue() const;      // empty unless an array
    void addObject(PropertyList value);                       // a none value becomes an array first
    bool insertObjectAtIndex(PropertyList value, size_t index);
    bool replaceObjectAtIndex(size_t index, PropertyList value);
    bool removeObjectAtIndex(size_t index);

    friend bool operator==(const PropertyList& a, const PropertyList& b);

    // Limits of parsing: input beyond any of them is refused as corrupt, before the property-list
    // library sees it.
    static constexpr size_t kMaxParseBytes = size_t(32) << 20;   // bytes of a serialised form
    static constexpr size_t kMaxParseDepth = 512;                // nested arrays and dictionaries
    static constexpr size_t kMaxParseValues = 1'000'000;         // values (keys and shared values counted each time)

    // Serialised forms. Parsing accepts XML or binary; failure gives nullopt. Refused as well:
    // NUL bytes in XML, in binary strings or keys; binary objects that refer to themselves or
    // lie outside the file.
    static std::optional<PropertyList> fromBytes(const std::string& bytes);
    std::string toXML() const;                // "" for none
    std::string toBinary() const;             // "" for none

    // Reads a whole regular file, XML or binary. Missing, unreadable, not a regular file (a FIFO
    // or a device is refused at once), larger than kMaxParseBytes or corrupt -> nullopt. Never writes.
    static std::optional<PropertyList> readFile(const std::string& path);
    // As readFile, but only a dictionary root counts (anything else -> nullopt).
    static std::optional<PropertyList> dictionaryWithContentsOfFile(const std::string& path);
    // Writes the whole value as XML: temporary file in the same folder, flush+fsync, rename.
    // On failure the old file is left whole and false is returned. A none value is refused.
    static bool writeFileAtomically(const std::string& path, const PropertyList& value);
    bool writeToFile(const std::string& path) const { return writeFileAtomically(path, *this); }
    // Read-modify-write of a dictionary file under a process-wide lock: reads it (a missing
    // file starts as an empty dictionary only when createIfMissing), calls change, and writes
    // the result when change returns true and the value differs from the file's. An
    // unreadable/corrupt file is never written. Returns true when the file holds the result.
    static bool modifyFile(const std::string& path, const std::function<bool(PropertyList& root)>& change,
                           bool createIfMissing = false);

private:
    friend struct PropertyListReader;
    Type type_ = Type::None;
    bool bool_ = false;
    int64_t int_ = 0;
    double real_ = 0;               // also the date
    std::string string_;
    std::vector<uint8_t> data_;
    std::vector<PropertyList> array_;
    std::vector<Item> dict_;
};
