/*
 * Holds the preferences in memory behind one mutex and copies them to and from a property list
 * file. Loading starts from defaults and lays the file's keys over them; the single-value setters
 * change memory only, and savePreferenceSetting later writes the whole set out. A panel takes a
 * copy through currentSettings and hands the edited struct to applySettingsFromPanel, which stores
 * it, saves it and notifies observers if anything differed. Saving and notifying happen after the
 * mutex is released, because std::mutex cannot be locked twice by one thread.
 */
#include "KTRMorvaneUtility/KTRPreferenceCenter.h"

#include <mutex>
#include <utility>

#include "Foundation/Date.h"
#include "Foundation/Log.h"
#include "Foundation/NotificationCenter.h"
#include "Foundation/PropertyList.h"
#include "KTRMorvaneUtility/KTRMorvaneCommonUtility.h"
#include "KTRMorvaneUtility/writeLog.h"

// lastCheckTime sits beside the settings struct, not in it, so replacing the whole struct from the
// panel leaves the check time alone.
struct KTRPreferenceCenter::State {
    mutable std::mutex mutex;
    KTRPreferenceSettings settings;
    double lastCheckTime = 0;

    // One field of the settings, read or written under the lock.
    template <class T>
    T get(T KTRPreferenceSettings::*field) const {
        // The result is copied while the lock is still held, so a string cannot change under the
        // copy.
        std::lock_guard lock(mutex);
        return settings.*field;
    }
    // T is deduced from both arguments, so the value's type must match the field exactly: a plain
    // int for an int64_t field does not compile.
    template <class T>
    void set(T KTRPreferenceSettings::*field, T value) {
        std::lock_guard lock(mutex);
        settings.*field = std::move(value);
    }
};

namespace {
// The default save folder, named without creating it (reading preferences makes no folders).
std::string defaultSavePath() {
    return KTRMorvaneCommonUtility::sharedCommonUtility().getUserDocumentsDirectory() + "/Quillory";
}

// Takes no lock itself: the caller holds the mutex or, as in the constructor, is the only one with
// access. Everything is reset first, so a key missing from the file yields its default and not the
// value from an earlier load.
void load(KTRPreferenceSettings& settings, double& lastCheckTime) {
    settings = KTRPreferenceSettings();
    settings.savePath = defaultSavePath();
    lastCheckTime = 0;
    const auto file =
        PropertyList::dictionaryWithContentsOfFile(KTRMorvaneCommonUtility::sharedCommonUtility().getPreferencePlist());
    // Without a readable dictionary the defaults set above stand, and this is not reported as an
    // error.
    if (!file) return;
    settings.autoUpdateEnabled = file->boolForKey("AutoUpdate", settings.autoUpdateEnabled);
    settings.daysForAutoUpdate = file->integerForKey("AutoUpdateDays", settings.daysForAutoUpdate);
    // Accepts a date, which is what savePreferenceSetting writes, and otherwise reads the entry as
    // a plain number.
    if (const PropertyList* last = file->objectForKey("AutoUpdateLastCheckTime"))
        lastCheckTime = last->type() == PropertyList::Type::Date ? last->dateValue() : last->doubleValue();
    settings.saveImageDirectly = file->boolForKey("SaveImageDirectly", settings.saveImageDirectly);
    settings.savePath = file->stringForKey("SavePath", settings.savePath);
    // An empty string in the file counts as no choice, so path and format fall back just as for a
    // missing key.
    if (settings.savePath.empty()) settings.savePath = defaultSavePath();
    settings.saveFormat = file->stringForKey("SaveFormat", settings.saveFormat);
    if (settings.saveFormat.empty()) settings.saveFormat = "jpg";
    settings.powerSavingEnabled = file->boolForKey("PowerSaving", settings.powerSavingEnabled);
    settings.powerSavingMinutes = file->integerForKey("PowerSavingMinutes", settings.powerSavingMinutes);
}
}  // namespace

KTRPreferenceCenter& KTRPreferenceCenter::sharedPreferenceCenter() {
    // Allocated once and never deleted, so the center stays usable while other static objects are
    // destroyed at exit.
    static KTRPreferenceCenter* center = new KTRPreferenceCenter();
    return *center;
}

KTRPreferenceCenter::KTRPreferenceCenter() : state_(new State) { load(state_->settings, state_->lastCheckTime); }

void KTRPreferenceCenter::reloadForTesting() {
    // The lock is held through the file read, so load must not call State::get or State::set,
    // which would lock the same mutex again.
    std::lock_guard lock(state_->mutex);
    load(state_->settings, state_->lastCheckTime);
}

bool KTRPreferenceCenter::isAutoUpdateEnabled() const { return state_->get(&KTRPreferenceSettings::autoUpdateEnabled); }

void KTRPreferenceCenter::setAutoUpdateEnabled(bool enabled) { state_->set(&KTRPreferenceSettings::autoUpdateEnabled, enabled); }

int64_t KTRPreferenceCenter::getDaysForAutoUpdate() const { return state_->get(&KTRPreferenceSettings::daysForAutoUpdate); }

void KTRPreferenceCenter::setDaysForAutoUpdate(int64_t days) { state_->set(&KTRPreferenceSettings::daysForAutoUpdate, days); }

// Locks by hand because State::get only reaches members of KTRPreferenceSettings.
double KTRPreferenceCenter::getAutoUpdateLastCheckTime() const {
    std::lock_guard lock(state_->mutex);
    return state_->lastCheckTime;
}

void KTRPreferenceCenter::updateAutoUpdateLastCheckTime() {
    {
        // The inner scope ends the lock before savePreferenceSetting takes it again; without it
        // the thread would deadlock on itself.
        std::lock_guard lock(state_->mutex);
        state_->lastCheckTime = Clock::now();
    }
    // Writes every preference, so values changed earlier through the setters reach the file here
    // too.
    savePreferenceSetting();
}

bool KTRPreferenceCenter::isSaveImageDirectly() const { return state_->get(&KTRPreferenceSettings::saveImageDirectly); }

void KTRPreferenceCenter::setSaveImageDirectly(bool directly) { state_->set(&KTRPreferenceSettings::saveImageDirectly, directly); }

std::string KTRPreferenceCenter::savePath() const { return state_->get(&KTRPreferenceSettings::savePath); }

void KTRPreferenceCenter::setSavePath(const std::string& path) { state_->set(&KTRPreferenceSettings::savePath, path); }

std::string KTRPreferenceCenter::saveFormat() const { return state_->get(&KTRPreferenceSettings::saveFormat); }

void KTRPreferenceCenter::setSaveFormat(const std::string& format) { state_->set(&KTRPreferenceSettings::saveFormat, format); }

bool KTRPreferenceCenter::isPowerSavingEnabled() const { return state_->get(&KTRPreferenceSettings::powerSavingEnabled); }

void KTRPreferenceCenter::setPowerSavingEnabled(bool enabled) { state_->set(&KTRPreferenceSettings::powerSavingEnabled, enabled); }

int64_t KTRPreferenceCenter::getPowerSavingMinutes() const { return state_->get(&KTRPreferenceSettings::powerSavingMinutes); }

void KTRPreferenceCenter::setPowerSavingMinutes(int64_t minutes) { state_->set(&KTRPreferenceSettings::powerSavingMinutes, minutes); }

bool KTRPreferenceCenter::savePreferenceSetting() {
    PropertyList values = PropertyList::dictionary();
    {
        // Copies one consistent set of values under the lock; the slower file work below then runs
        // without blocking readers.
        std::lock_guard lock(state_->mutex);
        const KTRPreferenceSettings& s = state_->settings;
        values.setObjectForKey(s.autoUpdateEnabled, "AutoUpdate");
        // int64_t is long on some platforms and long long on others; the cast passes the same type
        // everywhere.
        values.setObjectForKey(static_cast<long long>(s.daysForAutoUpdate), "AutoUpdateDays");
        values.setObjectForKey(PropertyList::date(state_->lastCheckTime), "AutoUpdateLastCheckTime");
        values.setObjectForKey(s.saveImageDirectly, "SaveImageDirectly");
        values.setObjectForKey(s.savePath, "SavePath");
        values.setObjectForKey(s.saveFormat, "SaveFormat");
        values.setObjectForKey(s.powerSavingEnabled, "PowerSaving");
        values.setObjectForKey(static_cast<long long>(s.powerSavingMinutes), "PowerSavingMinutes");
    }
    // Over the file as it is, so that keys this program does not know are kept.
    const std::string path = KTRMorvaneCommonUtility::sharedCommonUtility().getPreferencePlist();
    const bool saved = PropertyList::modifyFile(
        path,
        [&values](PropertyList& file) {
            for (const auto& [key, value] : values.items()) file.setObjectForKey(value, key);
            return true;
        },
        true);
    if (saved) return true;
    writeLog(__FILE__, __LINE__, "preferences not saved to %s", path.c_str());
    NSLog("preferences not saved to %@", path);
    return false;
}

KTRPreferenceSettings KTRPreferenceCenter::currentSettings() const {
    std::lock_guard lock(state_->mutex);
    return state_->settings;
}

bool KTRPreferenceCenter::applySettingsFromPanel(const KTRPreferenceSettings& settings) {
    bool changed = false;
    {
        std::lock_guard lock(state_->mutex);
        // Must come before the assignment, after which the two would always be equal.
        changed = !(state_->settings == settings);
        state_->settings = settings;
    }
    // Saves even when nothing differs, since values set through the single setters may not be in
    // the file yet.
    const bool saved = savePreferenceSetting();
    // Sent without the lock, so observers can call the getters. A failed save does not hold it
    // back, as the values in memory have already changed.
    if (changed) NSNotificationCenter::defaultCenter().postNotificationName(KTRPreferenceDidChangeSettingsNotification, this);
    return saved;
}

void KTRPreferenceCenter::requestUpdateCheckFromPanel() {
    NSNotificationCenter::defaultCenter().postNotificationName(KTRPreferenceCheckUpdateNotification, this);
}
