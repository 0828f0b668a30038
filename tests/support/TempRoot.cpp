/*
 * Creates a private folder and points the utility singleton at it until the destructor clears that
 * root and deletes the folder. The root is shared by the whole process, so lifetimes must not
 * overlap.
 */
#include "support/TempRoot.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <vector>

#include "KTRMorvaneUtility/KTRLinkAppCenter.h"
#include "KTRMorvaneUtility/KTRMorvaneCommonUtility.h"
#include "KTRMorvaneUtility/KTRPreferenceCenter.h"

TempRoot::TempRoot() {
    std::error_code error;
    std::string pattern = (std::filesystem::temp_directory_path(error) / "quillory-root-XXXXXX").string();
    // mkdtemp overwrites the six X's in place, so it needs a writable buffer with its own
    // terminating zero.
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back(0);
    if (!::mkdtemp(name.data())) {
        // Never fall back to the real home folder.
        std::perror("TempRoot: mkdtemp");
        std::abort();
    }
    path_ = name.data();
    // The root has to be set before the two reloads, because they read from it.
    KTRMorvaneCommonUtility::sharedCommonUtility().setRootForTesting(path_);
    KTRPreferenceCenter::sharedPreferenceCenter().reloadForTesting();
    KTRLinkAppCenter::sharedLinkAppCenter().reloadForTesting();
}

TempRoot::~TempRoot() {
    KTRMorvaneCommonUtility::sharedCommonUtility().setRootForTesting("");
    if (!path_.empty()) {
        std::error_code error;
        std::filesystem::remove_all(path_, error);
    }
}
