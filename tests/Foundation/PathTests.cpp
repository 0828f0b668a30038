/*
 * Checks the string side of the foundation code: path splitting and joining, URLs, printf-like
 * formatting, and text helpers that count in UTF-16 units, with a short test of the index set at
 * the end. Inputs are literals and nothing touches the disk, so the paths need not exist.
 */
#include <gtest/gtest.h>

#include "Foundation/IndexSet.h"
#include "Foundation/Path.h"

TEST(Path, CocoaPathRules) {
    struct Case {
        const char* path;
        const char* last;
        const char* deletingLast;
        const char* extension;
        const char* deletingExtension;
    } cases[] = {
        {"/tmp/scratch.tiff", "scratch.tiff", "/tmp", "tiff", "/tmp/scratch"},
        {"/tmp/lock/", "lock", "/tmp", "", "/tmp/lock"},
        {"/tmp", "tmp", "/", "", "/tmp"},
        {"/", "/", "/", "", "/"},
        {"scratch.tar.gz", "scratch.tar.gz", "", "gz", "scratch.tar"},
        {"/a/.hidden", ".hidden", "/a", "", "/a/.hidden"},
        {"/a.b/c", "c", "/a.b", "", "/a.b/c"},
        {"", "", "", "", ""},
    };
    // The cases fix the edges: a trailing slash is ignored, the root is its own last component,
    // and only the last extension counts, so "scratch.tar.gz" gives "gz" and "scratch.tar". A
    // leading dot or a dot in a folder name makes no extension.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(lastPathComponent(c.path), c.last);
        EXPECT_EQ(stringByDeletingLastPathComponent(c.path), c.deletingLast);
        EXPECT_EQ(pathExtension(c.path), c.extension);
        EXPECT_EQ(stringByDeletingPathExtension(c.path), c.deletingExtension);
    }
    EXPECT_EQ(stringByAppendingPathComponent("/tmp", "a.png"), "/tmp/a.png");
    // Slashes on both sides of the joint become a single one.
    EXPECT_EQ(stringByAppendingPathComponent("/tmp/", "/a.png"), "/tmp/a.png");
    EXPECT_EQ(stringByAppendingPathComponent("/", "a"), "/a");
    EXPECT_EQ(stringByAppendingPathComponent("", "a"), "a");
    EXPECT_EQ(stringByAppendingPathExtension("/tmp/scan", "tiff"), "/tmp/scan.tiff");
    // The trailing slash goes first; otherwise the extension would end up as a name inside the
    // folder.
    EXPECT_EQ(stringByAppendingPathExtension("/tmp/scan.old/", "tiff"), "/tmp/scan.old.tiff");
    // The help path: the executable minus two components.
    EXPECT_EQ(stringByDeletingLastPathComponent(stringByDeletingLastPathComponent("/usr/bin/quillory")), "/usr");
}

TEST(Path, FileUrlsEscapeAndUnescape) {
    NSURL url = NSURL::fileURLWithPath("/tmp/My Scans/a b#1%.tif");
    // Unescaped, '#' would start a fragment and '%' an escape, so they become %23 and %25, and
    // path() turns them back.
    EXPECT_EQ(url.absoluteString(), "file:///tmp/My%20Scans/a%20b%231%25.tif");
    EXPECT_EQ(url.path(), "/tmp/My Scans/a b#1%.tif");
    EXPECT_EQ(url.lastPathComponent(), "a b#1%.tif");
    NSURL parsed = NSURL::URLWithString(url.absoluteString());
    ASSERT_TRUE(parsed.isFileURL());
    EXPECT_EQ(parsed.lastPathComponent(), "a b#1%.tif");
    EXPECT_EQ(parsed.pathExtension(), "tif");
    EXPECT_EQ(parsed, url);
    // The flag says that the path is a folder, which shows as a trailing slash.
    EXPECT_EQ(NSURL::fileURLWithPath("/tmp/dir", true).absoluteString(), "file:///tmp/dir/");
    EXPECT_EQ(url.URLByDeletingLastPathComponent().path(), "/tmp/My Scans");
    // Text outside ASCII is escaped byte by byte from its UTF-8 form, so one accented letter gives
    // %C3%A9.
    EXPECT_EQ(url.URLByDeletingLastPathComponent().URLByAppendingPathComponent("é x").absoluteString(),
              "file:///tmp/My%20Scans/%C3%A9%20x");

    NSURL web = NSURL::URLWithString("https://user@example.com:8085/a%2Fb/c?x=1&y=%20#top");
    EXPECT_EQ(web.scheme(), "https");
    // The user part before '@' is not part of the host.
    EXPECT_EQ(web.host(), "example.com");
    EXPECT_EQ(web.port(), 8085);
    // The query keeps its escapes, whereas path() above returns decoded text.
    EXPECT_EQ(web.query(), "x=1&y=%20");
    EXPECT_EQ(web.fragment(), "top");
    EXPECT_EQ(web.lastPathComponent(), "c");
    EXPECT_FALSE(NSURL::URLWithString("no scheme here").isValid());
    // The strict set escapes the separators '&', '=' and '/' too, so the result can stand as one
    // query value.
    EXPECT_EQ(stringByAddingPercentEncoding("a b&c=d/é", URLCharacterSet::Unreserved), "a%20b%26c%3Dd%2F%C3%A9");
    // "%25" decodes to a percent sign, while the cut-off "%2" at the end is kept as written.
    EXPECT_EQ(stringByRemovingPercentEncoding("100%25%2"), "100%%2");
}

TEST(Path, FormatsOfTheProgram) {
    EXPECT_EQ(stringWithFormat("%@-%04d.%@", std::string("Scan"), 7, "tiff"), "Scan-0007.tiff");
    // The width is a minimum, so a five-digit number is not cut to four.
    EXPECT_EQ(stringWithFormat("%@-%04d.%@", "Scan", 12345, "tiff"), "Scan-12345.tiff");
    EXPECT_EQ(stringWithFormat("%03d", 5), "005");
    EXPECT_EQ(stringWithFormat("%02d-Profile.plist", 3), "03-Profile.plist");
    EXPECT_EQ(stringWithFormat("%s%@", "/usr", "/share/help.html"), "/usr/share/help.html");
    EXPECT_EQ(stringWithFormat("%@ %@", "About", "Quillory"), "About Quillory");
    EXPECT_EQ(stringWithFormat("%ld px, %lu of %zu", 640L, 3UL, size_t(9)), "640 px, 3 of 9");
    // 1.25 is exact in binary and lies halfway between 1.2 and 1.3; the tie goes to the even
    // digit.
    EXPECT_EQ(stringWithFormat("%.1f:1 and 1:%.1f", 1.25f, 2.0), "1.2:1 and 1:2.0");
    EXPECT_EQ(stringWithFormat("X= %d Y= %d", -1, 2), "X= -1 Y= 2");
    EXPECT_EQ(stringWithFormat("100%% %@", 42), "100% 42");
    EXPECT_EQ(stringWithFormat("%d|%@|", 1), "1||");             // a missing argument prints nothing
    // 4294967297 is 2^32 + 1, and its low 32 bits are 1.
    EXPECT_EQ(stringWithFormat("%d", 4294967297LL), "1");         // %d is an int, as in C
    EXPECT_EQ(stringWithFormat("%-5s|%5@|", "ab", "cd"), "ab   |   cd|");
}

TEST(Path, StringHelpers) {
    std::string s = "a\xF0\x9F\x98\x80" "bc";   // one character outside the BMP
    // The character outside the BMP takes two UTF-16 units, so the count is 1 + 2 + 2.
    EXPECT_EQ(utf16Length(s), 5u);
    // Index 2 falls inside the pair, so the cut moves back to before it.
    EXPECT_EQ(substringToUTF16Index(s, 2), "a");  // the pair is not split
    EXPECT_EQ(substringToUTF16Index(s, 3), "a\xF0\x9F\x98\x80");
    // In plain byte order 'B' comes before 'a', so this holds only if case is ignored.
    EXPECT_LT(caseInsensitiveCompare("apple", "Banana"), 0);
    EXPECT_EQ(caseInsensitiveCompare("LOG", "log"), 0);
    EXPECT_EQ(componentsSeparatedByString("a-b--c", "-"), (std::vector<std::string>{"a", "b", "", "c"}));

    NSMutableIndexSet set;
    EXPECT_EQ(set.firstIndex(), NSNotFound);
    for (NSUInteger i : {5u, 1u, 3u}) set.addIndex(i);
    EXPECT_EQ(set.firstIndex(), 1u);
    // Indexes from 3 upwards move down by one: 1, 3 and 5 become 1, 2 and 4.
    set.shiftIndexesStartingAtIndex(3, -1);   // deleting item 2
    EXPECT_EQ(set.allIndexes(), (std::vector<NSUInteger>{1, 2, 4}));
}
