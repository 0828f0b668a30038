/*
 * Checks a shared store of external editors that keeps a list and a chosen number in a property
 * list file. Each test first makes a TempRoot, then sets state through the setters or writes the
 * file directly. reloadForTesting plays the restart: what is read after it has to come from the
 * file, not from memory.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <vector>

#include "Foundation/FileManager.h"
#include "Foundation/Path.h"
#include "Foundation/PropertyList.h"
#include "KTRMorvaneUtility/KTRLinkAppCenter.h"
#include "KTRMorvaneUtility/KTRMorvaneCommonUtility.h"
#include "support/TempRoot.h"

namespace {
KTRLinkAppCenter& center() { return KTRLinkAppCenter::sharedLinkAppCenter(); }

// The second entry fills the third field, so the round trip covers that field both empty and set.
const std::vector<KTRLinkApp> kEditors = {{"Paint", "/usr/bin/paint", ""}, {"Retouch", "/opt/retouch/bin/retouch", "--open"}};
}  // namespace

TEST(KTRLinkAppCenter, TheEditorsAndTheChoiceSurviveARestartInTheirOwnFileBesideTheSettings) {
    TempRoot root;
    EXPECT_TRUE(center().linkAppList().empty());
    EXPECT_EQ(center().curLinkApp(), 0);
    const std::string settings = KTRMorvaneCommonUtility::sharedCommonUtility().getMorvaneSettingsPlist();
    EXPECT_EQ(stringByDeletingLastPathComponent(KTRLinkAppCenter::linkAppPlistPath()),
              stringByDeletingLastPathComponent(settings));

    ASSERT_TRUE(center().setLinkAppList(kEditors));
    ASSERT_TRUE(center().setCurLinkApp(2));
    EXPECT_FALSE(NSFileManager::fileExistsAtPath(settings)) << "the settings file is not touched";
    center().reloadForTesting();
    EXPECT_EQ(center().linkAppList(), kEditors);
    EXPECT_EQ(center().curLinkApp(), 2);
}

TEST(KTRLinkAppCenter, OnlyANumberFromOneToTheCountChoosesAnEditor) {
    TempRoot root;
    center().setLinkAppList(kEditors);
    struct Case { long number; bool chosen; };
    for (const Case& c : {Case{0, false}, Case{-1, false}, Case{1, true}, Case{2, true}, Case{3, false}}) {
        SCOPED_TRACE(c.number);
        center().setCurLinkApp(c.number);
        KTRLinkApp app{"untouched", "", ""};
        EXPECT_EQ(center().getCurLinkApp(&app), c.chosen);
        // Numbers count from 1, so 2 picks kEditors[1]. The index is worked out just when a choice
        // is expected, as 0 would wrap round to a huge size_t. Without a choice the output keeps
        // its earlier content.
        EXPECT_EQ(app.name, c.chosen ? kEditors[static_cast<size_t>(c.number - 1)].name : "untouched");
        EXPECT_EQ(center().curLinkApp(), c.number) << "the number is kept as given";
    }
}

TEST(KTRLinkAppCenter, ACorruptFileReadsAsNoEditorsAndStaysUntilAChange) {
    TempRoot root;
    const std::string path = KTRLinkAppCenter::linkAppPlistPath();
    const std::string broken = "<?xml version=\"1.0\"?><plist><array><dict>";
    { std::ofstream(path) << broken; }
    // The inner block above has closed the stream, so the bytes are in the file before the reload.
    center().reloadForTesting();
    EXPECT_TRUE(center().linkAppList().empty());
    EXPECT_EQ(center().curLinkApp(), 0);
    std::ifstream in(path);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), broken);

    // Entries that are not dictionaries are skipped.
    PropertyList file = PropertyList::dictionary();
    PropertyList apps = PropertyList::array();
    apps.addObject("not an editor");
    PropertyList paint = PropertyList::dictionary();
    paint.setObjectForKey("Paint", "name");
    paint.setObjectForKey("/usr/bin/paint", "path");
    apps.addObject(paint);
    file.setObjectForKey(apps, "LinkApps");
    ASSERT_TRUE(PropertyList::writeFileAtomically(path, file));
    center().reloadForTesting();
    // The dictionary has no entry for the third field, which then reads as an empty string.
    EXPECT_EQ(center().linkAppList(), (std::vector<KTRLinkApp>{{"Paint", "/usr/bin/paint", ""}}));
}
