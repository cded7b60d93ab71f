#include "profiles/TDM.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <random>

#include "platform/linux/LinuxFiles.h"
#include "platform/sim/CapturedDebugOutput.h"
#include "platform/sim/FaultyFiles.h"
#include "platform/sim/MemoryRegistry.h"
#include "profiles/FactoryDefaults.h"
#include "profiles/RecordCopies.h"
#include "support/RandomBytes.h"
#include "support/TestEnvironment.h"

namespace duruz {
namespace {

using platform::RootKey;
using test::Bytes;
using test::BytesOf;
using test::RandomBytes;
using test::RecordFrom;
namespace fs = std::filesystem;

constexpr double kNow = 45000.5;
constexpr const char* kDefaultKey = "software\\software\\QVgmmouse";

// Runs the scope with another current folder, where a bare file name would land.
class InFolder {
public:
    explicit InFolder(const fs::path& folder) : previous_(fs::current_path()) { fs::current_path(folder); }
    ~InFolder() { fs::current_path(previous_); }
    InFolder(const InFolder&) = delete;
    InFolder& operator=(const InFolder&) = delete;

private:
    fs::path previous_;
};

std::unique_ptr<TMouseProfileInfo> GameDefaults(int profileIndex) {
    auto info = std::make_unique<TMouseProfileInfo>();
    WriteGameProfileDefaults(*info, profileIndex, kNow);
    return info;
}

class TDMTest : public ::testing::Test {
protected:
    TDMTest()
        : files_(std::make_unique<platform::LinuxFiles>(
              platform::FilesFolders{dir_.Str() + "/bin/", dir_.Str() + "/Documents"})) {
        fs::create_directories(dir_.Path() / "bin");
        fs::create_directories(dir_.Path() / "Documents");
    }

    void WriteConfig(const std::string& text) { std::ofstream(dir_.Path() / "bin" / "config.ini") << text; }

    TDM& Create() {
        dm_ = std::make_unique<TDM>(TDMServices{registry_, files_, debug_, [] { return kNow; },
                                                [this](std::uint32_t target) {
                                                    hidTargets_.push_back(target);
                                                    valuesWhenTargetSet_ =
                                                        registry_.ValueNames(RootKey::CurrentUser, kDefaultKey).size();
                                                }});
        return *dm_;
    }

    Bytes Stored(const std::string& name, const std::string& key = kDefaultKey) {
        return registry_.ReadBinary(RootKey::CurrentUser, key, name);
    }
    void Store(const std::string& name, const Bytes& bytes) {
        registry_.WriteBinary(RootKey::CurrentUser, kDefaultKey, name, bytes);
    }
    std::string ProfileFolder() const { return dir_.Str() + "/Documents/QVProfile/"; }

    // A group record with the defaults of a first start, for tests that change one entry.
    std::unique_ptr<TProfileSettingGroup> DefaultGroup() const {
        auto group = std::make_unique<TProfileSettingGroup>();
        WriteProfileSettingGroupDefaults(*group, {kDefaultKey, "QVProfile", ProfileFolder()});
        return group;
    }

    test::TempDir dir_;
    platform::MemoryRegistry registry_;
    platform::FaultyFiles files_;
    platform::CapturedDebugOutput debug_;
    std::vector<std::uint32_t> hidTargets_;
    std::size_t valuesWhenTargetSet_ = 99;
    std::unique_ptr<TDM> dm_;
};

// --- Creation -----------------------------------------------------------------------------------

TEST_F(TDMTest, FirstStartStoresGroupAndAllSettingsKeepsGamesInMemoryAndActivatesProfile2) {
    TDM& dm = Create();

    EXPECT_EQ(hidTargets_, (std::vector<std::uint32_t>{0xFFA00001u}));
    EXPECT_EQ(valuesWhenTargetSet_, 0u);  // set before anything is loaded
    const auto names = registry_.ValueNames(RootKey::CurrentUser, kDefaultKey);
    EXPECT_EQ(names.size(), 2u);

    const Bytes group = Stored("ProfileSettingGroup.pfd");
    EXPECT_EQ(group, BytesOf(*DefaultGroup()));
    EXPECT_EQ(BytesOf(dm.ProfileSettingGroup()), group);

    auto all = std::make_unique<TALLGAMESINFO>();
    WriteAllSettingInfoDefaults(*all);
    all->CurrentGame = 2;
    EXPECT_EQ(Stored("allsettings.pfd"), BytesOf(*all));

    EXPECT_EQ(dm.ProfileIndex(), 2);
    EXPECT_EQ(dm.ProfileGroupIndex(), 0);
    EXPECT_EQ(dm.AllProfileSettingInfo().CurrentGame, 2);
    EXPECT_EQ(BytesOf(dm.CurrentProfileInfo()), BytesOf(*GameDefaults(2)));
    for (std::uint32_t i = 0; i < kGameProfileCount; ++i) {
        auto info = std::make_unique<TMouseProfileInfo>();
        ASSERT_TRUE(dm.ReadProfileInfo(*info, i));
        EXPECT_EQ(BytesOf(*info), BytesOf(*GameDefaults(static_cast<int>(i)))) << i;
        EXPECT_FALSE(dm.IsProfileChanged(i));
    }
    EXPECT_TRUE(fs::is_directory(ProfileFolder()));
    for (int n = 1; n <= 5; ++n) {
        EXPECT_TRUE(fs::is_directory(ProfileFolder() + "QVProfile" + std::to_string(n) + "_Macros"));
    }
    EXPECT_FALSE(fs::exists(ProfileFolder() + "MacroDB"));
    EXPECT_TRUE(dm.CreationFaults().empty());
    EXPECT_TRUE(debug_.Lines().empty());
}

TEST_F(TDMTest, TheRegistryFolderFollowsConfigIni) {
    WriteConfig("[options]\nProfileRegFolder=QVgmmouse\nprofilePrefix=Mouse\nprofileFolder=Store\n");
    TDM& dm = Create();
    EXPECT_EQ(dm.OptionsFromConfigFile().ProfileRegFolder, "software\\QVgmmouse");
    EXPECT_EQ(registry_.ValueNames(RootKey::CurrentUser, "software\\QVgmmouse").size(), 2u);
    EXPECT_FALSE(registry_.KeyExists(RootKey::CurrentUser, kDefaultKey));
    EXPECT_EQ(ReadText(dm.ProfileSettingGroup().ProfileSettingList[4].FileName), "Mouse5.pfd");
    EXPECT_TRUE(fs::is_directory(dir_.Path() / "Documents" / "Store" / "Mouse5_Macros"));
    EXPECT_EQ(dm.zoProfileGame(4).FileName(), "Mouse5.pfd");
    EXPECT_EQ(dm.zoProfileGame(4).KeyPath(), "software\\QVgmmouse");
}

TEST_F(TDMTest, StoredRecordsAreLoadedAndNotOverwritten) {
    auto all = std::make_unique<TALLGAMESINFO>();
    WriteAllSettingInfoDefaults(*all);
    all->CurrentGame = 4;
    all->CurrentLanguage = 3;
    Store("allsettings.pfd", BytesOf(*all));
    Store("ProfileSettingGroup.pfd", BytesOf(*DefaultGroup()));
    const Bytes profile5 = RandomBytes(sizeof(TMouseProfileInfo), 5);
    Store("QVProfile5.pfd", profile5);

    TDM& dm = Create();

    EXPECT_EQ(dm.ProfileIndex(), 4);
    EXPECT_EQ(dm.AllProfileSettingInfo().CurrentLanguage, 3);
    EXPECT_EQ(BytesOf(dm.CurrentProfileInfo()), profile5);
    EXPECT_EQ(Stored("QVProfile5.pfd"), profile5);
    EXPECT_EQ(Stored("allsettings.pfd"), BytesOf(*all));
    EXPECT_EQ(registry_.ValueNames(RootKey::CurrentUser, kDefaultKey).size(), 3u);
}

TEST_F(TDMTest, AFileKeptProfileWithoutItsFileGetsDefaultsWrittenToThatFile) {
    auto group = DefaultGroup();
    group->ProfileSettingList[1].StorageKind = kStorageKindFile;
    WriteText(group->ProfileSettingList[1].FileFolder, dir_.Str() + "/Files");  // no trailing delimiter
    Store("ProfileSettingGroup.pfd", BytesOf(*group));

    TDM& dm = Create();

    const std::string path = dir_.Str() + "/Files/QVProfile2.pfd";
    ASSERT_TRUE(fs::exists(path));
    EXPECT_EQ(files_.ReadFile(path), BytesOf(*GameDefaults(1)));
    EXPECT_FALSE(registry_.GetValueInfo(RootKey::CurrentUser, kDefaultKey, "QVProfile2.pfd"));
    // Later saves without a path reach the same file.
    EXPECT_EQ(dm.zoProfileGame(1).FilePath(), dir_.Str() + "/Files/");
    ASSERT_TRUE(dm.SwitchToProfile(1));
    dm.CurrentProfileInfo().ConfigInfo.ReportRate = 1000;
    dm.SaveBackToCurrentProfileInfo();
    ASSERT_TRUE(dm.SaveCurrentProfileInfoToFile());
    EXPECT_EQ(RecordFrom<TMouseProfileInfo>(files_.ReadFile(path))->ConfigInfo.ReportRate, 1000);
}

TEST_F(TDMTest, AFileKeptProfileIsLoadedFromItsFile) {
    fs::create_directories(dir_.Path() / "Files");
    const Bytes stored = RandomBytes(sizeof(TMouseProfileInfo), 11);
    files_.WriteFile(dir_.Str() + "/Files/QVProfile3.pfd", stored);
    auto group = DefaultGroup();
    group->ProfileSettingList[2].StorageKind = kStorageKindFile;
    WriteText(group->ProfileSettingList[2].FileFolder, dir_.Str() + "/Files/");
    Store("ProfileSettingGroup.pfd", BytesOf(*group));
    Store("QVProfile3.pfd", RandomBytes(sizeof(TMouseProfileInfo), 12));  // not consulted

    TDM& dm = Create();

    EXPECT_EQ(dm.ProfileIndex(), 2);
    EXPECT_EQ(BytesOf(dm.CurrentProfileInfo()), stored);
}

// A file-kept profile whose stored folder or name is empty has no file: it must neither write one
// wherever the process happens to run nor take another profile's value. The fault is reported,
// the defaults serve in memory and the rest of the store comes up.
TEST_F(TDMTest, AFileKeptProfileWithoutFolderOrNameIsReportedAndWritesNoFile) {
    struct Case {
        const char* what;
        bool clearFolder;
        bool clearName;
    };
    const Case cases[] = {{"no folder", true, false}, {"no name", false, true}, {"neither", true, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        registry_.DeleteKey(RootKey::CurrentUser, kDefaultKey);
        debug_.Clear();
        const test::TempDir workDir;
        const InFolder inWorkDir(workDir.Path());
        auto group = DefaultGroup();
        TProfileSetting& entry = group->ProfileSettingList[2];
        entry.StorageKind = kStorageKindFile;
        if (c.clearFolder) {
            WriteText(entry.FileFolder, "");
        }
        if (c.clearName) {
            WriteText(entry.FileName, "");
        }
        Store("ProfileSettingGroup.pfd", BytesOf(*group));
        Store("QVProfile3.pfd", RandomBytes(sizeof(TMouseProfileInfo), 21));  // another kind's value: not used

        TDM& dm = Create();

        ASSERT_EQ(dm.CreationFaults().size(), 1u);
        EXPECT_NE(dm.CreationFaults()[0].find("profile 2"), std::string::npos) << dm.CreationFaults()[0];
        EXPECT_EQ(dm.ProfileIndex(), 2);
        EXPECT_EQ(BytesOf(dm.CurrentProfileInfo()), BytesOf(*GameDefaults(2)));
        EXPECT_TRUE(fs::is_empty(workDir.Path())) << "a file was written to the current folder";
        EXPECT_FALSE(fs::exists(ProfileFolder() + "QVProfile3.pfd"));
        // The other profiles are untouched by the fault.
        auto info = std::make_unique<TMouseProfileInfo>();
        ASSERT_TRUE(dm.ReadProfileInfo(*info, 3));
        EXPECT_EQ(BytesOf(*info), BytesOf(*GameDefaults(3)));
    }
}

TEST_F(TDMTest, AnUnknownStorageKindLeavesTheZeroRecord) {
    auto group = DefaultGroup();
    group->ProfileSettingList[0].StorageKind = 7;
    Store("ProfileSettingGroup.pfd", BytesOf(*group));
    Store("QVProfile1.pfd", RandomBytes(sizeof(TMouseProfileInfo), 2));
    TDM& dm = Create();
    auto info = std::make_unique<TMouseProfileInfo>();
    dm.ReadProfileInfo(*info, 0);
    EXPECT_EQ(BytesOf(*info), Bytes(sizeof(TMouseProfileInfo), 0));
}

TEST_F(TDMTest, AShortStoredProfileCopiesOnlyItsBytesAndIsExtendedBeforeDefaults) {
    Store("QVProfile3.pfd", Bytes(100, 0xAA));
    TDM& dm = Create();
    ASSERT_EQ(dm.ProfileIndex(), 2);
    EXPECT_EQ(dm.zoProfileGame(2).Size(), 100);
    const Bytes current = BytesOf(dm.CurrentProfileInfo());
    EXPECT_EQ(Bytes(current.begin(), current.begin() + 100), Bytes(100, 0xAA));
    EXPECT_EQ(Bytes(current.begin() + 100, current.end()), Bytes(sizeof(TMouseProfileInfo) - 100, 0));

    dm.RestoreCurrentProfileInfoToDefault();
    EXPECT_EQ(dm.zoProfileGame(2).Size(), static_cast<std::int64_t>(sizeof(TMouseProfileInfo)));
    auto expected = RecordFrom<TMouseProfileInfo>(Bytes(100, 0xAA));
    WriteGame3Defaults(*expected, kNow);
    EXPECT_EQ(BytesOf(dm.CurrentProfileInfo()), BytesOf(*expected));
}

TEST_F(TDMTest, StoredIndexesOutOfRangeNeverSelectAComponentAndStayStored) {
    auto group = DefaultGroup();
    group->CurrentProfileGroup = 5;
    group->ProfileIndexOfProfileGroup[0] = 9;
    Store("ProfileSettingGroup.pfd", BytesOf(*group));
    auto all = std::make_unique<TALLGAMESINFO>();
    WriteAllSettingInfoDefaults(*all);
    all->CurrentGame = 7;
    Store("allsettings.pfd", BytesOf(*all));

    TDM& dm = Create();

    EXPECT_EQ(dm.ProfileGroupIndex(), 0);
    EXPECT_EQ(dm.ProfileIndex(), 0);  // group 0's own default
    EXPECT_EQ(BytesOf(dm.CurrentProfileInfo()), BytesOf(*GameDefaults(0)));
    EXPECT_EQ(dm.AllProfileSettingInfo().CurrentGame, 0);
    // The records in memory and in storage keep what was stored.
    EXPECT_EQ(dm.ProfileSettingGroup().CurrentProfileGroup, 5);
    EXPECT_EQ(Stored("ProfileSettingGroup.pfd"), BytesOf(*group));
    EXPECT_EQ(Stored("allsettings.pfd"), BytesOf(*all));
    EXPECT_EQ(debug_.Lines().size(), 2u);
    EXPECT_TRUE(dm.CreationFaults().empty());

    // A group whose stored profile is out of range switches to the group's default profile.
    ASSERT_TRUE(dm.SwitchToProfileGroup(0));
    EXPECT_EQ(dm.ProfileIndex(), 0);
}

TEST_F(TDMTest, ValidStoredGroupChoosesTheProfileUntilCurrentGameDecides) {
    auto group = DefaultGroup();
    group->CurrentProfileGroup = 1;
    group->ProfileIndexOfProfileGroup[1] = 3;
    Store("ProfileSettingGroup.pfd", BytesOf(*group));
    auto all = std::make_unique<TALLGAMESINFO>();
    WriteAllSettingInfoDefaults(*all);
    all->CurrentGame = 9;
    Store("allsettings.pfd", BytesOf(*all));
    TDM& dm = Create();
    EXPECT_EQ(dm.ProfileGroupIndex(), 1);
    EXPECT_EQ(dm.ProfileIndex(), 3);
    EXPECT_EQ(BytesOf(dm.CurrentProfileInfo()), BytesOf(*GameDefaults(3)));
}

// --- Faults during creation ---------------------------------------------------------------------

TEST_F(TDMTest, AValueOfTheWrongTypeIsKeptAndItsDefaultsServeInMemory) {
    registry_.WriteString(RootKey::CurrentUser, kDefaultKey, "allsettings.pfd", "not a record");
    TDM& dm = Create();

    ASSERT_EQ(dm.CreationFaults().size(), 1u);
    EXPECT_NE(dm.CreationFaults()[0].find("allsettings.pfd"), std::string::npos);
    EXPECT_EQ(debug_.Lines(), dm.CreationFaults());
    EXPECT_EQ(registry_.ReadString(RootKey::CurrentUser, kDefaultKey, "allsettings.pfd"), "not a record");
    EXPECT_EQ(dm.AllProfileSettingInfo().CurrentGame, 2);
    EXPECT_EQ(dm.AllProfileSettingInfo().CurrentLanguage, 10);
    EXPECT_EQ(dm.ProfileIndex(), 2);
}

TEST_F(TDMTest, AnUnreadableGameValueKeepsItsBytesAndGetsDefaultsInMemory) {
    const Bytes stored = RandomBytes(sizeof(TMouseProfileInfo), 3);
    Store("QVProfile3.pfd", stored);
    registry_.FailReadOf(RootKey::CurrentUser, kDefaultKey, "QVProfile3.pfd");
    TDM& dm = Create();
    ASSERT_EQ(dm.CreationFaults().size(), 1u);
    EXPECT_NE(dm.CreationFaults()[0].find("QVProfile3.pfd"), std::string::npos);
    EXPECT_EQ(BytesOf(dm.CurrentProfileInfo()), BytesOf(*GameDefaults(2)));
    registry_.ClearFailures();
    EXPECT_EQ(Stored("QVProfile3.pfd"), stored);
}

// Each fault is on the record it concerns, so the tools can go on with the others.
TEST_F(TDMTest, AFaultIsOnTheRecordItConcernsOnly) {
    struct Case {
        const char* Value;
        std::function<TzoProfile&(TDM&)> Component;
    };
    const Case cases[] = {
        {"QVProfile2.pfd", [](TDM& dm) -> TzoProfile& { return dm.zoProfileGame(1); }},
        {"allsettings.pfd", [](TDM& dm) -> TzoProfile& { return dm.zoProfileAllSettingInfo(); }},
        {"ProfileSettingGroup.pfd", [](TDM& dm) -> TzoProfile& { return dm.zoProfileSettingGroup(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Value);
        registry_.DeleteKey(RootKey::CurrentUser, kDefaultKey);
        Store(c.Value, Bytes(10, 0x55));
        registry_.FailReadOf(RootKey::CurrentUser, kDefaultKey, c.Value);
        TDM& dm = Create();
        registry_.ClearFailures();

        std::vector<TzoProfile*> components{&dm.zoProfileAllSettingInfo(), &dm.zoProfileSettingGroup(),
                                            &dm.zoProfileRecordMacroInfo()};
        for (std::uint32_t i = 0; i < kGameProfileCount; ++i) {
            components.push_back(&dm.zoProfileGame(i));
        }
        ASSERT_EQ(dm.CreationFaults().size(), 1u);
        for (const TzoProfile* component : components) {
            const auto fault = dm.CreationFaultOf(*component);
            if (component == &c.Component(dm)) {
                EXPECT_EQ(fault, dm.CreationFaults()[0]);
            } else {
                EXPECT_FALSE(fault) << *fault;
            }
        }
    }
}

TEST_F(TDMTest, AProfileFolderThatCannotBeCreatedKeepsWholeGroupDefaultsInMemoryOnly) {
    files_.Fail(platform::FaultyFiles::Operation::CreateDir);
    TDM& dm = Create();
    ASSERT_EQ(dm.CreationFaults().size(), 1u);
    EXPECT_NE(dm.CreationFaults()[0].find("ProfileSettingGroup.pfd"), std::string::npos);
    EXPECT_NE(dm.CreationFaults()[0].find("QVProfile"), std::string::npos);
    EXPECT_FALSE(registry_.GetValueInfo(RootKey::CurrentUser, kDefaultKey, "ProfileSettingGroup.pfd"));
    EXPECT_EQ(BytesOf(dm.ProfileSettingGroup()), BytesOf(*DefaultGroup()));
    // The rest of the store comes up as on any first start.
    EXPECT_TRUE(registry_.GetValueInfo(RootKey::CurrentUser, kDefaultKey, "allsettings.pfd"));
    EXPECT_EQ(dm.zoProfileGame(0).FileName(), "QVProfile1.pfd");
    EXPECT_EQ(dm.ProfileIndex(), 2);
}

TEST_F(TDMTest, AnUnreadableProfileFileIsKeptAndItsDefaultsServeInMemory) {
    fs::create_directories(dir_.Path() / "Files");
    const std::string path = dir_.Str() + "/Files/QVProfile3.pfd";
    const Bytes stored = RandomBytes(sizeof(TMouseProfileInfo), 4);
    files_.WriteFile(path, stored);
    auto group = DefaultGroup();
    group->ProfileSettingList[2].StorageKind = kStorageKindFile;
    WriteText(group->ProfileSettingList[2].FileFolder, dir_.Str() + "/Files/");
    Store("ProfileSettingGroup.pfd", BytesOf(*group));
    files_.Fail(platform::FaultyFiles::Operation::ReadFile, path);

    TDM& dm = Create();

    ASSERT_EQ(dm.CreationFaults().size(), 1u);
    EXPECT_NE(dm.CreationFaults()[0].find(path), std::string::npos);
    EXPECT_EQ(BytesOf(dm.CurrentProfileInfo()), BytesOf(*GameDefaults(2)));
    files_.ClearFailures();
    EXPECT_EQ(files_.ReadFile(path), stored);
}

TEST_F(TDMTest, AFailingSaveOfDefaultsIsReportedAndTheDefaultsStayInMemory) {
    registry_.FailWriteOf(RootKey::CurrentUser, kDefaultKey, "allsettings.pfd");
    TDM& dm = Create();
    ASSERT_EQ(dm.CreationFaults().size(), 1u);
    EXPECT_EQ(dm.AllProfileSettingInfo().CurrentGame, 2);
}

TEST_F(TDMTest, DefaultsThatCannotBeSavedBecauseTheKeyCannotBeOpenedAreReported) {
    // The save does not raise: it answers false. Both records that save their defaults at start
    // must still say so, naming the value and the key.
    registry_.FailOpenKey(RootKey::CurrentUser, kDefaultKey);
    TDM& dm = Create();
    ASSERT_EQ(dm.CreationFaults().size(), 2u);
    EXPECT_NE(dm.CreationFaults()[0].find("ProfileSettingGroup.pfd"), std::string::npos) << dm.CreationFaults()[0];
    EXPECT_NE(dm.CreationFaults()[1].find("allsettings.pfd"), std::string::npos) << dm.CreationFaults()[1];
    for (const std::string& fault : dm.CreationFaults()) {
        EXPECT_NE(fault.find("HKEY_CURRENT_USER\\software\\software\\QVgmmouse"), std::string::npos) << fault;
    }
    EXPECT_EQ(debug_.Lines(), dm.CreationFaults());
    // The defaults serve in memory all the same.
    EXPECT_EQ(dm.AllProfileSettingInfo().CurrentGame, 2);
    EXPECT_EQ(dm.ProfileIndex(), 2);
    EXPECT_EQ(BytesOf(dm.ProfileSettingGroup()), BytesOf(*DefaultGroup()));
}

// --- Selection ----------------------------------------------------------------------------------

TEST_F(TDMTest, SwitchingProfilesChangesOnlyMemoryUntilSaved) {
    TDM& dm = Create();
    const Bytes before = BytesOf(dm.CurrentProfileInfo());
    EXPECT_FALSE(dm.SwitchToProfile(5));
    EXPECT_EQ(dm.ProfileIndex(), 2);
    EXPECT_EQ(dm.AllProfileSettingInfo().CurrentGame, 2);
    EXPECT_EQ(BytesOf(dm.CurrentProfileInfo()), before);

    ASSERT_TRUE(dm.SwitchToProfile(3));
    EXPECT_EQ(BytesOf(dm.CurrentProfileInfo()), BytesOf(*GameDefaults(3)));
    EXPECT_EQ(RecordFrom<TALLGAMESINFO>(Stored("allsettings.pfd"))->CurrentGame, 2);
    ASSERT_TRUE(dm.SaveBackAllProfileSettingInfo());
    EXPECT_EQ(RecordFrom<TALLGAMESINFO>(Stored("allsettings.pfd"))->CurrentGame, 3);
}

TEST_F(TDMTest, SwitchingGroupsFollowsTheGroupsProfile) {
    TDM& dm = Create();
    EXPECT_FALSE(dm.SwitchToProfileGroup(2));
    EXPECT_EQ(dm.ProfileGroupIndex(), 0);
    ASSERT_TRUE(dm.SwitchToProfileGroup(1));
    EXPECT_EQ(dm.ProfileGroupIndex(), 1);
    EXPECT_EQ(dm.ProfileSettingGroup().CurrentProfileGroup, 1);
    EXPECT_EQ(dm.ProfileIndex(), 1);
    EXPECT_EQ(dm.AllProfileSettingInfo().CurrentGame, 1);
    EXPECT_EQ(BytesOf(dm.CurrentProfileInfo()), BytesOf(*GameDefaults(1)));
}

TEST_F(TDMTest, OperationsWithAnIndexOutOfRangeAreFalseAndChangeNothing) {
    TDM& dm = Create();
    const Bytes stream0 = [&] {
        const auto m = dm.zoProfileGame(0).Stream().Memory();
        return Bytes(m.begin(), m.end());
    }();
    auto info = std::make_unique<TMouseProfileInfo>();
    for (const std::uint32_t index : {5u, 6u, 0xFFFFFFFFu}) {
        SCOPED_TRACE(index);
        EXPECT_FALSE(dm.ReadProfileInfo(*info, index));
        EXPECT_FALSE(dm.SaveBackToProfileInfo(*info, index));
        EXPECT_FALSE(dm.SaveProfileInfoToRegistry(index));
        EXPECT_FALSE(dm.RestoreProfileInfoToDefault(index));
        EXPECT_FALSE(dm.SaveProfileInfoToStorage(index));
        dm.LoadProfileInfoFromRegistry(index);
        dm.SetProfileChanged(index, true);
        EXPECT_FALSE(dm.IsProfileChanged(index));
    }
    EXPECT_FALSE(dm.RestoreProfileGroupToDefault(2));
    EXPECT_FALSE(TDM::IsProfileIndexInRange(-1));
    EXPECT_FALSE(TDM::IsProfileIndexInRange(5));
    EXPECT_TRUE(TDM::IsProfileIndexInRange(4));
    EXPECT_FALSE(TDM::IsProfileGroupIndexInRange(2));
    EXPECT_TRUE(TDM::IsProfileGroupIndexInRange(1));
    const auto m = dm.zoProfileGame(0).Stream().Memory();
    EXPECT_EQ(Bytes(m.begin(), m.end()), stream0);
    EXPECT_EQ(registry_.ValueNames(RootKey::CurrentUser, kDefaultKey).size(), 2u);
}

// --- Saving and change flags --------------------------------------------------------------------

TEST_F(TDMTest, ChangeFlagsFollowTheOperationsThatSetThem) {
    TDM& dm = Create();
    auto info = std::make_unique<TMouseProfileInfo>();
    ASSERT_TRUE(dm.SaveBackToProfileInfo(*info, 0));
    EXPECT_FALSE(dm.IsProfileChanged(0));

    dm.SaveBackToCurrentProfileInfo();
    EXPECT_TRUE(dm.IsProfileChanged(2));
    dm.SetProfileChanged(2, false);

    ASSERT_TRUE(dm.RestoreProfileGroupToDefault(1));  // profile 1 is not the active one
    EXPECT_FALSE(dm.IsProfileChanged(1));
    ASSERT_TRUE(dm.SwitchToProfile(0));
    ASSERT_TRUE(dm.RestoreProfileGroupToDefault(0));  // now it is
    EXPECT_TRUE(dm.IsProfileChanged(0));

    ASSERT_TRUE(dm.RestoreProfileInfoToDefault(4));
    EXPECT_TRUE(dm.IsProfileChanged(4));
    dm.RestoreAllProfileInfoToDefault();
    for (std::uint32_t i = 0; i < kGameProfileCount; ++i) {
        EXPECT_TRUE(dm.IsProfileChanged(i));
    }
}

TEST_F(TDMTest, SavingTheCurrentProfileWritesTheWorkingCopy) {
    TDM& dm = Create();
    dm.CurrentProfileInfo().ConfigInfo.CurrentCPIIndex = 4;
    ASSERT_TRUE(dm.SaveCurrentProfileInfoToRegistry());
    EXPECT_EQ(RecordFrom<TMouseProfileInfo>(Stored("QVProfile3.pfd"))->ConfigInfo.CurrentCPIIndex, 4);
    EXPECT_TRUE(dm.IsProfileChanged(2));

    // The file save takes the stream as it is, without the working copy.
    dm.CurrentProfileInfo().ConfigInfo.CurrentCPIIndex = 1;
    const std::string path = dir_.Str() + "/Export/p.pfd";
    ASSERT_TRUE(dm.SaveCurrentProfileInfoToFile(path));
    EXPECT_EQ(RecordFrom<TMouseProfileInfo>(files_.ReadFile(path))->ConfigInfo.CurrentCPIIndex, 4);

    dm.CurrentProfileInfo().ConfigInfo.CurrentCPIIndex = 0;
    dm.LoadCurrentProfileInfoFromFile(path);
    EXPECT_EQ(dm.CurrentProfileInfo().ConfigInfo.CurrentCPIIndex, 4);
}

TEST_F(TDMTest, ReloadingTheCurrentProfileKeepsTheStreamWhenTheValueIsMissing) {
    TDM& dm = Create();
    dm.CurrentProfileInfo().ConfigInfo.ReportRate = 1;
    dm.LoadCurrentProfileInfoFromRegistry();
    EXPECT_EQ(BytesOf(dm.CurrentProfileInfo()), BytesOf(*GameDefaults(2)));

    auto changed = GameDefaults(2);
    changed->ConfigInfo.ReportRate = 250;
    Store("QVProfile3.pfd", BytesOf(*changed));
    dm.LoadCurrentProfileInfoFromRegistry();
    EXPECT_EQ(dm.CurrentProfileInfo().ConfigInfo.ReportRate, 250);
}

TEST_F(TDMTest, ReloadingTheSettingsRestoresMissingValues) {
    TDM& dm = Create();
    ASSERT_TRUE(registry_.DeleteValue(RootKey::CurrentUser, kDefaultKey, "allsettings.pfd"));
    dm.AllProfileSettingInfo().CurrentLanguage = 1;
    dm.LoadAllProfileInfoFromRegistry();
    EXPECT_EQ(dm.AllProfileSettingInfo().CurrentLanguage, 10);
    EXPECT_TRUE(registry_.GetValueInfo(RootKey::CurrentUser, kDefaultKey, "allsettings.pfd"));

    auto group = DefaultGroup();
    group->CurrentProfileGroup = 1;
    group->ProfileIndexOfProfileGroup[1] = 4;
    Store("ProfileSettingGroup.pfd", BytesOf(*group));
    dm.LoadProfileGroupSettingInfoFromRegistry();
    EXPECT_EQ(dm.ProfileGroupIndex(), 1);
    EXPECT_EQ(dm.ProfileIndex(), 4);
}

TEST_F(TDMTest, SavingAProfileFollowsItsStorageKind) {
    TDM& dm = Create();
    auto info = GameDefaults(0);
    info->ConfigInfo.PointerSpeed = 17;
    ASSERT_TRUE(dm.SaveBackToProfileInfo(*info, 0));
    ASSERT_TRUE(dm.SaveProfileInfoToStorage(0));
    EXPECT_EQ(Stored("QVProfile1.pfd"), BytesOf(*info));

    WriteText(dm.ProfileSettingGroup().ProfileSettingList[0].FileFolder, dir_.Str() + "/Kept");
    dm.ProfileSettingGroup().ProfileSettingList[0].StorageKind = kStorageKindFile;
    info->ConfigInfo.PointerSpeed = 18;
    ASSERT_TRUE(dm.SaveBackToProfileInfo(*info, 0));
    ASSERT_TRUE(dm.SaveProfileInfoToStorage(0));
    EXPECT_EQ(files_.ReadFile(dir_.Str() + "/Kept/QVProfile1.pfd"), BytesOf(*info));
    EXPECT_EQ(RecordFrom<TMouseProfileInfo>(Stored("QVProfile1.pfd"))->ConfigInfo.PointerSpeed, 17);
}

TEST_F(TDMTest, TheRecordedMacroIsStoredAndLoaded) {
    TDM& dm = Create();
    TMACROKEYINFO macro{};
    macro.MacroListCount = 3;
    WriteText(macro.szMacroName, "jump");
    ASSERT_TRUE(dm.SaveBackRecordMacroInfoToRegistry(macro));
    EXPECT_EQ(Stored("RecordRPROFILE.pfd"), BytesOf(macro));
    EXPECT_EQ(dm.RecordMacroInfo().MacroListCount, 0);
    dm.LoadRecordMacroInfoFromRegistry();
    EXPECT_EQ(BytesOf(dm.RecordMacroInfo()), BytesOf(macro));
}

// --- Defaults -----------------------------------------------------------------------------------

TEST_F(TDMTest, RestoringTheGroupSettingsStoresThemButKeepsTheRecordInMemory) {
    auto group = DefaultGroup();
    group->ProfileIndexOfProfileGroup[1] = 3;
    Store("ProfileSettingGroup.pfd", BytesOf(*group));
    TDM& dm = Create();
    ASSERT_TRUE(dm.RestoreProfileSettingGroupToDefault());
    EXPECT_EQ(Stored("ProfileSettingGroup.pfd"), BytesOf(*DefaultGroup()));
    EXPECT_EQ(dm.ProfileSettingGroup().ProfileIndexOfProfileGroup[1], 3);
    dm.LoadProfileGroupSettingInfoFromRegistry();
    EXPECT_EQ(dm.ProfileSettingGroup().ProfileIndexOfProfileGroup[1], 1);
}

TEST_F(TDMTest, RestoringAProfileKeepsWhatItsDefaultsDoNotName) {
    TDM& dm = Create();
    ASSERT_TRUE(dm.SwitchToProfile(2));
    TMOUSECONFIGINFO& config = dm.CurrentProfileInfo().ConfigInfo;
    config.LEDConfig.B = 255;  // the user's blue main light
    config.HWheelButtonFuncInfo[0].FunctionIndex = 9;
    dm.CurrentProfileInfo().MacroKeyInfoList.nMacroInfoCount = 4;
    config.ApplicationList[100] = 0x5C;
    dm.SaveBackToCurrentProfileInfo();
    dm.RestoreCurrentProfileInfoToDefault();
    EXPECT_EQ(dm.CurrentProfileInfo().ConfigInfo.LEDConfig.B, 255);
    EXPECT_EQ(dm.CurrentProfileInfo().ConfigInfo.HWheelButtonFuncInfo[0].FunctionIndex, 9);
    EXPECT_EQ(dm.CurrentProfileInfo().MacroKeyInfoList.nMacroInfoCount, 4);
    EXPECT_EQ(dm.CurrentProfileInfo().ConfigInfo.ApplicationList[100], 0x5C);
}

TEST_F(TDMTest, InitTestDefaultValueBuildsBothRecordsWithoutStoring) {
    TDM& dm = Create();
    dm.InitTestDefaultValue();
    auto test = std::make_unique<TMouseProfileInfo>();
    WriteTestProfileDefaults(*test, kNow);
    EXPECT_EQ(BytesOf(dm.TestProfileInfo()), BytesOf(*test));
    EXPECT_EQ(BytesOf(dm.DefaultProfileInfo()), BytesOf(*GameDefaults(0)));
    EXPECT_EQ(dm.zoProfileTest().FileName(), "Z4400ProfileTest.pfd");
    EXPECT_EQ(dm.zoProfileDefaultGame().FileName(), "Z4400ProfileDef.pfd");
    EXPECT_EQ(registry_.ValueNames(RootKey::CurrentUser, kDefaultKey).size(), 2u);
}

// --- Other --------------------------------------------------------------------------------------

TEST_F(TDMTest, MacroIndexesInOrderOfFirstUse) {
    TDM& dm = Create();
    auto setMacro = [&](std::uint32_t profile, int button, std::uint16_t macro) {
        auto info = std::make_unique<TMouseProfileInfo>();
        dm.ReadProfileInfo(*info, profile);
        info->ConfigInfo.ButtonFuncInfo[button].FunctionType = kFunctionTypeMacro;
        info->ConfigInfo.ButtonFuncInfo[button].MacroIndex = macro;
        dm.SaveBackToProfileInfo(*info, profile);
    };
    setMacro(0, 2, 7);
    setMacro(0, 5, 7);
    setMacro(3, 1, 2);
    setMacro(4, 9, 30);  // past ButtonCount 8: not in use
    EXPECT_EQ(dm.GetAllProfilesMacroIndexList(), (std::vector<int>{7, 2}));

    auto info = std::make_unique<TMouseProfileInfo>();
    dm.ReadProfileInfo(*info, 4);
    info->ConfigInfo.ButtonCount = 15;  // never past entry 9
    dm.SaveBackToProfileInfo(*info, 4);
    EXPECT_EQ(dm.GetAllProfilesMacroIndexList(), (std::vector<int>{7, 2, 30}));
}

TEST_F(TDMTest, AllCPILevelsLikeTheActiveProfile) {
    TDM& dm = Create();
    ASSERT_TRUE(dm.SwitchToProfile(1));
    TMOUSECONFIGINFO& config = dm.CurrentProfileInfo().ConfigInfo;
    config.CPIState[0].X = 800;
    config.CPIState[10].Y = 12000;
    config.UseDiffentXY[7] = 1;
    config.CurrentCPIIndex = 3;
    config.CPILevel = 9;

    dm.SETALLDPILikeThisProfile();

    for (std::uint32_t i = 0; i < kGameProfileCount; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(dm.IsProfileChanged(i), i != 1);
        if (i == 1) {
            EXPECT_EQ(dm.zoProfileGame(1).Stream().Memory()[59504], BytesOf(*GameDefaults(1))[59504]);
            EXPECT_FALSE(registry_.GetValueInfo(RootKey::CurrentUser, kDefaultKey, "QVProfile2.pfd"));
            continue;
        }
        const auto stored = RecordFrom<TMouseProfileInfo>(Stored("QVProfile" + std::to_string(i + 1) + ".pfd"));
        EXPECT_EQ(std::memcmp(stored->ConfigInfo.CPIState, config.CPIState, sizeof(config.CPIState)), 0);
        EXPECT_EQ(std::memcmp(stored->ConfigInfo.UseDiffentXY, config.UseDiffentXY, sizeof(config.UseDiffentXY)), 0);
        EXPECT_EQ(stored->ConfigInfo.CurrentCPIIndex, static_cast<std::int32_t>(i));
        EXPECT_EQ(stored->ConfigInfo.CPILevel, 5);
    }
}

TEST_F(TDMTest, ChangingTheFileNameRefusesNamesThatDoNotFit) {
    TDM& dm = Create();
    fs::create_directories(dir_.Path() / "Else");
    const std::string twenty = "ABCDEFGHIJKLMNOP.pfd";
    ASSERT_EQ(twenty.size(), 20u);
    ASSERT_TRUE(dm.ChangeCurrentProfileFileNameAndPath(dir_.Str() + "/Else/" + twenty));
    EXPECT_EQ(dm.zoProfileGame(2).FileName(), twenty);
    EXPECT_EQ(dm.zoProfileGame(2).FilePath(), dir_.Str() + "/Else/");
    EXPECT_EQ(ReadText(dm.ProfileSettingGroup().ProfileSettingList[2].FileName), twenty);
    EXPECT_EQ(ReadText(dm.ProfileSettingGroup().ProfileSettingList[2].FileFolder), dir_.Str() + "/Else/");

    EXPECT_FALSE(dm.ChangeCurrentProfileFileNameAndPath(dir_.Str() + "/X" + twenty));
    EXPECT_FALSE(dm.ChangeCurrentProfileFileNameAndPath(dir_.Str() + "/"));
    EXPECT_EQ(dm.zoProfileGame(2).FileName(), twenty);
    EXPECT_EQ(ReadText(dm.ProfileSettingGroup().ProfileSettingList[2].FileName), twenty);

    // A folder that does not exist reaches the settings but not the component.
    ASSERT_TRUE(dm.ChangeCurrentProfileFileNameAndPath(dir_.Str() + "/Missing/p.pfd"));
    EXPECT_EQ(dm.zoProfileGame(2).FilePath(), dir_.Str() + "/Else/");
    EXPECT_EQ(ReadText(dm.ProfileSettingGroup().ProfileSettingList[2].FileFolder), dir_.Str() + "/Missing/");
}

TEST_F(TDMTest, PersonalFoldersAreCreatedOneLevelAtATime) {
    TDM& dm = Create();
    EXPECT_EQ(dm.GetPersonalDocumentProfilePath(), ProfileFolder());
    EXPECT_EQ(dm.GetPersonalDocumentMacroDatabasePath(), ProfileFolder() + "MacroDB/MacroSet.MSDB");
    EXPECT_TRUE(fs::is_directory(ProfileFolder() + "MacroDB"));
    EXPECT_FALSE(fs::exists(ProfileFolder() + "MacroDB/MacroSet.MSDB"));

    files_.Fail(platform::FaultyFiles::Operation::CreateDir);
    fs::remove_all(ProfileFolder());
    EXPECT_THROW(dm.GetPersonalDocumentProfilePath(), platform::FileError);
}

TEST_F(TDMTest, ALongPrefixGivesDistinctStoredNames) {
    WriteConfig("[options]\nprofilePrefix=" + std::string(30, 'L') + "\n");
    TDM& dm = Create();
    for (std::uint32_t i = 0; i < kGameProfileCount; ++i) {
        EXPECT_EQ(dm.zoProfileGame(i).FileName(), std::string(15, 'L') + std::to_string(i + 1) + ".pfd");
    }
    EXPECT_EQ(debug_.Lines().size(), 1u);
    EXPECT_TRUE(dm.CreationFaults().empty());
}

}  // namespace
}  // namespace duruz
