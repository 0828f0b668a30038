#pragma once
// Localised text. A table is an XML property list "<table>.plist" (a dictionary of strings)
// in the main bundle's resources: "MorvaneLocalized" and "InfoPlist". Tables are read once,
// on first use, and shared; lookups are safe from any thread.
#include <string>

#include "Foundation/PropertyList.h"

// The text for key in table. A missing key (or table) answers value when it is not empty,
// else the key itself; an empty key answers value (or "").
std::string NSLocalizedStringFromTable(const std::string& key, const std::string& table,
                                       const std::string& comment = "");
std::string NSLocalizedStringFromTableWithDefault(const std::string& key, const std::string& table,
                                                  const std::string& value);

class Localization {
public:
    static std::string localizedStringForKey(const std::string& key, const std::string& value,
                                             const std::string& table);
    // Reads table on a worker, so that its first lookup finds it read (a lookup meanwhile
    // waits for it): for a program's start, while its windows are not yet made.
    static void preloadTable(const std::string& table);
    // Tests: replace a table's contents (a dictionary of strings) until resetForTesting.
    static void setTableForTesting(const std::string& table, const PropertyList& strings);
    // Forgets every loaded and injected table; the next lookup reads the files again.
    static void resetForTesting();
};
