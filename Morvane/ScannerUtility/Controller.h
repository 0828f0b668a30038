#pragma once
// Opens the Scanner Utility dialog over the settings file. Main thread only.

class Controller {
public:
    // The one instance, created on first use, never destroyed.
    static Controller& sharedController();

    // YES on an operating system older than 10.5 of the system the program was written for;
    // no system this program runs on is, so always NO.
    bool OSVersionLess105() const;
    // Reads the SettingsPlist and runs the dialog over it (ScannerUtilityView); returns when
    // the dialog has closed. An unreadable settings file opens nothing.
    void openScannerUtility();

    Controller(const Controller&) = delete;
    Controller& operator=(const Controller&) = delete;

private:
    Controller() = default;
};
