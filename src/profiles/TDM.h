#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/config/ConfigFile.h"
#include "platform/DebugOutput.h"
#include "platform/Files.h"
#include "platform/Registry.h"
#include "profiles/ProfileDateTime.h"
#include "profiles/ProfileRecords.h"
#include "profiles/TzoProfile.h"

namespace duruz {

// The HID target of device discovery as one value: usage page * 65536 + usage.
inline constexpr std::uint32_t kProfileManagerHidTarget = 0xFFA00001u;

inline constexpr const char* kAllSettingsValueName = "allsettings.pfd";
inline constexpr const char* kProfileSettingGroupValueName = "ProfileSettingGroup.pfd";
inline constexpr const char* kRecordMacroValueName = "RecordRPROFILE.pfd";
inline constexpr const char* kDefaultGameValueName = "Z4400ProfileDef.pfd";
inline constexpr const char* kTestProfileValueName = "Z4400ProfileTest.pfd";
inline constexpr const char* kMacroDatabaseFileName = "MacroSet.MSDB";

// The services the profile manager runs on. The manager keeps references: they must outlive it.
struct TDMServices {
    platform::Registry& Registry;
    platform::Files& Files;
    platform::DebugOutput& Debug;
    // The local date-time stamped into new profiles (LocalDateTimeSource of the platform's clock).
    TDateTimeSource Now;
    // Sets the process-wide HID target of device discovery; empty where nothing discovers devices.
    std::function<void(std::uint32_t usageAndPage)> SetHidUsageAndPage;
};

// The profile manager: owns the storage components of every record, decides where each record
// lives, loads them all when created (writing factory defaults for missing ones) and keeps the
// in-memory copies the rest of the program reads, above all the active game profile.
//
// Created once per process on the main thread. Failures of the registry and file layers propagate
// from every operation except the creation: there a failing record keeps its stored value
// untouched and its defaults in memory, one debug line names the fault, and CreationFaults()
// lists it; CreationFaultOf() tells which record it concerns, so the others stay usable.
class TDM {
public:
    explicit TDM(TDMServices services);
    TDM(const TDM&) = delete;
    TDM& operator=(const TDM&) = delete;
    ~TDM();

    // --- Start and reload ---
    void LoadAllProfileInfoFromRegistry();
    void LoadProfileGroupSettingInfoFromRegistry();
    void LoadCurrentProfileInfoFromRegistry();
    void LoadCurrentProfileInfoFromFile(const std::string& AFile);
    void LoadProfileInfoFromRegistry(std::uint32_t AProfileIndex);
    void LoadRecordMacroInfoFromRegistry();
    void InitTestDefaultValue();

    // --- Selection and reading ---
    bool SwitchToProfile(std::uint32_t AProfileIndex);
    bool SwitchToProfileGroup(std::uint32_t AProfileGroupIndex);
    bool ReadCurrentProfileInfo();
    bool ReadProfileInfo(TMouseProfileInfo& AProfileInfo, std::uint32_t AProfileIndex);
    [[nodiscard]] static bool IsProfileIndexInRange(std::int32_t AProfileIndex);
    [[nodiscard]] static bool IsProfileGroupIndexInRange(std::int32_t AProfileGroupIndex);

    // --- Saving --- (the Boolean results of the storage layer are passed on where there is one)
    void SaveBackToCurrentProfileInfo();
    bool SaveCurrentProfileInfoToRegistry();
    bool SaveCurrentProfileInfoToFile(const std::string& AFile);
    bool SaveCurrentProfileInfoToFile();
    bool SaveBackToProfileInfo(const TMouseProfileInfo& AProfileInfo, std::uint32_t AProfileIndex);
    bool SaveProfileInfoToRegistry(std::uint32_t AProfileIndex);
    void SaveBackAllProfileInfo();
    void SaveBackAllProfileInfoToRegistry();
    void SaveBackAllProfileInfoToFile();
    bool SaveBackAllProfileSettingInfo();
    void SaveBackToProfileGroupSettingInfo();
    bool SaveProfileGroupSettingInfoToRegistry();
    bool SaveBackRecordMacroInfoToRegistry(const TMACROKEYINFO& ARecordMacroInfo);
    // Saves a profile's stream where its StorageKind says: the registry value, or the file named
    // by its FileFolder and FileName (creating the folder, one level). False for an index outside
    // 0..4, a StorageKind of neither kind, or a file-kept profile without folder or name.
    bool SaveProfileInfoToStorage(std::uint32_t AProfileIndex);

    // --- Restoring defaults ---
    void RestoreCurrentProfileInfoToDefault();
    void RestoreAllProfileInfoToDefault();
    bool RestoreProfileInfoToDefault(std::uint32_t AProfileIndex);
    bool RestoreProfileGroupToDefault(std::uint32_t AProfileGroupIndex);
    bool RestoreProfileSettingGroupToDefault();
    void RestoreToDefaultCPISetting();
    void RestoreToDefaultLightAndReportAdvancedSetting();

    // --- Other ---
    void SetProfileChanged(std::uint32_t AIndex, bool AIsChanged);
    [[nodiscard]] bool IsProfileChanged(std::uint32_t AIndex) const;
    // False, with nothing changed, when the name is longer than 20 characters or the folder
    // longer than 1023: a cut name would name another profile's value or file.
    bool ChangeCurrentProfileFileNameAndPath(const std::string& AProfileFilePath);
    void SETALLDPILikeThisProfile();
    [[nodiscard]] std::vector<int> GetAllProfilesMacroIndexList();
    std::string GetPersonalDocumentProfilePath();
    std::string GetPersonalDocumentMacroDatabasePath();

    // --- The defaults handlers of the storage components ---
    void zoProfileGame1RestoreToDefault(TMemoryStream& AStream);
    void zoProfileGame2RestoreToDefault(TMemoryStream& AStream);
    void zoProfileGame3RestoreToDefault(TMemoryStream& AStream);
    void zoProfileGame4RestoreToDefault(TMemoryStream& AStream);
    void zoProfileGame5RestoreToDefault(TMemoryStream& AStream);
    void zoProfileTestRestoreToDefault(TMemoryStream& AStream);
    void zoProfileSettingGroupRestoreToDefault(TMemoryStream& AStream);
    void zoProfileAllSettingInfoRestoreToDefault(TMemoryStream& AStream);

    // --- State (the monitor reads the current profile and the all-profiles settings) ---
    [[nodiscard]] TMouseProfileInfo& CurrentProfileInfo() { return *FCurrentProfileInfo; }
    [[nodiscard]] TALLGAMESINFO& AllProfileSettingInfo() { return *FAllProfileSettingInfo; }
    [[nodiscard]] TProfileSettingGroup& ProfileSettingGroup() { return *FProfileSettingGroup; }
    [[nodiscard]] const TMACROKEYINFO& RecordMacroInfo() const { return FRecordMacroInfo; }
    [[nodiscard]] const TMouseProfileInfo& DefaultProfileInfo() const { return *FDefaultProfileInfo; }
    [[nodiscard]] const TMouseProfileInfo& TestProfileInfo() const { return *FTestProfileInfo; }
    [[nodiscard]] std::int32_t ProfileGroupIndex() const { return FProfileGroupIndex; }
    [[nodiscard]] std::int32_t ProfileIndex() const { return FProfileIndex; }
    [[nodiscard]] const TOptionsFromConfigFile& OptionsFromConfigFile() const { return FOptionsFromConfigFile; }
    [[nodiscard]] const TOtherConfig& OtherConfig() const { return FOtherConfig; }
    // The faults the creation met, one line each, naming the record and the error.
    [[nodiscard]] std::vector<std::string> CreationFaults() const;
    // The creation's fault on the record a storage component holds; none when it loaded.
    [[nodiscard]] std::optional<std::string> CreationFaultOf(const TzoProfile& component) const;

    // --- The storage components ---
    [[nodiscard]] TzoProfile& zoProfileAllSettingInfo() { return *FzoProfileAllSettingInfo; }
    [[nodiscard]] TzoProfile& zoProfileSettingGroup() { return *FzoProfileSettingGroup; }
    [[nodiscard]] TzoProfile& zoProfileDefaultGame() { return *FzoProfileDefaultGame; }
    [[nodiscard]] TzoProfile& zoProfileTest() { return *FzoProfileTest; }
    [[nodiscard]] TzoProfile& zoProfileRecordMacroInfo() { return *FzoProfileRecordMacroInfo; }
    // zoProfileGame1 .. zoProfileGame5 by profile index 0..4.
    [[nodiscard]] TzoProfile& zoProfileGame(std::uint32_t AProfileIndex) { return *FProfileGroup.at(AProfileIndex); }

private:
    void DataModuleCreate();
    void CreateProfileSettingGroup();
    void CreateAllProfileSettingInfo();
    void CreateRecordMacroInfo();
    void CreateGameProfile(int profileIndex);
    void CreateFileKeptGameProfile(int profileIndex, TzoProfile& component, const TProfileSetting& setting);
    void SwitchToStartProfile();
    // Runs one step of the creation; a failure of the layers below is noted, not raised.
    void RunCreationStep(const TzoProfile& component, const std::string& record, const std::function<void()>& step);

    // Loads a registry-kept record; a missing value gets the defaults, saved when saveDefaults. A
    // value the registry layer cannot read keeps its stored bytes and the defaults stay in memory;
    // the fault is raised on to the creation step.
    static void LoadRegistryRecordAtCreation(TzoProfile& component, std::size_t recordSize, bool saveDefaults);
    void ConfigureComponent(TzoProfile& component, const std::string& valueName);
    // Makes the stream at least recordSize long (zeros added), then raises its defaults handler.
    static void ApplyDefaults(TzoProfile& component, std::size_t recordSize);
    void RestoreProfileDefaults(std::uint32_t profileIndex);
    // Copies a stream into a record: as many bytes as the stream holds, up to the record's size.
    template <typename Record>
    static void CopyStreamInto(TzoProfile& component, Record& record) {
        component.Read(RecordBytes(record));
    }
    template <typename Record>
    static void WriteRecordInto(TzoProfile& component, const Record& record) {
        component.Write(RecordBytes(record));
    }
    void WriteGameDefaultsIntoStream(TMemoryStream& stream, int profileIndex);
    // Takes the group the record names, and that group's profile; group 0 (and false) when the
    // stored index is out of range. The record itself keeps what was stored.
    bool SelectStoredGroup();
    // The game profile a group points at; a stored index outside 0..4 reads as the group's default.
    [[nodiscard]] std::int32_t ProfileIndexOfGroup(std::int32_t groupIndex) const;
    [[nodiscard]] TzoProfile& ActiveComponent() { return *FProfileGroup[static_cast<std::size_t>(FProfileIndex)]; }
    [[nodiscard]] std::string PersonalProfileFolderPath();
    void CreateFolder(const std::string& folder);

    TDMServices FServices;

    std::unique_ptr<TzoProfile> FzoProfileAllSettingInfo;
    std::array<std::unique_ptr<TzoProfile>, kGameProfileCount> FProfileGroup;
    std::unique_ptr<TzoProfile> FzoProfileSettingGroup;
    std::unique_ptr<TzoProfile> FzoProfileDefaultGame;
    std::unique_ptr<TzoProfile> FzoProfileTest;
    std::unique_ptr<TzoProfile> FzoProfileRecordMacroInfo;

    // The records are large (a game profile is ~100 KB), so they live on the heap.
    std::unique_ptr<TALLGAMESINFO> FAllProfileSettingInfo;
    std::array<bool, kGameProfileCount> FProfileChanged{};
    std::unique_ptr<TProfileSettingGroup> FProfileSettingGroup;
    std::int32_t FProfileGroupIndex = 0;
    std::int32_t FProfileIndex = 0;
    std::unique_ptr<TMouseProfileInfo> FCurrentProfileInfo;
    TOtherConfig FOtherConfig;
    std::unique_ptr<TMouseProfileInfo> FDefaultProfileInfo;
    std::unique_ptr<TMouseProfileInfo> FTestProfileInfo;
    TMACROKEYINFO FRecordMacroInfo{};
    TOptionsFromConfigFile FOptionsFromConfigFile;
    // Scratch record for the defaults handlers and the per-profile scans.
    std::unique_ptr<TMouseProfileInfo> FScratchProfileInfo;

    struct TCreationFault {
        const TzoProfile* Component;  // the storage component of the record concerned
        std::string Line;
    };
    std::vector<TCreationFault> FCreationFaults;
};

}  // namespace duruz
