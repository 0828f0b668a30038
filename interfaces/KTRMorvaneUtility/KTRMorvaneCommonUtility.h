#pragma once
// Where the application keeps its files, and the few settings every part of it asks for.
//
// Every directory lies under one root (the user's home folder from the user database, or the
// folder a test gave to setRootForTesting), in the XDG base-directory layout:
//   <root>/.config/Quillory/                Settings.plist (SettingsPlist), Preferences.plist
//   <root>/.local/share/Quillory/           application support ("Share", "Convert", ...)
//   <root>/.local/share/Quillory/Profiles/  scan-job profiles
//   <root>/.local/share/Quillory/Profile/   Profile.plist (ProfilePlist; kept out of Profiles/)
//   <root>/.local/state/Quillory/Logs/      *.log files written by writeLog
//   <root>/.cache/Quillory/Temp/            the TempDirectory (mode 0700)
//   <root>/Documents/                       the user's documents; default saving goes to
//                                           <root>/Documents/Quillory
// The getters return paths without a trailing "/". All members are safe from any thread.
#include <cstdint>
#include <string>

class KTRMorvaneCommonUtility {
public:
    // The one instance, created on first use.
    static KTRMorvaneCommonUtility& sharedCommonUtility();

    // Moves every directory under root (an absolute folder; created when missing). An empty
    // root goes back to the user's home folder. For tests; not called by the application.
    void setRootForTesting(const std::string& root);
    std::string rootDirectory() const;

    // The TempDirectory. It exists whenever its path is returned: created when missing, mode
    // 0700, owned by this user. A symbolic link, a non-folder or a folder owned by somebody
    // else at that place is moved aside (renamed "Temp.unsafe-<n>") and a fresh folder made.
    // Returns "" only when no safe folder could be made (the reason is logged).
    std::string getMorvaneTempDirectory();
    // These are created (with their parents) when missing; the path is returned either way.
    std::string getMorvaneLogDirectory();
    std::string getMorvaneApplicationSupportDirectory();
    std::string getMorvaneProfileDirectory();
    // Paths of the settings files (the folder is created; the file may not exist yet).
    std::string getMorvaneSettingsPlist();
    std::string getProfilePlist();
    std::string getPreferencePlist();
    // The user's Documents folder (not created) and the default save folder (created).
    std::string getUserDocumentsDirectory();
    std::string getDefaultSavePath();

    // The current save folder, kept in memory. Until it is set it is the default save path
    // with a trailing "/".
    void setCurrentSavePath(const std::string& path);
    std::string getCurrentSavePath() const;

    // Names of the scanner's maker and product (from the bundle's DeviceInfo); in memory.
    void setVendorName(const std::string& name);
    void setProductName(const std::string& name);
    std::string getVendorName() const;
    std::string getProductName() const;

    // Message switches: NO while the SettingsPlist key holds NO; a missing key or a missing
    // or unreadable SettingsPlist answers YES (the message is shown).
    bool shouldShowMsgWhenQuit();                 // "ShowQuitMsg"
    bool shouldShowMsgWhenSaveFile();             // "ShowSaveFileMsg"
    bool shouldShowMsgWhenEditingCanceled();      // "ShowEditingCanceledMsg"
    bool shouldShowMsgWhenICLOUDPromission();     // "ShowICLOUDPromissionMsg"

    // The number of usable entries of the SettingsPlist array "OCRApplications": something
    // exists at "ApplicationPath", and at "FrameworkPath" when that is given and not empty.
    int64_t GetOCRApplicationsCount();

    // Dots per inch of preview thumbnails.
    uint64_t getThumbResolution() const;

    // Operating-system version comparison against major.minor.patch. The version compared is
    // the one the application is written against: 10.15.0 on this system unless a test sets
    // another. mode 0: equal; 1: the system is that version or later; 2: the system is older.
    // Answers 1 when the comparison holds, 0 otherwise.
    int getOSVersionMajorMinorCompare(int major, int minor, int patch, int mode) const;
    void setOSVersionForTesting(int major, int minor, int patch);
    // The running kernel's name and release, e.g. "Linux 6.1.0".
    std::string getOSVersionString() const;

    KTRMorvaneCommonUtility(const KTRMorvaneCommonUtility&) = delete;
    KTRMorvaneCommonUtility& operator=(const KTRMorvaneCommonUtility&) = delete;

private:
    KTRMorvaneCommonUtility();
    struct State;
    State* state_;
};
