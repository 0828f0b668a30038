#pragma once
// JSON text to and from property-list values (objects -> dictionaries, arrays, strings,
// integers, reals, booleans; null -> a none value). Any thread.
#include <optional>
#include <string>

#include "Foundation/PropertyList.h"

class NSJSONSerialization {
public:
    // nullopt when the text is not valid JSON (UTF-8).
    static std::optional<PropertyList> JSONObjectWithData(const std::string& text);
    // Compact JSON; dates as seconds, data as base64 strings. "" for a none root.
    static std::string dataWithJSONObject(const PropertyList& value, bool prettyPrinted = false);
};
