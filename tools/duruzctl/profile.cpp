// duruzctl profile: the profile store as the monitor sees it. Every verb first runs the profile
// manager's creation sequence, so missing records get their defaults exactly as at the monitor's
// start.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iostream>
#include <iterator>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "VerbGroup.h"
#include "platform/Platform.h"
#include "platform/RegistryNames.h"
#include "profiles/TDM.h"

namespace duruz::ctl {
namespace {

constexpr std::string_view kUsage =
    "  profile init                  load every record, storing defaults for missing ones\n"
    "  profile show [SELECTOR]       print a record as JSON (without SELECTOR: the manager's state)\n"
    "  profile export SELECTOR FILE  write the record's raw bytes to FILE ('-': standard output)\n"
    "  profile import SELECTOR FILE [--force]\n"
    "                                store raw record bytes from FILE ('-': standard input); a file\n"
    "                                of another length than the record's is refused unless --force\n"
    "  profile reset --game N        restore game profile N (0..4) to its defaults and save it\n"
    "    SELECTOR: --game N (0..4), --all-settings, --group or --record-macro\n";

// --- Services -----------------------------------------------------------------------------------

// The store needs no hardware: both platform kinds give the real registry and files.
using Services = platform::Platform;

std::unique_ptr<Services> OpenServices() {
    return platform::CreatePlatform(platform::PlatformKindFromEnvironment());
}

// The manager after its creation sequence. A fault the creation met fails the verb: the manager
// has left the stored record alone and holds defaults in its place, which must not be shown,
// exported or saved as if they were what is stored.
std::unique_ptr<TDM> CreateManager(Services& services, bool failOnFaults = true) {
    auto dm = std::make_unique<TDM>(TDMServices{*services.registry, *services.files, *services.debug,
                                                LocalDateTimeSource(*services.clock), {}});
    if (failOnFaults && !dm->CreationFaults().empty()) {
        std::string message = "the profile store could not be loaded:";
        for (const std::string& fault : dm->CreationFaults()) {
            message += "\n  " + fault;
        }
        throw Failure(message);
    }
    return dm;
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

void RequireNoMoreArguments(const std::vector<std::string>& args) {
    if (!args.empty()) {
        throw UsageError("unexpected argument '" + args.front() + "'");
    }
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

// --- JSON ---------------------------------------------------------------------------------------

class Json {
public:
    void BeginObject(std::string_view key = {}) { Open(key, '{'); }
    void EndObject() { Close('}'); }
    void BeginArray(std::string_view key = {}) { Open(key, '['); }
    void EndArray() { Close(']'); }

    void Number(std::string_view key, long long value) { Item(key, std::to_string(value)); }
    void Real(std::string_view key, double value) {
        if (!std::isfinite(value)) {
            Item(key, "null");
            return;
        }
        char text[32];
        std::snprintf(text, sizeof(text), "%.17g", value);
        Item(key, text);
    }
    void String(std::string_view key, std::string_view value) { Item(key, Quote(value)); }

    [[nodiscard]] std::string Text() const { return out_.str() + "\n"; }

private:
    static std::string Quote(std::string_view text) {
        std::string quoted = "\"";
        for (const char c : text) {
            const auto u = static_cast<unsigned char>(c);
            if (c == '"' || c == '\\') {
                quoted += '\\';
                quoted += c;
            } else if (u < 0x20) {
                char escape[8];
                std::snprintf(escape, sizeof(escape), "\\u%04x", u);
                quoted += escape;
            } else {
                quoted += c;
            }
        }
        return quoted + "\"";
    }

    void Prefix(std::string_view key) {
        if (!first_.empty()) {
            if (!first_.back()) {
                out_ << ',';
            }
            first_.back() = false;
            out_ << '\n' << std::string(first_.size() * 2, ' ');
        }
        if (!key.empty()) {
            out_ << Quote(key) << ": ";
        }
    }
    void Item(std::string_view key, const std::string& value) {
        Prefix(key);
        out_ << value;
    }
    void Open(std::string_view key, char bracket) {
        Prefix(key);
        out_ << bracket;
        first_.push_back(true);
    }
    void Close(char bracket) {
        const bool empty = first_.back();
        first_.pop_back();
        if (!empty) {
            out_ << '\n' << std::string(first_.size() * 2, ' ');
        }
        out_ << bracket;
    }

    std::ostringstream out_;
    std::vector<bool> first_;  // per open bracket: nothing written inside yet
};

void WriteComboKey(Json& json, std::string_view key, const TCOMBOKEYINFO& combo) {
    json.BeginObject(key);
    json.Number("nKeyValue1", combo.nKeyValue1);
    json.Number("nKey1Extended", combo.nKey1Extended);
    json.Number("nKeyValue2", combo.nKeyValue2);
    json.Number("nKey2Extended", combo.nKey2Extended);
    json.Number("nModifier", combo.nModifier);
    json.String("ComboKeyText", ReadText(combo.ComboKeyText));
    json.EndObject();
}

// An entry with the part of its function data that its FunctionType selects.
void WriteButtonFunc(Json& json, const TBUTTONFUNCINFO& entry) {
    json.BeginObject();
    json.Number("ButtonIndex", entry.ButtonIndex);
    json.Number("FunctionIndex", entry.FunctionIndex);
    json.Number("FunctionType", entry.FunctionType);
    json.Number("DeviceFunction", entry.DeviceFunction);
    json.Number("FunctionID", entry.FunctionID);
    json.Number("FunctionParam", entry.FunctionParam);
    switch (entry.FunctionType) {
        case kFunctionTypeSingleKey:
            json.Number("KeyCode", entry.KeyCode);
            json.Number("KeyFlags", entry.KeyFlags);
            break;
        case kFunctionTypeComboKey:
            WriteComboKey(json, "ComboKey", entry.ComboKey);
            break;
        case kFunctionTypeMediaKey:
            json.Number("MediaKeyLow", entry.MediaKeyLow);
            json.Number("MediaKeyHigh", entry.MediaKeyHigh);
            break;
        case kFunctionTypeMacro:
            json.Number("MacroIndex", entry.MacroIndex);
            break;
        case kFunctionTypeReportBit:
            json.Number("ReportMask", entry.ReportMask[0] | (entry.ReportMask[1] << 8) | (entry.ReportMask[2] << 16));
            break;
        default:
            break;
    }
    json.EndObject();
}

void WriteButtonFuncs(Json& json, std::string_view key, const TBUTTONFUNCINFO* entries, int count) {
    json.BeginArray(key);
    for (int i = 0; i < count; ++i) {
        WriteButtonFunc(json, entries[i]);
    }
    json.EndArray();
}

void WriteLed(Json& json, std::string_view key, const TLEDCONFIG& led) {
    json.BeginObject(key);
    json.Number("R", led.R);
    json.Number("G", led.G);
    json.Number("B", led.B);
    json.Number("BRIGHT_LEVEL", led.BRIGHT_LEVEL);
    json.Number("BREATH_SPEED", led.BREATH_SPEED);
    json.Number("LIGHT_MODE", led.LIGHT_MODE);
    json.EndObject();
}

void WriteConfigInfo(Json& json, const TMOUSECONFIGINFO& config) {
    json.BeginObject("ConfigInfo");
    WriteButtonFuncs(json, "ButtonFuncInfo", config.ButtonFuncInfo, kButtonFuncInfoCount);
    WriteButtonFuncs(json, "VWheelButtonFuncInfo", config.VWheelButtonFuncInfo, kWheelFuncInfoCount);
    WriteButtonFuncs(json, "HWheelButtonFuncInfo", config.HWheelButtonFuncInfo, kWheelFuncInfoCount);
    json.Number("VWheelType", config.VWheelType);
    json.Number("HWheelType", config.HWheelType);
    json.Number("VWheelSpeed", config.VWheelSpeed);
    json.Number("HWheelSpeed", config.HWheelSpeed);
    json.Number("DoubleClickSpeed", config.DoubleClickSpeed);
    json.Number("PointerSpeed", config.PointerSpeed);
    json.Number("PointerAcceleration", config.PointerAcceleration);
    json.Number("UseSystemPointerSpeedSetting", config.UseSystemPointerSpeedSetting);
    json.Number("ReportRate", config.ReportRate);
    json.Number("CurrentCPIIndex", config.CurrentCPIIndex);
    json.Number("CurrentCPIX", config.CurrentCPIX);
    json.Number("CurrentCPIY", config.CurrentCPIY);
    json.Number("MinCPI", config.MinCPI);
    json.Number("MaxCPI", config.MaxCPI);
    json.BeginArray("UseDiffentXY");
    for (const std::uint16_t flag : config.UseDiffentXY) {
        json.Number({}, flag);
    }
    json.EndArray();
    json.Number("UseCPIOnScreenFlyShow", config.UseCPIOnScreenFlyShow);
    json.BeginArray("CPIState");
    for (const TCPISTATE& level : config.CPIState) {
        json.BeginObject();
        json.Number("X", level.X);
        json.Number("Y", level.Y);
        json.Number("Enabled", level.Enabled);
        json.EndObject();
    }
    json.EndArray();
    json.Number("CPILevel", config.CPILevel);
    json.Number("AutoSwitchProfileWhenAppRun", config.AutoSwitchProfileWhenAppRun);
    WriteLed(json, "LEDConfig", config.LEDConfig);
    json.BeginArray("LIGHTS");
    for (const TLEDCONFIG& light : config.LIGHTS) {
        WriteLed(json, {}, light);
    }
    json.EndArray();
    json.BeginObject("Sensorlift");
    json.Number("SensorLift", config.Sensorlift.SensorLift);
    json.EndObject();
    json.Number("ButtonCount", config.ButtonCount);
    json.Number("FireKeySpeed", config.FireKeySpeed);
    json.Number("FireKeyCount", config.FireKeyCount);
    json.EndObject();
}

void WriteMacro(Json& json, const TMACROKEYINFO& macro) {
    json.BeginObject();
    json.Number("MacroListCount", macro.MacroListCount);
    json.Number("nAutoAddDelay", macro.nAutoAddDelay);
    json.Number("nLoopRunWhenPressed", macro.nLoopRunWhenPressed);
    json.Number("nLoopCount", macro.nLoopCount);
    json.Number("nMacroIndex", macro.nMacroIndex);
    json.Number("MacroUse", macro.MacroUse);
    json.String("szMacroName", ReadText(macro.szMacroName));
    json.Number("Version", macro.Version);
    json.Number("HaveErrors", macro.HaveErrors);
    json.Number("ErrorCount", macro.ErrorCount);
    json.EndObject();
}

void WriteProfile(Json& json, const TMouseProfileInfo& info) {
    json.BeginObject();
    json.BeginObject("ProfileHeader");
    json.Number("FFileVersion", info.ProfileHeader.FFileVersion);
    json.Real("FProfileUID", info.ProfileHeader.FProfileUID.DoubleData);
    json.EndObject();
    WriteConfigInfo(json, info.ConfigInfo);
    json.BeginObject("MacroKeyInfoList");
    const int macroCount = info.MacroKeyInfoList.nMacroInfoCount;
    json.Number("nMacroInfoCount", macroCount);
    json.BeginArray("MacroInfos");
    for (int i = 0; i < std::min(macroCount, kMacroInfoCount); ++i) {
        WriteMacro(json, info.MacroKeyInfoList.MacroInfos[i]);
    }
    json.EndArray();
    json.EndObject();
    json.BeginObject("MacroInfoToDevice");
    json.Number("nMacroInfoCount", info.MacroInfoToDevice.nMacroInfoCount);
    json.EndObject();
    json.EndObject();
}

void WriteProfileSetting(Json& json, const TProfileSetting& setting) {
    json.BeginObject();
    json.Number("ProfileFlag", setting.ProfileFlag);
    json.String("FileFolder", ReadText(setting.FileFolder));
    json.String("RegistryFolder", ReadText(setting.RegistryFolder));
    json.String("FileName", ReadText(setting.FileName));
    json.String("MacroFolder", ReadText(setting.MacroFolder));
    json.Number("StorageKind", setting.StorageKind);
    json.EndObject();
}

void WriteGroup(Json& json, const TProfileSettingGroup& group) {
    json.BeginObject();
    json.Number("CurrentProfileGroup", group.CurrentProfileGroup);
    json.BeginArray("ProfileIndexOfProfileGroup");
    for (const std::int32_t index : group.ProfileIndexOfProfileGroup) {
        json.Number({}, index);
    }
    json.EndArray();
    json.BeginArray("ProfileSettingList");
    for (const TProfileSetting& setting : group.ProfileSettingList) {
        WriteProfileSetting(json, setting);
    }
    json.EndArray();
    json.EndObject();
}

void WriteAllSettings(Json& json, const TALLGAMESINFO& info) {
    json.BeginObject();
    json.BeginArray("Allgameset");
    for (const TProfileSetting& setting : info.Allgameset) {
        WriteProfileSetting(json, setting);
    }
    json.EndArray();
    json.Number("CurrentGame", info.CurrentGame);
    json.Number("CurrentLanguage", info.CurrentLanguage);
    json.EndObject();
}

void WriteManager(Json& json, TDM& dm) {
    const TOptionsFromConfigFile& options = dm.OptionsFromConfigFile();
    json.BeginObject();
    json.String("ProfileRegFolder", options.ProfileRegFolder);
    json.String("ProfileFolder", options.ProfileFolder);
    json.String("ProfileNamePrefix", options.ProfileNamePrefix);
    json.String("ProfileMacroFolder", options.ProfileMacroFolder);
    json.String("PersonalDocumentProfilePath", dm.GetPersonalDocumentProfilePath());
    json.Number("FProfileGroupIndex", dm.ProfileGroupIndex());
    json.Number("FProfileIndex", dm.ProfileIndex());
    json.Number("CurrentGame", dm.AllProfileSettingInfo().CurrentGame);
    json.Number("CurrentLanguage", dm.AllProfileSettingInfo().CurrentLanguage);
    json.BeginArray("ProfileSettingList");
    for (const TProfileSetting& setting : dm.ProfileSettingGroup().ProfileSettingList) {
        WriteProfileSetting(json, setting);
    }
    json.EndArray();
    json.EndObject();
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
                return "a profile file without folder or file name (FileFolder '" + folder + "', FileName '" +
                       name + "')";
            }
            return "file '" + platform::IncludeTrailingDelimiter(folder) + name +
                   "' (its folder could not be created)";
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

// --- Verbs --------------------------------------------------------------------------------------

int Init(std::vector<std::string>& args) {
    RequireNoMoreArguments(args);
    const auto services = OpenServices();
    auto dm = CreateManager(*services);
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
    Json json;
    if (!selector) {
        WriteManager(json, *dm);
    } else {
        switch (selector->Kind) {
            case RecordKind::Game: {
                auto info = std::make_unique<TMouseProfileInfo>();
                dm->ReadProfileInfo(*info, selector->Game);
                WriteProfile(json, *info);
                break;
            }
            case RecordKind::AllSettings:
                WriteAllSettings(json, dm->AllProfileSettingInfo());
                break;
            case RecordKind::Group:
                WriteGroup(json, dm->ProfileSettingGroup());
                break;
            case RecordKind::RecordMacro:
                dm->LoadRecordMacroInfoFromRegistry();
                WriteMacro(json, dm->RecordMacroInfo());
                break;
        }
    }
    std::cout << json.Text();
    return 0;
}

int Export(std::vector<std::string>& args) {
    const Selector selector = RequireSelector(args);
    const std::string file = TakeFileArgument(args);
    RequireNoMoreArguments(args);
    const auto services = OpenServices();
    auto dm = CreateManager(*services);
    WriteOutput(*services, file, HeldRecord(*dm, selector));
    return 0;
}

int Import(std::vector<std::string>& args) {
    const bool force = TakeFlag(args, "--force");
    const Selector selector = RequireSelector(args);
    const std::string file = TakeFileArgument(args);
    RequireNoMoreArguments(args);
    const auto services = OpenServices();
    const std::vector<std::uint8_t> bytes = ReadInput(*services, file);
    const std::size_t size = RecordSize(selector.Kind);
    if (bytes.size() != size && !force) {
        throw Failure(file + " holds " + std::to_string(bytes.size()) + " bytes, a " + RecordName(selector.Kind) +
                      " record " + std::to_string(size) + " (--force imports it anyway)");
    }
    // Importing is how a damaged stored record is replaced, so faults of other records do not stop
    // it; they are reported all the same.
    auto dm = CreateManager(*services, false);
    for (const std::string& fault : dm->CreationFaults()) {
        std::cerr << "duruzctl profile: warning: " << fault << "\n";
    }
    ImportRecord(*dm, selector, bytes);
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
    dm->RestoreProfileInfoToDefault(selector->Game);
    SaveGame(*dm, selector->Game);
    return 0;
}

int Run(std::span<const std::string> arguments) {
    return DispatchVerb(arguments, {{"init", Init},
                                    {"show", Show},
                                    {"export", Export},
                                    {"import", Import},
                                    {"reset", Reset}});
}

const RegisterVerbGroup kRegistration({"profile", kUsage, Run});

}  // namespace
}  // namespace duruz::ctl
