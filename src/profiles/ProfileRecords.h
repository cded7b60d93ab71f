#pragma once

// The stored profile records. Each record is kept byte for byte as it lies in memory: the same
// bytes form a .pfd file and a binary registry value, and the configuration program reads the
// same layout. Every offset, width and padding byte below is therefore part of the storage format.
// Fields this program only carries along are opaque byte arrays.
//
// Members of packed records may be read and assigned directly; taking a reference or pointer to a
// member wider than one byte is not allowed by the compiler (it could be misaligned): copy the value.

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>

#include "platform/Text.h"

static_assert(std::endian::native == std::endian::little,
              "stored records are little-endian and are copied byte for byte");

namespace duruz {

// Counts fixed by the layouts.
inline constexpr int kGameProfileCount = 5;
inline constexpr int kProfileGroupCount = 2;
inline constexpr int kButtonFuncInfoCount = 10;  // readers never index past entry 9
inline constexpr int kWheelFuncInfoCount = 2;    // entry 0 = up (or left), entry 1 = down (or right)
inline constexpr int kCPIStateCount = 11;
inline constexpr int kLightCount = 3;
inline constexpr int kMacroInfoCount = 30;
inline constexpr std::size_t kButtonFunctionDataSize = 4164;

#pragma pack(push, 1)

// A text field of `Units` UTF-16LE code units, NUL-terminated inside the field. Holds at most
// Units - 1 characters. Kept as raw bytes so the field has no alignment of its own; read and
// written through ReadText/WriteText below.
template <std::size_t Units>
struct TUtf16Text {
    static constexpr std::size_t Capacity = Units;
    std::uint8_t Bytes[Units * 2];
};

// Days since 30 December 1899; the fraction is the time of day.
using TDateTime = double;

// The creation stamp of a profile: the same 8 bytes seen three ways.
union TProfileUID {
    std::uint8_t RawData[8];
    TDateTime DataTime;
    double DoubleData;
};

struct TProfileHeader {
    std::int32_t FFileVersion;   // the factory defaults write 261
    std::uint8_t FFileType[8];   // written as zero, never read
    std::uint8_t FFileName[44];  // written as zero, never read
    std::uint32_t FProfileSize;  // written as zero, never read
    std::uint8_t Padding1[4];
    TProfileUID FProfileUID;
};

struct TFUNCTIONLIST {
    std::uint8_t FunctionInfo[800];  // owned by the configuration program
};

struct TLEDCONFIG {
    std::uint8_t R;
    std::uint8_t G;
    std::uint8_t B;
    std::uint8_t BRIGHT_LEVEL;
    std::uint8_t BREATH_SPEED;
    std::uint8_t LIGHT_MODE;
};

struct TCPISTATE {
    std::uint16_t X;  // counts per inch
    std::uint16_t Y;
    std::uint16_t Enabled;  // 1 = level in use
    std::uint16_t Reserved[2];
};

struct TSENSORLIFT {
    std::uint8_t SensorLift;
};

struct TPROFILE_MACRO_PATH {
    std::uint8_t FilePath[1026];  // carried unchanged
};

// Modifier bits of TCOMBOKEYINFO::nModifier (the key recorder's order).
inline constexpr std::uint16_t kComboModifierAlt = 1;
inline constexpr std::uint16_t kComboModifierCtrl = 2;
inline constexpr std::uint16_t kComboModifierShift = 4;
inline constexpr std::uint16_t kComboModifierWin = 8;

// A key combination in virtual-key form, as a profile stores it.
struct TCOMBOKEYINFO {
    std::uint16_t nKeyValue1;     // virtual-key code of the first key
    std::uint16_t nKey1Extended;  // extended-key flag of the first key
    std::uint16_t nKeyValue2;     // second key, 0 = none
    std::uint16_t nKey2Extended;
    std::uint16_t nModifier;  // 1 = Alt, 2 = Ctrl, 4 = Shift, 8 = Windows key
    TUtf16Text<31> ComboKeyText;
};

// The function assigned to one button or wheel direction. Bytes 0..4163 are the function data,
// of which only the part selected by FunctionType has a meaning here; the rest is carried.
struct TBUTTONFUNCINFO {
    std::uint8_t DataBeforeKeyCode[2];
    std::uint16_t KeyCode;   // type 8: virtual-key code
    std::uint16_t KeyFlags;  // type 8
    std::uint8_t DataBeforeComboKey[62];
    TCOMBOKEYINFO ComboKey;      // type 3
    std::uint16_t MediaKeyLow;   // type 10: low byte of the media key's usage
    std::uint16_t MediaKeyHigh;  // type 10: high byte of the media key's usage
    std::uint8_t DataBeforeMacroIndex[966];
    std::uint16_t MacroIndex;  // type 4
    std::uint8_t DataBeforeReportMask[2952];
    std::uint8_t ReportMask[3];  // type 11: 24-bit mask, least significant byte first
    std::uint8_t DataBeforeFunctionParam[93];
    std::int32_t FunctionParam;
    // Identification of the function.
    std::uint16_t ButtonIndex;
    std::uint16_t FunctionIndex;  // row of the function table
    std::uint8_t FunctionType;
    std::uint8_t Padding1[3];
    std::int32_t DeviceFunction;  // function code understood by the mouse
    std::int32_t FunctionID;      // identifier in the configuration program's lists
    std::uint8_t Reserved[4];
};

struct TMOUSECONFIGINFO {
    TBUTTONFUNCINFO ButtonFuncInfo[kButtonFuncInfoCount];
    TBUTTONFUNCINFO VWheelButtonFuncInfo[kWheelFuncInfoCount];
    TBUTTONFUNCINFO HWheelButtonFuncInfo[kWheelFuncInfoCount];
    std::uint16_t VWheelType;
    std::uint16_t HWheelType;
    std::uint16_t VWheelSpeed;
    std::uint16_t HWheelSpeed;
    std::uint16_t DoubleClickSpeed;
    std::uint16_t PointerSpeed;
    std::uint16_t PointerAcceleration;
    std::uint16_t UseSystemPointerSpeedSetting;
    std::uint16_t ReportRate;  // reports per second
    std::uint8_t Padding1[2];
    std::int32_t CurrentCPIIndex;  // 0-based index into CPIState
    std::uint16_t CurrentCPIX;
    std::uint16_t CurrentCPIY;
    std::uint16_t MinCPI;
    std::uint16_t MaxCPI;
    std::uint16_t UseDiffentXY[kCPIStateCount];
    std::uint16_t UseCPIOnScreenFlyShow;
    TCPISTATE CPIState[kCPIStateCount];
    std::uint16_t CPILevel;
    std::uint16_t AutoSwitchProfileWhenAppRun;
    std::uint8_t ApplicationList[10260];  // owned by the configuration program
    TLEDCONFIG LEDConfig;
    TLEDCONFIG LIGHTS[kLightCount];
    TSENSORLIFT Sensorlift;
    std::uint8_t Padding2[1];
    std::int32_t ButtonCount;  // may exceed kButtonFuncInfoCount (the test profile stores 15)
    TPROFILE_MACRO_PATH ProfilePath;
    TPROFILE_MACRO_PATH MacroPath;
    std::int32_t FireKeySpeed;
    std::int32_t FireKeyCount;
};

struct TMACROKEYINFO {
    std::uint8_t MacroList[768];  // the steps; layout owned by the configuration program
    std::int32_t MacroListCount;
    std::uint16_t nAutoAddDelay;
    std::uint8_t nLoopRunWhenPressed;
    std::uint8_t Padding1[1];
    std::uint16_t nLoopCount;
    std::uint16_t nMacroIndex;
    std::uint8_t MacroUse;
    std::uint8_t Padding2[1];
    TUtf16Text<51> szMacroName;
    std::uint32_t Version;
    std::int32_t HaveErrors;
    std::int32_t ErrorCount;
};

struct TMACROKEYINFOLIST {
    TMACROKEYINFO MacroInfos[kMacroInfoCount];
    std::uint16_t nMacroInfoCount;
    std::uint8_t Padding1[2];
};

struct TMACROINFOLIST_TO_DEVICE {
    std::uint8_t MacroInfos[4480];  // in the form the mouse takes
    std::uint16_t nMacroInfoCount;
    std::uint8_t Padding1[2];
};

struct TMouseProfileInfo {
    TProfileHeader ProfileHeader;
    TFUNCTIONLIST FunctionList;
    TMOUSECONFIGINFO ConfigInfo;
    TFUNCTIONLIST HWheelFunctionList;
    TFUNCTIONLIST VWheelFunctionList;
    TMACROKEYINFOLIST MacroKeyInfoList;
    TMACROINFOLIST_TO_DEVICE MacroInfoToDevice;
    // The in-memory options record's slot; its references mean nothing once stored, so it is
    // carried as opaque bytes and never interpreted.
    std::uint8_t OtherConfig[44];
    std::uint8_t Padding1[4];
};

// Where and how one game profile is stored.
struct TProfileSetting {
    std::uint16_t ProfileFlag;
    TUtf16Text<1024> FileFolder;
    TUtf16Text<1024> RegistryFolder;
    TUtf16Text<21> FileName;  // also the registry value name; at most 20 characters
    TUtf16Text<1024> MacroFolder;
    std::uint8_t StorageKind;  // kStorageKindRegistry or kStorageKindFile
    std::uint8_t Padding1[1];
};

struct TProfileSettingGroup {
    std::int32_t CurrentProfileGroup;                             // 0 or 1
    std::int32_t ProfileIndexOfProfileGroup[kProfileGroupCount];  // game profile 0..4 per group
    TProfileSetting ProfileSettingList[kGameProfileCount];
    std::uint8_t Padding1[2];
};

struct TALLGAMESINFO {
    TProfileSetting Allgameset[kGameProfileCount];
    std::uint16_t CurrentGame;     // game profile 0..4
    std::uint8_t CurrentLanguage;  // index into the language table
    std::uint8_t Padding1[1];
};

#pragma pack(pop)

// --- Layout checks: sizes -----------------------------------------------------------------------

static_assert(sizeof(TProfileHeader) == 72);
static_assert(sizeof(TMouseProfileInfo) == 104984);
static_assert(sizeof(TMOUSECONFIGINFO) == 71096);
static_assert(sizeof(TBUTTONFUNCINFO) == 4184);
static_assert(sizeof(TCPISTATE) == 10);
static_assert(sizeof(TLEDCONFIG) == 6);
static_assert(sizeof(TCOMBOKEYINFO) == 72);
static_assert(sizeof(TMACROKEYINFO) == 896);
static_assert(sizeof(TMACROKEYINFOLIST) == 26884);
static_assert(sizeof(TMACROINFOLIST_TO_DEVICE) == 4484);
static_assert(sizeof(TProfileSetting) == 6190);
static_assert(sizeof(TProfileSettingGroup) == 30964);
static_assert(sizeof(TALLGAMESINFO) == 30954);
static_assert(sizeof(TFUNCTIONLIST) == 800);
static_assert(sizeof(TPROFILE_MACRO_PATH) == 1026);
static_assert(sizeof(TSENSORLIFT) == 1);
static_assert(sizeof(TProfileUID) == 8);

// --- Layout checks: offsets ---------------------------------------------------------------------

static_assert(offsetof(TProfileHeader, FFileVersion) == 0);
static_assert(offsetof(TProfileHeader, FFileType) == 4);
static_assert(offsetof(TProfileHeader, FFileName) == 12);
static_assert(offsetof(TProfileHeader, FProfileSize) == 56);
static_assert(offsetof(TProfileHeader, FProfileUID) == 64);

static_assert(offsetof(TMouseProfileInfo, ProfileHeader) == 0);
static_assert(offsetof(TMouseProfileInfo, FunctionList) == 72);
static_assert(offsetof(TMouseProfileInfo, ConfigInfo) == 872);
static_assert(offsetof(TMouseProfileInfo, HWheelFunctionList) == 71968);
static_assert(offsetof(TMouseProfileInfo, VWheelFunctionList) == 72768);
static_assert(offsetof(TMouseProfileInfo, MacroKeyInfoList) == 73568);
static_assert(offsetof(TMouseProfileInfo, MacroInfoToDevice) == 100452);
static_assert(offsetof(TMouseProfileInfo, OtherConfig) == 104936);
static_assert(offsetof(TMouseProfileInfo, Padding1) == 104980);

static_assert(offsetof(TMOUSECONFIGINFO, ButtonFuncInfo) == 0);
static_assert(offsetof(TMOUSECONFIGINFO, VWheelButtonFuncInfo) == 41840);
static_assert(offsetof(TMOUSECONFIGINFO, HWheelButtonFuncInfo) == 50208);
static_assert(offsetof(TMOUSECONFIGINFO, VWheelType) == 58576);
static_assert(offsetof(TMOUSECONFIGINFO, HWheelType) == 58578);
static_assert(offsetof(TMOUSECONFIGINFO, VWheelSpeed) == 58580);
static_assert(offsetof(TMOUSECONFIGINFO, HWheelSpeed) == 58582);
static_assert(offsetof(TMOUSECONFIGINFO, DoubleClickSpeed) == 58584);
static_assert(offsetof(TMOUSECONFIGINFO, PointerSpeed) == 58586);
static_assert(offsetof(TMOUSECONFIGINFO, PointerAcceleration) == 58588);
static_assert(offsetof(TMOUSECONFIGINFO, UseSystemPointerSpeedSetting) == 58590);
static_assert(offsetof(TMOUSECONFIGINFO, ReportRate) == 58592);
static_assert(offsetof(TMOUSECONFIGINFO, Padding1) == 58594);
static_assert(offsetof(TMOUSECONFIGINFO, CurrentCPIIndex) == 58596);
static_assert(offsetof(TMOUSECONFIGINFO, CurrentCPIX) == 58600);
static_assert(offsetof(TMOUSECONFIGINFO, CurrentCPIY) == 58602);
static_assert(offsetof(TMOUSECONFIGINFO, MinCPI) == 58604);
static_assert(offsetof(TMOUSECONFIGINFO, MaxCPI) == 58606);
static_assert(offsetof(TMOUSECONFIGINFO, UseDiffentXY) == 58608);
static_assert(offsetof(TMOUSECONFIGINFO, UseCPIOnScreenFlyShow) == 58630);
static_assert(offsetof(TMOUSECONFIGINFO, CPIState) == 58632);
static_assert(offsetof(TMOUSECONFIGINFO, CPILevel) == 58742);
static_assert(offsetof(TMOUSECONFIGINFO, AutoSwitchProfileWhenAppRun) == 58744);
static_assert(offsetof(TMOUSECONFIGINFO, ApplicationList) == 58746);
static_assert(offsetof(TMOUSECONFIGINFO, LEDConfig) == 69006);
static_assert(offsetof(TMOUSECONFIGINFO, LIGHTS) == 69012);
static_assert(offsetof(TMOUSECONFIGINFO, Sensorlift) == 69030);
static_assert(offsetof(TMOUSECONFIGINFO, Padding2) == 69031);
static_assert(offsetof(TMOUSECONFIGINFO, ButtonCount) == 69032);
static_assert(offsetof(TMOUSECONFIGINFO, ProfilePath) == 69036);
static_assert(offsetof(TMOUSECONFIGINFO, MacroPath) == 70062);
static_assert(offsetof(TMOUSECONFIGINFO, FireKeySpeed) == 71088);
static_assert(offsetof(TMOUSECONFIGINFO, FireKeyCount) == 71092);

// The configuration fields as the profile record holds them (offset of ConfigInfo + relative).
static_assert(offsetof(TMouseProfileInfo, ConfigInfo) + offsetof(TMOUSECONFIGINFO, ReportRate) == 59464);
static_assert(offsetof(TMouseProfileInfo, ConfigInfo) + offsetof(TMOUSECONFIGINFO, CPIState) == 59504);
static_assert(offsetof(TMouseProfileInfo, ConfigInfo) + offsetof(TMOUSECONFIGINFO, ButtonCount) == 69904);
static_assert(offsetof(TMouseProfileInfo, ConfigInfo) + offsetof(TMOUSECONFIGINFO, VWheelButtonFuncInfo) == 42712);
static_assert(offsetof(TMouseProfileInfo, ConfigInfo) + offsetof(TMOUSECONFIGINFO, LEDConfig) == 69878);
static_assert(offsetof(TMouseProfileInfo, ConfigInfo) + offsetof(TMOUSECONFIGINFO, FireKeyCount) == 71964);
// Entry n of ButtonFuncInfo starts at 872 + 4184 * n; button 0's FunctionIndex is at 5038.
static_assert(offsetof(TMouseProfileInfo, ConfigInfo) + offsetof(TMOUSECONFIGINFO, ButtonFuncInfo) +
                  offsetof(TBUTTONFUNCINFO, FunctionIndex) ==
              5038);

static_assert(offsetof(TLEDCONFIG, R) == 0);
static_assert(offsetof(TLEDCONFIG, G) == 1);
static_assert(offsetof(TLEDCONFIG, B) == 2);
static_assert(offsetof(TLEDCONFIG, BRIGHT_LEVEL) == 3);
static_assert(offsetof(TLEDCONFIG, BREATH_SPEED) == 4);
static_assert(offsetof(TLEDCONFIG, LIGHT_MODE) == 5);

static_assert(offsetof(TCPISTATE, X) == 0);
static_assert(offsetof(TCPISTATE, Y) == 2);
static_assert(offsetof(TCPISTATE, Enabled) == 4);
static_assert(offsetof(TCPISTATE, Reserved) == 6);

static_assert(offsetof(TBUTTONFUNCINFO, KeyCode) == 2);
static_assert(offsetof(TBUTTONFUNCINFO, KeyFlags) == 4);
static_assert(offsetof(TBUTTONFUNCINFO, ComboKey) == 68);
static_assert(offsetof(TBUTTONFUNCINFO, MediaKeyLow) == 140);
static_assert(offsetof(TBUTTONFUNCINFO, MediaKeyHigh) == 142);
static_assert(offsetof(TBUTTONFUNCINFO, MacroIndex) == 1110);
static_assert(offsetof(TBUTTONFUNCINFO, ReportMask) == 4064);
static_assert(offsetof(TBUTTONFUNCINFO, FunctionParam) == 4160);
static_assert(offsetof(TBUTTONFUNCINFO, ButtonIndex) == kButtonFunctionDataSize);
static_assert(offsetof(TBUTTONFUNCINFO, FunctionIndex) == 4166);
static_assert(offsetof(TBUTTONFUNCINFO, FunctionType) == 4168);
static_assert(offsetof(TBUTTONFUNCINFO, Padding1) == 4169);
static_assert(offsetof(TBUTTONFUNCINFO, DeviceFunction) == 4172);
static_assert(offsetof(TBUTTONFUNCINFO, FunctionID) == 4176);
static_assert(offsetof(TBUTTONFUNCINFO, Reserved) == 4180);

static_assert(offsetof(TCOMBOKEYINFO, nKeyValue1) == 0);
static_assert(offsetof(TCOMBOKEYINFO, nKey1Extended) == 2);
static_assert(offsetof(TCOMBOKEYINFO, nKeyValue2) == 4);
static_assert(offsetof(TCOMBOKEYINFO, nKey2Extended) == 6);
static_assert(offsetof(TCOMBOKEYINFO, nModifier) == 8);
static_assert(offsetof(TCOMBOKEYINFO, ComboKeyText) == 10);
static_assert(sizeof(TCOMBOKEYINFO::ComboKeyText) == 62);

static_assert(offsetof(TMACROKEYINFO, MacroList) == 0);
static_assert(offsetof(TMACROKEYINFO, MacroListCount) == 768);
static_assert(offsetof(TMACROKEYINFO, nAutoAddDelay) == 772);
static_assert(offsetof(TMACROKEYINFO, nLoopRunWhenPressed) == 774);
static_assert(offsetof(TMACROKEYINFO, Padding1) == 775);
static_assert(offsetof(TMACROKEYINFO, nLoopCount) == 776);
static_assert(offsetof(TMACROKEYINFO, nMacroIndex) == 778);
static_assert(offsetof(TMACROKEYINFO, MacroUse) == 780);
static_assert(offsetof(TMACROKEYINFO, Padding2) == 781);
static_assert(offsetof(TMACROKEYINFO, szMacroName) == 782);
static_assert(sizeof(TMACROKEYINFO::szMacroName) == 102);
static_assert(offsetof(TMACROKEYINFO, Version) == 884);
static_assert(offsetof(TMACROKEYINFO, HaveErrors) == 888);
static_assert(offsetof(TMACROKEYINFO, ErrorCount) == 892);

static_assert(offsetof(TMACROKEYINFOLIST, MacroInfos) == 0);
static_assert(offsetof(TMACROKEYINFOLIST, nMacroInfoCount) == 26880);
static_assert(offsetof(TMACROKEYINFOLIST, Padding1) == 26882);

static_assert(offsetof(TMACROINFOLIST_TO_DEVICE, MacroInfos) == 0);
static_assert(offsetof(TMACROINFOLIST_TO_DEVICE, nMacroInfoCount) == 4480);
static_assert(offsetof(TMACROINFOLIST_TO_DEVICE, Padding1) == 4482);

static_assert(offsetof(TProfileSetting, ProfileFlag) == 0);
static_assert(offsetof(TProfileSetting, FileFolder) == 2);
static_assert(offsetof(TProfileSetting, RegistryFolder) == 2050);
static_assert(offsetof(TProfileSetting, FileName) == 4098);
static_assert(sizeof(TProfileSetting::FileName) == 42);
static_assert(offsetof(TProfileSetting, MacroFolder) == 4140);
static_assert(offsetof(TProfileSetting, StorageKind) == 6188);
static_assert(offsetof(TProfileSetting, Padding1) == 6189);

static_assert(offsetof(TProfileSettingGroup, CurrentProfileGroup) == 0);
static_assert(offsetof(TProfileSettingGroup, ProfileIndexOfProfileGroup) == 4);
static_assert(offsetof(TProfileSettingGroup, ProfileSettingList) == 12);
static_assert(offsetof(TProfileSettingGroup, Padding1) == 30962);

static_assert(offsetof(TALLGAMESINFO, Allgameset) == 0);
static_assert(offsetof(TALLGAMESINFO, CurrentGame) == 30950);
static_assert(offsetof(TALLGAMESINFO, CurrentLanguage) == 30952);
static_assert(offsetof(TALLGAMESINFO, Padding1) == 30953);

// --- Byte access --------------------------------------------------------------------------------

// A record that may be copied to and from storage byte for byte.
template <typename Record>
concept StoredRecord =
    std::is_trivially_copyable_v<Record> && std::is_standard_layout_v<Record> && !std::is_pointer_v<Record>;

// The record's bytes, for the storage layer (std::as_bytes with the project's byte type).
template <StoredRecord Record>
std::span<std::uint8_t, sizeof(Record)> RecordBytes(Record& record) {
    return std::span<std::uint8_t, sizeof(Record)>(reinterpret_cast<std::uint8_t*>(&record), sizeof(Record));
}

template <StoredRecord Record>
std::span<const std::uint8_t, sizeof(Record)> RecordBytes(const Record& record) {
    return std::span<const std::uint8_t, sizeof(Record)>(reinterpret_cast<const std::uint8_t*>(&record),
                                                         sizeof(Record));
}

// Sets every byte of a record to zero in place (no temporary: the profile record is ~100 KB).
template <StoredRecord Record>
void ClearRecord(Record& record) {
    std::memset(&record, 0, sizeof(Record));
}

// The function data of an entry (bytes 0..4163): everything but the function's identification.
inline std::span<std::uint8_t, kButtonFunctionDataSize> FunctionData(TBUTTONFUNCINFO& info) {
    return RecordBytes(info).first<kButtonFunctionDataSize>();
}

inline std::span<const std::uint8_t, kButtonFunctionDataSize> FunctionData(const TBUTTONFUNCINFO& info) {
    return RecordBytes(info).first<kButtonFunctionDataSize>();
}

// --- Text fields --------------------------------------------------------------------------------

// The text of a field up to its terminator, as UTF-8.
template <std::size_t Units>
std::string ReadText(const TUtf16Text<Units>& field) {
    return platform::ReadUtf16Field(std::span<const std::uint8_t>(field.Bytes));
}

// Stores text in a field: cut to Units - 1 code units (never half of a surrogate pair), always
// terminated, zeros after the terminator. Returns false when the text had to be cut.
template <std::size_t Units>
bool WriteText(TUtf16Text<Units>& field, std::string_view utf8) {
    return platform::WriteUtf16Field(std::span<std::uint8_t>(field.Bytes), utf8);
}

// --- Function entries ---------------------------------------------------------------------------

// FunctionType values this program writes or reads; others are carried unchanged.
inline constexpr std::uint8_t kFunctionTypeMouse = 1;
inline constexpr std::uint8_t kFunctionTypeComboKey = 3;
inline constexpr std::uint8_t kFunctionTypeMacro = 4;
inline constexpr std::uint8_t kFunctionTypeSingleKey = 8;
inline constexpr std::uint8_t kFunctionTypeMediaKey = 10;
inline constexpr std::uint8_t kFunctionTypeReportBit = 11;

// TProfileSetting::StorageKind
inline constexpr std::uint8_t kStorageKindRegistry = 0;
inline constexpr std::uint8_t kStorageKindFile = 1;

// Rows of the function table whose meaning the system fixes.
inline constexpr std::uint16_t kFunctionIndexButton0 = 0;
inline constexpr std::uint16_t kFunctionIndexButton1 = 1;
inline constexpr std::uint16_t kFunctionIndexButton2 = 2;
inline constexpr std::uint16_t kFunctionIndexButton3 = 3;
inline constexpr std::uint16_t kFunctionIndexButton4 = 4;
inline constexpr std::uint16_t kFunctionIndexSingleKey = 5;
inline constexpr std::uint16_t kFunctionIndexComboKey = 6;
inline constexpr std::uint16_t kFunctionIndexBrowserBack = 22;
inline constexpr std::uint16_t kFunctionIndexBrowserForward = 23;
inline constexpr std::uint16_t kFunctionIndexBrowserRefresh = 25;
inline constexpr std::uint16_t kFunctionIndexMicrophoneMute = 28;
inline constexpr std::uint16_t kFunctionIndexPlayPause = 29;
inline constexpr std::uint16_t kFunctionIndexPreviousTrack = 31;
inline constexpr std::uint16_t kFunctionIndexNextTrack = 32;
inline constexpr std::uint16_t kFunctionIndexVolumeUp = 33;
inline constexpr std::uint16_t kFunctionIndexVolumeDown = 34;

// The vertical wheel's own numbering: FunctionIndex is the direction.
inline constexpr std::uint16_t kWheelFunctionIndexUp = 0;
inline constexpr std::uint16_t kWheelFunctionIndexDown = 1;
inline constexpr std::int32_t kDeviceFunctionWheelUp = 11;
inline constexpr std::int32_t kDeviceFunctionWheelDown = 12;

// One row of the function table: FunctionIndex pairs with a DeviceFunction and a FunctionID.
struct TFunctionTableRow {
    std::uint16_t FunctionIndex;
    std::int32_t DeviceFunction;
    std::int32_t FunctionID;

    friend constexpr bool operator==(const TFunctionTableRow&, const TFunctionTableRow&) = default;
};

inline constexpr int kFunctionTableRowCount = 48;

namespace detail {

// Runs of consecutive rows; FunctionID counts up with the index inside a run.
struct TFunctionTableRun {
    int FirstIndex;
    int LastIndex;
    std::int32_t DeviceFunction;
    std::int32_t FirstFunctionID;
};

inline constexpr TFunctionTableRun kFunctionTableRuns[] = {
    {0, 0, 1, 1},     {1, 1, 2, 2},     {2, 2, 3, 3},       {3, 3, 5, 4},       {4, 4, 4, 5},       {5, 5, 16, 6},
    {6, 6, 15, 7},    {7, 14, 15, 801}, {15, 20, 15, 901},  {21, 28, 14, 907},  {29, 35, 14, 1001}, {36, 36, 19, 1008},
    {37, 37, 17, 11}, {38, 38, 25, 12}, {39, 39, 8, 13},    {40, 40, 8, 1301},  {41, 41, 10, 1302}, {42, 42, 9, 1303},
    {43, 43, 13, 14}, {44, 44, 8, 15},  {45, 45, 23, 1501}, {46, 46, 24, 1502}, {47, 47, 14, 16},
};

constexpr std::array<TFunctionTableRow, kFunctionTableRowCount> BuildFunctionTable() {
    std::array<TFunctionTableRow, kFunctionTableRowCount> rows{};
    for (const TFunctionTableRun& run : kFunctionTableRuns) {
        for (int index = run.FirstIndex; index <= run.LastIndex; ++index) {
            rows[static_cast<std::size_t>(index)] = {static_cast<std::uint16_t>(index), run.DeviceFunction,
                                                     run.FirstFunctionID + (index - run.FirstIndex)};
        }
    }
    return rows;
}

}  // namespace detail

// The fixed function table, indexed by FunctionIndex.
inline constexpr std::array<TFunctionTableRow, kFunctionTableRowCount> kFunctionTable = detail::BuildFunctionTable();

// The row of a FunctionIndex; none outside 0..47.
constexpr std::optional<TFunctionTableRow> FunctionTableRow(int functionIndex) {
    if (functionIndex < 0 || functionIndex >= kFunctionTableRowCount) {
        return std::nullopt;
    }
    return kFunctionTable[static_cast<std::size_t>(functionIndex)];
}

}  // namespace duruz
