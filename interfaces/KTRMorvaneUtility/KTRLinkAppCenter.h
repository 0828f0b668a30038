#pragma once
// The external image editors the Save workspace can hand saved files to, in the user's order,
// and the one chosen. Kept in a property list of its own beside the settings
// (linkAppPlistPath): read when the centre is first used (a missing or corrupt file gives an
// empty list and is not overwritten until a change), written whole and atomically at each
// change. All members are safe from any thread.
//
// Keys of the file: "LinkApps" (array of dictionaries with the strings "name", "path" and
// "command"; other entries are skipped) and "curLinkApp" (integer, 0 when missing).
#include <string>
#include <vector>

// One editor: what the user sees, the program to start, and an argument put before the file.
struct KTRLinkApp {
    std::string name;
    std::string path;
    std::string command;
    friend bool operator==(const KTRLinkApp&, const KTRLinkApp&) = default;
};

class KTRLinkAppCenter {
public:
    // The one centre, created on first use.
    static KTRLinkAppCenter& sharedLinkAppCenter();

    std::vector<KTRLinkApp> linkAppList() const;
    // Replaces the list and writes the file. false when it could not be written (logged); the
    // list in memory is kept either way.
    bool setLinkAppList(const std::vector<KTRLinkApp>& list);

    // The chosen editor counted from 1; 0 (or any value outside 1...count) chooses none.
    long curLinkApp() const;
    // Stores the number as given and writes the file; false as for setLinkAppList.
    bool setCurLinkApp(long index);
    // The chosen editor into *app (when given); false, leaving *app alone, when curLinkApp is
    // outside 1...count.
    bool getCurLinkApp(KTRLinkApp* app) const;

    // Where the list is kept: "LinkApps.plist" in the settings folder.
    static std::string linkAppPlistPath();
    // Reads the file again (tests move the directory root and start over).
    void reloadForTesting();

    KTRLinkAppCenter(const KTRLinkAppCenter&) = delete;
    KTRLinkAppCenter& operator=(const KTRLinkAppCenter&) = delete;

private:
    KTRLinkAppCenter();
    struct State;
    State* state_;
};
