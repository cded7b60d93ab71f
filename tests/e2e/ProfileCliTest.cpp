// duruzctl profile as a whole process: a copy of the program in an installation folder of its own
// (so the test decides what config.ini says), run for a user of its own.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>

#include "platform/linux/FileRegistry.h"
#include "profiles/FactoryDefaults.h"
#include "profiles/ProfileDateTime.h"
#include "profiles/ProfileJson.h"
#include "profiles/ProfileRecords.h"
#include "support/ChildProcess.h"
#include "support/RandomBytes.h"
#include "support/TestEnvironment.h"

namespace duruz {
namespace {

namespace fs = std::filesystem;
using platform::RootKey;
using Bytes = std::vector<std::uint8_t>;
using test::RandomBytes;

constexpr const char* kDefaultKey = "software\\software\\QVgmmouse";
constexpr std::size_t kUIDOffset = 64;

Bytes ReadBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void WriteBytes(const fs::path& path, const Bytes& bytes) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

template <typename Record>
Bytes BytesOf(const Record& record) {
    const auto bytes = RecordBytes(record);
    return Bytes(bytes.begin(), bytes.end());
}

class ProfileCliTest : public ::testing::Test {
protected:
    ProfileCliTest() { Install(""); }

    // A copy of duruzctl beside a config.ini with the given text.
    void Install(const std::string& config) {
        fs::create_directories(install_.Path());
        fs::copy_file(test::BinDir() / "duruzctl", Program(), fs::copy_options::overwrite_existing);
        std::ofstream(install_.Path() / "config.ini") << config;
    }
    fs::path Program() const { return install_.Path() / "duruzctl"; }

    test::ProgramResult Run(std::vector<std::string> args) {
        args.insert(args.begin(), "profile");
        return test::RunProgram(Program(), args);
    }
    // Runs through the shell, for standard input and output redirections.
    test::ProgramResult Shell(const std::string& command) {
        return test::RunProgram("/bin/sh", {"-c", "'" + Program().string() + "' profile " + command});
    }

    fs::path ProfileFolder() const { return user_.Documents() / "QVProfile"; }
    std::string ProfileFolderText() const { return ProfileFolder().string() + "/"; }

    Bytes Export(const std::string& selector) {
        const fs::path file = scratch_.Path() / "export.bin";
        std::vector<std::string> args{"export"};
        std::istringstream words(selector);
        for (std::string word; words >> word;) {
            args.push_back(word);
        }
        args.push_back(file.string());
        const auto result = Run(args);
        EXPECT_EQ(result.status, 0) << result.err;
        return ReadBytes(file);
    }

    test::IsolatedUser user_;
    test::TempDir install_;
    test::TempDir scratch_;
};

TEST_F(ProfileCliTest, InitInAFreshHomeStoresTheSettingsCreatesTheFoldersAndActivatesProfile2) {
    const auto result = Run({"init"});
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_NE(result.out.find("active profile: 2 (QVProfile3.pfd)"), std::string::npos) << result.out;

    platform::FileRegistry registry;
    for (const char* name : {"allsettings.pfd", "ProfileSettingGroup.pfd"}) {
        const auto info = registry.GetValueInfo(RootKey::CurrentUser, kDefaultKey, name);
        ASSERT_TRUE(info) << name;
        EXPECT_EQ(info->Type, platform::ValueType::Binary);
    }
    EXPECT_EQ(registry.ValueNames(RootKey::CurrentUser, kDefaultKey).size(), 2u);
    EXPECT_TRUE(fs::is_directory(ProfileFolder()));
    for (int n = 1; n <= 5; ++n) {
        EXPECT_TRUE(fs::is_directory(ProfileFolder() / ("QVProfile" + std::to_string(n) + "_Macros"))) << n;
    }

    const auto show = Run({"show"});
    ASSERT_EQ(show.status, 0) << show.err;
    EXPECT_NE(show.out.find("\"FProfileIndex\": 2,"), std::string::npos) << show.out;
    EXPECT_NE(show.out.find("\"CurrentGame\": 2,"), std::string::npos) << show.out;
}

TEST_F(ProfileCliTest, TheRegistryFolderOfConfigIniIsUsed) {
    Install("[options]\nProfileRegFolder=QVgmmouse\n");
    ASSERT_EQ(Run({"init"}).status, 0);
    platform::FileRegistry registry;
    EXPECT_TRUE(registry.GetValueInfo(RootKey::CurrentUser, "software\\QVgmmouse", "allsettings.pfd"));
    EXPECT_TRUE(registry.GetValueInfo(RootKey::CurrentUser, "software\\QVgmmouse", "ProfileSettingGroup.pfd"));
    EXPECT_FALSE(registry.KeyExists(RootKey::CurrentUser, kDefaultKey));
}

TEST_F(ProfileCliTest, ExportOfEveryRecordGivesTheFactoryDefaults) {
    const auto clock = platform::CreateSystemClock();
    const TDateTime before = EncodeDateTime(clock->LocalNow());
    std::vector<Bytes> games;
    for (int i = 0; i < kGameProfileCount; ++i) {
        games.push_back(Export("--game " + std::to_string(i)));
    }
    const TDateTime after = EncodeDateTime(clock->LocalNow());
    constexpr double kSecond = 1.0 / 86400.0;

    for (int i = 0; i < kGameProfileCount; ++i) {
        SCOPED_TRACE(i);
        const Bytes& exported = games[static_cast<std::size_t>(i)];
        ASSERT_EQ(exported.size(), sizeof(TMouseProfileInfo));
        double uid = 0;
        std::memcpy(&uid, exported.data() + kUIDOffset, sizeof(uid));
        EXPECT_GE(uid, before - kSecond);
        EXPECT_LE(uid, after + kSecond);

        auto expected = std::make_unique<TMouseProfileInfo>();
        WriteGameProfileDefaults(*expected, i, uid);
        EXPECT_EQ(exported, BytesOf(*expected));
    }

    auto group = std::make_unique<TProfileSettingGroup>();
    WriteProfileSettingGroupDefaults(*group, {kDefaultKey, "QVProfile", ProfileFolderText()});
    EXPECT_EQ(Export("--group"), BytesOf(*group));

    auto all = std::make_unique<TALLGAMESINFO>();
    WriteAllSettingInfoDefaults(*all);
    EXPECT_EQ(Export("--all-settings"), BytesOf(*all));

    EXPECT_EQ(Export("--record-macro"), Bytes(sizeof(TMACROKEYINFO), 0));
}

TEST_F(ProfileCliTest, ImportedRecordsComeBackByteIdentical) {
    struct Case {
        const char* Selector;
        std::size_t Size;
    };
    const Case cases[] = {{"--game 0", sizeof(TMouseProfileInfo)},
                          {"--game 4", sizeof(TMouseProfileInfo)},
                          {"--record-macro", sizeof(TMACROKEYINFO)}};
    unsigned seed = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Selector);
        const Bytes record = RandomBytes(c.Size, seed++);
        const fs::path file = scratch_.Path() / "import.bin";
        WriteBytes(file, record);
        const auto result = Shell(std::string("import ") + c.Selector + " - < '" + file.string() + "'");
        ASSERT_EQ(result.status, 0) << result.err;
        EXPECT_EQ(Export(c.Selector), record);
    }
    // Standard output carries the same bytes.
    const auto out = Shell("export --game 0 -");
    ASSERT_EQ(out.status, 0);
    EXPECT_EQ(Bytes(out.out.begin(), out.out.end()), RandomBytes(sizeof(TMouseProfileInfo), 1));
}

TEST_F(ProfileCliTest, ImportingSettingsKeepsTheirBytesAndSelectsTheirProfile) {
    auto all = std::make_unique<TALLGAMESINFO>();
    WriteAllSettingInfoDefaults(*all);
    all->CurrentGame = 4;
    all->CurrentLanguage = 3;
    const fs::path file = scratch_.Path() / "all.bin";
    WriteBytes(file, BytesOf(*all));
    ASSERT_EQ(Run({"import", "--all-settings", file.string()}).status, 0);
    EXPECT_EQ(Export("--all-settings"), BytesOf(*all));
    EXPECT_NE(Run({"show"}).out.find("\"FProfileIndex\": 4,"), std::string::npos);

    auto group = std::make_unique<TProfileSettingGroup>();
    WriteProfileSettingGroupDefaults(*group, {kDefaultKey, "QVProfile", ProfileFolderText()});
    group->ProfileIndexOfProfileGroup[1] = 3;
    WriteBytes(file, BytesOf(*group));
    ASSERT_EQ(Run({"import", "--group", file.string()}).status, 0);
    EXPECT_EQ(Export("--group"), BytesOf(*group));
}

TEST_F(ProfileCliTest, AFileOfAnotherLengthIsRefusedUnlessForced) {
    const Bytes before = RandomBytes(sizeof(TMouseProfileInfo), 3);
    const fs::path file = scratch_.Path() / "short.bin";
    WriteBytes(file, before);
    ASSERT_EQ(Run({"import", "--game", "1", file.string()}).status, 0);
    WriteBytes(file, Bytes(100, 0xAB));

    const auto refused = Run({"import", "--game", "1", file.string()});
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(refused.err.find("100 bytes"), std::string::npos) << refused.err;
    EXPECT_EQ(Export("--game 1"), before);

    ASSERT_EQ(Run({"import", "--force", "--game", "1", file.string()}).status, 0);
    Bytes expected = before;
    std::fill(expected.begin(), expected.begin() + 100, std::uint8_t{0xAB});
    EXPECT_EQ(Export("--game 1"), expected);
}

TEST_F(ProfileCliTest, ResetRestoresAndSavesAGameProfile) {
    Bytes changed = RandomBytes(sizeof(TMouseProfileInfo), 9);
    const fs::path file = scratch_.Path() / "p.bin";
    WriteBytes(file, changed);
    ASSERT_EQ(Run({"import", "--game", "3", file.string()}).status, 0);

    ASSERT_EQ(Run({"reset", "--game", "3"}).status, 0);
    const Bytes reset = Export("--game 3");
    // The defaults land on the stored record: named fields reset, the rest kept.
    auto expected = std::make_unique<TMouseProfileInfo>();
    std::memcpy(expected.get(), changed.data(), changed.size());
    double uid = 0;
    std::memcpy(&uid, reset.data() + kUIDOffset, sizeof(uid));
    WriteGame4Defaults(*expected, uid);
    EXPECT_EQ(reset, BytesOf(*expected));
    platform::FileRegistry registry;
    EXPECT_EQ(registry.ReadBinary(RootKey::CurrentUser, kDefaultKey, "QVProfile4.pfd"), reset);
}

TEST_F(ProfileCliTest, AValueOfTheWrongTypeIsNamedAndLeftAlone) {
    platform::FileRegistry registry;
    registry.WriteString(RootKey::CurrentUser, kDefaultKey, "allsettings.pfd", "text");

    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"init"}, {"show"}, {"show", "--all-settings"}, {"export", "--all-settings", "-"}}) {
        SCOPED_TRACE(args.front());
        const auto result = Run(args);
        EXPECT_EQ(result.status, 1);
        EXPECT_NE(result.err.find("allsettings.pfd"), std::string::npos) << result.err;
        EXPECT_TRUE(result.out.empty());
    }
    EXPECT_EQ(registry.ReadString(RootKey::CurrentUser, kDefaultKey, "allsettings.pfd"), "text");
    EXPECT_FALSE(registry.GetValueInfo(RootKey::CurrentUser, kDefaultKey, "QVProfile1.pfd"));
    // A game profile does not depend on the damaged record.
    const auto reset = Run({"reset", "--game", "0"});
    EXPECT_EQ(reset.status, 0) << reset.err;
    EXPECT_TRUE(registry.GetValueInfo(RootKey::CurrentUser, kDefaultKey, "QVProfile1.pfd"));

    // Importing a good record is the way to replace it.
    auto all = std::make_unique<TALLGAMESINFO>();
    WriteAllSettingInfoDefaults(*all);
    const fs::path file = scratch_.Path() / "all.bin";
    WriteBytes(file, BytesOf(*all));
    const auto imported = Run({"import", "--all-settings", file.string()});
    EXPECT_EQ(imported.status, 0) << imported.err;
    EXPECT_EQ(Run({"init"}).status, 0);
}

// A value file of the registry cut short: the registry layer finds it damaged.
void TruncateValue(const std::string& name) {
    const auto file = platform::FileRegistry().ValueFile(RootKey::CurrentUser, kDefaultKey, name);
    ASSERT_TRUE(file) << name;
    fs::resize_file(*file, fs::file_size(*file) / 2);
}

TEST_F(ProfileCliTest, ADamagedRecordFailsOnlyTheVerbsThatUseIt) {
    ASSERT_EQ(Run({"reset", "--game", "1"}).status, 0);
    ASSERT_EQ(Run({"reset", "--game", "3"}).status, 0);
    const Bytes game3 = Export("--game 3");
    TruncateValue("QVProfile2.pfd");
    const Bytes damaged =
        ReadBytes(*platform::FileRegistry().ValueFile(RootKey::CurrentUser, kDefaultKey, "QVProfile2.pfd"));

    const std::vector<std::vector<std::string>> healthy{{"show", "--game", "3"},        {"show", "--game", "0"},
                                                        {"show", "--all-settings"},     {"show", "--group"},
                                                        {"export", "--game", "3", "-"}, {"export", "--group", "-"}};
    for (const auto& args : healthy) {
        SCOPED_TRACE(args[0] + " " + args[1]);
        const auto result = Run(args);
        EXPECT_EQ(result.status, 0) << result.err;
        EXPECT_FALSE(result.out.empty());
    }
    EXPECT_EQ(Export("--game 3"), game3);

    const fs::path json = scratch_.Path() / "p.json";
    std::ofstream(json) << R"({"ConfigInfo": {"ReportRate": 500}})";
    const std::vector<std::vector<std::string>> touching{{"show", "--game", "1"},
                                                         {"export", "--game", "1", "-"},
                                                         {"import", "--game", "1", json.string()},
                                                         {"show"},
                                                         {"init"}};
    for (const auto& args : touching) {
        SCOPED_TRACE(args[0] + (args.size() > 1 ? " " + args[1] : ""));
        const auto result = Run(args);
        EXPECT_EQ(result.status, 1);
        EXPECT_NE(result.err.find("QVProfile2.pfd"), std::string::npos) << result.err;
        EXPECT_TRUE(result.out.empty()) << result.out;
    }
    EXPECT_EQ(ReadBytes(*platform::FileRegistry().ValueFile(RootKey::CurrentUser, kDefaultKey, "QVProfile2.pfd")),
              damaged);

    // Reset replaces the damaged record, and the store is whole again.
    const auto reset = Run({"reset", "--game", "1"});
    EXPECT_EQ(reset.status, 0) << reset.err;
    EXPECT_NE(reset.err.find("QVProfile2.pfd"), std::string::npos) << reset.err;
    EXPECT_EQ(Run({"show", "--game", "1"}).status, 0);
    EXPECT_EQ(Run({"init"}).status, 0);
}

TEST_F(ProfileCliTest, GamesCannotBeUsedWhileTheGroupRecordThatPlacesThemIsDamaged) {
    ASSERT_EQ(Run({"init"}).status, 0);
    TruncateValue("ProfileSettingGroup.pfd");
    for (const std::vector<std::string>& args : {std::vector<std::string>{"show", "--game", "0"},
                                                 {"export", "--game", "4", "-"},
                                                 {"reset", "--game", "2"},
                                                 {"show", "--group"}}) {
        SCOPED_TRACE(args[0]);
        const auto result = Run(args);
        EXPECT_EQ(result.status, 1);
        EXPECT_NE(result.err.find("ProfileSettingGroup.pfd"), std::string::npos) << result.err;
    }
    EXPECT_EQ(Run({"show", "--all-settings"}).status, 0);
    EXPECT_EQ(Run({"show", "--record-macro"}).status, 0);
}

// The text `show` printed, with the first CPI level's X replaced as a user would edit it.
std::string WithFirstCPIX(std::string json, const std::string& value) {
    const std::size_t level = json.find("\"CPIState\"");
    const std::size_t x = json.find("\"X\": ", level);
    const std::size_t start = x + std::strlen("\"X\": ");
    json.replace(start, json.find(',', start) - start, value);
    return json;
}

TEST_F(ProfileCliTest, ShowEditImportChangesExactlyWhatWasEdited) {
    const fs::path json = scratch_.Path() / "p.json";

    // A profile never stored: the import stores exactly what show printed.
    ASSERT_EQ(Shell("show --game 1 > '" + json.string() + "'").status, 0);
    const auto imported = Run({"import", "--game", "1", json.string()});
    ASSERT_EQ(imported.status, 0) << imported.err;
    const Bytes stored = Export("--game 1");
    auto expected = std::make_unique<TMouseProfileInfo>();
    double uid = 0;
    std::memcpy(&uid, stored.data() + kUIDOffset, sizeof(uid));
    WriteGame2Defaults(*expected, uid);
    EXPECT_EQ(stored, BytesOf(*expected));
    EXPECT_EQ(ProfileJson::parse(ReadBytes(json))["ProfileHeader"]["FProfileUID"], uid);

    // show, import: not a byte changes.
    ASSERT_EQ(Shell("show --game 1 > '" + json.string() + "'").status, 0);
    ASSERT_EQ(Run({"import", "--game", "1", json.string()}).status, 0);
    EXPECT_EQ(Export("--game 1"), stored);

    // One CPI value edited: that 16-bit field changes, nothing else.
    const auto shown = Run({"show", "--game", "1"});
    ASSERT_EQ(shown.status, 0);
    std::ofstream(json) << WithFirstCPIX(shown.out, "1234");
    const auto edited = Run({"import", "--game", "1", json.string()});
    ASSERT_EQ(edited.status, 0) << edited.err;
    expected->ConfigInfo.CPIState[0].X = 1234;
    EXPECT_EQ(Export("--game 1"), BytesOf(*expected));

    // A string where a number belongs is refused naming the field; the record is unchanged.
    std::ofstream(json) << WithFirstCPIX(shown.out, "\"1234\"");
    const auto refused = Run({"import", "--game", "1", json.string()});
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(refused.err.find("ConfigInfo.CPIState[0].X"), std::string::npos) << refused.err;
    EXPECT_EQ(Export("--game 1"), BytesOf(*expected));
}

TEST_F(ProfileCliTest, JsonFromStandardInputEditsEveryRecordKind) {
    struct Case {
        const char* Selector;
        const char* Json;
        const char* Shown;
    };
    const Case cases[] = {
        {"--all-settings", R"({"CurrentLanguage": 3})", "\"CurrentLanguage\": 3"},
        {"--group", R"({"ProfileIndexOfProfileGroup": [4]})", "\"ProfileIndexOfProfileGroup\": [\n    4,"},
        {"--record-macro", R"({"szMacroName": "burst"})", "\"szMacroName\": \"burst\""}};
    const fs::path file = scratch_.Path() / "edit.json";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Selector);
        std::ofstream(file) << c.Json;
        const auto result = Shell(std::string("import ") + c.Selector + " - < '" + file.string() + "'");
        ASSERT_EQ(result.status, 0) << result.err;
        const auto shown = Run({"show", c.Selector});
        EXPECT_NE(shown.out.find(c.Shown), std::string::npos) << shown.out;
    }
    // Not JSON after all (cut short, or a number no double holds): named, nothing stored.
    const Bytes group = Export("--group");
    for (const char* broken : {R"({"CurrentProfileGroup": 1,)", R"({"CurrentProfileGroup": 1E400})"}) {
        SCOPED_TRACE(broken);
        std::ofstream(file) << broken;
        const auto result = Run({"import", "--group", file.string()});
        EXPECT_EQ(result.status, 1);
        EXPECT_NE(result.err.find(file.string() + " is not valid JSON"), std::string::npos) << result.err;
        EXPECT_EQ(Export("--group"), group);
    }
}

TEST_F(ProfileCliTest, AProfileFolderThatCannotBeCreatedIsNamed) {
    std::ofstream(ProfileFolder()) << "a file where the folder belongs";
    const auto result = Run({"init"});
    EXPECT_EQ(result.status, 1);
    EXPECT_NE(result.err.find(ProfileFolder().string()), std::string::npos) << result.err;
    platform::FileRegistry registry;
    EXPECT_FALSE(registry.GetValueInfo(RootKey::CurrentUser, kDefaultKey, "ProfileSettingGroup.pfd"));
    EXPECT_TRUE(fs::is_regular_file(ProfileFolder()));
}

TEST_F(ProfileCliTest, AProfileFileThatCannotBeWrittenIsNamed) {
    // Profile 1 kept in a file whose place holds a folder.
    auto group = std::make_unique<TProfileSettingGroup>();
    WriteProfileSettingGroupDefaults(*group, {kDefaultKey, "QVProfile", ProfileFolderText()});
    group->ProfileSettingList[0].StorageKind = kStorageKindFile;
    fs::create_directories(ProfileFolder() / "QVProfile1.pfd");
    platform::FileRegistry registry;
    registry.WriteBinary(RootKey::CurrentUser, kDefaultKey, "ProfileSettingGroup.pfd", BytesOf(*group));

    const auto result = Run({"init"});
    EXPECT_EQ(result.status, 1);
    EXPECT_NE(result.err.find((ProfileFolder() / "QVProfile1.pfd").string()), std::string::npos) << result.err;
    EXPECT_TRUE(fs::is_directory(ProfileFolder() / "QVProfile1.pfd"));
}

// A plain file where the registry keeps the key "software": that key cannot be opened, so every
// save below it answers false instead of raising.
void BlockRegistryKey(const test::IsolatedUser& user) {
    const fs::path root = user.ConfigHome() / "duruz" / "registry" / "HKCU";
    fs::create_directories(root);
    std::ofstream(root / "software") << "not a key";
}

TEST_F(ProfileCliTest, AKeyThatCannotBeOpenedFailsEveryVerbNamingTheValue) {
    BlockRegistryKey(user_);
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"init"}, {"show"}, {"export", "--game", "0", "-"}, {"reset", "--game", "0"}}) {
        SCOPED_TRACE(args.front());
        const auto result = Run(args);
        EXPECT_EQ(result.status, 1);
        EXPECT_NE(result.err.find("ProfileSettingGroup.pfd"), std::string::npos) << result.err;
        EXPECT_NE(result.err.find("HKEY_CURRENT_USER\\software\\software\\QVgmmouse"), std::string::npos) << result.err;
        EXPECT_TRUE(result.out.empty()) << result.out;
    }
}

TEST_F(ProfileCliTest, AnImportThatCannotBeStoredNamesItsValue) {
    BlockRegistryKey(user_);
    struct Case {
        const char* Selector;
        std::size_t Size;
        const char* Value;
    };
    const Case cases[] = {{"--game 0", sizeof(TMouseProfileInfo), "QVProfile1.pfd"},
                          {"--all-settings", sizeof(TALLGAMESINFO), "allsettings.pfd"},
                          {"--group", sizeof(TProfileSettingGroup), "ProfileSettingGroup.pfd"},
                          {"--record-macro", sizeof(TMACROKEYINFO), "RecordRPROFILE.pfd"}};
    const fs::path file = scratch_.Path() / "import.bin";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Selector);
        WriteBytes(file, Bytes(c.Size, 0));
        const auto result = Shell(std::string("import ") + c.Selector + " '" + file.string() + "'");
        EXPECT_EQ(result.status, 1);
        // The last line is the verb's own failure; the warnings of the creation come before it.
        const std::string last = result.err.substr(result.err.rfind("duruzctl profile: "));
        EXPECT_NE(last.find(c.Value), std::string::npos) << result.err;
        EXPECT_NE(last.find("HKEY_CURRENT_USER\\software\\software\\QVgmmouse"), std::string::npos) << result.err;
    }
}

TEST_F(ProfileCliTest, AnImportToAProfileFileWhoseFolderCannotBeMadeNamesThePath) {
    // Profile 2 kept in a file two missing folders deep: its folder cannot be created one level.
    const fs::path folder = scratch_.Path() / "missing" / "deeper";
    auto group = std::make_unique<TProfileSettingGroup>();
    WriteProfileSettingGroupDefaults(*group, {kDefaultKey, "QVProfile", ProfileFolderText()});
    group->ProfileSettingList[2].StorageKind = kStorageKindFile;
    WriteText(group->ProfileSettingList[2].FileFolder, folder.string() + "/");
    platform::FileRegistry registry;
    registry.WriteBinary(RootKey::CurrentUser, kDefaultKey, "ProfileSettingGroup.pfd", BytesOf(*group));

    const fs::path file = scratch_.Path() / "p.bin";
    WriteBytes(file, RandomBytes(sizeof(TMouseProfileInfo), 5));
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"import", "--game", "2", file.string()}, {"reset", "--game", "2"}}) {
        SCOPED_TRACE(args.front());
        const auto result = Run(args);
        EXPECT_EQ(result.status, 1);
        const std::string last = result.err.substr(result.err.rfind("duruzctl profile: "));
        EXPECT_NE(last.find(folder.string()), std::string::npos) << result.err;
        EXPECT_FALSE(fs::exists(folder.parent_path()));
    }
    EXPECT_FALSE(registry.GetValueInfo(RootKey::CurrentUser, kDefaultKey, "QVProfile3.pfd"));
}

TEST_F(ProfileCliTest, UsageErrors) {
    for (const std::vector<std::string>& args : {std::vector<std::string>{},
                                                 {"frobnicate"},
                                                 {"export", "--game", "5", "-"},
                                                 {"export", "-"},
                                                 {"import", "--group", "--all-settings", "-"},
                                                 {"reset"},
                                                 {"reset", "--group"},
                                                 {"init", "extra"}}) {
        const auto result = Run(args);
        EXPECT_EQ(result.status, 2) << (args.empty() ? "" : args.front());
    }
}

}  // namespace
}  // namespace duruz
