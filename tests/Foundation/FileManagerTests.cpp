/*
 * Runs the file operations against a fresh temporary folder per test and then looks at what is
 * left on disk. Beyond success or failure, the tests check what a refused or finished operation
 * must leave alone: existing destinations, link targets, files of other names and temporary files
 * still in use. Error codes are checked where a bare false or an empty list would not say why.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include "Foundation/FileManager.h"
#include "TempDir.h"

TEST(FileManager, ListingIsSortedByteWiseWithAndWithoutHidden) {
    TempDir dir;
    // The names tell byte order from other orders: '1' is 0x31, 'B' 0x42, 'a' 0x61 and the
    // accented letter starts with 0xC3, so "10" comes before "9" and "B" before "a".
    for (const char* name : {"b", "a.txt", "B", ".hidden", "\xC3\xA9", "a", "10", "9"})
        ASSERT_TRUE(writeText(dir / name, "x"));
    EXPECT_EQ(NSFileManager::contentsOfDirectoryAtPath(dir.path()),
              (std::vector<std::string>{".hidden", "10", "9", "B", "a", "a.txt", "b", "\xC3\xA9"}));
    EXPECT_EQ(NSFileManager::contentsOfDirectoryAtPath(dir.path(), true),
              (std::vector<std::string>{"10", "9", "B", "a", "a.txt", "b", "\xC3\xA9"}));

    FileError error;
    EXPECT_TRUE(NSFileManager::contentsOfDirectoryAtPath(dir / "missing", false, &error).empty());
    // A missing folder and an empty one both give an empty list; the error code is what tells them
    // apart.
    EXPECT_EQ(error.code, FileError::NoSuchFile);
}

TEST(FileManager, ExtensionFilter) {
    TempDir dir;
    for (const char* name : {"x.LOG", "y.log", "z.logs", "log", ".log"}) ASSERT_TRUE(writeText(dir / name, "x"));
    // The part after the last dot must match whole, which drops "z.logs". "log" has no dot, and in
    // ".log" the leading dot marks a hidden name, not an extension.
    EXPECT_EQ(NSFileManager::contentsOfDirectoryWithExtension(dir.path(), "log"), std::vector<std::string>{"y.log"});
    EXPECT_EQ(NSFileManager::contentsOfDirectoryWithExtension(dir.path(), "log", true),
              (std::vector<std::string>{"x.LOG", "y.log"}));
}

TEST(FileManager, MoveAndCopyRefuseAnExistingDestination) {
    TempDir dir;
    ASSERT_TRUE(writeText(dir / "src", "new"));
    ASSERT_TRUE(writeText(dir / "dst", "old"));
    ASSERT_TRUE(NSFileManager::createDirectoryAtPath(dir / "emptyFolder", false));
    FileError error;
    // A plain POSIX rename replaces an existing file without a word, so the move has to refuse by
    // itself or "old" would be lost.
    EXPECT_FALSE(NSFileManager::moveItemAtPath(dir / "src", dir / "dst", &error));
    EXPECT_EQ(error.code, FileError::WriteFileExists);
    EXPECT_FALSE(NSFileManager::moveItemAtPath(dir / "src", dir / "emptyFolder"));
    EXPECT_FALSE(NSFileManager::copyItemAtPath(dir / "src", dir / "dst"));
    EXPECT_EQ(readText(dir / "src"), "new");
    EXPECT_EQ(readText(dir / "dst"), "old");
    EXPECT_TRUE(NSFileManager::isDirectoryAtPath(dir / "emptyFolder"));

    EXPECT_TRUE(NSFileManager::moveItemAtPath(dir / "src", dir / "moved"));
    EXPECT_FALSE(NSFileManager::fileExistsAtPath(dir / "src"));
    EXPECT_EQ(readText(dir / "moved"), "new");
    // The source has already moved away, and the error object used before now takes the new code.
    EXPECT_FALSE(NSFileManager::moveItemAtPath(dir / "src", dir / "again", &error));
    EXPECT_EQ(error.code, FileError::NoSuchFile);
}

TEST(FileManager, CopyFolderKeepsLinksAsLinks) {
    TempDir dir;
    ASSERT_TRUE(NSFileManager::createDirectoryAtPath(dir / "tree/sub", true));
    ASSERT_TRUE(writeText(dir / "tree/sub/f", "data"));
    // A relative target is resolved from the folder holding the link, so the copied link leads to
    // the file inside the copy.
    ASSERT_EQ(symlink("sub/f", (dir / "tree/link").c_str()), 0);
    ASSERT_TRUE(NSFileManager::copyItemAtPath(dir / "tree", dir / "copy"));
    EXPECT_EQ(readText(dir / "copy/sub/f"), "data");
    // The attributes describe the link itself; had they followed it, they would describe the file
    // "f" and this would be false.
    EXPECT_TRUE(NSFileManager::attributesOfItemAtPath(dir / "copy/link")->isSymbolicLink);
    // A tree copied into its own subfolder would keep meeting its own output, so the copy is
    // refused.
    EXPECT_FALSE(NSFileManager::copyItemAtPath(dir / "tree", dir / "tree/sub/inside"));
}

TEST(FileManager, RemoveDoesNotFollowLinks) {
    TempDir dir;
    ASSERT_TRUE(NSFileManager::createDirectoryAtPath(dir / "outside", false));
    ASSERT_TRUE(writeText(dir / "outside/keep", "precious"));
    ASSERT_TRUE(NSFileManager::createDirectoryAtPath(dir / "victim/deep", true));
    ASSERT_TRUE(writeText(dir / "victim/deep/file", "x"));
    // The link lies two levels down and leads out of the tree, so a recursive removal that entered
    // it would delete "keep".
    ASSERT_EQ(symlink((dir / "outside").c_str(), (dir / "victim/deep/link").c_str()), 0);
    ASSERT_TRUE(NSFileManager::removeItemAtPath(dir / "victim"));
    EXPECT_FALSE(NSFileManager::fileExistsAtPath(dir / "victim"));
    EXPECT_EQ(readText(dir / "outside/keep"), "precious");
    FileError error;
    EXPECT_FALSE(NSFileManager::removeItemAtPath(dir / "victim", &error));
    EXPECT_EQ(error.code, FileError::NoSuchFile);
}

TEST(FileManager, CreateFoldersAndAttributes) {
    TempDir dir;
    FileError error;
    EXPECT_TRUE(NSFileManager::createDirectoryAtPath(dir / "a/b/c", true));
    EXPECT_TRUE(NSFileManager::createDirectoryAtPath(dir / "a/b/c", true));   // existing: fine
    // Without the flag for intermediate folders, an existing folder counts as an error; with it,
    // the same call above succeeds.
    EXPECT_FALSE(NSFileManager::createDirectoryAtPath(dir / "a/b/c", false, &error));
    EXPECT_EQ(error.code, FileError::WriteFileExists);
    EXPECT_FALSE(NSFileManager::createDirectoryAtPath(dir / "x/y", false));    // no parent
    ASSERT_TRUE(writeText(dir / "file", "12345"));
    // A regular file in the middle of the path cannot become a folder, even when missing folders
    // may be made.
    EXPECT_FALSE(NSFileManager::createDirectoryAtPath(dir / "file/sub", true));

    ASSERT_TRUE(NSFileManager::setModificationDate(dir / "file", 1700000000.5));
    auto attributes = NSFileManager::attributesOfItemAtPath(dir / "file");
    ASSERT_TRUE(attributes);
    EXPECT_EQ(attributes->size, 5u);
    EXPECT_TRUE(attributes->isRegularFile);
    EXPECT_DOUBLE_EQ(attributes->modificationDate, 1700000000.5);
    EXPECT_FALSE(NSFileManager::attributesOfItemAtPath(dir / "none"));
}

TEST(FileManager, ModificationDatesBefore1970) {
    TempDir dir;
    ASSERT_TRUE(writeText(dir / "old", "x"));
    // File times hold whole seconds plus a nanosecond part that is not negative, so -2.25 is
    // stored as -3 seconds and 750,000,000 nanoseconds. Cutting towards zero would give the wrong
    // second.
    for (double date : {-5.0, -86400.0, -2.25}) {
        SCOPED_TRACE(date);
        ASSERT_TRUE(NSFileManager::setModificationDate(dir / "old", date));
        auto attributes = NSFileManager::attributesOfItemAtPath(dir / "old");
        ASSERT_TRUE(attributes);
        EXPECT_DOUBLE_EQ(attributes->modificationDate, date);
    }
}

TEST(FileManager, OnlyRegularFilesAreReadAndAFifoNeverBlocks) {
    TempDir dir;
    ASSERT_TRUE(writeText(dir / "plain", "bytes"));
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
    ASSERT_EQ(::symlink((dir / "plain").c_str(), (dir / "link").c_str()), 0);
    struct Case {
        std::string path;
        // True for a link to a regular file as well, since the check looks at the target.
        bool regular;
    } cases[] = {{dir / "plain", true}, {dir / "link", true}, {dir / "fifo", false},
                 {"/dev/zero", false},  {dir.path(), false},  {dir / "missing", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(NSFileManager::isRegularFileAtPath(c.path), c.regular);
        const int fd = NSFileManager::openRegularFileForReading(c.path);
        // A refused path gives a negative descriptor, so there is nothing to close in that case.
        EXPECT_EQ(fd >= 0, c.regular);
        if (fd >= 0) {
            char byte = 0;
            EXPECT_EQ(::read(fd, &byte, 1), 1) << "an ordinary descriptor, reading as usual";
            ::close(fd);
        }
        EXPECT_EQ(NSFileManager::contentsAtPath(c.path).has_value(), c.regular);
    }
    // The limit is inclusive: five bytes pass a limit of 5 and fail a limit of 4.
    EXPECT_EQ(NSFileManager::contentsAtPath(dir / "plain", 5).value_or(""), "bytes");
    EXPECT_FALSE(NSFileManager::contentsAtPath(dir / "plain", 4)) << "larger than asked for";
}

TEST(FileManager, AtomicWritesRemoveWhatKilledWritesOfTheSameFileLeft) {
    TempDir dir;
    const std::string path = dir / "Settings.plist";
    // Left by writes killed part-way, and one still being written by another writer (it holds
    // its temporary file locked); names of other files stay whatever they look like.
    for (const char* name : {".Settings.plist.a1B2c3", ".Settings.plist.ZZZZZZ", ".Settings.plist.busy01",
                             ".Other.plist.a1B2c3", ".Settings.plist.toolong1", "Settings.plist.a1B2c3"})
        ASSERT_TRUE(writeText(dir / name, "partial"));
    const int busy = ::open((dir / ".Settings.plist.busy01").c_str(), O_RDONLY);
    ASSERT_GE(busy, 0);
    // An flock belongs to the open file description, so this lock counts against the write below
    // although both happen in one process.
    ASSERT_EQ(::flock(busy, LOCK_EX), 0);

    // Besides writing the file, this call clears leftovers named as a dot, the file name, a dot
    // and six characters. ".Settings.plist.a1B2c3" and ".Settings.plist.ZZZZZZ" go; "toolong1" has
    // eight characters and stays.
    ASSERT_TRUE(NSFileManager::createFileAtPath(path, "new"));
    ::close(busy);

    EXPECT_EQ(readText(path), "new");
    EXPECT_EQ(NSFileManager::contentsOfDirectoryAtPath(dir.path()),
              (std::vector<std::string>{".Other.plist.a1B2c3", ".Settings.plist.busy01", ".Settings.plist.toolong1",
                                        "Settings.plist", "Settings.plist.a1B2c3"}));
}

TEST(FileManager, HomeFolderFollowsHome) {
    const char* saved = std::getenv("HOME");
    // Copied into a string because the setenv calls below may invalidate the pointer that getenv
    // returned.
    const std::string before = saved ? saved : "";
    ::setenv("HOME", "/tmp/someone-else", 1);
    EXPECT_EQ(NSFileManager::homeDirectory(), "/tmp/someone-else");
    ::setenv("HOME", "relative/home", 1);
    const std::string fallback = NSFileManager::homeDirectory();
    EXPECT_EQ(fallback.front(), '/') << "a relative HOME is no home: the user database answers";
    ::unsetenv("HOME");
    // An unset HOME must lead to the same answer as a relative one.
    EXPECT_EQ(NSFileManager::homeDirectory(), fallback);
    // If HOME was not set at the start, the unsetenv above has already restored that state.
    if (saved) ::setenv("HOME", before.c_str(), 1);
}
