#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <climits>
#include <thread>

#include "Foundation/FileManager.h"
#include "Foundation/JSON.h"
#include "Foundation/PropertyList.h"
#include "TempDir.h"

namespace {

PropertyList sample() {
    PropertyList root = PropertyList::dictionary();
    root.setObjectForKey("Zürich <&> \"quoted\"", "Name");
    root.setObjectForKey(-17, "Negative");
    root.setObjectForKey(1LL << 40, "Large");
    root.setObjectForKey(2.5, "Real");
    root.setObjectForKey(true, "Enabled");
    root.setObjectForKey(PropertyList::date(1766351952), "When");   // XML dates keep whole seconds
    root.setObjectForKey(PropertyList::data({0, 1, 2, 255}), "Bytes");
    root.setObjectForKey(PropertyList::array({"a", 2, false}), "List");
    root.setValueForKeyPath("scan", {"ScanUtility", "Current", "FileName"});
    return root;
}

}  // namespace

TEST(PropertyList, LenientReaders) {
    struct Case {
        PropertyList value;
        bool b;
        int64_t i;
        std::string s;
    } cases[] = {
        {PropertyList("YES"), true, 0, "YES"},
        {PropertyList("yes"), true, 0, "yes"},
        {PropertyList("true"), true, 0, "true"},
        {PropertyList("NO"), false, 0, "NO"},
        {PropertyList("  +007"), true, 7, "  +007"},
        {PropertyList("0"), false, 0, "0"},
        {PropertyList("42abc"), true, 42, "42abc"},
        {PropertyList(" -17"), true, -17, " -17"},
        {PropertyList("99999999999999999999999"), true, INT64_MAX, "99999999999999999999999"},
        {PropertyList(""), false, 0, ""},
        {PropertyList(3.9), true, 3, "3.9"},
        {PropertyList(true), true, 1, "1"},
        {PropertyList(0), false, 0, "0"},
        {PropertyList(), false, 0, ""},
        {PropertyList::dictionary(), false, 0, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.s);
        EXPECT_EQ(c.value.boolValue(), c.b);
        EXPECT_EQ(c.value.integerValue(), c.i);
        EXPECT_EQ(c.value.stringValue(), c.s);
    }
    EXPECT_EQ(PropertyList("99999999999").intValue(), INT_MAX);

    PropertyList root = sample();
    EXPECT_EQ(root.integerForKey("Missing"), 0);
    EXPECT_FALSE(root.boolForKey("Missing"));
    EXPECT_EQ(root.stringForKey("Missing"), "");
    EXPECT_EQ(root.stringForKey("List"), "");          // mistyped: an array is no string
    EXPECT_EQ(root.stringAtKeyPath({"ScanUtility", "Current", "FileName"}), "scan");
    EXPECT_EQ(root.integerAtKeyPath({"ScanUtility", "Nothing", "X"}, 5), 5);
}

TEST(PropertyList, NestedEditingInPlace) {
    PropertyList root = sample();
    root.mutableDictionaryForKey("ScanUtility").mutableDictionaryForKey("Current").setObjectForKey(300, "DPI");
    EXPECT_EQ(root.integerAtKeyPath({"ScanUtility", "Current", "DPI"}), 300);
    EXPECT_FALSE(root.setValueForKeyPath(1, {"Name", "Inner"}));   // "Name" is a string
    EXPECT_EQ(root.stringForKey("Name"), "Zürich <&> \"quoted\"");
    root.setObjectForKey("first", "Negative");                      // replacing keeps the place
    EXPECT_EQ(root.allKeys()[1], "Negative");
    root.removeValueForKeyPath({"ScanUtility", "Current", "FileName"});
    EXPECT_EQ(root.valueForKeyPath({"ScanUtility", "Current", "FileName"}), nullptr);
}

TEST(PropertyList, XmlAndBinaryFilesRoundTrip) {
    TempDir dir;
    PropertyList root = sample();
    ASSERT_TRUE(PropertyList::writeFileAtomically(dir / "a.plist", root));
    std::string xml = readText(dir / "a.plist");
    EXPECT_NE(xml.find("<?xml"), std::string::npos);
    EXPECT_NE(xml.find("<integer>-17</integer>"), std::string::npos);
    auto back = PropertyList::readFile(dir / "a.plist");
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, root);
    EXPECT_EQ(back->allKeys(), root.allKeys());   // insertion order kept

    ASSERT_TRUE(writeText(dir / "b.plist", root.toBinary()));
    EXPECT_EQ(readText(dir / "b.plist").substr(0, 6), "bplist");
    auto binary = PropertyList::dictionaryWithContentsOfFile(dir / "b.plist");
    ASSERT_TRUE(binary);
    EXPECT_EQ(*binary, root);
}

TEST(PropertyList, BinaryDatesKeepTheirFractionOnBothSidesOf2001) {
    // 2001-01-01 is the format's own epoch: dates before it are stored as negative seconds.
    for (double date : {978307200.0 - 100.25, 978307200.0 + 100.25, 1700000000.5, -3600.75, 946684800.5}) {
        SCOPED_TRACE(date);
        PropertyList root = PropertyList::dictionary();
        root.setObjectForKey(PropertyList::date(date), "When");
        auto back = PropertyList::fromBytes(root.toBinary());
        ASSERT_TRUE(back);
        EXPECT_DOUBLE_EQ(back->objectForKey("When")->dateValue(), date);
    }
}

TEST(PropertyList, BadFilesReadAsNoDictionaryAndAreNeverWritten) {
    TempDir dir;
    std::string whole = sample().toXML();
    struct Case {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"truncated", whole.substr(0, whole.size() / 2)},
        {"garbage", "this is not a property list\n"},
        {"empty", ""},
        {"bad-binary", "bplist00\x01\x02\x03 broken"},
        {"array-root", PropertyList::array({"x"}).toXML()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = dir / c.name;
        ASSERT_TRUE(writeText(path, c.bytes));
        EXPECT_FALSE(PropertyList::dictionaryWithContentsOfFile(path));
        EXPECT_FALSE(PropertyList::modifyFile(path, [](PropertyList& d) { return d.setObjectForKey(1, "k"); }, true));
        EXPECT_EQ(readText(path), c.bytes);
    }
    EXPECT_FALSE(PropertyList::readFile(dir / "missing.plist"));
    EXPECT_FALSE(PropertyList::readFile(dir.path()));   // a folder
}

TEST(PropertyList, InterruptedWriteLeavesTheOldFileWhole) {
    TempDir dir;
    std::string path = dir / "Settings.plist";
    PropertyList old = PropertyList::dictionary();
    old.setObjectForKey("old", "Value");
    ASSERT_TRUE(PropertyList::writeFileAtomically(path, old));
    std::string before = readText(path);

    // A file-size limit makes the write fail part-way, as a full disk would.
    PropertyList big = PropertyList::dictionary();
    big.setObjectForKey(std::string(1 << 20, 'x'), "Value");
    struct rlimit saved;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    auto oldHandler = signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = saved;
    small.rlim_cur = 64 * 1024;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    bool written = PropertyList::writeFileAtomically(path, big);
    setrlimit(RLIMIT_FSIZE, &saved);
    signal(SIGXFSZ, oldHandler);

    EXPECT_FALSE(written);
    EXPECT_EQ(readText(path), before);
    EXPECT_EQ(NSFileManager::contentsOfDirectoryAtPath(dir.path()), std::vector<std::string>{"Settings.plist"});
    EXPECT_FALSE(PropertyList::writeFileAtomically(dir / "no/such/folder/x.plist", old));
}

TEST(PropertyList, ModifyFileReadsChangesAndWritesUnderOneLock) {
    TempDir dir;
    std::string path = dir / "count.plist";
    EXPECT_FALSE(PropertyList::modifyFile(path, [](PropertyList&) { return true; }));   // missing, no create
    EXPECT_FALSE(NSFileManager::fileExistsAtPath(path));
    ASSERT_TRUE(PropertyList::modifyFile(path, [](PropertyList& d) { return d.setObjectForKey(0, "n"); }, true));
    EXPECT_FALSE(PropertyList::modifyFile(path, [](PropertyList& d) {
        d.setObjectForKey(99, "n");
        return false;   // declined: nothing is written
    }));
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 25; ++i)
                PropertyList::modifyFile(path, [](PropertyList& d) { return d.setObjectForKey(d.integerForKey("n") + 1, "n"); });
        });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(PropertyList::readFile(path)->integerForKey("n"), 200);
}

TEST(PropertyList, JsonToValues) {
    auto v = NSJSONSerialization::JSONObjectWithData(R"({"personal": {"path": "/home/u/Dropbox", "n": 3, "x": null}})");
    ASSERT_TRUE(v);
    EXPECT_EQ(v->stringAtKeyPath({"personal", "path"}), "/home/u/Dropbox");
    EXPECT_EQ(v->integerAtKeyPath({"personal", "n"}), 3);
    EXPECT_FALSE(v->valueForKeyPath({"personal", "x"}));
    EXPECT_FALSE(NSJSONSerialization::JSONObjectWithData("{broken"));
    EXPECT_EQ(NSJSONSerialization::dataWithJSONObject(PropertyList::array({"a", 1, true})), R"(["a",1,true])");
}
