#include <gtest/gtest.h>
#include <unistd.h>
#include <fstream>
#include <functional>

#include "platform/CrashDuringWrite.h"
#include "platform/linux/FileRegistry.h"
#include "support/FileNodes.h"
#include "support/TestEnvironment.h"

namespace duruz::platform {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;
constexpr RootKey HKCU = RootKey::CurrentUser;

Bytes ReadAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

void WriteAll(const fs::path& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

void PutU32(Bytes& bytes, std::size_t offset, std::uint32_t value) {
    for (std::size_t i = 0; i < 4; ++i) {
        bytes[offset + i] = static_cast<std::uint8_t>(value >> (8 * i));
    }
}

class FileRegistryTest : public ::testing::Test {
protected:
    test::TempDir dir_;
    RegistryRoots roots_{dir_.Path() / "HKCU", dir_.Path() / "HKLM"};
    FileRegistry reg_{roots_};
};

TEST_F(FileRegistryTest, KeysAreFoldersAndValuesAreFilesBelowTheirRoot) {
    reg_.WriteBinary(HKCU, "software\\QVgmmouse", "allsettings.pfd", Bytes{1, 2, 3});
    reg_.WriteInteger(RootKey::LocalMachine, "SYSTEM", "Start", 3);

    EXPECT_TRUE(fs::is_directory(dir_.Path() / "HKCU" / "software" / "QVgmmouse"));
    EXPECT_TRUE(fs::is_regular_file(dir_.Path() / "HKCU" / "software" / "QVgmmouse" / "@allsettings.pfd"));
    EXPECT_EQ(reg_.ValueFile(HKCU, "SOFTWARE\\qvgmmouse", "AllSettings.pfd"),
              dir_.Path() / "HKCU" / "software" / "QVgmmouse" / "@allsettings.pfd");
    EXPECT_TRUE(fs::is_regular_file(dir_.Path() / "HKLM" / "SYSTEM" / "@Start"));
    // Header (magic, type, length) and the data.
    EXPECT_EQ(ReadAll(dir_.Path() / "HKCU" / "software" / "QVgmmouse" / "@allsettings.pfd"),
              (Bytes{'D', 'Z', 'R', 'V', 3, 0, 0, 0, 3, 0, 0, 0, 1, 2, 3}));
}

TEST_F(FileRegistryTest, AnotherInstanceOnTheSameFoldersSeesEveryWrite) {
    reg_.WriteString(HKCU, "Shared", "Name", "first");
    FileRegistry other(roots_);
    EXPECT_EQ(other.ReadString(HKCU, "shared", "name"), "first");
    other.WriteString(HKCU, "SHARED", "NAME", "second");
    EXPECT_EQ(reg_.ReadString(HKCU, "Shared", "Name"), "second");
    EXPECT_EQ(reg_.ValueNames(HKCU, "Shared"), std::vector<std::string>{"Name"});
}

struct Damage {
    const char* what;
    std::function<void(Bytes&)> apply;
};

TEST_F(FileRegistryTest, ADamagedValueFileIsARegistryErrorNamingValueAndKey) {
    const std::vector<Damage> damages = {
        {"cut inside the header", [](Bytes& b) { b.resize(5); }},
        {"empty file", [](Bytes& b) { b.clear(); }},
        {"cut inside the data", [](Bytes& b) { b.pop_back(); }},
        {"a byte too many", [](Bytes& b) { b.push_back(0); }},
        {"foreign magic", [](Bytes& b) { b[0] = 'X'; }},
        {"unknown type 2", [](Bytes& b) { PutU32(b, 4, 2); }},
        {"unknown type 7", [](Bytes& b) { PutU32(b, 4, 7); }},
        {"length beyond the file", [](Bytes& b) { PutU32(b, 8, 0xFFFFFFFFu); }},
        {"integer of three bytes",
         [](Bytes& b) {
             PutU32(b, 4, 4);
             PutU32(b, 8, 3);
             b.resize(12 + 3);
         }},
    };
    for (const Damage& damage : damages) {
        SCOPED_TRACE(damage.what);
        reg_.WriteBinary(HKCU, "Profiles", "QVProfile1.pfd", Bytes(64, 0x5A));
        const fs::path file = *reg_.ValueFile(HKCU, "Profiles", "QVProfile1.pfd");
        Bytes bytes = ReadAll(file);
        damage.apply(bytes);
        WriteAll(file, bytes);

        for (const auto& read :
             std::vector<std::function<void()>>{[&] { (void)reg_.ReadBinary(HKCU, "Profiles", "QVProfile1.pfd"); },
                                                [&] { (void)reg_.ReadString(HKCU, "Profiles", "QVProfile1.pfd"); },
                                                [&] { (void)reg_.ReadInteger(HKCU, "Profiles", "QVProfile1.pfd"); },
                                                [&] { (void)reg_.GetValueInfo(HKCU, "Profiles", "QVProfile1.pfd"); }}) {
            try {
                read();
                ADD_FAILURE() << "no error";
            } catch (const RegistryError& error) {
                EXPECT_NE(std::string(error.what()).find("'QVProfile1.pfd'"), std::string::npos) << error.what();
                EXPECT_NE(std::string(error.what()).find("HKEY_CURRENT_USER\\Profiles"), std::string::npos)
                    << error.what();
            }
        }
        // A damaged value is still listed and can be replaced.
        EXPECT_EQ(reg_.ValueNames(HKCU, "Profiles"), std::vector<std::string>{"QVProfile1.pfd"});
        reg_.WriteBinary(HKCU, "Profiles", "QVProfile1.pfd", Bytes{1});
        EXPECT_EQ(reg_.ReadBinary(HKCU, "Profiles", "QVProfile1.pfd"), Bytes{1});
    }
}

TEST_F(FileRegistryTest, EntriesTheRegistryDidNotWriteAreNotKeysOrValues) {
    reg_.WriteBinary(HKCU, "k", "real", Bytes{1});
    const fs::path key = dir_.Path() / "HKCU" / "k";
    WriteAll(key / ".@real.tmp-123-0-42", Bytes{1, 2});  // left by a writer that died
    WriteAll(key / "@bad%zz", Bytes{});
    WriteAll(key / "@%41", Bytes{});  // "A" is never written escaped
    WriteAll(key / "plain-file", Bytes{});
    fs::create_directory(key / ".del-1-2-3");
    fs::create_directory(key / "@folder");

    EXPECT_EQ(reg_.ValueNames(HKCU, "k"), std::vector<std::string>{"real"});
    EXPECT_TRUE(reg_.SubKeyNames(HKCU, "k").empty());
    EXPECT_FALSE(reg_.GetValueInfo(HKCU, "k", "A"));
    EXPECT_FALSE(reg_.KeyExists(HKCU, "k\\@folder"));
}

TEST_F(FileRegistryTest, AKeyThatCannotBeCreatedFailsOpenAndRaisesOnWrite) {
    fs::create_directories(dir_.Path() / "HKCU");
    WriteAll(dir_.Path() / "HKCU" / "blocked", Bytes{});  // a file where a key folder would go
    WriteAll(dir_.Path() / "HKLM", Bytes{});              // the whole root is a file

    EXPECT_FALSE(reg_.OpenOrCreateKey(HKCU, "blocked\\below"));
    EXPECT_THROW(reg_.WriteBinary(HKCU, "blocked", "v", Bytes{1}), RegistryError);
    EXPECT_FALSE(reg_.KeyExists(HKCU, "blocked"));
    EXPECT_FALSE(reg_.OpenOrCreateKey(RootKey::LocalMachine, ""));
    EXPECT_THROW(reg_.WriteInteger(RootKey::LocalMachine, "x", "v", 1), RegistryError);
    EXPECT_FALSE(reg_.KeyExists(RootKey::LocalMachine, ""));
}

TEST_F(FileRegistryTest, ANameTooLongForTheFileSystemRaisesInsteadOfWritingSomethingElse) {
    const std::string longName(300, 'n');
    EXPECT_THROW(reg_.WriteBinary(HKCU, "k", longName, Bytes{1}), RegistryError);
    EXPECT_FALSE(reg_.OpenOrCreateKey(HKCU, longName));
    EXPECT_TRUE(reg_.ValueNames(HKCU, "k").empty());
}

TEST_F(FileRegistryTest, AWriterKilledAtAnyMomentLeavesTheOldOrTheNewValueWhole) {
    const Bytes first(100 * 1024, 0x11);
    const Bytes second(100 * 1024 + 17, 0x22);
    reg_.WriteBinary(HKCU, "Profiles", "QVProfile1.pfd", first);
    test::KillWriterRepeatedly(
        12,
        [&](bool useFirst) {
            FileRegistry writer(roots_);
            writer.WriteBinary(HKCU, "Profiles", "QVProfile1.pfd", useFirst ? first : second);
        },
        [&] {
            Bytes value;
            ASSERT_NO_THROW(value = reg_.ReadBinary(HKCU, "Profiles", "QVProfile1.pfd"));
            EXPECT_TRUE(value == first || value == second) << "torn value of " << value.size() << " bytes";
            EXPECT_EQ(reg_.GetValueInfo(HKCU, "Profiles", "QVProfile1.pfd")->Size, value.size());
            EXPECT_EQ(reg_.ValueNames(HKCU, "Profiles"), std::vector<std::string>{"QVProfile1.pfd"});
        });
}

// A FIFO or a device node in the place of a value file.
class FileRegistryNodeTest : public test::NodeTest {
protected:
    test::TempDir dir_;
    FileRegistry reg_{RegistryRoots{dir_.Path() / "HKCU", dir_.Path() / "HKLM"}};
};

TEST_P(FileRegistryNodeTest, AValueThatBecameANodeIsMissingAndNeverReplaced) {
    reg_.WriteBinary(HKCU, "k", "QVProfile1.pfd", Bytes{1, 2, 3});
    const fs::path file = *reg_.ValueFile(HKCU, "k", "QVProfile1.pfd");
    fs::rename(Node(), file);
    const test::NodeIdentity node = test::IdentityOf(file);

    EXPECT_FALSE(reg_.GetValueInfo(HKCU, "k", "QVProfile1.pfd"));
    EXPECT_THROW((void)reg_.ReadBinary(HKCU, "k", "QVProfile1.pfd"), RegistryError);
    EXPECT_TRUE(reg_.ValueNames(HKCU, "k").empty());
    EXPECT_THROW(reg_.WriteBinary(HKCU, "k", "QVProfile1.pfd", Bytes{4}), RegistryError);
    EXPECT_EQ(test::IdentityOf(file), node);
    EXPECT_EQ(std::distance(fs::directory_iterator(file.parent_path()), fs::directory_iterator()), 1);
}

INSTANTIATE_TEST_SUITE_P(Nodes, FileRegistryNodeTest, test::NodeCases(), test::NodeCaseName);

class DefaultRootsTest : public ::testing::Test {
protected:
    test::IsolatedUser user_;
};

TEST_F(DefaultRootsTest, TheUserTreesLieInTheConfigFolderAndTheMachineTreeInEtcForRoot) {
    const RegistryRoots user = DefaultRegistryRoots(false);
    EXPECT_EQ(user.CurrentUser, user_.ConfigHome() / "duruz" / "registry" / "HKCU");
    EXPECT_EQ(user.LocalMachine, user_.ConfigHome() / "duruz" / "registry" / "HKLM");
    const RegistryRoots root = DefaultRegistryRoots(true);
    EXPECT_EQ(root.CurrentUser, user_.ConfigHome() / "duruz" / "registry" / "HKCU");
    EXPECT_EQ(root.LocalMachine, fs::path("/etc/duruz/registry"));
}

TEST_F(DefaultRootsTest, WithoutXdgConfigHomeTheConfigFolderIsInHome) {
    for (const std::string& unusable : {std::string(), std::string("relative/config")}) {
        test::ScopedEnv config("XDG_CONFIG_HOME", unusable);
        EXPECT_EQ(DefaultRegistryRoots(false).CurrentUser, user_.Home() / ".config" / "duruz" / "registry" / "HKCU");
    }
}

TEST_F(DefaultRootsTest, TheDefaultRegistryWritesTheUsersTree) {
    FileRegistry reg;
    reg.WriteString(HKCU, "software\\QVgmmouse", "v", "x");
    EXPECT_TRUE(
        fs::is_regular_file(user_.ConfigHome() / "duruz" / "registry" / "HKCU" / "software" / "QVgmmouse" / "@v"));
}

}  // namespace
}  // namespace duruz::platform
