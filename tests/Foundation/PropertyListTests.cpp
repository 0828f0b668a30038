/*
 * Tests the property list value type and its XML, binary and JSON forms, then the file functions
 * built on them. Good documents must come back equal with their key order intact, and damaged,
 * oversized or wrongly shaped ones must read as no value. The file tests hold one rule throughout:
 * a file that could not be read, or a write that failed, leaves the bytes on disk as they were.
 * Several later tests push the parsers to their limits of depth and size.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <climits>
#include <cmath>
#include <thread>

#include "Foundation/FileManager.h"
#include "Foundation/JSON.h"
#include "Foundation/PropertyList.h"
#include "TempDir.h"
#include "support/HostilePlists.h"

namespace {

// Builds one dictionary holding the kinds of value used here, with characters that XML must
// escape, a negative number and one beyond 32 bits. Several tests rely on its keys and their
// order, such as "Negative" being second.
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
    // The dictionaries "ScanUtility" and "Current" do not exist yet; setting by key path creates
    // them on the way.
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
    // Strings are read from the front: blanks and a sign are skipped, digits are taken until
    // something else appears, so "42abc" gives 42. "YES" is true but has no digits, so it gives 0.
    // Too large a number stops at INT64_MAX, and a dictionary reads as false, 0 and an empty
    // string.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.s);
        EXPECT_EQ(c.value.boolValue(), c.b);
        EXPECT_EQ(c.value.integerValue(), c.i);
        EXPECT_EQ(c.value.stringValue(), c.s);
    }
    // The value stops at the largest int; cutting it to 32 bits would give an unrelated number.
    EXPECT_EQ(PropertyList("99999999999").intValue(), INT_MAX);

    PropertyList root = sample();
    EXPECT_EQ(root.integerForKey("Missing"), 0);
    EXPECT_FALSE(root.boolForKey("Missing"));
    EXPECT_EQ(root.stringForKey("Missing"), "");
    EXPECT_EQ(root.stringForKey("List"), "");          // mistyped: an array is no string
    EXPECT_EQ(root.stringAtKeyPath({"ScanUtility", "Current", "FileName"}), "scan");
    // The path breaks off at "Nothing", so the caller's default of 5 comes back.
    EXPECT_EQ(root.integerAtKeyPath({"ScanUtility", "Nothing", "X"}, 5), 5);
}

TEST(PropertyList, NestedEditingInPlace) {
    PropertyList root = sample();
    // Each call returns a reference into root, so the last one changes the original and not a
    // copy.
    root.mutableDictionaryForKey("ScanUtility").mutableDictionaryForKey("Current").setObjectForKey(300, "DPI");
    EXPECT_EQ(root.integerAtKeyPath({"ScanUtility", "Current", "DPI"}), 300);
    // A path cannot pass through a string, and the call refuses instead of replacing the string
    // with a dictionary.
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
    // The caller does not name a format; the reader has to tell binary from XML by the bytes,
    // since both files carry the same extension.
    auto binary = PropertyList::dictionaryWithContentsOfFile(dir / "b.plist");
    ASSERT_TRUE(binary);
    EXPECT_EQ(*binary, root);
}

TEST(PropertyList, BinaryDatesKeepTheirFractionOnBothSidesOf2001) {
    // 2001-01-01 is the format's own epoch: dates before it are stored as negative seconds.
    for (double date : {978307200.0 - 100.25, 978307200.0 + 100.25, 1700000000.5, -3600.75, 946684800.5}) {
        // 978307200 is the Unix time of 2001-01-01, so the first date is stored as -100.25 and the
        // second as 100.25. Quarters and halves are exact in binary, so a lost fraction cannot
        // pass as rounding.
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
        // Most of these do not parse at all; the last is a sound property list whose root is an
        // array, which is no dictionary.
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
        // The final true allows a missing file to be created. It must not count for a file that
        // exists but cannot be read, or a damaged settings file would be replaced by one holding
        // just "k".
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
    // One mebibyte of text against the 64 KiB limit set below, so the write is sure to stop before
    // its end.
    big.setObjectForKey(std::string(1 << 20, 'x'), "Value");
    struct rlimit saved;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    // Writing past the limit raises SIGXFSZ, which ends the process by default. With the signal
    // ignored, the write call fails with an error instead.
    auto oldHandler = signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = saved;
    // Only the soft limit drops, so the process can raise it again without special rights.
    small.rlim_cur = 64 * 1024;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    bool written = PropertyList::writeFileAtomically(path, big);
    // Both settings hold for the whole process, so they are put back before the checks and before
    // other tests write files.
    setrlimit(RLIMIT_FSIZE, &saved);
    signal(SIGXFSZ, oldHandler);

    EXPECT_FALSE(written);
    EXPECT_EQ(readText(path), before);
    // The half-written temporary file must be gone too, not just the old file kept.
    EXPECT_EQ(NSFileManager::contentsOfDirectoryAtPath(dir.path()), std::vector<std::string>{"Settings.plist"});
    // The atomic write does not make missing folders.
    EXPECT_FALSE(PropertyList::writeFileAtomically(dir / "no/such/folder/x.plist", old));
}

TEST(PropertyList, ModifyFileReadsChangesAndWritesUnderOneLock) {
    TempDir dir;
    std::string path = dir / "count.plist";
    EXPECT_FALSE(PropertyList::modifyFile(path, [](PropertyList&) { return true; }));   // missing, no create
    EXPECT_FALSE(NSFileManager::fileExistsAtPath(path));
    ASSERT_TRUE(PropertyList::modifyFile(path, [](PropertyList& d) { return d.setObjectForKey(0, "n"); }, true));
    // The block changes the dictionary it is given before it declines. Had that 99 reached the
    // file, the final count below would not be 200.
    EXPECT_FALSE(PropertyList::modifyFile(path, [](PropertyList& d) {
        d.setObjectForKey(99, "n");
        return false;   // declined: nothing is written
    }));
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        // Eight threads each add 1 twenty-five times, 200 in all. A lock around the write alone
        // would let two threads read the same number and lose an addition.
        threads.emplace_back([&] {
            for (int i = 0; i < 25; ++i)
                PropertyList::modifyFile(path, [](PropertyList& d) { return d.setObjectForKey(d.integerForKey("n") + 1, "n"); });
        });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(PropertyList::readFile(path)->integerForKey("n"), 200);
}

TEST(PropertyList, ModifyFileLeavesAFileAloneWhenTheChangeAltersNothing) {
    TempDir dir;
    std::string path = dir / "Settings.plist";
    PropertyList settings = PropertyList::dictionary();
    settings.setObjectForKey(false, "Flag");
    // Written by hand with a comment, so a rewrite would show.
    const std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!-- by hand -->\n" +
                             settings.toXML().substr(settings.toXML().find("<plist"));
    ASSERT_TRUE(writeText(path, text));
    // The hand-made text has to parse first; otherwise an unchanged file below would prove
    // nothing.
    ASSERT_TRUE(PropertyList::dictionaryWithContentsOfFile(path));

    // The same value again: the file already holds it.
    EXPECT_TRUE(PropertyList::modifyFile(path, [](PropertyList& d) { return d.setObjectForKey(false, "Flag"); }));
    // The comment is not part of the values, so a rewrite would drop it even with the same flag.
    EXPECT_EQ(readText(path), text);
    // A different value is written.
    EXPECT_TRUE(PropertyList::modifyFile(path, [](PropertyList& d) { return d.setObjectForKey(true, "Flag"); }));
    EXPECT_NE(readText(path), text);
    EXPECT_TRUE(PropertyList::readFile(path)->boolForKey("Flag"));
    // A missing file created with nothing in it is still written.
    std::string fresh = dir / "Fresh.plist";
    // The dictionary is as empty after the block as before it, so the shortcut for unchanged
    // content must not apply when there is no file yet.
    EXPECT_TRUE(PropertyList::modifyFile(fresh, [](PropertyList&) { return true; }, true));
    EXPECT_TRUE(PropertyList::dictionaryWithContentsOfFile(fresh));
}

TEST(PropertyList, JsonToValues) {
    auto v = NSJSONSerialization::JSONObjectWithData(R"({"personal": {"path": "/home/u/Dropbox", "n": 3, "x": null}})");
    ASSERT_TRUE(v);
    EXPECT_EQ(v->stringAtKeyPath({"personal", "path"}), "/home/u/Dropbox");
    EXPECT_EQ(v->integerAtKeyPath({"personal", "n"}), 3);
    // A JSON null leaves no value behind, so the key path finds nothing.
    EXPECT_FALSE(v->valueForKeyPath({"personal", "x"}));
    EXPECT_FALSE(NSJSONSerialization::JSONObjectWithData("{broken"));
    // The boolean keeps its own type beside the number, so it is written as true and not as 1.
    EXPECT_EQ(NSJSONSerialization::dataWithJSONObject(PropertyList::array({"a", 1, true})), R"(["a",1,true])");
}

TEST(PropertyList, HostileFilesReadAsCorruptWithoutHarm) {
    TempDir dir;
    std::vector<HostilePlist> cases = hostilePlists();
    // What the library itself would choke on, made here.
    cases.push_back({"xml-nul-in-string", "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>a</key>"
                                          "<string>x" + std::string(1, '\0') + "y</string></dict></plist>"});
    // A document that declares its own entity is refused outright, even though this one would
    // expand to only four letters.
    cases.push_back({"xml-entities", "<?xml version=\"1.0\"?><!DOCTYPE plist [<!ENTITY a \"aaaa\">]>"
                                     "<plist version=\"1.0\"><string>&a;</string></plist>"});
    cases.push_back({"binary-self-reference", [] {
                         std::string b = hostile::deepBinary(2);
                         // Index 12 lies past the 8-byte header and the array's marker byte,
                         // within its reference. Object 0 is the array itself, so a reader that
                         // simply followed references would never finish.
                         b[8 + 1 + 3] = 0;   // the first array holds itself
                         return b;
                     }()});
    cases.push_back({"binary-offset-outside", [] {
                         std::string b = hostile::deepBinary(2);
                         // Counts back from the end over the 32-byte trailer and 8 bytes of offset
                         // table, then 3 forward into the first entry.
                         b[b.size() - 32 - 8 + 3] = char(0x7F);   // the first object's offset
                         return b;
                     }()});
    // The string alone fills the size limit, so the tags around it push the document over.
    cases.push_back({"too-large", "<?xml version=\"1.0\"?><plist version=\"1.0\"><string>" +
                                      std::string(PropertyList::kMaxParseBytes, 'x') + "</string></plist>"});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The same bytes are tried twice, in memory and through a file, since both ways must
        // refuse them.
        EXPECT_FALSE(PropertyList::fromBytes(c.bytes));
        const std::string path = dir / (c.name + ".plist");
        ASSERT_TRUE(writeText(path, c.bytes));
        EXPECT_FALSE(PropertyList::dictionaryWithContentsOfFile(path));
        EXPECT_FALSE(PropertyList::modifyFile(path, [](PropertyList& d) { return d.setObjectForKey(1, "k"); }, true));
        // The size is compared instead of the text, which is enough to show that no new dictionary
        // replaced the file.
        EXPECT_EQ(NSFileManager::attributesOfItemAtPath(path)->size, c.bytes.size());
    }
}

TEST(PropertyList, DeepAndSharedDocumentsWithinTheLimitsStillRead) {
    // As deep as allowed, in both forms.
    auto xml = PropertyList::fromBytes(hostile::deepXml(PropertyList::kMaxParseDepth));
    ASSERT_TRUE(xml);
    auto binary = PropertyList::fromBytes(hostile::deepBinary(PropertyList::kMaxParseDepth));
    ASSERT_TRUE(binary);
    // Both forms of the same depth must give the same value, so the two parsers have to count
    // levels alike.
    EXPECT_EQ(*xml, *binary);
    // The limit is inclusive: the exact depth reads, and one level more is refused.
    EXPECT_FALSE(PropertyList::fromBytes(hostile::deepXml(PropertyList::kMaxParseDepth + 1)));
    EXPECT_FALSE(PropertyList::fromBytes(hostile::deepBinary(PropertyList::kMaxParseDepth + 1)));

    // A value written once and used many times (as writers share equal strings) expands.
    PropertyList root = PropertyList::dictionary();
    PropertyList list = PropertyList::array();
    for (int i = 0; i < 1000; ++i) list.addObject("same text");
    root.setObjectForKey(list, "Shared");
    root.setObjectForKey("same text", "Also");
    // One stored string may be referred to 1,001 times here. Meeting an object again is fine as
    // long as it does not contain itself, so a check for loops must not refuse this.
    auto back = PropertyList::fromBytes(root.toBinary());
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, root);
}

TEST(PropertyList, ManyKeysKeepTheirOrderAndTheLastOfARepeatedKey) {
    // 200,000 keys, in an order that is not sorted, and one key written twice.
    std::string xml = "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict>";
    const int n = 200000;
    for (int i = 0; i < n; ++i) {
        // 7919 is prime and does not divide 200,000, so each k from 0 to 199,999 comes up exactly
        // once. The largest product is about 1.58 billion, which still fits in an int.
        const int k = (i * 7919) % n;
        xml += "<key>k" + std::to_string(k) + "</key><integer>" + std::to_string(k) + "</integer>";
    }
    xml += "<key>k0</key><integer>-1</integer></dict></plist>";
    auto root = PropertyList::fromBytes(xml);
    ASSERT_TRUE(root);
    // The document has n + 1 entries, but the repeated "k0" replaces a value and adds no second
    // entry.
    ASSERT_EQ(root->count(), size_t(n));
    // The repeated key takes the later value and yet keeps its first place.
    EXPECT_EQ(root->items()[0].first, "k0");
    EXPECT_EQ(root->integerForKey("k0"), -1) << "the later value of a repeated key";
    EXPECT_EQ(root->items()[1].first, "k7919");
    EXPECT_EQ(root->items().back().first, "k" + std::to_string(((n - 1) * 7919) % n));
    EXPECT_EQ(root->integerForKey("k123456"), 123456);

    PropertyList fewer = PropertyList::dictionary();
    // The first 20,000 entries are copied in document order, which is not sorted, so the binary
    // form has to carry the order as well as the values.
    for (size_t i = 0; i < 20000; ++i) fewer.setObjectForKey(root->items()[i].second, root->items()[i].first);
    auto binary = PropertyList::fromBytes(fewer.toBinary());
    ASSERT_TRUE(binary);
    EXPECT_EQ(binary->allKeys(), fewer.allKeys());
    EXPECT_EQ(*binary, fewer);
}

TEST(PropertyList, DamagedCopiesOfGoodFilesNeverCrashTheReader) {
    // Every byte of small documents replaced in turn, and random damage beyond, in both forms:
    // each reads as some value or as corrupt, and nothing aborts.
    PropertyList root = sample();
    // Adds repeated strings and a nested copy of the sample, so damage can also strike references
    // and inner containers.
    root.setObjectForKey(PropertyList::array({"shared", "shared", sample()}), "Nested");
    // The fixed seed repeats the same damage on each run, so a failure can be reproduced. Unsigned
    // arithmetic wraps at 2^32 by definition, which this generator relies on.
    uint32_t seed = 12345;
    auto next = [&seed] { return seed = seed * 1103515245u + 12345u; };
    for (const std::string& good : {root.toBinary(), root.toXML()}) {
        size_t readable = 0;
        for (size_t i = 0; i < good.size(); ++i) {
            // Each byte is tried as zero, as all ones and with a single bit flipped.
            for (char replacement : {char(0), char(0xFF), char(good[i] ^ 0x10)}) {
                std::string bad = good;
                bad[i] = replacement;
                // Either outcome is accepted; the count only shows at the end that the reader does
                // not refuse everything.
                readable += PropertyList::fromBytes(bad).has_value();
            }
        }
        for (int round = 0; round < 2000; ++round) {
            std::string bad = good;
            // The new byte comes from the higher bits, because the low bits of such a generator
            // repeat after a short cycle.
            for (int k = 0; k < 4; ++k) bad[next() % bad.size()] = char(next() >> 16);
            readable += PropertyList::fromBytes(bad).has_value();
            // The damaged copy is also cut at a random length, from nothing up to one byte short
            // of whole.
            readable += PropertyList::fromBytes(bad.substr(0, next() % bad.size())).has_value();
        }
        EXPECT_GT(readable, 0u) << "harmless damage (inside a string) still reads";
    }
}

TEST(PropertyList, OnlyRegularFilesAreRead) {
    TempDir dir;
    const std::string fifo = dir / "Settings.plist";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // Without a writer, opening the FIFO would wait for ever; it is refused at once.
    EXPECT_FALSE(PropertyList::readFile(fifo));
    EXPECT_FALSE(PropertyList::readFile("/dev/zero")) << "a device is never read without end";
    // Leave to create a missing file must not lead to replacing a FIFO that already has the name.
    EXPECT_FALSE(PropertyList::modifyFile(fifo, [](PropertyList&) { return true; }, true));
}

TEST(PropertyList, XmlFromOtherWritersReads) {
    // Forms other writers use: comments, CDATA, character references, hexadecimal integers,
    // spaces around numbers, special reals, dates with a fraction, wrapped base64, empty elements.
    const std::string xml = "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                            "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" \"x.dtd\">\n"
                            "<!-- written by hand -->\n<plist version='1.0'><dict>\n"
                            "  <key>Text</key><string>a &lt;b&gt; &amp; &#233;&#x41;<![CDATA[<raw>]]></string>\n"
                            "  <key>Hex</key><integer> 0x1F </integer>\n"
                            "  <key>Signed</key><integer>-42</integer>\n"
                            "  <key>Real</key><real> 1.5e3 </real>\n"
                            "  <key>Infinite</key><real>-infinity</real>\n"
                            "  <key>When</key><date>2024-02-29T12:34:56.5Z</date>\n"
                            "  <key>Bytes</key><data>\n\tQUJD\n\tRA==\n</data>\n"
                            "  <key>Empty</key><string/>\n"
                            "  <key>No</key><false/><key>Yes</key><true></true>\n"
                            "  <key>List</key><array><!-- none --></array>\n"
                            "</dict></plist>\n";
    auto root = PropertyList::fromBytes(xml);
    ASSERT_TRUE(root);
    // &#233; is the accented letter, &#x41; is 'A', and the CDATA text keeps its angle brackets as
    // they are. The expected literal is split because an 'A' right after \xA9 would be read as
    // another hexadecimal digit.
    EXPECT_EQ(root->stringForKey("Text"), "a <b> & \xC3\xA9" "A<raw>");
    EXPECT_EQ(root->integerForKey("Hex"), 31);
    EXPECT_EQ(root->integerForKey("Signed"), -42);
    EXPECT_EQ(root->doubleForKey("Real"), 1500);
    EXPECT_EQ(root->doubleForKey("Infinite"), -HUGE_VAL);
    // 12:34:56 UTC on the leap day is 1709210096, and the half second after the point must
    // survive.
    EXPECT_DOUBLE_EQ(root->objectForKey("When")->dateValue(), 1709210096.5);
    // The line breaks and tabs inside the base64 text are skipped; "QUJDRA==" decodes to the four
    // letters.
    EXPECT_EQ(root->objectForKey("Bytes")->dataValue(), (std::vector<uint8_t>{'A', 'B', 'C', 'D'}));
    // An empty element is an empty string, not a missing value.
    EXPECT_EQ(root->objectForKey("Empty")->type(), PropertyList::Type::String);
    // The default passed is true, so false can only come from the stored value.
    EXPECT_FALSE(root->boolForKey("No", true));
    EXPECT_TRUE(root->boolForKey("Yes"));
    EXPECT_EQ(root->objectForKey("List")->type(), PropertyList::Type::Array);

    const std::string head = "<?xml version=\"1.0\"?><plist version=\"1.0\">";
    // Each body breaks one rule: a key without a value, a value without a key, loose text in a
    // dictionary, a key in an array, an unknown element, a wrong closing tag, an undeclared
    // entity, a reference to character 0, malformed numbers, dates or base64, two roots, and no
    // root.
    for (const std::string body : {"<dict><key>a</key></dict>", "<dict><string>a</string></dict>",
                                   "<dict>text<key>a</key><true/></dict>", "<array><key>a</key></array>",
                                   "<array><thing/></array>", "<array></dict>", "<string>&nbsp;</string>",
                                   "<string>&#0;</string>", "<integer>12ab</integer>", "<date>yesterday</date>",
                                   "<data>QU*D</data>", "<true/><true/>", ""}) {
        SCOPED_TRACE(body);
        // The head and the closing tag are sound, so a refusal can only come from the body between
        // them.
        EXPECT_FALSE(PropertyList::fromBytes(head + body + "</plist>"));
    }
}
