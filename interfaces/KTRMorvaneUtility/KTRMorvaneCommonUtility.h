#pragma once
// Where the application keeps its files, and the few settings every part of it asks for.
//
// The folders follow the XDG base directories: $XDG_CONFIG_HOME, $XDG_DATA_HOME,
// $XDG_STATE_HOME and $XDG_CACHE_HOME when they hold absolute paths, otherwise ~/.config,
// ~/.local/share, ~/.local/state and ~/.cache, where ~ is $HOME (or the user database's home
// when HOME is not an absolute path). A test root (setRootForTesting) stands for a whole home of
// its own: every folder lies under it and the XDG variables are not read.
//   <config>/Quillory/               Settings.plist (SettingsPlist), Preferences.plist
//   <data>/Quillory/                 application support ("Share", "Convert", ...)
//   <data>/Quillory/Profiles/        scan-job profiles
//   <data>/Quillory/Profile/         Profile.plist (ProfilePlist; kept out of Profiles/)
//   <state>/Quillory/Logs/           *.log files written by writeLog
//   <cache>/Quillory/Temp/           the TempDirectory (mode 0700)
//   ~/Documents/                     the user's documents; default saving goes to
//                                    ~/Documents/Quillory
// The getters return paths without a trailing "/". All members are safe from any thread.
#include <cstdint>
#include <string>
#include <vector>

class KTRMorvaneCommonUtility {
public:
    // The one instance, created on first use.
    static KTRMorvaneCommonUtility& sharedCommonUtility();

    // Moves every directory under root (an absolute folder; created when missing). An empty
    // root goes back to the user's home folder and the XDG variables. For tests; not called by
    // the application.
    void setRootForTesting(const std::string& root);
    // The home folder: the test root, or ~.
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

    // Settings files that cannot be read. Each of SettingsPlist, ProfilePlist and the
    // preferences that exists but is no readable dictionary (corrupt, cut short, not a regular
    // file) is renamed "<name>.unreadable" in its folder ("<name>.unreadable-2", ... when that
    // is taken), so that its bytes are kept and nothing is written over them; the program then
    // starts from its defaults. One entry per such file; setAsidePath is "" when it could not be
    // moved (it then stays where it is, and writes of that file keep failing).
    struct UnreadableSettingsFile {
        std::string path;
        std::string setAsidePath;
    };
    std::vector<UnreadableSettingsFile> setAsideUnreadableSettingsFiles();
    // The folders of those settings files into which no file can be written (tried with a file
    // made and removed again); empty when all of them can be.
    std::vector<std::string> unwritableSettingsFolders();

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
    // An XDG base folder: $variable when absolute, else ~/underHome (the test root's, with one).
    std::string baseDirectory(const char* variable, const char* underHome) const;
    struct State;
    State* state_;
};
