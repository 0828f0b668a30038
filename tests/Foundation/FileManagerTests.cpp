#include <gtest/gtest.h>
#include <unistd.h>

#include "Foundation/FileManager.h"
#include "TempDir.h"

TEST(FileManager, ListingIsSortedByteWiseWithAndWithoutHidden) {
    TempDir dir;
    for (const char* name : {"b", "a.txt", "B", ".hidden", "\xC3\xA9", "a", "10", "9"})
        ASSERT_TRUE(writeText(dir / name, "x"));
    EXPECT_EQ(NSFileManager::contentsOfDirectoryAtPath(dir.path()),
              (std::vector<std::string>{".hidden", "10", "9", "B", "a", "a.txt", "b", "\xC3\xA9"}));
    EXPECT_EQ(NSFileManager::contentsOfDirectoryAtPath(dir.path(), true),
              (std::vector<std::string>{"10", "9", "B", "a", "a.txt", "b", "\xC3\xA9"}));

    FileError error;
    EXPECT_TRUE(NSFileManager::contentsOfDirectoryAtPath(dir / "missing", false, &error).empty());
    EXPECT_EQ(error.code, FileError::NoSuchFile);
}

TEST(FileManager, ExtensionFilter) {
    TempDir dir;
    for (const char* name : {"x.LOG", "y.log", "z.logs", "log", ".log"}) ASSERT_TRUE(writeText(dir / name, "x"));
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
    EXPECT_FALSE(NSFileManager::moveItemAtPath(dir / "src", dir / "again", &error));
    EXPECT_EQ(error.code, FileError::NoSuchFile);
}

TEST(FileManager, CopyFolderKeepsLinksAsLinks) {
    TempDir dir;
    ASSERT_TRUE(NSFileManager::createDirectoryAtPath(dir / "tree/sub", true));
    ASSERT_TRUE(writeText(dir / "tree/sub/f", "data"));
    ASSERT_EQ(symlink("sub/f", (dir / "tree/link").c_str()), 0);
    ASSERT_TRUE(NSFileManager::copyItemAtPath(dir / "tree", dir / "copy"));
    EXPECT_EQ(readText(dir / "copy/sub/f"), "data");
    EXPECT_TRUE(NSFileManager::attributesOfItemAtPath(dir / "copy/link")->isSymbolicLink);
    EXPECT_FALSE(NSFileManager::copyItemAtPath(dir / "tree", dir / "tree/sub/inside"));
}

TEST(FileManager, RemoveDoesNotFollowLinks) {
    TempDir dir;
    ASSERT_TRUE(NSFileManager::createDirectoryAtPath(dir / "outside", false));
    ASSERT_TRUE(writeText(dir / "outside/keep", "precious"));
    ASSERT_TRUE(NSFileManager::createDirectoryAtPath(dir / "victim/deep", true));
    ASSERT_TRUE(writeText(dir / "victim/deep/file", "x"));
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
    EXPECT_FALSE(NSFileManager::createDirectoryAtPath(dir / "a/b/c", false, &error));
    EXPECT_EQ(error.code, FileError::WriteFileExists);
    EXPECT_FALSE(NSFileManager::createDirectoryAtPath(dir / "x/y", false));    // no parent
    ASSERT_TRUE(writeText(dir / "file", "12345"));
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
    for (double date : {-5.0, -86400.0, -2.25}) {
        SCOPED_TRACE(date);
        ASSERT_TRUE(NSFileManager::setModificationDate(dir / "old", date));
        auto attributes = NSFileManager::attributesOfItemAtPath(dir / "old");
        ASSERT_TRUE(attributes);
        EXPECT_DOUBLE_EQ(attributes->modificationDate, date);
    }
}
