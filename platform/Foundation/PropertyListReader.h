#pragma once
// Turns the serialised forms of a property list into values, within PropertyList's parse limits
// (kMaxParseBytes, kMaxParseDepth, kMaxParseValues). XML is read here in one pass; a binary
// form goes to the property-list library only once its whole object graph has been checked.
// Any thread.
#include <optional>
#include <string>
#include <vector>

#include "Foundation/PropertyList.h"

struct PropertyListReader {
    // The value, or nullopt for anything corrupt or beyond the limits.
    static std::optional<PropertyList> read(const std::string& bytes);

    // The containers of a value, filled in place by the readers.
    static std::vector<PropertyList::Item>& itemsOf(PropertyList& dictionary) { return dictionary.dict_; }
    static std::vector<PropertyList>& elementsOf(PropertyList& array) { return array.array_; }
};
