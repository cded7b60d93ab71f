// Arbitrary bytes as the stored records the profile manager starts from. The input is eight
// little-endian u32 lengths (0xFFFFFFFF: nothing stored), then the records in that order:
//   ProfileSettingGroup.pfd, allsettings.pfd, game profiles 1..5, config.ini
// The group and settings records go into an in-memory registry; each game profile goes both to
// the registry value and to the file its group entry names, in in-memory files (so no name a
// record holds can touch the real disk); config.ini goes beside the executable.
//
// The start must never fail or crash, and what it loads is what was stored (only the bytes
// present, over a zero record) or the factory defaults. It changes no stored record, what show
// prints of the loaded records reads back to the same bytes, and a second start after saving
// everything finds the same group, settings and selection.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "app/config/ConfigFile.h"
#include "app/config/IniFile.h"
#include "platform/sim/CapturedDebugOutput.h"
#include "platform/sim/MemoryRegistry.h"
#include "profiles/FactoryDefaults.h"
#include "profiles/ProfileJson.h"
#include "profiles/TDM.h"

namespace {

using namespace duruz;
using platform::RootKey;
using Bytes = std::vector<std::uint8_t>;

constexpr TDateTime kNow = 45000.5;
constexpr std::size_t kRecordCount = 8;
constexpr std::uint32_t kAbsent = 0xFFFFFFFF;
constexpr const char* kExecutableFolder = "/opt/duruz/";
constexpr const char* kDocumentsFolder = "/home/u/Documents";

void Check(bool condition) {
    if (!condition) {
        std::abort();
    }
}

// Files and folders in memory: folders are paths without their trailing delimiter, a path with no
// delimiter lies in the current folder, which always exists.
class MemoryFiles final : public platform::Files {
public:
    MemoryFiles() {
        for (const char* folder : {"/", "/opt", "/opt/duruz", "/home", "/home/u", kDocumentsFolder}) {
            folders_.insert(folder);
        }
    }

    // Stores a file, with every folder on its way.
    void Put(const std::string& path, const Bytes& data) {
        for (std::string folder = Parent(path); !folder.empty() && !folders_.contains(folder);
             folder = Parent(folder)) {
            folders_.insert(folder);
        }
        files_[path] = data;
    }

    std::string ExecutableFolder() override { return kExecutableFolder; }
    std::string DocumentsFolder() override { return kDocumentsFolder; }
    bool FileExists(const std::string& path) override { return files_.contains(path); }
    bool DirectoryExists(const std::string& path) override { return folders_.contains(Folder(path)); }
    bool CreateDir(const std::string& path) override {
        const std::string folder = Folder(path);
        if (folder.empty() || files_.contains(folder) || !ParentExists(folder)) {
            return folders_.contains(folder);
        }
        folders_.insert(folder);
        return true;
    }
    Bytes ReadFile(const std::string& path) override {
        const auto found = files_.find(path);
        if (found == files_.end()) {
            throw platform::FileError("no file " + path);
        }
        return found->second;
    }
    void WriteFile(const std::string& path, std::span<const std::uint8_t> data) override {
        if (!ParentExists(path) || folders_.contains(Folder(path))) {
            throw platform::FileError("cannot write " + path);
        }
        files_[path] = Bytes(data.begin(), data.end());
    }
    bool DeleteFile(const std::string& path) override { return files_.erase(path) != 0; }

    [[nodiscard]] const std::map<std::string, Bytes>& All() const { return files_; }

private:
    static std::string Folder(std::string path) {
        while (path.size() > 1 && path.back() == platform::kPathDelimiter) {
            path.pop_back();
        }
        return path;
    }
    static std::string Parent(const std::string& path) {
        const std::string folder = Folder(path);
        const auto slash = folder.rfind(platform::kPathDelimiter);
        if (slash == std::string::npos || folder == "/") {
            return "";
        }
        return slash == 0 ? "/" : folder.substr(0, slash);
    }
    [[nodiscard]] bool ParentExists(const std::string& path) const {
        const std::string parent = Parent(path);
        return parent.empty() || folders_.contains(parent);
    }

    std::map<std::string, Bytes> files_;
    std::set<std::string> folders_;
};

std::vector<std::optional<Bytes>> SplitRecords(std::span<const std::uint8_t> input) {
    std::vector<std::optional<Bytes>> records(kRecordCount);
    std::size_t at = std::min(input.size(), kRecordCount * 4);
    for (std::size_t i = 0; i < kRecordCount; ++i) {
        if ((i + 1) * 4 > input.size()) {
            break;
        }
        std::uint32_t length = 0;
        std::memcpy(&length, input.data() + i * 4, 4);
        if (length == kAbsent) {
            continue;
        }
        const std::size_t taken = std::min<std::size_t>(length, input.size() - at);
        records[i] = Bytes(input.begin() + static_cast<std::ptrdiff_t>(at),
                           input.begin() + static_cast<std::ptrdiff_t>(at + taken));
        at += taken;
    }
    return records;
}

// A stored record as the manager reads it: its bytes, up to the record's size, over zeros.
template <typename Record>
std::unique_ptr<Record> Over(const Bytes& stored, const Record& base) {
    auto record = std::make_unique<Record>(base);
    std::copy_n(stored.begin(), std::min(stored.size(), sizeof(Record)), reinterpret_cast<std::uint8_t*>(record.get()));
    return record;
}

template <typename Record>
bool Same(const Record& a, const Record& b) {
    return std::memcmp(&a, &b, sizeof(Record)) == 0;
}

// Show's JSON of the record reads back into the same bytes.
template <typename Record>
void CheckShowReadsBack(const Record& record) {
    auto copy = std::make_unique<Record>(record);
    MergeJsonIntoRecord(ProfileJson::parse(RecordToJson(record).dump()), *copy);
    Check(Same(*copy, record));
}

struct World {
    platform::MemoryRegistry Registry;
    MemoryFiles Files;
    platform::CapturedDebugOutput Debug;
    std::string Key;

    std::unique_ptr<TDM> Start() {
        return std::make_unique<TDM>(TDMServices{Registry, Files, Debug, [] { return kNow; }, {}});
    }
    std::optional<Bytes> Value(const std::string& name) {
        if (name.empty() || !Registry.GetValueInfo(RootKey::CurrentUser, Key, name)) {
            return std::nullopt;
        }
        return Registry.ReadBinary(RootKey::CurrentUser, Key, name);
    }
    void Store(const std::string& name, const Bytes& bytes) {
        if (name.empty()) {
            return;
        }
        try {
            Registry.WriteBinary(RootKey::CurrentUser, Key, name, bytes);
        } catch (const platform::RegistryError&) {
            // A name the registry cannot hold stores nothing; the manager finds nothing either.
        }
    }
};

// The group record the manager will read: the stored one, or the defaults of a first start.
std::unique_ptr<TProfileSettingGroup> ExpectedGroup(const std::optional<Bytes>& stored,
                                                    const TOptionsFromConfigFile& options) {
    auto group = std::make_unique<TProfileSettingGroup>();
    if (stored) {
        return Over(*stored, *group);
    }
    const std::string personal = platform::IncludeTrailingDelimiter(
        platform::IncludeTrailingDelimiter(kDocumentsFolder) + options.ProfileFolder);
    WriteProfileSettingGroupDefaults(*group, {options.ProfileRegFolder, options.ProfileNamePrefix, personal});
    return group;
}

// Each game profile where its group entry says it lives, in the registry and as a file.
void StoreGames(World& world, const std::vector<std::optional<Bytes>>& records, const TProfileSettingGroup& group) {
    for (int i = 0; i < kGameProfileCount; ++i) {
        const std::optional<Bytes>& game = records[2 + static_cast<std::size_t>(i)];
        if (!game) {
            continue;
        }
        const TProfileSetting& setting = group.ProfileSettingList[i];
        const std::string name = ReadText(setting.FileName);
        world.Store(name, *game);
        const std::string folder = ReadText(setting.FileFolder);
        if (!folder.empty() && !name.empty()) {
            world.Files.Put(platform::IncludeTrailingDelimiter(folder) + name, *game);
        }
    }
}

// A game profile in memory is what its value or file holds, its defaults, or (stored nowhere it
// could be) the zero record.
void CheckGame(World& world, TDM& dm, int index) {
    auto loaded = std::make_unique<TMouseProfileInfo>();
    Check(dm.ReadProfileInfo(*loaded, static_cast<std::uint32_t>(index)));
    const TMouseProfileInfo zero{};
    auto defaults = std::make_unique<TMouseProfileInfo>();
    WriteGameProfileDefaults(*defaults, index, kNow);
    if (Same(*loaded, *defaults) || Same(*loaded, zero)) {
        return;
    }
    const TProfileSetting& setting = dm.ProfileSettingGroup().ProfileSettingList[index];
    const std::string name = ReadText(setting.FileName);
    const std::string folder = ReadText(setting.FileFolder);
    const std::optional<Bytes> value = world.Value(name);
    const std::string path = platform::IncludeTrailingDelimiter(folder) + name;
    const bool fromValue = value && Same(*loaded, *Over(*value, zero));
    const bool fromFile = world.Files.FileExists(path) && Same(*loaded, *Over(world.Files.ReadFile(path), zero));
    Check(fromValue || fromFile);
}

// Saves every record where it lives; false when the registry refused (a key it cannot hold).
bool SaveEverything(TDM& dm) {
    try {
        for (std::uint32_t i = 0; i < kGameProfileCount; ++i) {
            try {
                dm.SaveProfileInfoToStorage(i);
            } catch (const platform::FileError&) {
                // A file-kept profile whose folder cannot be made stays unsaved.
            }
        }
        return dm.SaveProfileGroupSettingInfoToRegistry() && dm.SaveBackAllProfileSettingInfo();
    } catch (const platform::RegistryError&) {
        return false;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::vector<std::optional<Bytes>> records = SplitRecords(std::span(data, size));
    World world;
    if (records[7]) {
        world.Files.Put(std::string(kExecutableFolder) + std::string(kConfigFileName), *records[7]);
    }
    const TOptionsFromConfigFile options = ReadOptionsFromConfigFile(LoadConfigIni(world.Files));
    world.Key = options.ProfileRegFolder;
    const std::unique_ptr<TProfileSettingGroup> group = ExpectedGroup(records[0], options);
    StoreGames(world, records, *group);
    // The group and settings values last, so a game named like one of them does not replace it.
    if (records[0]) {
        world.Store(kProfileSettingGroupValueName, *records[0]);
    }
    if (records[1]) {
        world.Store(kAllSettingsValueName, *records[1]);
    }
    std::map<std::string, Bytes> storedBefore;
    for (const std::string& name : world.Registry.ValueNames(RootKey::CurrentUser, world.Key)) {
        storedBefore[name] = *world.Value(name);
    }

    const std::map<std::string, Bytes> filesBefore = world.Files.All();

    const std::unique_ptr<TDM> dm = world.Start();

    Check(TDM::IsProfileIndexInRange(dm->ProfileIndex()) && TDM::IsProfileGroupIndexInRange(dm->ProfileGroupIndex()));
    Check(dm->AllProfileSettingInfo().CurrentGame == dm->ProfileIndex());
    for (const auto& [name, bytes] : storedBefore) {
        Check(world.Value(name) == bytes);
    }
    for (const auto& [path, bytes] : filesBefore) {
        Check(world.Files.All().at(path) == bytes);
    }
    Check(Same(dm->ProfileSettingGroup(), *group));
    if (records[1]) {
        auto all = Over(*records[1], TALLGAMESINFO{});
        all->CurrentGame = static_cast<std::uint16_t>(dm->ProfileIndex());
        Check(Same(dm->AllProfileSettingInfo(), *all));
    }
    for (int i = 0; i < kGameProfileCount; ++i) {
        CheckGame(world, *dm, i);
    }
    auto current = std::make_unique<TMouseProfileInfo>();
    dm->ReadProfileInfo(*current, static_cast<std::uint32_t>(dm->ProfileIndex()));
    Check(Same(dm->CurrentProfileInfo(), *current));
    Check(dm->GetAllProfilesMacroIndexList().size() <= kGameProfileCount * kButtonFuncInfoCount);

    CheckShowReadsBack(dm->ProfileSettingGroup());
    CheckShowReadsBack(dm->AllProfileSettingInfo());
    CheckShowReadsBack(dm->CurrentProfileInfo());

    if (!SaveEverything(*dm)) {
        return 0;
    }
    const std::unique_ptr<TDM> again = world.Start();
    Check(Same(again->ProfileSettingGroup(), dm->ProfileSettingGroup()));
    Check(Same(again->AllProfileSettingInfo(), dm->AllProfileSettingInfo()));
    Check(again->ProfileIndex() == dm->ProfileIndex() && again->ProfileGroupIndex() == dm->ProfileGroupIndex());
    return 0;
}
