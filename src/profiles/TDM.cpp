#include "profiles/TDM.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <stdexcept>

#include "app/config/IniFile.h"
#include "platform/RegistryNames.h"
#include "platform/Text.h"
#include "profiles/FactoryDefaults.h"

namespace duruz {
namespace {

constexpr const char* kGameValueDescription[kGameProfileCount] = {"game profile 0", "game profile 1", "game profile 2",
                                                                  "game profile 3", "game profile 4"};

// Makes a stream at least `size` bytes long, the added bytes zero. Handlers write a whole record in
// place; a stream left shorter by a load is extended rather than written past its end.
void EnsureStreamSize(TMemoryStream& stream, std::size_t size) {
    if (stream.Size() < size) {
        stream.SetSize(size);
    }
}

template <typename Record>
void CopyFromStream(const TMemoryStream& stream, Record& record) {
    const auto memory = stream.Memory();
    std::memcpy(&record, memory.data(), std::min(memory.size(), sizeof(Record)));
}

template <typename Record>
void CopyToStream(const Record& record, TMemoryStream& stream) {
    std::memcpy(stream.Memory().data(), &record, sizeof(Record));
}

std::size_t Utf16Length(const std::string& text) {
    return platform::Utf8ToUtf16(text).size();
}

}  // namespace

TDM::TDM(TDMServices services)
    : FServices(std::move(services)),
      FAllProfileSettingInfo(std::make_unique<TALLGAMESINFO>()),
      FProfileSettingGroup(std::make_unique<TProfileSettingGroup>()),
      FCurrentProfileInfo(std::make_unique<TMouseProfileInfo>()),
      FDefaultProfileInfo(std::make_unique<TMouseProfileInfo>()),
      FTestProfileInfo(std::make_unique<TMouseProfileInfo>()),
      FScratchProfileInfo(std::make_unique<TMouseProfileInfo>()) {
    if (!FServices.Now) {
        throw std::invalid_argument("TDM needs a date-time source");
    }
    auto makeComponent = [this] { return std::make_unique<TzoProfile>(FServices.Registry, FServices.Files); };
    FzoProfileAllSettingInfo = makeComponent();
    FzoProfileAllSettingInfo->OnRestoreToDefault = [this](TMemoryStream& s) {
        zoProfileAllSettingInfoRestoreToDefault(s);
    };
    for (auto& component : FProfileGroup) {
        component = makeComponent();
    }
    FProfileGroup[0]->OnRestoreToDefault = [this](TMemoryStream& s) { zoProfileGame1RestoreToDefault(s); };
    FProfileGroup[1]->OnRestoreToDefault = [this](TMemoryStream& s) { zoProfileGame2RestoreToDefault(s); };
    FProfileGroup[2]->OnRestoreToDefault = [this](TMemoryStream& s) { zoProfileGame3RestoreToDefault(s); };
    FProfileGroup[3]->OnRestoreToDefault = [this](TMemoryStream& s) { zoProfileGame4RestoreToDefault(s); };
    FProfileGroup[4]->OnRestoreToDefault = [this](TMemoryStream& s) { zoProfileGame5RestoreToDefault(s); };
    FzoProfileSettingGroup = makeComponent();
    FzoProfileSettingGroup->OnRestoreToDefault = [this](TMemoryStream& s) { zoProfileSettingGroupRestoreToDefault(s); };
    FzoProfileDefaultGame = makeComponent();
    FzoProfileDefaultGame->OnRestoreToDefault = [this](TMemoryStream& s) { zoProfileGame1RestoreToDefault(s); };
    FzoProfileTest = makeComponent();
    FzoProfileTest->OnRestoreToDefault = [this](TMemoryStream& s) { zoProfileTestRestoreToDefault(s); };
    FzoProfileRecordMacroInfo = makeComponent();

    DataModuleCreate();
}

TDM::~TDM() = default;

// --- Creation -----------------------------------------------------------------------------------

void TDM::DataModuleCreate() {
    const IniFile config = LoadConfigIni(FServices.Files);
    FOptionsFromConfigFile = ReadOptionsFromConfigFile(config);
    FOtherConfig = ReadOtherConfig(config);

    if (FServices.SetHidUsageAndPage) {
        FServices.SetHidUsageAndPage(kProfileManagerHidTarget);
    }
    FProfileGroupIndex = 0;

    CreateProfileSettingGroup();
    CreateAllProfileSettingInfo();
    CreateRecordMacroInfo();
    for (int i = 0; i < kGameProfileCount; ++i) {
        CreateGameProfile(i);
    }
    SwitchToStartProfile();
}

void TDM::RunCreationStep(const TzoProfile& component, const std::string& record, const std::function<void()>& step) {
    try {
        step();
    } catch (const std::exception& e) {
        const std::string line = record + ": " + e.what() + " (stored record left as it is; defaults used in memory)";
        FServices.Debug.Write(line);
        FCreationFaults.push_back({&component, line});
    }
}

std::vector<std::string> TDM::CreationFaults() const {
    std::vector<std::string> lines;
    for (const TCreationFault& fault : FCreationFaults) {
        lines.push_back(fault.Line);
    }
    return lines;
}

std::optional<std::string> TDM::CreationFaultOf(const TzoProfile& component) const {
    const auto found = std::find_if(FCreationFaults.begin(), FCreationFaults.end(),
                                    [&](const TCreationFault& fault) { return fault.Component == &component; });
    if (found == FCreationFaults.end()) {
        return std::nullopt;
    }
    return found->Line;
}

void TDM::ConfigureComponent(TzoProfile& component, const std::string& valueName) {
    component.SetRootKey(platform::RootKey::CurrentUser);
    component.SetFileName(valueName);
    component.SetKeyPath(FOptionsFromConfigFile.ProfileRegFolder);
}

void TDM::ApplyDefaults(TzoProfile& component, std::size_t recordSize) {
    if (static_cast<std::size_t>(component.Size()) < recordSize) {
        component.SetSize(static_cast<std::int64_t>(recordSize));
    }
    component.RestoreToDefault();
}

void TDM::LoadRegistryRecordAtCreation(TzoProfile& component, std::size_t recordSize, bool saveDefaults) {
    bool loaded = false;
    try {
        loaded = component.LoadStreamFromRegistry();
    } catch (const std::exception&) {
        try {
            ApplyDefaults(component, recordSize);
        } catch (const std::exception&) {
            // The group defaults are complete in the stream before any folder is made; the load's
            // fault is the one reported.
        }
        throw;
    }
    if (loaded) {
        return;
    }
    ApplyDefaults(component, recordSize);
    // A key that cannot be opened answers false rather than raising; it is a fault all the same,
    // or a first start would seem to have stored defaults that are nowhere.
    if (saveDefaults && !component.SaveStreamToRegistry()) {
        throw platform::RegistryError(
            "cannot save " + platform::ValuePlace(component.RootKey(), component.KeyPath(), component.FileName()));
    }
}

void TDM::CreateProfileSettingGroup() {
    TzoProfile& component = *FzoProfileSettingGroup;
    ConfigureComponent(component, kProfileSettingGroupValueName);
    WriteRecordInto(component, *FProfileSettingGroup);
    RunCreationStep(component, kProfileSettingGroupValueName,
                    [&] { LoadRegistryRecordAtCreation(component, sizeof(TProfileSettingGroup), true); });
    CopyStreamInto(component, *FProfileSettingGroup);
    if (!SelectStoredGroup()) {
        FServices.Debug.Write("CurrentProfileGroup " + std::to_string(FProfileSettingGroup->CurrentProfileGroup) +
                              " out of range; group 0 used");
    }
}

void TDM::CreateAllProfileSettingInfo() {
    TzoProfile& component = *FzoProfileAllSettingInfo;
    ConfigureComponent(component, kAllSettingsValueName);
    WriteRecordInto(component, *FAllProfileSettingInfo);
    RunCreationStep(component, kAllSettingsValueName,
                    [&] { LoadRegistryRecordAtCreation(component, sizeof(TALLGAMESINFO), true); });
    CopyStreamInto(component, *FAllProfileSettingInfo);
}

void TDM::CreateRecordMacroInfo() {
    TzoProfile& component = *FzoProfileRecordMacroInfo;
    ConfigureComponent(component, kRecordMacroValueName);
    WriteRecordInto(component, FRecordMacroInfo);
}

void TDM::CreateGameProfile(int profileIndex) {
    TzoProfile& component = *FProfileGroup[static_cast<std::size_t>(profileIndex)];
    const TProfileSetting& setting = FProfileSettingGroup->ProfileSettingList[profileIndex];
    component.SetRootKey(platform::RootKey::CurrentUser);
    component.SetFileName(ReadText(setting.FileName));
    component.SetFilePath(ReadText(setting.FileFolder));
    component.SetKeyPath(FOptionsFromConfigFile.ProfileRegFolder);

    ClearRecord(*FScratchProfileInfo);
    WriteRecordInto(component, *FScratchProfileInfo);

    const std::string description =
        std::string(kGameValueDescription[profileIndex]) + " (" + component.FileName() + ")";
    switch (setting.StorageKind) {
        case kStorageKindRegistry:
            RunCreationStep(component, description,
                            [&] { LoadRegistryRecordAtCreation(component, sizeof(TMouseProfileInfo), false); });
            break;
        case kStorageKindFile:
            RunCreationStep(component, description,
                            [&] { CreateFileKeptGameProfile(profileIndex, component, setting); });
            break;
        default:
            FServices.Debug.Write(description + ": StorageKind " + std::to_string(setting.StorageKind) +
                                  " unknown; not loaded");
            break;
    }
}

void TDM::CreateFileKeptGameProfile(int profileIndex, TzoProfile& component, const TProfileSetting& setting) {
    const std::string folder = ReadText(setting.FileFolder);
    const std::string name = ReadText(setting.FileName);
    if (folder.empty() || name.empty()) {
        // Without both there is no file to name; a bare name would land in whatever folder the
        // process runs in.
        ApplyDefaults(component, sizeof(TMouseProfileInfo));
        throw platform::FileError("no file folder or file name stored for profile " + std::to_string(profileIndex));
    }
    const std::string path = platform::IncludeTrailingDelimiter(folder) + name;
    if (!FServices.Files.FileExists(path)) {
        ApplyDefaults(component, sizeof(TMouseProfileInfo));
        if (!component.SaveStreamToFile(path)) {
            throw platform::FileError("cannot create folder " + folder);
        }
        // The folder exists now: later saves without a path go to the same file.
        component.SetFilePath(folder);
        return;
    }
    bool loaded = false;
    try {
        loaded = component.LoadStreamFromFile();
    } catch (const std::exception&) {
        ApplyDefaults(component, sizeof(TMouseProfileInfo));
        throw;
    }
    if (!loaded) {
        ApplyDefaults(component, sizeof(TMouseProfileInfo));
        component.SaveStreamToFile();
    }
}

void TDM::SwitchToStartProfile() {
    const std::uint16_t currentGame = FAllProfileSettingInfo->CurrentGame;
    if (SwitchToProfile(currentGame)) {
        return;
    }
    // Never select a component by an index out of range: the group's profile is the best stored
    // choice. The stored record keeps its value until the settings are saved again.
    FServices.Debug.Write("CurrentGame " + std::to_string(currentGame) + " out of range; profile " +
                          std::to_string(FProfileIndex) + " used");
    SwitchToProfile(static_cast<std::uint32_t>(FProfileIndex));
}

bool TDM::SelectStoredGroup() {
    const std::int32_t storedGroup = FProfileSettingGroup->CurrentProfileGroup;
    const bool inRange = IsProfileGroupIndexInRange(storedGroup);
    FProfileGroupIndex = inRange ? storedGroup : 0;
    FProfileIndex = ProfileIndexOfGroup(FProfileGroupIndex);
    return inRange;
}

std::int32_t TDM::ProfileIndexOfGroup(std::int32_t groupIndex) const {
    const std::int32_t stored = FProfileSettingGroup->ProfileIndexOfProfileGroup[groupIndex];
    if (IsProfileIndexInRange(stored)) {
        return stored;
    }
    // Group 0 uses profile 0 and group 1 profile 1 by default.
    return groupIndex;
}

// --- Start and reload ---------------------------------------------------------------------------

void TDM::LoadAllProfileInfoFromRegistry() {
    TzoProfile& component = *FzoProfileAllSettingInfo;
    if (!component.LoadStreamFromRegistry()) {
        ApplyDefaults(component, sizeof(TALLGAMESINFO));
        component.SaveStreamToRegistry();
    }
    CopyStreamInto(component, *FAllProfileSettingInfo);
}

void TDM::LoadProfileGroupSettingInfoFromRegistry() {
    TzoProfile& component = *FzoProfileSettingGroup;
    if (!component.LoadStreamFromRegistry()) {
        ApplyDefaults(component, sizeof(TProfileSettingGroup));
        component.SaveStreamToRegistry();
    }
    CopyStreamInto(component, *FProfileSettingGroup);
    SelectStoredGroup();
}

void TDM::LoadCurrentProfileInfoFromRegistry() {
    TzoProfile& component = ActiveComponent();
    component.LoadStreamFromRegistry();
    CopyStreamInto(component, *FCurrentProfileInfo);
}

void TDM::LoadCurrentProfileInfoFromFile(const std::string& AFile) {
    TzoProfile& component = ActiveComponent();
    component.LoadStreamFromFile(AFile);
    CopyStreamInto(component, *FCurrentProfileInfo);
}

void TDM::LoadProfileInfoFromRegistry(std::uint32_t AProfileIndex) {
    if (AProfileIndex < kGameProfileCount) {
        FProfileGroup[AProfileIndex]->LoadStreamFromRegistry();
    }
}

void TDM::LoadRecordMacroInfoFromRegistry() {
    FzoProfileRecordMacroInfo->LoadStreamFromRegistry();
    CopyStreamInto(*FzoProfileRecordMacroInfo, FRecordMacroInfo);
}

void TDM::InitTestDefaultValue() {
    ConfigureComponent(*FzoProfileTest, kTestProfileValueName);
    ConfigureComponent(*FzoProfileDefaultGame, kDefaultGameValueName);
    WriteRecordInto(*FzoProfileTest, *FTestProfileInfo);
    WriteRecordInto(*FzoProfileDefaultGame, *FDefaultProfileInfo);
    ApplyDefaults(*FzoProfileTest, sizeof(TMouseProfileInfo));
    ApplyDefaults(*FzoProfileDefaultGame, sizeof(TMouseProfileInfo));
    CopyStreamInto(*FzoProfileTest, *FTestProfileInfo);
    CopyStreamInto(*FzoProfileDefaultGame, *FDefaultProfileInfo);
}

// --- Selection and reading ----------------------------------------------------------------------

bool TDM::SwitchToProfile(std::uint32_t AProfileIndex) {
    if (AProfileIndex >= kGameProfileCount) {
        return false;
    }
    FProfileIndex = static_cast<std::int32_t>(AProfileIndex);
    CopyStreamInto(*FProfileGroup[AProfileIndex], *FCurrentProfileInfo);
    FAllProfileSettingInfo->CurrentGame = static_cast<std::uint16_t>(AProfileIndex);
    return true;
}

bool TDM::SwitchToProfileGroup(std::uint32_t AProfileGroupIndex) {
    if (AProfileGroupIndex >= kProfileGroupCount) {
        return false;
    }
    const auto group = static_cast<std::int32_t>(AProfileGroupIndex);
    FProfileSettingGroup->CurrentProfileGroup = group;
    FProfileGroupIndex = group;
    FProfileIndex = ProfileIndexOfGroup(group);
    SwitchToProfile(static_cast<std::uint32_t>(FProfileIndex));
    return true;
}

bool TDM::ReadCurrentProfileInfo() {
    CopyStreamInto(ActiveComponent(), *FCurrentProfileInfo);
    return true;
}

bool TDM::ReadProfileInfo(TMouseProfileInfo& AProfileInfo, std::uint32_t AProfileIndex) {
    if (AProfileIndex >= kGameProfileCount) {
        return false;
    }
    CopyStreamInto(*FProfileGroup[AProfileIndex], AProfileInfo);
    return true;
}

bool TDM::IsProfileIndexInRange(std::int32_t AProfileIndex) {
    return AProfileIndex >= 0 && AProfileIndex < kGameProfileCount;
}

bool TDM::IsProfileGroupIndexInRange(std::int32_t AProfileGroupIndex) {
    return AProfileGroupIndex >= 0 && AProfileGroupIndex < kProfileGroupCount;
}

// --- Saving -------------------------------------------------------------------------------------

void TDM::SaveBackToCurrentProfileInfo() {
    WriteRecordInto(ActiveComponent(), *FCurrentProfileInfo);
    FProfileChanged[static_cast<std::size_t>(FProfileIndex)] = true;
}

bool TDM::SaveCurrentProfileInfoToRegistry() {
    SaveBackToCurrentProfileInfo();
    return ActiveComponent().SaveStreamToRegistry();
}

bool TDM::SaveCurrentProfileInfoToFile(const std::string& AFile) {
    return ActiveComponent().SaveStreamToFile(AFile);
}

bool TDM::SaveCurrentProfileInfoToFile() {
    return ActiveComponent().SaveStreamToFile();
}

bool TDM::SaveBackToProfileInfo(const TMouseProfileInfo& AProfileInfo, std::uint32_t AProfileIndex) {
    if (AProfileIndex >= kGameProfileCount) {
        return false;
    }
    WriteRecordInto(*FProfileGroup[AProfileIndex], AProfileInfo);
    return true;
}

bool TDM::SaveProfileInfoToRegistry(std::uint32_t AProfileIndex) {
    if (AProfileIndex >= kGameProfileCount) {
        return false;
    }
    // The save's own result: a component without a value name saves nothing.
    return FProfileGroup[AProfileIndex]->SaveStreamToRegistry();
}

void TDM::SaveBackAllProfileInfo() {
    SaveBackAllProfileInfoToRegistry();
}

void TDM::SaveBackAllProfileInfoToRegistry() {
    for (auto& component : FProfileGroup) {
        component->SaveStreamToRegistry();
    }
}

void TDM::SaveBackAllProfileInfoToFile() {
    for (auto& component : FProfileGroup) {
        component->SaveStreamToFile();
    }
}

bool TDM::SaveBackAllProfileSettingInfo() {
    FAllProfileSettingInfo->CurrentGame = static_cast<std::uint16_t>(FProfileIndex);
    WriteRecordInto(*FzoProfileAllSettingInfo, *FAllProfileSettingInfo);
    return FzoProfileAllSettingInfo->SaveStreamToRegistry();
}

void TDM::SaveBackToProfileGroupSettingInfo() {
    WriteRecordInto(*FzoProfileSettingGroup, *FProfileSettingGroup);
}

bool TDM::SaveProfileGroupSettingInfoToRegistry() {
    SaveBackToProfileGroupSettingInfo();
    return FzoProfileSettingGroup->SaveStreamToRegistry();
}

bool TDM::SaveBackRecordMacroInfoToRegistry(const TMACROKEYINFO& ARecordMacroInfo) {
    WriteRecordInto(*FzoProfileRecordMacroInfo, ARecordMacroInfo);
    return FzoProfileRecordMacroInfo->SaveStreamToRegistry();
}

bool TDM::SaveProfileInfoToStorage(std::uint32_t AProfileIndex) {
    if (AProfileIndex >= kGameProfileCount) {
        return false;
    }
    TzoProfile& component = *FProfileGroup[AProfileIndex];
    const TProfileSetting& setting = FProfileSettingGroup->ProfileSettingList[AProfileIndex];
    switch (setting.StorageKind) {
        case kStorageKindRegistry:
            return component.SaveStreamToRegistry();
        case kStorageKindFile: {
            const std::string folder = ReadText(setting.FileFolder);
            const std::string name = ReadText(setting.FileName);
            if (folder.empty() || name.empty()) {
                return false;
            }
            return component.SaveStreamToFile(platform::IncludeTrailingDelimiter(folder) + name);
        }
        default:
            return false;
    }
}

// --- Restoring defaults -------------------------------------------------------------------------

void TDM::RestoreProfileDefaults(std::uint32_t profileIndex) {
    ApplyDefaults(*FProfileGroup[profileIndex], sizeof(TMouseProfileInfo));
}

void TDM::RestoreCurrentProfileInfoToDefault() {
    RestoreProfileDefaults(static_cast<std::uint32_t>(FProfileIndex));
    CopyStreamInto(ActiveComponent(), *FCurrentProfileInfo);
    FProfileChanged[static_cast<std::size_t>(FProfileIndex)] = true;
}

void TDM::RestoreAllProfileInfoToDefault() {
    for (std::uint32_t i = 0; i < kGameProfileCount; ++i) {
        RestoreProfileDefaults(i);
        FProfileChanged[i] = true;
    }
    CopyStreamInto(ActiveComponent(), *FCurrentProfileInfo);
}

bool TDM::RestoreProfileInfoToDefault(std::uint32_t AProfileIndex) {
    if (AProfileIndex >= kGameProfileCount) {
        return false;
    }
    RestoreProfileDefaults(AProfileIndex);
    FProfileChanged[AProfileIndex] = true;
    return true;
}

bool TDM::RestoreProfileGroupToDefault(std::uint32_t AProfileGroupIndex) {
    if (AProfileGroupIndex >= kProfileGroupCount) {
        return false;
    }
    const std::int32_t profile = ProfileIndexOfGroup(static_cast<std::int32_t>(AProfileGroupIndex));
    if (profile == FProfileIndex) {
        RestoreCurrentProfileInfoToDefault();
    } else {
        RestoreProfileDefaults(static_cast<std::uint32_t>(profile));
    }
    return true;
}

bool TDM::RestoreProfileSettingGroupToDefault() {
    ApplyDefaults(*FzoProfileSettingGroup, sizeof(TProfileSettingGroup));
    return FzoProfileSettingGroup->SaveStreamToRegistry();
}

void TDM::RestoreToDefaultCPISetting() {
    WriteDefaultCPISetting(*FCurrentProfileInfo);
}

void TDM::RestoreToDefaultLightAndReportAdvancedSetting() {
    WriteDefaultLightAndReportAdvancedSetting(*FCurrentProfileInfo);
}

// --- Other --------------------------------------------------------------------------------------

void TDM::SetProfileChanged(std::uint32_t AIndex, bool AIsChanged) {
    if (AIndex < kGameProfileCount) {
        FProfileChanged[AIndex] = AIsChanged;
    }
}

bool TDM::IsProfileChanged(std::uint32_t AIndex) const {
    return AIndex < kGameProfileCount && FProfileChanged[AIndex];
}

bool TDM::ChangeCurrentProfileFileNameAndPath(const std::string& AProfileFilePath) {
    const platform::SplitPath parts = platform::SplitFilePath(AProfileFilePath);
    if (parts.Name.empty() || Utf16Length(parts.Name) > kMaxProfileFileNameLength ||
        Utf16Length(parts.Folder) > kMaxProfileFolderLength) {
        FServices.Debug.Write("profile file name or folder does not fit the profile settings: " + AProfileFilePath);
        return false;
    }
    TzoProfile& component = ActiveComponent();
    component.SetFileName(parts.Name);
    component.SetFilePath(parts.Folder);
    TProfileSetting& setting = FProfileSettingGroup->ProfileSettingList[FProfileIndex];
    WriteText(setting.FileName, parts.Name);
    WriteText(setting.FileFolder, parts.Folder);
    return true;
}

void TDM::SETALLDPILikeThisProfile() {
    TMouseProfileInfo& scratch = *FScratchProfileInfo;
    const TMOUSECONFIGINFO& source = FCurrentProfileInfo->ConfigInfo;
    for (std::uint32_t i = 0; i < kGameProfileCount; ++i) {
        if (static_cast<std::int32_t>(i) == FProfileIndex) {
            continue;
        }
        TzoProfile& component = *FProfileGroup[i];
        ClearRecord(scratch);
        CopyStreamInto(component, scratch);
        std::memcpy(scratch.ConfigInfo.CPIState, source.CPIState, sizeof(source.CPIState));
        std::memcpy(scratch.ConfigInfo.UseDiffentXY, source.UseDiffentXY, sizeof(source.UseDiffentXY));
        WriteRecordInto(component, scratch);
        FProfileChanged[i] = true;
        component.SaveStreamToRegistry();
        component.SaveStreamToFile();
    }
}

std::vector<int> TDM::GetAllProfilesMacroIndexList() {
    std::vector<int> indexes;
    TMouseProfileInfo& scratch = *FScratchProfileInfo;
    for (auto& component : FProfileGroup) {
        ClearRecord(scratch);
        CopyStreamInto(*component, scratch);
        const int buttonCount = std::clamp<int>(scratch.ConfigInfo.ButtonCount, 0, kButtonFuncInfoCount);
        for (int b = 0; b < buttonCount; ++b) {
            const TBUTTONFUNCINFO& entry = scratch.ConfigInfo.ButtonFuncInfo[b];
            if (entry.FunctionType != kFunctionTypeMacro) {
                continue;
            }
            const int macroIndex = entry.MacroIndex;
            if (std::find(indexes.begin(), indexes.end(), macroIndex) == indexes.end()) {
                indexes.push_back(macroIndex);
            }
        }
    }
    return indexes;
}

std::string TDM::PersonalProfileFolderPath() {
    const std::string documents = platform::IncludeTrailingDelimiter(FServices.Files.DocumentsFolder());
    return platform::IncludeTrailingDelimiter(documents + FOptionsFromConfigFile.ProfileFolder);
}

void TDM::CreateFolder(const std::string& folder) {
    if (FServices.Files.DirectoryExists(folder)) {
        return;
    }
    if (!FServices.Files.CreateDir(folder)) {
        throw platform::FileError("cannot create folder " + folder);
    }
}

std::string TDM::GetPersonalDocumentProfilePath() {
    const std::string folder = PersonalProfileFolderPath();
    CreateFolder(folder);
    return folder;
}

std::string TDM::GetPersonalDocumentMacroDatabasePath() {
    const std::string macroFolder = GetPersonalDocumentProfilePath() + FOptionsFromConfigFile.ProfileMacroFolder;
    CreateFolder(macroFolder);
    return platform::IncludeTrailingDelimiter(macroFolder) + kMacroDatabaseFileName;
}

// --- Defaults handlers --------------------------------------------------------------------------

void TDM::WriteGameDefaultsIntoStream(TMemoryStream& stream, int profileIndex) {
    EnsureStreamSize(stream, sizeof(TMouseProfileInfo));
    TMouseProfileInfo& record = *FScratchProfileInfo;
    CopyFromStream(stream, record);
    WriteGameProfileDefaults(record, profileIndex, FServices.Now());
    CopyToStream(record, stream);
}

void TDM::zoProfileGame1RestoreToDefault(TMemoryStream& AStream) {
    WriteGameDefaultsIntoStream(AStream, 0);
}

void TDM::zoProfileGame2RestoreToDefault(TMemoryStream& AStream) {
    WriteGameDefaultsIntoStream(AStream, 1);
}

void TDM::zoProfileGame3RestoreToDefault(TMemoryStream& AStream) {
    WriteGameDefaultsIntoStream(AStream, 2);
}

void TDM::zoProfileGame4RestoreToDefault(TMemoryStream& AStream) {
    WriteGameDefaultsIntoStream(AStream, 3);
}

void TDM::zoProfileGame5RestoreToDefault(TMemoryStream& AStream) {
    WriteGameDefaultsIntoStream(AStream, 4);
}

void TDM::zoProfileTestRestoreToDefault(TMemoryStream& AStream) {
    if (AStream.Size() == 0) {
        return;
    }
    EnsureStreamSize(AStream, sizeof(TMouseProfileInfo));
    TMouseProfileInfo& record = *FScratchProfileInfo;
    WriteTestProfileDefaults(record, FServices.Now());
    CopyToStream(record, AStream);
}

void TDM::zoProfileSettingGroupRestoreToDefault(TMemoryStream& AStream) {
    EnsureStreamSize(AStream, sizeof(TProfileSettingGroup));
    auto group = std::make_unique<TProfileSettingGroup>();
    CopyFromStream(AStream, *group);
    const TProfileSettingGroupNames names{FOptionsFromConfigFile.ProfileRegFolder,
                                          FOptionsFromConfigFile.ProfileNamePrefix, PersonalProfileFolderPath()};
    WriteProfileSettingGroupDefaults(*group, names);
    CopyToStream(*group, AStream);
    if (DefaultProfileFileName(names.ProfileNamePrefix, 1) != names.ProfileNamePrefix + "1.pfd") {
        FServices.Debug.Write("profile name prefix \"" + names.ProfileNamePrefix + "\" shortened to fit " +
                              std::to_string(kMaxProfileFileNameLength) + " characters");
    }
    // The record is complete before any folder is made, so a folder that cannot be created leaves
    // whole defaults behind.
    CreateFolder(names.PersonalProfileFolder);
    for (int n = 1; n <= kGameProfileCount; ++n) {
        CreateFolder(DefaultProfileMacroFolder(names.PersonalProfileFolder, names.ProfileNamePrefix, n));
    }
}

void TDM::zoProfileAllSettingInfoRestoreToDefault(TMemoryStream& AStream) {
    EnsureStreamSize(AStream, sizeof(TALLGAMESINFO));
    auto info = std::make_unique<TALLGAMESINFO>();
    CopyFromStream(AStream, *info);
    WriteAllSettingInfoDefaults(*info);
    CopyToStream(*info, AStream);
}

}  // namespace duruz
