/*
 * Converts between JSON text and PropertyList trees by way of the nlohmann value type. Reading
 * parses the whole text and then rebuilds the tree recursively in fromJSON; writing builds a JSON
 * tree in toJSON and dumps it. The two directions are not exact mirrors: data is written as a
 * base64 string and comes back as a plain string.
 */
#include "Foundation/JSON.h"

#include <nlohmann/json.hpp>

namespace {

using json = nlohmann::json;

PropertyList fromJSON(const json& j) {
    switch (j.type()) {
    case json::value_t::object: {
        PropertyList d = PropertyList::dictionary();
        for (auto it = j.begin(); it != j.end(); ++it) {
            PropertyList child = fromJSON(it.value());
            // null members are kept out: a dictionary holds no none values.
            if (!child.isNone()) d.setObjectForKey(std::move(child), it.key());
        }
        return d;
    }
    case json::value_t::array: {
        PropertyList a = PropertyList::array();
        for (const auto& item : j) a.addObject(fromJSON(item));
        return a;
    }
    case json::value_t::string:
        return PropertyList(j.get<std::string>());
    case json::value_t::boolean:
        return PropertyList(j.get<bool>());
    case json::value_t::number_integer:
        return PropertyList(static_cast<long long>(j.get<int64_t>()));
    // The parser gives non-negative integers this type and negative ones number_integer, so an
    // ordinary 5 arrives here.
    case json::value_t::number_unsigned:
        return PropertyList(static_cast<unsigned long long>(j.get<uint64_t>()));
    case json::value_t::number_float:
        return PropertyList(j.get<double>());
    // JSON null ends up here and becomes a none value.
    default:
        return {};
    }
}

std::string base64(const std::vector<uint8_t>& bytes) {
    static const char* table = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    size_t i = 0;
    // Three bytes become four characters of 6 bits each: "Man" is 0x4D616E, which splits into 19,
    // 22, 5 and 46, or "TWFu".
    for (; i + 2 < bytes.size(); i += 3) {
        uint32_t v = (bytes[i] << 16) | (bytes[i + 1] << 8) | bytes[i + 2];
        out += table[(v >> 18) & 63];
        out += table[(v >> 12) & 63];
        out += table[(v >> 6) & 63];
        out += table[v & 63];
    }
    // One byte left over fills two characters and two pads: "M" gives "TQ==". Two bytes fill three
    // and one pad: "Ma" gives "TWE=".
    if (i + 1 == bytes.size()) {
        uint32_t v = bytes[i] << 16;
        out += table[(v >> 18) & 63];
        out += table[(v >> 12) & 63];
        out += "==";
    } else if (i + 2 == bytes.size()) {
        uint32_t v = (bytes[i] << 16) | (bytes[i + 1] << 8);
        out += table[(v >> 18) & 63];
        out += table[(v >> 12) & 63];
        out += table[(v >> 6) & 63];
        out += '=';
    }
    return out;
}

json toJSON(const PropertyList& v) {
    switch (v.type()) {
    case PropertyList::Type::None:
        return nullptr;
    case PropertyList::Type::Dictionary: {
        json o = json::object();
        // The default nlohmann object sorts its keys, so the text does not depend on the order of
        // items().
        for (const auto& [key, value] : v.items()) o[key] = toJSON(value);
        return o;
    }
    case PropertyList::Type::Array: {
        json a = json::array();
        for (const auto& value : v.arrayValue()) a.push_back(toJSON(value));
        return a;
    }
    case PropertyList::Type::String:
        return v.stringValue();
    case PropertyList::Type::Integer:
        return v.integerValue();
    case PropertyList::Type::Real:
        return v.doubleValue();
    case PropertyList::Type::Boolean:
        return v.boolValue();
    case PropertyList::Type::Date:
        return v.dateValue();
    case PropertyList::Type::Data:
        return base64(v.dataValue());
    }
    return nullptr;
}

}  // namespace

std::optional<PropertyList> NSJSONSerialization::JSONObjectWithData(const std::string& text) {
    // The last argument turns parse exceptions off: malformed text gives a discarded value and so
    // nullopt. The text "null" is valid and gives a none PropertyList instead.
    json j = json::parse(text, nullptr, false);
    if (j.is_discarded()) return std::nullopt;
    return fromJSON(j);
}

std::string NSJSONSerialization::dataWithJSONObject(const PropertyList& value, bool prettyPrinted) {
    // A none value at the top gives an empty string, while one nested in an array is written as
    // null.
    if (value.isNone()) return {};
    // Invalid UTF-8 is replaced rather than thrown about.
    return toJSON(value).dump(prettyPrinted ? 2 : -1, ' ', false, json::error_handler_t::replace);
}
