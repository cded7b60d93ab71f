#include <gtest/gtest.h>
#include <sys/stat.h>
#include <fstream>
#include <iostream>

#include "platform/CrashDuringWrite.h"
#include "platform/Files.h"
#include "platform/linux/LinuxFiles.h"
#include "platform/linux/XdgFolders.h"
#include "platform/sim/CapturedDebugOutput.h"
#include "platform/sim/FaultyFiles.h"
#include "support/ChildProcess.h"
#include "support/FileNodes.h"
#include "support/TestEnvironment.h"
#include "support/Wait.h"

namespace duruz::platform {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

void WriteText(const fs::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

std::vector<std::string> FolderEntries(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

TEST(FilePaths, SplitFilePathCutsAfterTheLastDelimiter) {
    struct Case {
        std::string path, folder, name;
    };
    const Case cases[] = {
        {"/home/u/Documents/QV/allsettings.pfd", "/home/u/Documents/QV/", "allsettings.pfd"},
        {"dir/name", "dir/", "name"},
        {"name", "", "name"},
        {"/name", "/", "name"},
        {"/a/b/", "/a/b/", ""},
        {"", "", ""},
    };
    for (const Case& c : cases) {
        const SplitPath split = SplitFilePath(c.path);
        EXPECT_EQ(split.Folder, c.folder) << c.path;
        EXPECT_EQ(split.Name, c.name) << c.path;
    }
}

TEST(FilePaths, IncludeTrailingDelimiterAppendsOnlyWhenMissing) {
    EXPECT_EQ(IncludeTrailingDelimiter(""), "");
    EXPECT_EQ(IncludeTrailingDelimiter("/a"), "/a/");
    EXPECT_EQ(IncludeTrailingDelimiter("/a/"), "/a/");
    EXPECT_EQ(IncludeTrailingDelimiter("/"), "/");
}

TEST(UserDirs, TheDocumentsEntryIsReadLikeTheShellWould) {
    struct Case {
        const char* text;
        std::optional<std::string> expected;
    };
    const Case cases[] = {
        {"XDG_DOCUMENTS_DIR=\"$HOME/Docs\"\n", "/home/u/Docs"},
        {"# comment\nXDG_DESKTOP_DIR=\"$HOME/Desktop\"\n  XDG_DOCUMENTS_DIR=\"$HOME/My Files/\"\n", "/home/u/My Files"},
        {"XDG_DOCUMENTS_DIR=\"${HOME}/D\"", "/home/u/D"},
        {"XDG_DOCUMENTS_DIR=\"/srv/shared docs\"", "/srv/shared docs"},
        {"XDG_DOCUMENTS_DIR=\"$HOME/\"", "/home/u"},
        {"XDG_DOCUMENTS_DIR=\"$HOME/first\"\nXDG_DOCUMENTS_DIR=\"$HOME/second\"", "/home/u/second"},
        {"XDG_DOCUMENTS_DIR=\"$HOME/quote\\\"d\"", "/home/u/quote\"d"},
        {"XDG_DOCUMENTS_DIR=\"relative/path\"", std::nullopt},
        {"XDG_DOCUMENTS_DIR=\"$HOMEWORK/x\"", std::nullopt},
        {"XDG_DOCUMENTS_DIR=\"$HOME/unterminated", std::nullopt},
        {"XDG_DOCUMENTS_DIR=$HOME/unquoted", std::nullopt},
        {"# XDG_DOCUMENTS_DIR=\"$HOME/commented\"", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) {
        const auto found = DocumentsDirFromUserDirs(c.text, "/home/u");
        EXPECT_EQ(found ? std::optional<std::string>(found->string()) : std::nullopt, c.expected) << c.text;
    }
}

class DocumentsFolderTest : public ::testing::Test {
protected:
    test::IsolatedUser user_;
    LinuxFiles files_;
};

TEST_F(DocumentsFolderTest, TheEnvironmentVariableComesFirst) {
    WriteText(user_.ConfigHome() / "user-dirs.dirs", "XDG_DOCUMENTS_DIR=\"$HOME/FromFile\"\n");
    test::ScopedEnv documents("XDG_DOCUMENTS_DIR", (user_.Home() / "FromEnv").string() + "/");
    EXPECT_EQ(files_.DocumentsFolder(), (user_.Home() / "FromEnv").string());
}

TEST_F(DocumentsFolderTest, WithoutTheVariableUserDirsDecides) {
    test::ScopedEnv documents("XDG_DOCUMENTS_DIR", "");
    WriteText(user_.ConfigHome() / "user-dirs.dirs", "XDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\n");
    EXPECT_EQ(files_.DocumentsFolder(), (user_.Home() / "Dokumente").string());
}

TEST_F(DocumentsFolderTest, WithNeitherItIsDocumentsInHome) {
    test::ScopedEnv documents("XDG_DOCUMENTS_DIR", "");
    EXPECT_EQ(files_.DocumentsFolder(), (user_.Home() / "Documents").string());
    WriteText(user_.ConfigHome() / "user-dirs.dirs", "XDG_MUSIC_DIR=\"$HOME/Music\"\n");
    EXPECT_EQ(files_.DocumentsFolder(), (user_.Home() / "Documents").string());
}

TEST_F(DocumentsFolderTest, AMissingDocumentsFolderIsCreatedSoThatProfilesCanGoThere) {
    test::ScopedEnv documents("XDG_DOCUMENTS_DIR", (user_.Home() / "not" / "yet").string());
    const std::string folder = files_.DocumentsFolder();
    EXPECT_TRUE(fs::is_directory(folder));
    EXPECT_TRUE(files_.CreateDir(folder + "/QVgmmouse"));
}

TEST_F(DocumentsFolderTest, AUserDirsThatIsAFifoIsPassedOver) {
    test::ScopedEnv documents("XDG_DOCUMENTS_DIR", "");
    ASSERT_EQ(::mkfifo((user_.ConfigHome() / "user-dirs.dirs").c_str(), 0644), 0);
    // In a child, so that a read waiting for a writer fails the test instead of hanging it.
    auto child = test::ChildProcess::Fork([this] {
        std::cout << files_.DocumentsFolder();
        return 0;
    });
    EXPECT_TRUE(test::WaitUntil([&] { return child.TryWait().has_value(); }));
    child.Signal(SIGKILL);
    EXPECT_EQ(child.WaitAndReadAll(), 0);
    EXPECT_EQ(child.Output(), (user_.Home() / "Documents").string());
}

TEST(LinuxFilesFolders, TheExecutableFolderIsTheFolderOfTheRunningProgram) {
    LinuxFiles files;
    const std::string folder = files.ExecutableFolder();
    ASSERT_FALSE(folder.empty());
    EXPECT_EQ(folder.back(), '/');
    EXPECT_TRUE(fs::equivalent(folder, test::BinDir()));
}

TEST(LinuxFilesFolders, OverridesReplaceBothFolders) {
    test::TempDir dir;
    LinuxFiles files(FilesFolders{dir.Str() + "/install", dir.Str() + "/docs/"});
    EXPECT_EQ(files.ExecutableFolder(), dir.Str() + "/install/");
    EXPECT_EQ(files.DocumentsFolder(), dir.Str() + "/docs");
}

class LinuxFilesTest : public ::testing::Test {
protected:
    test::TempDir dir_;
    LinuxFiles files_{FilesFolders{dir_.Str(), dir_.Str()}};
    std::string Path(const std::string& relative) const { return dir_.Str() + "/" + relative; }
};

TEST_F(LinuxFilesTest, CreateDirMakesOneLevelOnly) {
    EXPECT_TRUE(files_.CreateDir(Path("one")));
    EXPECT_TRUE(files_.DirectoryExists(Path("one")));
    EXPECT_TRUE(files_.CreateDir(Path("one")));   // already there
    EXPECT_TRUE(files_.CreateDir(Path("one/")));  // written with a trailing delimiter
    EXPECT_FALSE(files_.CreateDir(Path("missing/child")));
    EXPECT_FALSE(fs::exists(Path("missing")));
    WriteText(Path("file"), "x");
    EXPECT_FALSE(files_.CreateDir(Path("file")));
    EXPECT_FALSE(files_.CreateDir(""));
}

TEST_F(LinuxFilesTest, ExistenceTellsFilesFromFolders) {
    WriteText(Path("file"), "x");
    fs::create_directory(Path("folder"));
    EXPECT_TRUE(files_.FileExists(Path("file")));
    EXPECT_FALSE(files_.FileExists(Path("folder")));
    EXPECT_FALSE(files_.FileExists(Path("none")));
    EXPECT_TRUE(files_.DirectoryExists(Path("folder")));
    EXPECT_TRUE(files_.DirectoryExists(Path("folder/")));
    EXPECT_FALSE(files_.DirectoryExists(Path("file")));
    EXPECT_FALSE(files_.DirectoryExists(""));
}

TEST_F(LinuxFilesTest, WriteAndReadMoveWholeFilesAndLeaveNoTemporaryBehind) {
    const Bytes big(104984, 0x7E);
    files_.WriteFile(Path("QVProfile1.pfd"), big);
    EXPECT_EQ(files_.ReadFile(Path("QVProfile1.pfd")), big);
    files_.WriteFile(Path("QVProfile1.pfd"), Bytes{1, 2});
    EXPECT_EQ(files_.ReadFile(Path("QVProfile1.pfd")), (Bytes{1, 2}));
    files_.WriteFile(Path("empty.pfd"), Bytes{});
    EXPECT_TRUE(files_.ReadFile(Path("empty.pfd")).empty());
    EXPECT_EQ(FolderEntries(dir_.Path()), (std::vector<std::string>{"QVProfile1.pfd", "empty.pfd"}));
}

TEST_F(LinuxFilesTest, AReplacedFileKeepsItsPermissions) {
    files_.WriteFile(Path("f"), Bytes{1});
    fs::permissions(Path("f"), fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    files_.WriteFile(Path("f"), Bytes{2});
    EXPECT_EQ(fs::status(Path("f")).permissions(),
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
}

TEST_F(LinuxFilesTest, FailuresRaiseFileErrorsNamingThePath) {
    const std::vector<std::pair<std::string, std::function<void()>>> failures = {
        {Path("absent.pfd"), [&] { (void)files_.ReadFile(Path("absent.pfd")); }},
        {Path("folder"), [&] { (void)files_.ReadFile(Path("folder")); }},
        {Path("no/such/folder.pfd"), [&] { files_.WriteFile(Path("no/such/folder.pfd"), Bytes{1}); }},
        {Path("folder"), [&] { files_.WriteFile(Path("folder"), Bytes{1}); }},
    };
    fs::create_directory(Path("folder"));
    for (const auto& [path, fail] : failures) {
        try {
            fail();
            ADD_FAILURE() << "no error for " << path;
        } catch (const FileError& error) {
            EXPECT_NE(std::string(error.what()).find("'" + path + "'"), std::string::npos) << error.what();
        }
    }
    EXPECT_TRUE(fs::is_directory(Path("folder")));
    EXPECT_EQ(FolderEntries(dir_.Path()), std::vector<std::string>{"folder"});
}

TEST_F(LinuxFilesTest, AWriterKilledAtAnyMomentLeavesTheOldOrTheNewFileWhole) {
    const Bytes first(100 * 1024, 0x11);
    const Bytes second(100 * 1024 + 17, 0x22);
    const std::string path = Path("QVProfile1.pfd");
    files_.WriteFile(path, first);
    test::KillWriterRepeatedly(
        12, [&](bool useFirst) { files_.WriteFile(path, useFirst ? first : second); },
        [&] {
            Bytes content;
            ASSERT_NO_THROW(content = files_.ReadFile(path));
            EXPECT_TRUE(content == first || content == second) << "torn file of " << content.size() << " bytes";
        });
}

TEST_F(LinuxFilesTest, ALoadReadsUpToTheBoundAndRefusesALargerFile) {
    struct Case {
        std::uintmax_t Size;
        bool Loads;
    };
    const Case cases[] = {{kMaxFileLoadBytes, true}, {kMaxFileLoadBytes + 1, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Size);
        std::ofstream(Path("big.pfd")).close();
        fs::resize_file(Path("big.pfd"), c.Size);  // sparse: no disk space taken
        if (c.Loads) {
            EXPECT_EQ(files_.ReadFile(Path("big.pfd")).size(), c.Size);
        } else {
            EXPECT_THROW((void)files_.ReadFile(Path("big.pfd")), FileError);
        }
    }
}

// A FIFO or a device node where a file is expected, named on the debug output.
class LinuxFilesNodeTest : public test::NodeTest {
protected:
    std::vector<std::string> NamingLines(const std::string& path) const {
        std::vector<std::string> naming;
        for (const std::string& line : debug_.Lines()) {
            if (line.find("'" + path + "' is a") != std::string::npos) {
                naming.push_back(line);
            }
        }
        return naming;
    }

    CapturedDebugOutput debug_;
    LinuxFiles files_{FilesFolders{NodeFolder().string(), NodeFolder().string()}, debug_};
};

TEST_P(LinuxFilesNodeTest, ItIsNeitherAFileNorAFolderAndIsNamedOnce) {
    EXPECT_FALSE(files_.FileExists(Node()));
    EXPECT_FALSE(files_.FileExists(Node()));
    EXPECT_FALSE(files_.DirectoryExists(Node()));
    EXPECT_EQ(NamingLines(Node().string()).size(), 1u) << ::testing::PrintToString(debug_.Lines());
}

TEST_P(LinuxFilesNodeTest, ALoadTakesItForAMissingFile) {
    // A load that got past this check would wait on the FIFO or fill memory from the device.
    ASSERT_FALSE(files_.FileExists(Node()));
    try {
        (void)files_.ReadFile(Node());
        ADD_FAILURE() << "read";
    } catch (const FileError& error) {
        EXPECT_NE(std::string(error.what()).find("'" + Node().string() + "'"), std::string::npos) << error.what();
    }
    EXPECT_EQ(NamingLines(Node().string()).size(), 1u);
}

TEST_P(LinuxFilesNodeTest, ASaveRaisesAndLeavesItAsItWasAlsoBehindALink) {
    const fs::path link = NodeFolder() / "link";
    fs::create_symlink(Node(), link);
    const test::NodeIdentity node = test::IdentityOf(Node());
    const test::NodeIdentity linkItself = test::IdentityOf(link);
    for (const fs::path& target : {Node(), link}) {
        SCOPED_TRACE(target);
        EXPECT_FALSE(files_.FileExists(target));
        try {
            files_.WriteFile(target, Bytes{1, 2, 3});
            ADD_FAILURE() << "written";
        } catch (const FileError& error) {
            EXPECT_NE(std::string(error.what()).find("'" + target.string() + "'"), std::string::npos) << error.what();
        }
    }
    EXPECT_EQ(test::IdentityOf(Node()), node);
    EXPECT_EQ(test::IdentityOf(link), linkItself);
    std::vector<std::string> entries{GetParam().Name, "link"};
    std::sort(entries.begin(), entries.end());
    EXPECT_EQ(FolderEntries(NodeFolder()), entries);  // no temporary file left either
}

TEST_P(LinuxFilesNodeTest, ADeleteLeavesIt) {
    const test::NodeIdentity node = test::IdentityOf(Node());
    EXPECT_FALSE(files_.DeleteFile(Node()));
    EXPECT_EQ(test::IdentityOf(Node()), node);
}

INSTANTIATE_TEST_SUITE_P(Nodes, LinuxFilesNodeTest, test::NodeCases(), test::NodeCaseName);

class FaultyFilesTest : public ::testing::Test {
protected:
    test::TempDir dir_;
    FaultyFiles files_{std::make_unique<LinuxFiles>(FilesFolders{dir_.Str(), dir_.Str()})};
    std::string Path(const std::string& relative) const { return dir_.Str() + "/" + relative; }
};

TEST_F(FaultyFilesTest, AFailureForOnePathLeavesOtherPathsWorking) {
    files_.Fail(FaultyFiles::Operation::CreateDir, Path("bad"));
    files_.Fail(FaultyFiles::Operation::WriteFile, Path("bad.pfd"));
    files_.Fail(FaultyFiles::Operation::ReadFile, Path("good.pfd"));

    EXPECT_FALSE(files_.CreateDir(Path("bad")));
    EXPECT_FALSE(fs::exists(Path("bad")));
    EXPECT_TRUE(files_.CreateDir(Path("good")));
    EXPECT_THROW(files_.WriteFile(Path("bad.pfd"), Bytes{1}), FileError);
    EXPECT_FALSE(fs::exists(Path("bad.pfd")));
    files_.WriteFile(Path("good.pfd"), Bytes{2});
    EXPECT_THROW((void)files_.ReadFile(Path("good.pfd")), FileError);
    EXPECT_TRUE(files_.FileExists(Path("good.pfd")));

    files_.ClearFailures();
    EXPECT_EQ(files_.ReadFile(Path("good.pfd")), Bytes{2});
    EXPECT_TRUE(files_.CreateDir(Path("bad")));
}

TEST_F(FaultyFilesTest, ADeleteRemovesOnlyAFileAndCanBeMadeToFail) {
    files_.WriteFile(Path("a.sys"), Bytes{1});
    ASSERT_TRUE(files_.CreateDir(Path("folder")));
    files_.Fail(FaultyFiles::Operation::DeleteFile, Path("a.sys"));
    EXPECT_FALSE(files_.DeleteFile(Path("a.sys")));
    EXPECT_TRUE(files_.FileExists(Path("a.sys")));

    files_.ClearFailures();
    EXPECT_TRUE(files_.DeleteFile(Path("a.sys")));
    EXPECT_FALSE(fs::exists(Path("a.sys")));
    EXPECT_FALSE(files_.DeleteFile(Path("a.sys")));
    EXPECT_FALSE(files_.DeleteFile(Path("folder")));
    EXPECT_TRUE(fs::is_directory(Path("folder")));
}

TEST_F(FaultyFilesTest, AFailureForEveryPathHitsThemAll) {
    files_.WriteFile(Path("a"), Bytes{1});
    files_.Fail(FaultyFiles::Operation::ReadFile);
    files_.Fail(FaultyFiles::Operation::WriteFile);
    files_.Fail(FaultyFiles::Operation::CreateDir);
    EXPECT_THROW((void)files_.ReadFile(Path("a")), FileError);
    EXPECT_THROW(files_.WriteFile(Path("a"), Bytes{2}), FileError);
    EXPECT_FALSE(files_.CreateDir(Path("d")));
    EXPECT_EQ(files_.Inner().ReadFile(Path("a")), Bytes{1});
    EXPECT_EQ(files_.DocumentsFolder(), dir_.Str());
}

}  // namespace
}  // namespace duruz::platform
