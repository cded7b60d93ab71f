#include "profiles/TzoProfile.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <random>
#include <utility>

#include "platform/linux/FileRegistry.h"
#include "platform/linux/LinuxFiles.h"
#include "platform/sim/FaultyFiles.h"
#include "platform/sim/MemoryRegistry.h"
#include "profiles/ProfileRecords.h"
#include "support/TestEnvironment.h"

namespace duruz {
namespace {

using platform::RootKey;
using Bytes = std::vector<std::uint8_t>;

constexpr const char* kKey = "software\\QVgmmouse";
constexpr const char* kValue = "allsettings.pfd";

Bytes Filled(std::size_t size, std::uint8_t value) {
    return Bytes(size, value);
}

Bytes RandomBytes(std::size_t size, unsigned seed) {
    std::mt19937 generator(seed);
    std::uniform_int_distribution<int> byte(0, 255);
    Bytes bytes(size);
    for (auto& b : bytes) {
        b = static_cast<std::uint8_t>(byte(generator));
    }
    return bytes;
}

Bytes StreamBytes(const TzoProfile& profile) {
    const auto memory = profile.Stream().Memory();
    return Bytes(memory.begin(), memory.end());
}

class TzoProfileTest : public ::testing::Test {
protected:
    TzoProfileTest()
        : files_(std::make_unique<platform::LinuxFiles>(platform::FilesFolders{dir_.Str() + "/", dir_.Str()})),
          profile_(registry_, files_) {
        profile_.SetRootKey(RootKey::CurrentUser);
        profile_.SetKeyPath(kKey);
        profile_.SetFileName(kValue);
    }

    std::string Path(const std::string& relative) const { return dir_.Str() + "/" + relative; }

    test::TempDir dir_;
    platform::MemoryRegistry registry_;
    platform::FaultyFiles files_;
    TzoProfile profile_;
};

// --- Record transfer ----------------------------------------------------------------------------

TEST_F(TzoProfileTest, WriteKeepsBytesBeyondCountAndSaveWritesTheWholeStream) {
    profile_.SetSize(1000);
    profile_.Write(Filled(1000, 0x11));
    EXPECT_EQ(profile_.Write(Filled(896, 0x22)), 896u);
    ASSERT_EQ(profile_.Size(), 1000);

    ASSERT_TRUE(profile_.SaveStreamToRegistry());
    const Bytes stored = registry_.ReadBinary(RootKey::CurrentUser, kKey, kValue);
    ASSERT_EQ(stored.size(), 1000u);
    EXPECT_EQ(Bytes(stored.begin(), stored.begin() + 896), Filled(896, 0x22));
    EXPECT_EQ(Bytes(stored.begin() + 896, stored.end()), Filled(104, 0x11));
}

TEST_F(TzoProfileTest, WriteGrowsAShorterStream) {
    profile_.Write(Filled(10, 0x01));
    EXPECT_EQ(profile_.Write(Filled(30, 0x02)), 30u);
    EXPECT_EQ(StreamBytes(profile_), Filled(30, 0x02));
}

TEST_F(TzoProfileTest, ReadCopiesWhatTheStreamHoldsAndLeavesTheRestOfTheBuffer) {
    profile_.Write(Filled(10, 0x33));
    Bytes buffer = Filled(16, 0xEE);
    EXPECT_EQ(profile_.Read(buffer), 10u);
    EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + 10), Filled(10, 0x33));
    EXPECT_EQ(Bytes(buffer.begin() + 10, buffer.end()), Filled(6, 0xEE));

    Bytes small(4);
    EXPECT_EQ(profile_.Read(small), 4u);
}

TEST_F(TzoProfileTest, SizeGrowsWithZerosKeepsLeadingBytesAndRewinds) {
    profile_.Write(Filled(4, 0x44));
    profile_.SetSize(8);
    EXPECT_EQ(StreamBytes(profile_), (Bytes{0x44, 0x44, 0x44, 0x44, 0, 0, 0, 0}));
    EXPECT_EQ(profile_.Stream().Position(), 0u);
    profile_.SetSize(2);
    EXPECT_EQ(StreamBytes(profile_), (Bytes{0x44, 0x44}));
    profile_.SetSize(-5);
    EXPECT_EQ(profile_.Size(), 0);
}

// --- Registry -----------------------------------------------------------------------------------

TEST_F(TzoProfileTest, LoadingAMissingValueIsFalseLeavesTheStreamAndCreatesTheKey) {
    profile_.Write(Filled(64, 0x5A));
    ASSERT_FALSE(registry_.KeyExists(RootKey::CurrentUser, kKey));

    EXPECT_FALSE(profile_.LoadStreamFromRegistry());

    EXPECT_EQ(StreamBytes(profile_), Filled(64, 0x5A));
    EXPECT_TRUE(registry_.KeyExists(RootKey::CurrentUser, kKey));
}

TEST_F(TzoProfileTest, LoadingAShorterValueShrinksTheStream) {
    registry_.WriteBinary(RootKey::CurrentUser, kKey, kValue, Filled(30954, 0x07));
    profile_.SetSize(104984);

    ASSERT_TRUE(profile_.LoadStreamFromRegistry());

    EXPECT_EQ(profile_.Size(), 30954);
    Bytes buffer(104984, 0xFF);
    EXPECT_EQ(profile_.Read(buffer), 30954u);
    EXPECT_EQ(buffer[30953], 0x07);
    EXPECT_EQ(buffer[30954], 0xFF);
}

TEST_F(TzoProfileTest, LoadingAValueOfTheStreamsLengthReusesTheBuffer) {
    profile_.SetSize(4096);
    const std::uint8_t* before = profile_.Stream().Memory().data();
    registry_.WriteBinary(RootKey::CurrentUser, kKey, kValue, Filled(4096, 0x19));

    ASSERT_TRUE(profile_.LoadStreamFromRegistry());

    EXPECT_EQ(profile_.Stream().Memory().data(), before);
    EXPECT_EQ(StreamBytes(profile_), Filled(4096, 0x19));
}

TEST_F(TzoProfileTest, LoadingAnEmptyValueIntoAnEmptyStream) {
    registry_.WriteBinary(RootKey::CurrentUser, kKey, kValue, Bytes{});
    EXPECT_TRUE(profile_.LoadStreamFromRegistry());
    EXPECT_EQ(profile_.Size(), 0);
}

TEST_F(TzoProfileTest, AShortLoadedRecordCanBeExtendedBackToItsSize) {
    // The owner extends a short stream to its record's size before writing defaults.
    profile_.SetSize(100);
    registry_.WriteBinary(RootKey::CurrentUser, kKey, kValue, Filled(10, 0x21));
    ASSERT_TRUE(profile_.LoadStreamFromRegistry());
    profile_.SetSize(100);
    EXPECT_EQ(profile_.Size(), 100);
    EXPECT_EQ(profile_.Stream().Memory()[9], 0x21);
    EXPECT_EQ(profile_.Stream().Memory()[10], 0);
}

TEST_F(TzoProfileTest, RegistryOperationsNeedAnAcceptedRootAKeyPathAndAName) {
    registry_.WriteBinary(RootKey::CurrentUser, kKey, kValue, Filled(8, 1));
    registry_.WriteBinary(RootKey::LocalMachine, kKey, kValue, Filled(8, 2));
    struct Case {
        const char* What;
        std::function<void(TzoProfile&)> Setup;
        bool Accepted;
    };
    const Case cases[] = {
        {"root left at 0", [](TzoProfile&) {}, false},
        {"unknown root", [](TzoProfile& p) { p.SetRootKey(RootKey{0x80000003u}); }, false},
        {"local machine", [](TzoProfile& p) { p.SetRootKey(RootKey::LocalMachine); }, true},
        {"empty key path",
         [](TzoProfile& p) {
             p.SetRootKey(RootKey::CurrentUser);
             p.SetKeyPath("");
         },
         false},
        {"empty name",
         [](TzoProfile& p) {
             p.SetRootKey(RootKey::CurrentUser);
             p.SetFileName("");
         },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        TzoProfile profile(registry_, files_);
        profile.SetKeyPath(kKey);
        profile.SetFileName(kValue);
        c.Setup(profile);
        profile.Write(Filled(8, 9));
        EXPECT_EQ(profile.LoadStreamFromRegistry(), c.Accepted);
        EXPECT_EQ(profile.SaveStreamToRegistry(), c.Accepted);
        if (!c.Accepted) {
            EXPECT_EQ(StreamBytes(profile), Filled(8, 9));
        }
    }
    EXPECT_EQ(registry_.ReadBinary(RootKey::LocalMachine, kKey, kValue), Filled(8, 2));
    EXPECT_EQ(registry_.ReadBinary(RootKey::CurrentUser, kKey, kValue), Filled(8, 1));
}

TEST_F(TzoProfileTest, AKeyThatCannotBeOpenedIsFalse) {
    registry_.FailOpenKey(RootKey::CurrentUser, "software");
    profile_.Write(Filled(8, 3));
    EXPECT_FALSE(profile_.LoadStreamFromRegistry());
    EXPECT_FALSE(profile_.SaveStreamToRegistry());
    EXPECT_EQ(StreamBytes(profile_), Filled(8, 3));
}

TEST_F(TzoProfileTest, FaultsOfTheRegistryLayerRiseAndLeaveTheStream) {
    profile_.Write(Filled(16, 0x42));
    registry_.WriteString(RootKey::CurrentUser, kKey, kValue, "text");
    EXPECT_THROW(profile_.LoadStreamFromRegistry(), platform::RegistryError);
    EXPECT_EQ(StreamBytes(profile_), Filled(16, 0x42));

    registry_.WriteInteger(RootKey::CurrentUser, kKey, kValue, 7);
    EXPECT_THROW(profile_.LoadStreamFromRegistry(), platform::RegistryError);
    EXPECT_EQ(StreamBytes(profile_), Filled(16, 0x42));

    registry_.WriteBinary(RootKey::CurrentUser, kKey, kValue, Filled(4, 1));
    registry_.FailReadOf(RootKey::CurrentUser, kKey, kValue);
    EXPECT_THROW(profile_.LoadStreamFromRegistry(), platform::RegistryError);
    EXPECT_EQ(StreamBytes(profile_), Filled(16, 0x42));

    registry_.FailWriteOf(RootKey::CurrentUser, kKey, kValue);
    EXPECT_THROW(profile_.SaveStreamToRegistry(), platform::RegistryError);
    EXPECT_EQ(StreamBytes(profile_), Filled(16, 0x42));
}

// --- Files --------------------------------------------------------------------------------------

TEST_F(TzoProfileTest, FilePathTakesOnlyExistingFoldersWithATrailingDelimiter) {
    std::filesystem::create_directory(Path("a"));
    profile_.SetFilePath(Path("a"));
    EXPECT_EQ(profile_.FilePath(), Path("a/"));
    profile_.SetFilePath(Path("missing"));
    EXPECT_EQ(profile_.FilePath(), Path("a/"));
    profile_.SetFilePath("");
    EXPECT_EQ(profile_.FilePath(), Path("a/"));
    profile_.SetFilePath(Path("a/"));
    EXPECT_EQ(profile_.FilePath(), Path("a/"));
}

TEST_F(TzoProfileTest, NoArgumentFileOperationsNeedAFilePath) {
    profile_.Write(Filled(8, 1));
    EXPECT_FALSE(profile_.LoadStreamFromFile());
    EXPECT_FALSE(profile_.SaveStreamToFile());
    EXPECT_FALSE(std::filesystem::exists(Path(kValue)));
}

TEST_F(TzoProfileTest, NoArgumentFileRoundTripAndMissingFile) {
    profile_.SetFilePath(dir_.Str());
    profile_.Write(Filled(20, 0x61));
    EXPECT_FALSE(profile_.LoadStreamFromFile());
    EXPECT_EQ(StreamBytes(profile_), Filled(20, 0x61));

    ASSERT_TRUE(profile_.SaveStreamToFile());
    profile_.Write(Filled(40, 0x62));
    ASSERT_TRUE(profile_.LoadStreamFromFile());
    EXPECT_EQ(StreamBytes(profile_), Filled(20, 0x61));
}

TEST_F(TzoProfileTest, NoArgumentSaveDoesNotCreateTheFolder) {
    std::filesystem::create_directory(Path("gone"));
    profile_.SetFilePath(Path("gone"));
    std::filesystem::remove(Path("gone"));
    profile_.Write(Filled(8, 1));
    EXPECT_THROW(profile_.SaveStreamToFile(), platform::FileError);
    EXPECT_FALSE(std::filesystem::exists(Path("gone")));
}

TEST_F(TzoProfileTest, SaveToANamedFileCreatesOneFolderLevel) {
    profile_.Write(Filled(12, 0x71));
    EXPECT_FALSE(profile_.SaveStreamToFile(Path("x/y/p.pfd")));
    EXPECT_FALSE(std::filesystem::exists(Path("x")));

    ASSERT_TRUE(profile_.SaveStreamToFile(Path("x/p.pfd")));
    EXPECT_EQ(files_.ReadFile(Path("x/p.pfd")), Filled(12, 0x71));
    EXPECT_EQ(profile_.FilePath(), "");
    EXPECT_EQ(profile_.FileName(), kValue);

    profile_.Write(Filled(12, 0));
    ASSERT_TRUE(profile_.LoadStreamFromFile(Path("x/p.pfd")));
    EXPECT_EQ(StreamBytes(profile_), Filled(12, 0x71));
    EXPECT_FALSE(profile_.LoadStreamFromFile(Path("x/none.pfd")));
}

TEST_F(TzoProfileTest, PreSaveTakesFolderAndNameWithoutWriting) {
    EXPECT_FALSE(profile_.PreSaveStreamToFile(Path("p/q/r.pfd")));
    EXPECT_EQ(profile_.FilePath(), "");

    ASSERT_TRUE(profile_.PreSaveStreamToFile(Path("p/r.pfd")));
    EXPECT_EQ(profile_.FilePath(), Path("p/"));
    EXPECT_EQ(profile_.FileName(), "r.pfd");
    EXPECT_TRUE(std::filesystem::is_directory(Path("p")));
    EXPECT_FALSE(std::filesystem::exists(Path("p/r.pfd")));
}

TEST_F(TzoProfileTest, FaultsOfTheFileLayerRiseAndLeaveTheStream) {
    profile_.SetFilePath(dir_.Str());
    profile_.Write(Filled(8, 0x01));
    ASSERT_TRUE(profile_.SaveStreamToFile());
    profile_.Write(Filled(8, 0x02));

    files_.Fail(platform::FaultyFiles::Operation::ReadFile);
    EXPECT_THROW(profile_.LoadStreamFromFile(), platform::FileError);
    EXPECT_THROW(profile_.LoadStreamFromFile(Path(kValue)), platform::FileError);
    EXPECT_EQ(StreamBytes(profile_), Filled(8, 0x02));

    files_.Fail(platform::FaultyFiles::Operation::WriteFile);
    EXPECT_THROW(profile_.SaveStreamToFile(), platform::FileError);
    files_.ClearFailures();
    EXPECT_EQ(files_.ReadFile(Path(kValue)), Filled(8, 0x01));
}

TEST_F(TzoProfileTest, AFolderThatCannotBeCreatedIsFalse) {
    files_.Fail(platform::FaultyFiles::Operation::CreateDir);
    profile_.Write(Filled(8, 1));
    EXPECT_FALSE(profile_.SaveStreamToFile(Path("new/p.pfd")));
    EXPECT_FALSE(profile_.PreSaveStreamToFile(Path("new/p.pfd")));
    EXPECT_EQ(profile_.FileName(), kValue);
}

// --- Events -------------------------------------------------------------------------------------

struct CancelCase {
    const char* Name;
    TzoProfileEvent TzoProfile::*Event;
    std::function<bool(TzoProfile&, const std::string& dir)> Run;
};

TEST_F(TzoProfileTest, ABeforeEventThatClearsContinueCancelsTheOperation) {
    const CancelCase cases[] = {
        {"load registry", &TzoProfile::OnBeforeLoadFromRegistry,
         [](TzoProfile& p, const std::string&) { return p.LoadStreamFromRegistry(); }},
        {"save registry", &TzoProfile::OnBeforeSaveToRegistry,
         [](TzoProfile& p, const std::string&) { return p.SaveStreamToRegistry(); }},
        {"load file", &TzoProfile::OnBeforeLoadFromFile,
         [](TzoProfile& p, const std::string&) { return p.LoadStreamFromFile(); }},
        {"load named file", &TzoProfile::OnBeforeLoadFromFile,
         [](TzoProfile& p, const std::string& dir) { return p.LoadStreamFromFile(dir + "/" + kValue); }},
        {"save file", &TzoProfile::OnBeforeSaveToFile,
         [](TzoProfile& p, const std::string&) { return p.SaveStreamToFile(); }},
        {"save named file", &TzoProfile::OnBeforeSaveToFile,
         [](TzoProfile& p, const std::string& dir) { return p.SaveStreamToFile(dir + "/sub/" + kValue); }},
    };
    registry_.WriteBinary(RootKey::CurrentUser, kKey, kValue, Filled(8, 0x0A));
    files_.WriteFile(Path(kValue), Filled(8, 0x0A));
    profile_.SetFilePath(dir_.Str());
    for (const CancelCase& c : cases) {
        SCOPED_TRACE(c.Name);
        profile_.Write(Filled(4, 0x0B));
        int raised = 0;
        profile_.*(c.Event) = [&](TMemoryStream& stream, bool& bContinue) {
            ++raised;
            EXPECT_TRUE(bContinue);
            EXPECT_EQ(stream.Size(), 4u);
            bContinue = false;
        };
        EXPECT_FALSE(c.Run(profile_, dir_.Str()));
        EXPECT_EQ(raised, 1);
        EXPECT_EQ(StreamBytes(profile_), Filled(4, 0x0B));
        profile_.*(c.Event) = nullptr;
    }
    EXPECT_EQ(registry_.ReadBinary(RootKey::CurrentUser, kKey, kValue), Filled(8, 0x0A));
    EXPECT_EQ(files_.ReadFile(Path(kValue)), Filled(8, 0x0A));
    EXPECT_FALSE(std::filesystem::exists(Path("sub/") + kValue));
    // The named save makes its folder before it asks.
    EXPECT_TRUE(std::filesystem::is_directory(Path("sub")));
}

TEST_F(TzoProfileTest, AfterEventsSeeTheStreamOnlyWhenTheOperationSucceeded) {
    std::vector<std::string> seen;
    auto record = [&](const char* name) {
        return [&seen, name](TMemoryStream& stream) { seen.push_back(name + std::to_string(stream.Size())); };
    };
    profile_.OnAfterLoadFromRegistry = record("load-reg:");
    profile_.OnAfterSaveToRegistry = record("save-reg:");
    profile_.OnAfterLoadFromFile = record("load-file:");
    profile_.OnAfterSaveToFile = record("save-file:");

    profile_.Write(Filled(5, 1));
    EXPECT_FALSE(profile_.LoadStreamFromRegistry());
    EXPECT_FALSE(profile_.LoadStreamFromFile());
    EXPECT_TRUE(profile_.SaveStreamToRegistry());
    EXPECT_TRUE(profile_.LoadStreamFromRegistry());
    profile_.SetFilePath(dir_.Str());
    EXPECT_TRUE(profile_.SaveStreamToFile());
    EXPECT_TRUE(profile_.LoadStreamFromFile());
    EXPECT_EQ(seen, (std::vector<std::string>{"save-reg:5", "load-reg:5", "save-file:5", "load-file:5"}));
}

TEST_F(TzoProfileTest, RestoreToDefaultHandsTheStreamToItsHandler) {
    profile_.RestoreToDefault();  // nothing assigned: nothing happens
    profile_.Write(Filled(6, 0));
    profile_.OnRestoreToDefault = [](TMemoryStream& stream) { stream.Memory()[2] = 0x77; };
    profile_.RestoreToDefault();
    EXPECT_EQ(StreamBytes(profile_), (Bytes{0, 0, 0x77, 0, 0, 0}));
}

// --- Round trips --------------------------------------------------------------------------------

TEST(TzoProfileRoundTrip, RandomRecordsComeBackByteIdenticalThroughEveryStorage) {
    test::TempDir dir;
    platform::MemoryRegistry memoryRegistry;
    platform::FileRegistry fileRegistry(platform::RegistryRoots{dir.Path() / "HKCU", dir.Path() / "HKLM"});
    platform::LinuxFiles files(platform::FilesFolders{dir.Str() + "/", dir.Str()});
    const std::size_t sizes[] = {104984, 30964, 30954, 896};
    unsigned seed = 1;
    for (platform::Registry* registry :
         {static_cast<platform::Registry*>(&memoryRegistry), static_cast<platform::Registry*>(&fileRegistry)}) {
        for (const std::size_t size : sizes) {
            SCOPED_TRACE(size);
            const Bytes record = RandomBytes(size, seed++);
            TzoProfile writer(*registry, files);
            writer.SetRootKey(RootKey::CurrentUser);
            writer.SetKeyPath(kKey);
            writer.SetFileName("r" + std::to_string(size) + ".pfd");
            writer.SetFilePath(dir.Str());
            writer.Write(record);
            ASSERT_TRUE(writer.SaveStreamToRegistry());
            ASSERT_TRUE(writer.SaveStreamToFile());

            TzoProfile reader(*registry, files);
            reader.SetRootKey(RootKey::CurrentUser);
            reader.SetKeyPath(kKey);
            reader.SetFileName(writer.FileName());
            reader.SetFilePath(dir.Str());
            reader.SetSize(static_cast<std::int64_t>(size));
            ASSERT_TRUE(reader.LoadStreamFromRegistry());
            Bytes back(size);
            ASSERT_EQ(reader.Read(back), size);
            EXPECT_EQ(back, record);

            reader.SetSize(0);
            ASSERT_TRUE(reader.LoadStreamFromFile());
            EXPECT_EQ(StreamBytes(reader), record);
        }
    }
}

// A record stored by the configuration program is read into its typed record and stored again by
// this program: every byte comes back, the parts this program never interprets included.
template <typename Record>
void CheckTypedRoundTrip(platform::Registry& registry, platform::Files& files, const std::string& folder,
                         unsigned seed) {
    SCOPED_TRACE(sizeof(Record));
    const std::string name = "typed" + std::to_string(sizeof(Record)) + ".pfd";
    const Bytes stored = RandomBytes(sizeof(Record), seed);
    registry.WriteBinary(RootKey::CurrentUser, kKey, name, stored);

    TzoProfile component(registry, files);
    component.SetRootKey(RootKey::CurrentUser);
    component.SetKeyPath(kKey);
    component.SetFileName(name);
    component.SetFilePath(folder);
    auto record = std::make_unique<Record>();
    component.Write(RecordBytes(*record));
    ASSERT_TRUE(component.LoadStreamFromRegistry());
    ASSERT_EQ(component.Read(RecordBytes(*record)), sizeof(Record));

    // Written back from the record and stored in both places.
    component.Write(RecordBytes(std::as_const(*record)));
    ASSERT_TRUE(component.SaveStreamToRegistry());
    ASSERT_TRUE(component.SaveStreamToFile());
    EXPECT_EQ(registry.ReadBinary(RootKey::CurrentUser, kKey, name), stored);
    EXPECT_EQ(files.ReadFile(folder + "/" + name), stored);

    // And read again from the file into a fresh record.
    auto again = std::make_unique<Record>();
    ASSERT_TRUE(component.LoadStreamFromFile());
    ASSERT_EQ(component.Read(RecordBytes(*again)), sizeof(Record));
    const auto bytes = RecordBytes(std::as_const(*again));
    EXPECT_EQ(Bytes(bytes.begin(), bytes.end()), stored);
}

TEST(TzoProfileRoundTrip, RandomStoredRecordsSurviveTheTypedRecordsUnchanged) {
    test::TempDir dir;
    platform::FileRegistry registry(platform::RegistryRoots{dir.Path() / "HKCU", dir.Path() / "HKLM"});
    platform::LinuxFiles files(platform::FilesFolders{dir.Str() + "/", dir.Str()});
    CheckTypedRoundTrip<TMouseProfileInfo>(registry, files, dir.Str(), 101);
    CheckTypedRoundTrip<TProfileSettingGroup>(registry, files, dir.Str(), 102);
    CheckTypedRoundTrip<TALLGAMESINFO>(registry, files, dir.Str(), 103);
    CheckTypedRoundTrip<TMACROKEYINFO>(registry, files, dir.Str(), 104);
}

}  // namespace
}  // namespace duruz
