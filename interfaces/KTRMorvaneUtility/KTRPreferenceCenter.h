#pragma once
// The user's preferences, kept in a property list of their own
// (KTRMorvaneCommonUtility::getPreferencePlist). Read when the centre is first used (a missing
// or unreadable file gives the defaults), written whole and atomically by savePreferenceSetting
// over the file as it then is: keys of the file that are not listed below are kept, and an
// unreadable file is never written over (the launch sets it aside first). All members are safe
// from any thread.
//
// Keys of the file and defaults:
//   "AutoUpdate" (boolean, YES), "AutoUpdateDays" (integer, 7),
//   "AutoUpdateLastCheckTime" (date, never = 0), "SaveImageDirectly" (boolean, NO),
//   "SavePath" (string, the default save path), "SaveFormat" (string, "jpg"),
//   "PowerSaving" (boolean, NO), "PowerSavingMinutes" (integer, 15).
#include <cstdint>
#include <string>

// Posted on the default notification centre, sender the centre, no user info.
inline constexpr const char KTRPreferenceDidChangeSettingsNotification[] = "KTRPreferenceDidChangeSettingsNotification";
inline constexpr const char KTRPreferenceCheckUpdateNotification[] = "KTRPreferenceCheckUpdateNotification";

// Everything the preference panel shows and changes.
struct KTRPreferenceSettings {
    bool autoUpdateEnabled = true;
    int64_t daysForAutoUpdate = 7;
    bool saveImageDirectly = false;
    std::string savePath;
    std::string saveFormat = "jpg";
    bool powerSavingEnabled = false;
    int64_t powerSavingMinutes = 15;
    friend bool operator==(const KTRPreferenceSettings&, const KTRPreferenceSettings&) = default;
};

class KTRPreferenceCenter {
public:
    static KTRPreferenceCenter& sharedPreferenceCenter();

    // Automatic update check.
    bool isAutoUpdateEnabled() const;
    void setAutoUpdateEnabled(bool enabled);
    int64_t getDaysForAutoUpdate() const;
    void setDaysForAutoUpdate(int64_t days);
    // Seconds since 1970 of the last check (0: never).
    double getAutoUpdateLastCheckTime() const;
    // Records now (the Foundation clock) as the last check time and saves the file.
    void updateAutoUpdateLastCheckTime();

    // Saving.
    bool isSaveImageDirectly() const;
    void setSaveImageDirectly(bool directly);
    std::string savePath() const;
    void setSavePath(const std::string& path);
    // A save-format string ("jpg", "tiff", "png", "bmp", "pdf", "spdf", "mpdf", ...).
    std::string saveFormat() const;
    void setSaveFormat(const std::string& format);

    // Scanner power saving.
    bool isPowerSavingEnabled() const;
    void setPowerSavingEnabled(bool enabled);
    int64_t getPowerSavingMinutes() const;
    void setPowerSavingMinutes(int64_t minutes);

    // Writes every preference into the file. false when it could not be written or the file
    // there is unreadable (logged); the values in memory are kept either way.
    bool savePreferenceSetting();

    // For the preference panel: the values it shows, and its OK. applySettingsFromPanel
    // stores the settings, saves the file and, when any value changed, posts
    // KTRPreferenceDidChangeSettingsNotification. Returns the result of the save.
    KTRPreferenceSettings currentSettings() const;
    bool applySettingsFromPanel(const KTRPreferenceSettings& settings);
    // The panel's "check for updates now": posts KTRPreferenceCheckUpdateNotification.
    void requestUpdateCheckFromPanel();

    // Reads the file again (tests move the directory root and start over).
    void reloadForTesting();

    KTRPreferenceCenter(const KTRPreferenceCenter&) = delete;
    KTRPreferenceCenter& operator=(const KTRPreferenceCenter&) = delete;

private:
    KTRPreferenceCenter();
    struct State;
    State* state_;
};
