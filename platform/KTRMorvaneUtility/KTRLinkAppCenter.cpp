/*
 * Keeps the list of link apps and the number of the current one in memory and mirrors both to
 * LinkApps.plist beside the settings plist. The file is read when the shared object is built;
 * after that each setter changes memory and rewrites the whole file under one mutex.
 */
#include "KTRMorvaneUtility/KTRLinkAppCenter.h"

#include <mutex>

#include "Foundation/Path.h"
#include "Foundation/PropertyList.h"
#include "KTRMorvaneUtility/KTRMorvaneCommonUtility.h"
#include "KTRMorvaneUtility/writeLog.h"

struct KTRLinkAppCenter::State {
    mutable std::mutex mutex;
    std::vector<KTRLinkApp> list;
    long current = 0;

    // Takes no lock itself: reloadForTesting holds it, and in the constructor no other thread can
    // reach the object yet. A missing or unreadable file leaves an empty list and number 0.
    void load() {
        list.clear();
        current = 0;
        const auto file = PropertyList::dictionaryWithContentsOfFile(linkAppPlistPath());
        if (!file) return;
        if (const PropertyList* apps = file->objectForKey("LinkApps")) {
            for (const PropertyList& entry : apps->arrayValue()) {
                if (!entry.isDictionary()) continue;
                list.push_back({entry.stringForKey("name"), entry.stringForKey("path"), entry.stringForKey("command")});
            }
        }
        current = static_cast<long>(file->integerForKey("curLinkApp"));
    }

    // Called with the lock held.
    bool save() const {
        PropertyList root = PropertyList::dictionary();
        PropertyList apps = PropertyList::array();
        for (const KTRLinkApp& app : list) {
            PropertyList entry = PropertyList::dictionary();
            entry.setObjectForKey(app.name, "name");
            entry.setObjectForKey(app.path, "path");
            entry.setObjectForKey(app.command, "command");
            apps.addObject(entry);
        }
        root.setObjectForKey(apps, "LinkApps");
        root.setObjectForKey(current, "curLinkApp");
        const std::string path = linkAppPlistPath();
        if (PropertyList::writeFileAtomically(path, root)) return true;
        writeLog(__FILE__, __LINE__, "could not write the editor list to %s", path.c_str());
        return false;
    }
};

KTRLinkAppCenter& KTRLinkAppCenter::sharedLinkAppCenter() {
    // Built once, on first use, and never destroyed, so it still works while other static objects
    // are torn down at exit.
    static KTRLinkAppCenter* center = new KTRLinkAppCenter();
    return *center;
}

KTRLinkAppCenter::KTRLinkAppCenter() : state_(new State) { state_->load(); }

std::string KTRLinkAppCenter::linkAppPlistPath() {
    const std::string settings = KTRMorvaneCommonUtility::sharedCommonUtility().getMorvaneSettingsPlist();
    return stringByAppendingPathComponent(stringByDeletingLastPathComponent(settings), "LinkApps.plist");
}

void KTRLinkAppCenter::reloadForTesting() {
    std::lock_guard lock(state_->mutex);
    state_->load();
}

std::vector<KTRLinkApp> KTRLinkAppCenter::linkAppList() const {
    std::lock_guard lock(state_->mutex);
    return state_->list;
}

bool KTRLinkAppCenter::setLinkAppList(const std::vector<KTRLinkApp>& list) {
    std::lock_guard lock(state_->mutex);
    // Memory keeps the new list even when saving fails and false is returned. The current number
    // is left alone and may now lie past the end.
    state_->list = list;
    return state_->save();
}

long KTRLinkAppCenter::curLinkApp() const {
    std::lock_guard lock(state_->mutex);
    return state_->current;
}

bool KTRLinkAppCenter::setCurLinkApp(long index) {
    std::lock_guard lock(state_->mutex);
    // Stored without a range check; getCurLinkApp tests it on reading.
    state_->current = index;
    return state_->save();
}

bool KTRLinkAppCenter::getCurLinkApp(KTRLinkApp* app) const {
    std::lock_guard lock(state_->mutex);
    // The number counts from 1: in a list of three, 1 picks element 0 and 3 picks element 2, while
    // 0 and 4 give false. A null app just asks whether a choice exists.
    if (state_->current < 1 || state_->current > static_cast<long>(state_->list.size())) return false;
    if (app) *app = state_->list[static_cast<size_t>(state_->current - 1)];
    return true;
}
