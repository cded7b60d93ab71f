// duruzctl profile: the profile store as the monitor sees it. Every verb first runs the profile
// manager's creation sequence, so missing records get their defaults exactly as at the monitor's
// start.
#include <algorithm>
#include <initializer_list>
#include <iostream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "VerbGroup.h"
#include "app/MonitorMessages.h"
#include "app/config/SharedConstants.h"
#include "platform/Platform.h"
#include "platform/RegistryNames.h"
#include "profiles/ProfileJson.h"
#include "profiles/TDM.h"

namespace duruz::ctl {
namespace {

constexpr std::string_view kUsage =
    "  profile init                  load every record, storing defaults for missing ones\n"
    "  profile show [SELECTOR]       print a record as JSON (without SELECTOR: the manager's state)\n"
    "  profile export SELECTOR FILE  write the record's raw bytes to FILE ('-': standard output)\n"
    "  profile import SELECTOR FILE [--force]\n"
    "                                store FILE ('-': standard input) into the record: JSON as 'show'\n"
    "                                prints it, or raw record bytes (a file of another length than\n"
    "                                the record's is refused unless --force)\n"
    "  profile reset --game N        restore game profile N (0..4) to its defaults and save it\n"
    "    SELECTOR: --game N (0..4), --all-settings, --group or --record-macro\n"
    "    JSON import: fields given replace the stored ones, fields left out keep theirs; arrays\n"
    "    merge by index (element i replaces element i, {} keeps it, a shorter array keeps the\n"
    "    elements past its end, a longer one is refused); a value of the wrong type, out of its\n"
    "    field's range, an unknown field or a text too long for its field is refused, naming the\n"
    "    field, and nothing is stored\n"
    "    A record the store could not load fails the verbs that use it, not the others; import of\n"
    "    whole record bytes, or reset, replaces it\n"
    "    After storing a game profile or the all-profiles settings, import and reset tell a running\n"
    "    monitor to reload them (7035; 7037 too for the settings), as the configuration program does\n";

// --- Services -----------------------------------------------------------------------------------

// The store needs no hardware: both platform kinds give the real registry and files.
using Services = platform::Platform;

std::unique_ptr<Services> OpenServices() {
    return platform::CreatePlatform(platform::PlatformKindFromEnvironment());
}

// The manager after its creation sequence. A fault the creation met stays with the record it
// concerns, which holds defaults in memory in place of what is stored: the verbs check the records
// they touch (RecordFaults), so one damaged record leaves the others usable.
std::unique_ptr<TDM> CreateManager(Services& services) {
    return std::make_unique<TDM>(
        TDMServices{*services.registry, *services.files, *services.debug, LocalDateTimeSource(*services.clock), {}});
}

// --- Selectors ----------------------------------------------------------------------------------

enum class RecordKind { Game, AllSettings, Group, RecordMacro };

struct Selector {
    RecordKind Kind;
    std::uint32_t Game = 0;
};

std::optional<Selector> TakeSelector(std::vector<std::string>& args) {
    std::vector<Selector> found;
    if (const auto game = TakeOption(args, "--game")) {
        const long long index = ParseInteger(*game, "--game");
        if (index < 0 || index >= kGameProfileCount) {
            throw UsageError("--game: profile index must be 0..4, not " + *game);
        }
        found.push_back({RecordKind::Game, static_cast<std::uint32_t>(index)});
    }
    if (TakeFlag(args, "--all-settings")) {
        found.push_back({RecordKind::AllSettings});
    }
    if (TakeFlag(args, "--group")) {
        found.push_back({RecordKind::Group});
    }
    if (TakeFlag(args, "--record-macro")) {
        found.push_back({RecordKind::RecordMacro});
    }
    if (found.size() > 1) {
        throw UsageError("give one selector only");
    }
    return found.empty() ? std::nullopt : std::optional<Selector>(found.front());
}

Selector RequireSelector(std::vector<std::string>& args) {
    const auto selector = TakeSelector(args);
    if (!selector) {
        throw UsageError("a selector is needed: --game N, --all-settings, --group or --record-macro");
    }
    return *selector;
}

std::string TakeFileArgument(std::vector<std::string>& args) {
    if (args.empty()) {
        throw UsageError("FILE is missing");
    }
    std::string file = args.front();
    args.erase(args.begin());
    return file;
}

std::size_t RecordSize(RecordKind kind) {
    switch (kind) {
        case RecordKind::Game:
            return sizeof(TMouseProfileInfo);
        case RecordKind::AllSettings:
            return sizeof(TALLGAMESINFO);
        case RecordKind::Group:
            return sizeof(TProfileSettingGroup);
        case RecordKind::RecordMacro:
            return sizeof(TMACROKEYINFO);
    }
    return 0;
}

const char* RecordName(RecordKind kind) {
    switch (kind) {
        case RecordKind::Game:
            return "TMouseProfileInfo";
        case RecordKind::AllSettings:
            return "TALLGAMESINFO";
        case RecordKind::Group:
            return "TProfileSettingGroup";
        case RecordKind::RecordMacro:
            return "TMACROKEYINFO";
    }
    return "";
}

// The bytes of the selected record as the manager holds it.
std::vector<std::uint8_t> HeldRecord(TDM& dm, const Selector& selector) {
    auto copy = [](const auto& record) {
        const auto bytes = RecordBytes(record);
        return std::vector<std::uint8_t>(bytes.begin(), bytes.end());
    };
    switch (selector.Kind) {
        case RecordKind::Game: {
            auto info = std::make_unique<TMouseProfileInfo>();
            dm.ReadProfileInfo(*info, selector.Game);
            return copy(*info);
        }
        case RecordKind::AllSettings:
            return copy(dm.AllProfileSettingInfo());
        case RecordKind::Group:
            return copy(dm.ProfileSettingGroup());
        case RecordKind::RecordMacro:
            // The manager does not load it at creation; it does on request.
            dm.LoadRecordMacroInfoFromRegistry();
            return copy(dm.RecordMacroInfo());
    }
    return {};
}

// --- Faults of the creation ---------------------------------------------------------------------

std::string RecordTitle(const Selector& selector) {
    switch (selector.Kind) {
        case RecordKind::Game:
            return "game profile " + std::to_string(selector.Game);
        case RecordKind::AllSettings:
            return "the all-profiles settings";
        case RecordKind::Group:
            return "the group settings";
        case RecordKind::RecordMacro:
            return "the recorded macro";
    }
    return "";
}

TzoProfile& Component(TDM& dm, const Selector& selector) {
    switch (selector.Kind) {
        case RecordKind::Game:
            return dm.zoProfileGame(selector.Game);
        case RecordKind::AllSettings:
            return dm.zoProfileAllSettingInfo();
        case RecordKind::Group:
            return dm.zoProfileSettingGroup();
        case RecordKind::RecordMacro:
            break;
    }
    return dm.zoProfileRecordMacroInfo();
}

// The creation's faults that concern a record: its own (the recorded macro is loaded on request,
// so its faults are raised then), and for a game profile the group record's, which says where
// the game is kept.
struct RecordFaults {
    std::optional<std::string> Own;
    std::optional<std::string> Placement;
};

RecordFaults FaultsOf(TDM& dm, const Selector& selector) {
    RecordFaults faults{dm.CreationFaultOf(Component(dm, selector)), std::nullopt};
    if (selector.Kind == RecordKind::Game) {
        faults.Placement = dm.CreationFaultOf(dm.zoProfileSettingGroup());
    }
    return faults;
}

Failure UnusableRecord(const Selector& selector, std::initializer_list<std::optional<std::string>> faults,
                       std::string_view remedy) {
    std::string message = RecordTitle(selector) + " cannot be used:";
    for (const auto& fault : faults) {
        if (fault) {
            message += "\n  " + *fault;
        }
    }
    return Failure(message + "\n" + std::string(remedy));
}

// Showing or exporting a record needs it as stored.
void RequireLoaded(TDM& dm, const Selector& selector) {
    const RecordFaults faults = FaultsOf(dm, selector);
    if (faults.Own || faults.Placement) {
        throw UnusableRecord(selector, {faults.Placement, faults.Own},
                             "importing whole record bytes (or reset, for a game profile) replaces a damaged record");
    }
}

void WarnAbout(const std::optional<std::string>& fault, std::string_view lead = "warning") {
    if (fault) {
        std::cerr << "duruzctl profile: " << lead << ": " << *fault << "\n";
    }
}

constexpr std::string_view kReplacing = "replacing a record that could not be loaded";

// The verbs that stand for the whole store (init, show without selector) fail on any fault.
void RequireWholeStore(TDM& dm) {
    const std::vector<std::string> faults = dm.CreationFaults();
    if (faults.empty()) {
        return;
    }
    std::string message = "the profile store could not be loaded:";
    for (const std::string& fault : faults) {
        message += "\n  " + fault;
    }
    throw Failure(message +
                  "\nrecords it does not concern can still be shown and exported by selector; importing whole "
                  "record bytes (or reset, for a game profile) replaces a damaged one");
}

// --- JSON ---------------------------------------------------------------------------------------

template <typename Record>
std::unique_ptr<Record> RecordFrom(const std::vector<std::uint8_t>& bytes) {
    auto record = std::make_unique<Record>();
    std::copy_n(bytes.begin(), std::min(bytes.size(), sizeof(Record)), reinterpret_cast<std::uint8_t*>(record.get()));
    return record;
}

template <typename Record>
ProfileJson JsonOf(const std::vector<std::uint8_t>& held) {
    return RecordToJson(*RecordFrom<Record>(held));
}

ProfileJson RecordJson(const Selector& selector, const std::vector<std::uint8_t>& held) {
    switch (selector.Kind) {
        case RecordKind::Game:
            return JsonOf<TMouseProfileInfo>(held);
        case RecordKind::AllSettings:
            return JsonOf<TALLGAMESINFO>(held);
        case RecordKind::Group:
            return JsonOf<TProfileSettingGroup>(held);
        case RecordKind::RecordMacro:
            return JsonOf<TMACROKEYINFO>(held);
    }
    return {};
}

template <typename Record>
std::vector<std::uint8_t> MergedWith(const std::vector<std::uint8_t>& held, const ProfileJson& json) {
    auto record = RecordFrom<Record>(held);
    MergeJsonIntoRecord(json, *record);
    const auto bytes = RecordBytes(*record);
    return std::vector<std::uint8_t>(bytes.begin(), bytes.end());
}

// The held record with the document's fields laid over it, as whole record bytes.
std::vector<std::uint8_t> MergedRecord(const Selector& selector, const std::vector<std::uint8_t>& held,
                                       const ProfileJson& json) {
    switch (selector.Kind) {
        case RecordKind::Game:
            return MergedWith<TMouseProfileInfo>(held, json);
        case RecordKind::AllSettings:
            return MergedWith<TALLGAMESINFO>(held, json);
        case RecordKind::Group:
            return MergedWith<TProfileSettingGroup>(held, json);
        case RecordKind::RecordMacro:
            return MergedWith<TMACROKEYINFO>(held, json);
    }
    return {};
}

ProfileJson ManagerJson(TDM& dm) {
    const TOptionsFromConfigFile& options = dm.OptionsFromConfigFile();
    ProfileJson json = ProfileJson::object();
    json["ProfileRegFolder"] = options.ProfileRegFolder;
    json["ProfileFolder"] = options.ProfileFolder;
    json["ProfileNamePrefix"] = options.ProfileNamePrefix;
    json["ProfileMacroFolder"] = options.ProfileMacroFolder;
    json["PersonalDocumentProfilePath"] = dm.GetPersonalDocumentProfilePath();
    json["FProfileGroupIndex"] = dm.ProfileGroupIndex();
    json["FProfileIndex"] = dm.ProfileIndex();
    json["CurrentGame"] = dm.AllProfileSettingInfo().CurrentGame;
    json["CurrentLanguage"] = dm.AllProfileSettingInfo().CurrentLanguage;
    json["ProfileSettingList"] = RecordToJson(dm.ProfileSettingGroup())["ProfileSettingList"];
    return json;
}

void PrintJson(const ProfileJson& json) {
    // Texts from config.ini may be no valid UTF-8; they are printed with replacement characters.
    std::cout << json.dump(2, ' ', false, ProfileJson::error_handler_t::replace) << "\n";
}

// A file holding a JSON object rather than record bytes: its first non-blank byte opens an object,
// and a file of exactly the record's length must also parse (a record may start with that byte).
bool IsJsonText(const std::vector<std::uint8_t>& bytes, std::size_t recordSize) {
    const auto first = std::find_if_not(bytes.begin(), bytes.end(), [](std::uint8_t byte) {
        return byte == ' ' || byte == '\t' || byte == '\n' || byte == '\r';
    });
    if (first == bytes.end() || *first != '{') {
        return false;
    }
    return bytes.size() != recordSize || ProfileJson::accept(bytes.begin(), bytes.end());
}

ProfileJson ParseJson(const std::string& file, const std::vector<std::uint8_t>& bytes) {
    try {
        return ProfileJson::parse(bytes.begin(), bytes.end());
    } catch (const ProfileJson::exception& e) {
        // A syntax error, and also a number too large for a double (out_of_range).
        throw Failure(file + " is not valid JSON: " + e.what());
    }
}

// --- Where a record is stored -------------------------------------------------------------------

std::string RegistryPlace(const TzoProfile& component) {
    return platform::ValuePlace(component.RootKey(), component.KeyPath(), component.FileName());
}

// Where a game profile is saved, as its storage settings say, for messages.
std::string GamePlace(TDM& dm, std::uint32_t game) {
    const TProfileSetting& setting = dm.ProfileSettingGroup().ProfileSettingList[game];
    switch (setting.StorageKind) {
        case kStorageKindRegistry:
            return RegistryPlace(dm.zoProfileGame(game));
        case kStorageKindFile: {
            const std::string folder = ReadText(setting.FileFolder);
            const std::string name = ReadText(setting.FileName);
            if (folder.empty() || name.empty()) {
                return "a profile file without folder or file name (FileFolder '" + folder + "', FileName '" + name +
                       "')";
            }
            return "file '" + platform::IncludeTrailingDelimiter(folder) + name + "' (its folder could not be created)";
        }
        default:
            return "no place: StorageKind " + std::to_string(setting.StorageKind) + " is neither registry nor file";
    }
}

void SaveGame(TDM& dm, std::uint32_t game) {
    if (!dm.SaveProfileInfoToStorage(game)) {
        throw Failure("game profile " + std::to_string(game) + " could not be saved to " + GamePlace(dm, game));
    }
}

// --- Raw bytes in and out -----------------------------------------------------------------------

void WriteOutput(Services& services, const std::string& file, const std::vector<std::uint8_t>& bytes) {
    if (file == "-") {
        std::cout.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        std::cout.flush();
        if (!std::cout) {
            throw Failure("cannot write to standard output");
        }
        return;
    }
    services.files->WriteFile(file, bytes);
}

std::vector<std::uint8_t> ReadInput(Services& services, const std::string& file) {
    if (file == "-") {
        std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(std::cin)), std::istreambuf_iterator<char>());
        if (std::cin.bad()) {
            throw Failure("cannot read standard input");
        }
        return bytes;
    }
    if (!services.files->FileExists(file)) {
        throw Failure("no such file: " + file);
    }
    return services.files->ReadFile(file);
}

// Lays the imported bytes over the record as the manager holds it: with --force a shorter file
// replaces only its own length, a longer one is cut to the record.
template <typename Record>
void Overlay(Record& record, const std::vector<std::uint8_t>& bytes) {
    std::copy_n(bytes.begin(), std::min(bytes.size(), sizeof(Record)), reinterpret_cast<std::uint8_t*>(&record));
}

void ImportRecord(TDM& dm, const Selector& selector, const std::vector<std::uint8_t>& bytes) {
    switch (selector.Kind) {
        case RecordKind::Game: {
            auto info = std::make_unique<TMouseProfileInfo>();
            dm.ReadProfileInfo(*info, selector.Game);
            Overlay(*info, bytes);
            dm.SaveBackToProfileInfo(*info, selector.Game);
            SaveGame(dm, selector.Game);
            return;
        }
        case RecordKind::AllSettings: {
            Overlay(dm.AllProfileSettingInfo(), bytes);
            const std::uint16_t currentGame = dm.AllProfileSettingInfo().CurrentGame;
            if (!dm.SwitchToProfile(currentGame)) {
                std::cerr << "duruzctl profile: CurrentGame " << currentGame << " is out of range; profile "
                          << dm.ProfileIndex() << " stored instead\n";
            }
            if (!dm.SaveBackAllProfileSettingInfo()) {
                throw Failure("the all-profiles settings could not be saved to " +
                              RegistryPlace(dm.zoProfileAllSettingInfo()));
            }
            return;
        }
        case RecordKind::Group:
            Overlay(dm.ProfileSettingGroup(), bytes);
            if (!dm.SaveProfileGroupSettingInfoToRegistry()) {
                throw Failure("the group settings could not be saved to " + RegistryPlace(dm.zoProfileSettingGroup()));
            }
            return;
        case RecordKind::RecordMacro: {
            if (bytes.size() < sizeof(TMACROKEYINFO)) {
                dm.LoadRecordMacroInfoFromRegistry();  // the rest of the record stays as stored
            }
            TMACROKEYINFO macro = dm.RecordMacroInfo();
            Overlay(macro, bytes);
            if (!dm.SaveBackRecordMacroInfoToRegistry(macro)) {
                throw Failure("the recorded macro could not be saved to " +
                              RegistryPlace(dm.zoProfileRecordMacroInfo()));
            }
            return;
        }
    }
}

// --- A running monitor ------------------------------------------------------------------------

// The monitor keeps the records it uses in memory: what was stored reaches the mouse only once it
// reloads. The store has succeeded whatever happens here, so a lost message is a warning.
void NotifyMonitor(Services& services, RecordKind kind) {
    std::vector<std::uint32_t> messages;
    if (kind == RecordKind::Game || kind == RecordKind::AllSettings) {
        messages.push_back(WM_MON_RELOAD_PROFILE);
    }
    if (kind == RecordKind::AllSettings) {
        messages.push_back(WM_MON_RELOAD_SETTINGS);
    }
    if (messages.empty()) {
        return;
    }
    const auto monitor = services.windowBus->FindWindow(std::string(MonitorWindowClass));
    if (!monitor) {
        return;
    }
    for (const std::uint32_t message : messages) {
        if (!services.windowBus->PostMessage(*monitor, {message, 0, 0})) {
            std::cerr << "duruzctl profile: warning: stored, but the running monitor could not be told to reload ("
                      << message << ")\n";
        }
    }
}

// --- Verbs --------------------------------------------------------------------------------------

int Init(std::vector<std::string>& args) {
    RequireNoMoreArguments(args);
    const auto services = OpenServices();
    auto dm = CreateManager(*services);
    RequireWholeStore(*dm);
    const std::uint32_t active = static_cast<std::uint32_t>(dm->ProfileIndex());
    std::cout << "registry key: HKEY_CURRENT_USER\\" << dm->OptionsFromConfigFile().ProfileRegFolder << "\n"
              << "profile folder: " << dm->GetPersonalDocumentProfilePath() << "\n"
              << "active profile: " << active << " (" << dm->zoProfileGame(active).FileName() << ")\n";
    return 0;
}

int Show(std::vector<std::string>& args) {
    const auto selector = TakeSelector(args);
    RequireNoMoreArguments(args);
    const auto services = OpenServices();
    auto dm = CreateManager(*services);
    if (!selector) {
        RequireWholeStore(*dm);
        PrintJson(ManagerJson(*dm));
        return 0;
    }
    RequireLoaded(*dm, *selector);
    PrintJson(RecordJson(*selector, HeldRecord(*dm, *selector)));
    return 0;
}

int Export(std::vector<std::string>& args) {
    const Selector selector = RequireSelector(args);
    const std::string file = TakeFileArgument(args);
    RequireNoMoreArguments(args);
    const auto services = OpenServices();
    auto dm = CreateManager(*services);
    RequireLoaded(*dm, selector);
    WriteOutput(*services, file, HeldRecord(*dm, selector));
    return 0;
}

// JSON merges over the stored record: one that could not be loaded has no stored fields to keep.
void ImportJson(TDM& dm, const Selector& selector, const std::string& file, const ProfileJson& json) {
    const RecordFaults faults = FaultsOf(dm, selector);
    if (faults.Own) {
        throw UnusableRecord(selector, {faults.Own},
                             "JSON keeps the stored fields it does not name; import whole record bytes instead");
    }
    WarnAbout(faults.Placement);
    std::vector<std::uint8_t> merged;
    try {
        merged = MergedRecord(selector, HeldRecord(dm, selector), json);
    } catch (const ProfileJsonError& e) {
        throw Failure(file + ": " + e.what() + "; nothing stored");
    }
    ImportRecord(dm, selector, merged);
}

int Import(std::vector<std::string>& args) {
    const bool force = TakeFlag(args, "--force");
    const Selector selector = RequireSelector(args);
    const std::string file = TakeFileArgument(args);
    RequireNoMoreArguments(args);
    const auto services = OpenServices();
    const std::vector<std::uint8_t> bytes = ReadInput(*services, file);
    const std::size_t size = RecordSize(selector.Kind);
    if (IsJsonText(bytes, size)) {
        const ProfileJson json = ParseJson(file, bytes);
        auto dm = CreateManager(*services);
        ImportJson(*dm, selector, file, json);
        NotifyMonitor(*services, selector.Kind);
        return 0;
    }
    if (bytes.size() != size && !force) {
        throw Failure(file + " holds " + std::to_string(bytes.size()) + " bytes, a " + RecordName(selector.Kind) +
                      " record " + std::to_string(size) + " (--force imports it anyway)");
    }
    // Importing whole bytes is how a damaged stored record is replaced: its faults are reported,
    // they do not stop it.
    auto dm = CreateManager(*services);
    const RecordFaults faults = FaultsOf(*dm, selector);
    WarnAbout(faults.Placement);
    WarnAbout(faults.Own, kReplacing);
    ImportRecord(*dm, selector, bytes);
    NotifyMonitor(*services, selector.Kind);
    return 0;
}

int Reset(std::vector<std::string>& args) {
    const auto selector = TakeSelector(args);
    RequireNoMoreArguments(args);
    if (!selector || selector->Kind != RecordKind::Game) {
        throw UsageError("reset needs --game N");
    }
    const auto services = OpenServices();
    auto dm = CreateManager(*services);
    // A damaged game profile is what reset replaces; without the group record there is no telling
    // where the profile belongs.
    const RecordFaults faults = FaultsOf(*dm, *selector);
    if (faults.Placement) {
        throw UnusableRecord(*selector, {faults.Placement}, "the group settings must be repaired first");
    }
    WarnAbout(faults.Own, kReplacing);
    dm->RestoreProfileInfoToDefault(selector->Game);
    SaveGame(*dm, selector->Game);
    NotifyMonitor(*services, selector->Kind);
    return 0;
}

int Run(std::span<const std::string> arguments) {
    return DispatchVerb(arguments,
                        {{"init", Init}, {"show", Show}, {"export", Export}, {"import", Import}, {"reset", Reset}});
}

const RegisterVerbGroup kRegistration({"profile", kUsage, Run});

}  // namespace
}  // namespace duruz::ctl
