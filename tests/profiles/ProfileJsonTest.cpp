#include "profiles/ProfileJson.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "profiles/FactoryDefaults.h"
#include "profiles/RecordCopies.h"
#include "profiles/fixtures/JsonDocuments.h"
#include "support/RandomBytes.h"
#include "support/TestEnvironment.h"

namespace duruz {
namespace {

using test::Bytes;
using test::BytesOf;
using test::RandomBytes;
using test::RecordFrom;

constexpr double kNow = 45000.5;
constexpr const char* kDefaultKey = "software\\software\\QVgmmouse";

// A record's JSON as text and back, as `show` prints it and `import` reads it.
ProfileJson ThroughText(const ProfileJson& json) {
    return ProfileJson::parse(json.dump(2));
}

// Each record kind as bytes, with its mapping both ways, so one table covers them all.
struct RecordKind {
    const char* Name;
    Bytes Defaults;
    std::function<ProfileJson(const Bytes&)> ToJson;
    std::function<Bytes(const ProfileJson&, const Bytes&)> Merge;
};

template <typename Record>
RecordKind KindOf(const char* name, const Record& defaults) {
    return {name, BytesOf(defaults), [](const Bytes& bytes) { return RecordToJson(*RecordFrom<Record>(bytes)); },
            [](const ProfileJson& json, const Bytes& bytes) {
                auto record = RecordFrom<Record>(bytes);
                MergeJsonIntoRecord(json, *record);
                return BytesOf(*record);
            }};
}

std::vector<RecordKind> EveryKind() {
    std::vector<RecordKind> kinds;
    auto game = std::make_unique<TMouseProfileInfo>();
    for (int i = 0; i < kGameProfileCount; ++i) {
        ClearRecord(*game);
        WriteGameProfileDefaults(*game, i, kNow);
        kinds.push_back(KindOf(("game profile " + std::to_string(i)).c_str(), *game));
    }
    ClearRecord(*game);
    WriteTestProfileDefaults(*game, kNow);
    kinds.push_back(KindOf("test profile", *game));
    auto group = std::make_unique<TProfileSettingGroup>();
    WriteProfileSettingGroupDefaults(*group, {kDefaultKey, "QVProfile", "/home/user/Documents/QVProfile/"});
    kinds.push_back(KindOf("group settings", *group));
    auto all = std::make_unique<TALLGAMESINFO>();
    WriteAllSettingInfoDefaults(*all);
    kinds.push_back(KindOf("all-profiles settings", *all));
    kinds.push_back(KindOf("recorded macro", TMACROKEYINFO{}));
    return kinds;
}

TEST(ProfileJsonTest, TheFactoryDefaultsOfEveryRecordComeBackByteIdentical) {
    for (const RecordKind& kind : EveryKind()) {
        SCOPED_TRACE(kind.Name);
        EXPECT_EQ(kind.Merge(ThroughText(kind.ToJson(kind.Defaults)), kind.Defaults), kind.Defaults);
    }
}

TEST(ProfileJsonTest, ARecordOfAnyBytesComesBackByteIdentical) {
    // Texts with bytes after their terminator or no valid UTF-16, values that are no number, any
    // FunctionType and macro count: what show prints reads back without changing a byte.
    unsigned seed = 1;
    for (const RecordKind& kind : EveryKind()) {
        SCOPED_TRACE(kind.Name);
        const Bytes record = RandomBytes(kind.Defaults.size(), seed++);
        EXPECT_EQ(kind.Merge(ThroughText(kind.ToJson(record)), record), record);
    }
}

// Random bytes, half of them zero: every text ends inside its field, as a text to import must.
Bytes SparseRandomBytes(std::size_t size, unsigned seed) {
    Bytes bytes = RandomBytes(size, seed);
    const Bytes mask = RandomBytes(size, seed + 1000);
    for (std::size_t i = 0; i < size; ++i) {
        if (mask[i] < 128) {
            bytes[i] = 0;
        }
    }
    return bytes;
}

TEST(ProfileJsonTest, EveryShownFieldIsReadBack) {
    // Laid over a record of other bytes, a document makes it show the same document.
    unsigned seed = 100;
    for (const RecordKind& kind : EveryKind()) {
        SCOPED_TRACE(kind.Name);
        Bytes source = SparseRandomBytes(kind.Defaults.size(), seed++);
        if (kind.Defaults.size() == sizeof(TMouseProfileInfo)) {
            auto profile = RecordFrom<TMouseProfileInfo>(source);
            profile->ProfileHeader.FProfileUID.DoubleData = kNow;  // null would keep the target's
            source = BytesOf(*profile);
        }
        const ProfileJson json = kind.ToJson(source);
        const Bytes target = RandomBytes(kind.Defaults.size(), seed++);
        EXPECT_EQ(kind.ToJson(kind.Merge(ThroughText(json), target)), json);
    }
}

TEST(ProfileJsonTest, FieldsAbsentKeepTheirValuesAndArraysMergeByIndex) {
    auto defaults = std::make_unique<TMouseProfileInfo>();
    WriteGameProfileDefaults(*defaults, 1, kNow);
    auto edited = std::make_unique<TMouseProfileInfo>(*defaults);
    MergeJsonIntoRecord(ProfileJson::parse(test::json::kPartialEdit.begin(), test::json::kPartialEdit.end()), *edited);

    auto expected = std::make_unique<TMouseProfileInfo>(*defaults);
    expected->ConfigInfo.CPIState[1].X = 1234;
    expected->ConfigInfo.LIGHTS[0].G = 7;
    expected->ConfigInfo.UseDiffentXY[0] = 1;
    EXPECT_EQ(BytesOf(*edited), BytesOf(*expected));
}

TEST(ProfileJsonTest, TextsAreWrittenAndMeasuredInUtf16CodeUnits) {
    auto group = std::make_unique<TProfileSettingGroup>();
    WriteProfileSettingGroupDefaults(*group, {kDefaultKey, "QVProfile", "/home/user/Documents/QVProfile/"});
    // Ten characters outside the basic plane take the twenty units FileName holds.
    const std::string name =
        "\U0001F600\U0001F600\U0001F600\U0001F600\U0001F600"
        "\U0001F600\U0001F600\U0001F600\U0001F600\U0001F600";
    ProfileJson json;
    json["ProfileSettingList"] = {ProfileJson::object(), {{"FileName", name}}};
    MergeJsonIntoRecord(json, *group);
    EXPECT_EQ(ReadText(group->ProfileSettingList[1].FileName), name);
    EXPECT_EQ(ReadText(group->ProfileSettingList[0].FileName), "QVProfile1.pfd");
}

TEST(ProfileJsonTest, ShowGivesTheRecordsFieldsInTheirOrderAndTheFunctionDataItsTypeSelects) {
    auto game = std::make_unique<TMouseProfileInfo>();
    WriteGameProfileDefaults(*game, 0, kNow);
    game->ConfigInfo.ButtonFuncInfo[0].FunctionType = kFunctionTypeSingleKey;
    game->ConfigInfo.ButtonFuncInfo[0].KeyCode = 0x41;
    game->MacroKeyInfoList.nMacroInfoCount = 2;
    const ProfileJson json = RecordToJson(*game);

    std::vector<std::string> keys;
    for (const auto& [key, value] : json.items()) {
        keys.push_back(key);
    }
    EXPECT_EQ(keys, (std::vector<std::string>{"ProfileHeader", "ConfigInfo", "MacroKeyInfoList", "MacroInfoToDevice"}));
    const ProfileJson& entry = json["ConfigInfo"]["ButtonFuncInfo"][0];
    EXPECT_EQ(entry["KeyCode"], 0x41);
    EXPECT_FALSE(entry.contains("ComboKey"));
    EXPECT_FALSE(entry.contains("MacroIndex"));
    EXPECT_EQ(json["MacroKeyInfoList"]["MacroInfos"].size(), 2u);
    EXPECT_EQ(json["ProfileHeader"]["FProfileUID"], kNow);
}

TEST(ProfileJsonTest, AFieldThatDoesNotFitIsNamedAndNothingChanges) {
    auto game = std::make_unique<TMouseProfileInfo>();
    WriteGameProfileDefaults(*game, 2, kNow);
    const Bytes before = BytesOf(*game);
    for (const test::json::Refusal& c : test::json::Refusals()) {
        SCOPED_TRACE(c.Name);
        try {
            MergeJsonIntoRecord(ProfileJson::parse(c.Document.begin(), c.Document.end()), *game);
            ADD_FAILURE() << "accepted";
        } catch (const ProfileJsonError& e) {
            EXPECT_EQ(e.Field(), c.Field) << e.what();
            EXPECT_NE(std::string_view(e.what()).find(c.Field), std::string_view::npos) << e.what();
        }
        EXPECT_EQ(BytesOf(*game), before);
    }
}

TEST(ProfileJsonTest, TextsLongerThanTheirFieldAreRefusedInEveryRecordKind) {
    auto group = std::make_unique<TProfileSettingGroup>();
    ProfileJson groupJson;
    groupJson["ProfileSettingList"] = {ProfileJson::object(), {{"FileName", std::string(21, 'n')}}};
    EXPECT_THROW(MergeJsonIntoRecord(groupJson, *group), ProfileJsonError);

    auto all = std::make_unique<TALLGAMESINFO>();
    ProfileJson allJson;
    allJson["Allgameset"] = {{{"FileFolder", std::string(1024, 'f')}}};
    EXPECT_THROW(MergeJsonIntoRecord(allJson, *all), ProfileJsonError);
    allJson["Allgameset"] = {{{"FileFolder", std::string(1023, 'f')}}};
    MergeJsonIntoRecord(allJson, *all);
    EXPECT_EQ(ReadText(all->Allgameset[0].FileFolder), std::string(1023, 'f'));

    TMACROKEYINFO macro{};
    EXPECT_THROW(MergeJsonIntoRecord({{"szMacroName", std::string(51, 'm')}}, macro), ProfileJsonError);
    MergeJsonIntoRecord({{"szMacroName", std::string(50, 'm')}}, macro);
    EXPECT_EQ(ReadText(macro.szMacroName), std::string(50, 'm'));
}

// The fuzz corpus is made of the documents: each is a corpus file of its name, and no file is
// anything else. DURUZ_WRITE_CORPUS=1 writes the files from the documents instead.
TEST(ProfileJsonCorpus, TheFuzzCorpusIsTheDocuments) {
    const std::filesystem::path corpus = std::filesystem::path(DURUZ_FUZZ_CORPUS_DIR) / "profile_json";
    const char* write = std::getenv("DURUZ_WRITE_CORPUS");
    std::set<std::string> expected;
    for (const test::json::NamedDocument& document : test::json::AllDocuments()) {
        const std::string name = std::string(document.Name) + ".json";
        expected.insert(name);
        if (write != nullptr && std::string_view(write) == "1") {
            std::filesystem::create_directories(corpus);
            std::ofstream(corpus / name, std::ios::binary)
                .write(document.Document.data(), static_cast<std::streamsize>(document.Document.size()));
        }
        EXPECT_EQ(test::ReadTextFile(corpus / name), document.Document)
            << name << " differs from its document; DURUZ_WRITE_CORPUS=1 rewrites it";
    }
    for (const auto& entry : std::filesystem::directory_iterator(corpus)) {
        EXPECT_TRUE(expected.contains(entry.path().filename().string()))
            << entry.path() << " is no document of tests/profiles/fixtures/JsonDocuments.h";
    }
}

}  // namespace
}  // namespace duruz
