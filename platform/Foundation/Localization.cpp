/*
 * Looks up display text by key in string tables read from the main bundle. All lookups share one
 * process-wide cache behind one mutex, which loadedTable fills on the first request for each
 * table. A missing table or key is not an error: the caller gets the default value or, if that is
 * empty, the key itself.
 */
#include "Foundation/Localization.h"

#include <map>
#include <mutex>

#include "Foundation/Bundle.h"
#include "Foundation/Dispatch.h"

namespace {

struct Tables {
    std::mutex mutex;
    std::map<std::string, PropertyList> loaded;   // table name -> dictionary (empty when unreadable)
};

Tables& tables() {
    // Never deleted, so blocks still queued at process exit can use it.
    static Tables* t = new Tables;
    return *t;
}

// The table called name, read from the bundle the first time. Called with the tables' lock held.
const PropertyList& loadedTable(Tables& t, const std::string& name) {
    auto it = t.loaded.find(name);
    if (it == t.loaded.end()) {
        // A failed read is cached as well, so the file is not searched for again on every lookup.
        std::string path = NSBundle::mainBundle().pathForResource(name, "plist");
        auto dict = path.empty() ? std::nullopt : PropertyList::dictionaryWithContentsOfFile(path);
        it = t.loaded.emplace(name, dict ? *dict : PropertyList::dictionary()).first;
    }
    return it->second;
}

}  // namespace

std::string Localization::localizedStringForKey(const std::string& key, const std::string& value,
                                                const std::string& table) {
    if (key.empty()) return value;
    std::string name = table.empty() ? "Localizable" : table;
    Tables& t = tables();
    std::lock_guard<std::mutex> lock(t.mutex);
    // The pointer leads into the cached table and is good only under the lock; the text is copied
    // out before the lock is released.
    const PropertyList* found = loadedTable(t, name).objectForKey(key);
    if (found && found->isString()) return found->stringValue();
    return value.empty() ? key : value;
}

void Localization::preloadTable(const std::string& table) {
    // A lookup that arrives while the file is being read waits on the mutex, then finds the table
    // loaded.
    DispatchQueue::global().async([table] {
        Tables& t = tables();
        std::lock_guard<std::mutex> lock(t.mutex);
        loadedTable(t, table);
    });
}

void Localization::setTableForTesting(const std::string& table, const PropertyList& strings) {
    Tables& t = tables();
    std::lock_guard<std::mutex> lock(t.mutex);
    t.loaded[table] = strings.isDictionary() ? strings : PropertyList::dictionary();
}

void Localization::resetForTesting() {
    Tables& t = tables();
    std::lock_guard<std::mutex> lock(t.mutex);
    t.loaded.clear();
}

// The unnamed last argument is ignored.
std::string NSLocalizedStringFromTable(const std::string& key, const std::string& table, const std::string&) {
    return Localization::localizedStringForKey(key, "", table);
}

std::string NSLocalizedStringFromTableWithDefault(const std::string& key, const std::string& table,
                                                  const std::string& value) {
    return Localization::localizedStringForKey(key, value, table);
}
