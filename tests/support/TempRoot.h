#pragma once
// A temporary root for every directory of the application: while a TempRoot lives, the
// utility framework's folders (settings, logs, application support, profiles, the
// TempDirectory, Documents) lie under a fresh private folder, which is removed afterwards.
// The preference centre and the editor list are reloaded from the new root on entry.
#include <string>

class TempRoot {
public:
    TempRoot();
    ~TempRoot();
    TempRoot(const TempRoot&) = delete;
    TempRoot& operator=(const TempRoot&) = delete;

    // The root folder itself.
    const std::string& path() const { return path_; }
    // A path inside the root ("a/b" -> "<root>/a/b"); nothing is created.
    std::string file(const std::string& relative) const { return path_ + "/" + relative; }

private:
    std::string path_;
};
