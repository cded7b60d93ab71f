#include "profiles/FactoryDefaults.h"

#include <algorithm>
#include <optional>

#include "app/keycodes/FunctionKeyCodes.h"
#include "platform/Text.h"

namespace duruz {
namespace {

struct TCPILevel {
    std::uint16_t X;
    std::uint16_t Y;
    std::uint16_t Enabled;
};

constexpr TCPILevel kGameCPILevels[] = {
    {500, 500, 1}, {1000, 1000, 1}, {2000, 2000, 1}, {3000, 3000, 1}, {4000, 4000, 1}};
constexpr TCPILevel kTestCPILevels[] = {
    {1000, 1000, 1}, {2000, 2000, 1}, {4000, 4000, 1}, {8200, 8200, 1}, {16400, 16400, 1}};
constexpr TCPILevel kResetCPILevels[] = {{1000, 1000, 1}, {2000, 2000, 1}, {4000, 4000, 1}, {8200, 8200, 1}, {0, 0, 0}};
constexpr int kDefaultLevelCount = 5;

// Device functions of buttons 8 and 9 in the game profiles; they have no row of their own.
constexpr std::int32_t kButton8DeviceFunction = 27;
constexpr std::int32_t kButton8FunctionParam = 4;
constexpr std::int32_t kButton9DeviceFunction = 13;

// Row of the test profile's report-bit buttons.
constexpr std::uint16_t kReportBitFunctionIndex = 14;
constexpr std::int32_t kReportBitDeviceFunction = 19;

struct TRGB {
    std::uint8_t R;
    std::uint8_t G;
    std::uint8_t B;
};

TBUTTONFUNCINFO& Button(TMouseProfileInfo& info, int b) {
    return info.ConfigInfo.ButtonFuncInfo[b];
}

// Identification of an entry from a row of the function table.
void SetFunction(TBUTTONFUNCINFO& entry, std::uint8_t functionType, std::uint16_t functionIndex) {
    const TFunctionTableRow row = kFunctionTable[functionIndex];
    entry.FunctionIndex = row.FunctionIndex;
    entry.FunctionType = functionType;
    entry.DeviceFunction = row.DeviceFunction;
    entry.FunctionID = row.FunctionID;
}

void SetMediaKey(TBUTTONFUNCINFO& entry, const THID_CODE_INFO& code) {
    entry.MediaKeyLow = static_cast<std::uint16_t>(code.nKeyValue1 & 0xFF);
    entry.MediaKeyHigh = static_cast<std::uint16_t>(code.nKeyValue1 >> 8);
}

void SetMediaKeyButton(TBUTTONFUNCINFO& entry, std::uint16_t functionIndex, int mediaKeyIndex) {
    SetFunction(entry, kFunctionTypeMediaKey, functionIndex);
    THID_CODE_INFO code{};
    GetMediaKeyCode(mediaKeyIndex, code);
    SetMediaKey(entry, code);
}

void SetBrowserKeyButton(TBUTTONFUNCINFO& entry, std::uint16_t functionIndex, int browserKeyIndex) {
    SetFunction(entry, kFunctionTypeMediaKey, functionIndex);
    THID_CODE_INFO code{};
    GetBrowserKeyCode(browserKeyIndex, code);
    SetMediaKey(entry, code);
}

void SetComboKeyButton(TBUTTONFUNCINFO& entry, int comboIndex, std::string_view text) {
    SetFunction(entry, kFunctionTypeComboKey, kFunctionIndexComboKey);
    TCOMBOKEYINFO combo{};
    GetBrowserTabComboKey(comboIndex, combo);
    entry.ComboKey = combo;
    WriteText(entry.ComboKey.ComboKeyText, text);
}

void SetSingleKeyButton(TBUTTONFUNCINFO& entry, std::uint16_t virtualKey) {
    SetFunction(entry, kFunctionTypeSingleKey, kFunctionIndexSingleKey);
    entry.KeyCode = virtualKey;
    entry.KeyFlags = 0;
}

void WriteHeader(TMouseProfileInfo& info, TDateTime profileUID) {
    info.ProfileHeader.FFileVersion = kDefaultFileVersion;
    info.ProfileHeader.FProfileUID.DataTime = profileUID;
}

void SetCPILevels(TMOUSECONFIGINFO& config, const TCPILevel (&levels)[kDefaultLevelCount]) {
    for (int level = 0; level < kDefaultLevelCount; ++level) {
        TCPISTATE& state = config.CPIState[level];
        state.X = levels[level].X;
        state.Y = levels[level].Y;
        state.Enabled = levels[level].Enabled;
    }
}

void SetLedColour(TLEDCONFIG& led, TRGB colour) {
    led.R = colour.R;
    led.G = colour.G;
    led.B = colour.B;
}

void SetLed(TLEDCONFIG& led, TRGB colour, std::uint8_t bright, std::uint8_t breath, std::uint8_t mode) {
    SetLedColour(led, colour);
    led.BRIGHT_LEVEL = bright;
    led.BREATH_SPEED = breath;
    led.LIGHT_MODE = mode;
}

// Buttons 0..2 and the identification of all ten buttons; the function data is cleared first.
void WriteStandardButtons(TMouseProfileInfo& info) {
    for (int b = 0; b < kButtonFuncInfoCount; ++b) {
        auto data = FunctionData(Button(info, b));
        std::fill(data.begin(), data.end(), std::uint8_t{0});
    }
    for (int b = 0; b < kButtonFuncInfoCount; ++b) {
        Button(info, b).ButtonIndex = static_cast<std::uint16_t>(b);
    }
    for (int b = 0; b <= 2; ++b) {
        SetFunction(Button(info, b), kFunctionTypeMouse, static_cast<std::uint16_t>(kFunctionIndexButton0 + b));
    }
}

// Buttons 8 and 9: device functions without a row; their FunctionIndex and FunctionID stay.
void WriteButtons8And9(TMouseProfileInfo& info) {
    TBUTTONFUNCINFO& button8 = Button(info, 8);
    button8.FunctionType = kFunctionTypeMouse;
    button8.DeviceFunction = kButton8DeviceFunction;
    button8.FunctionParam = kButton8FunctionParam;
    TBUTTONFUNCINFO& button9 = Button(info, 9);
    button9.FunctionType = kFunctionTypeMouse;
    button9.DeviceFunction = kButton9DeviceFunction;
}

// The vertical wheel's entries leave the wheel to the system; their function data is kept.
void WriteVerticalWheel(TMOUSECONFIGINFO& config) {
    const std::int32_t deviceFunctions[] = {kDeviceFunctionWheelUp, kDeviceFunctionWheelDown};
    for (int direction = 0; direction < kWheelFuncInfoCount; ++direction) {
        TBUTTONFUNCINFO& entry = config.VWheelButtonFuncInfo[direction];
        entry.ButtonIndex = static_cast<std::uint16_t>(direction);
        entry.FunctionIndex = static_cast<std::uint16_t>(kWheelFunctionIndexUp + direction);
        entry.FunctionType = kFunctionTypeMouse;
        entry.DeviceFunction = deviceFunctions[direction];
        entry.FunctionID = direction + 1;
    }
}

void WritePointerSettings(TMOUSECONFIGINFO& config) {
    config.VWheelSpeed = 3;
    config.DoubleClickSpeed = 550;
    config.PointerSpeed = 10;
    config.PointerAcceleration = 0;
}

void WriteUseDiffentXY(TMOUSECONFIGINFO& config, int count, std::uint16_t value) {
    for (int level = 0; level < count; ++level) {
        config.UseDiffentXY[level] = value;
    }
}

// Everything of a game profile except buttons 3..7, the main light's colour and the CPI level
// index. The steps run in this order because some of them touch the same bytes.
void WriteGameProfileBase(TMouseProfileInfo& info, TDateTime profileUID, void (*writeButtons3To7)(TMouseProfileInfo&),
                          std::int32_t currentCPIIndex, std::optional<TRGB> mainLight) {
    WriteHeader(info, profileUID);
    WriteStandardButtons(info);
    writeButtons3To7(info);
    WriteButtons8And9(info);

    TMOUSECONFIGINFO& config = info.ConfigInfo;
    WriteVerticalWheel(config);

    WritePointerSettings(config);
    config.ReportRate = 500;
    config.CPILevel = 5;
    config.CurrentCPIIndex = currentCPIIndex;
    config.ButtonCount = 8;

    if (mainLight) {
        SetLedColour(config.LEDConfig, *mainLight);
    }
    config.LEDConfig.BRIGHT_LEVEL = 2;
    config.LEDConfig.BREATH_SPEED = 3;

    for (TLEDCONFIG& light : config.LIGHTS) {
        SetLed(light, TRGB{255, 0, 0}, 2, 3, 0);
    }
    config.LIGHTS[0].BREATH_SPEED = 0;
    config.LIGHTS[2].LIGHT_MODE = 2;

    SetCPILevels(config, kGameCPILevels);
    WriteUseDiffentXY(config, kDefaultLevelCount, 1);
}

void WriteGame1Buttons(TMouseProfileInfo& info) {
    SetMediaKeyButton(Button(info, 3), kFunctionIndexNextTrack, 3);
    SetMediaKeyButton(Button(info, 4), kFunctionIndexPreviousTrack, 2);
    SetMediaKeyButton(Button(info, 5), kFunctionIndexPlayPause, 0);
    SetMediaKeyButton(Button(info, 6), kFunctionIndexVolumeUp, 4);
    SetMediaKeyButton(Button(info, 7), kFunctionIndexVolumeDown, 5);
}

void WriteGame2Buttons(TMouseProfileInfo& info) {
    SetBrowserKeyButton(Button(info, 3), kFunctionIndexBrowserForward, 2);
    SetBrowserKeyButton(Button(info, 4), kFunctionIndexBrowserBack, 1);
    SetBrowserKeyButton(Button(info, 5), kFunctionIndexBrowserRefresh, 4);
    SetComboKeyButton(Button(info, 6), 5, "NEW TAB");
    SetComboKeyButton(Button(info, 7), 0, "CLOSE TAB");
}

// Rows of the two device functions on buttons 6 and 7 of profiles 3 to 5.
constexpr std::uint16_t kGame3Button6FunctionIndex = 41;
constexpr std::uint16_t kGame3Button7FunctionIndex = 42;
constexpr std::uint16_t kVkLeftMenu = 164;
constexpr std::uint16_t kVkLeftControl = 162;
constexpr std::uint16_t kVkLeftShift = 160;

void WriteGame3Buttons(TMouseProfileInfo& info) {
    SetSingleKeyButton(Button(info, 3), kVkLeftMenu);
    SetSingleKeyButton(Button(info, 4), kVkLeftControl);
    SetSingleKeyButton(Button(info, 5), kVkLeftShift);
    SetFunction(Button(info, 6), kFunctionTypeMouse, kGame3Button6FunctionIndex);
    SetFunction(Button(info, 7), kFunctionTypeMouse, kGame3Button7FunctionIndex);
}

// Profiles 4 and 5 are profile 3 with their own light colour and CPI level.
void WriteGame3Variant(TMouseProfileInfo& info, TDateTime profileUID, TRGB mainLight, std::int32_t currentCPIIndex) {
    WriteGame3Defaults(info, profileUID);
    SetLedColour(info.ConfigInfo.LEDConfig, mainLight);
    info.ConfigInfo.CurrentCPIIndex = currentCPIIndex;
}

void WriteSettingStorage(TProfileSetting& setting, std::uint16_t profileFlag) {
    setting.ProfileFlag = profileFlag;
    setting.StorageKind = kStorageKindRegistry;
}

}  // namespace

void WriteGame1Defaults(TMouseProfileInfo& info, TDateTime profileUID) {
    WriteGameProfileBase(info, profileUID, WriteGame1Buttons, 0, TRGB{255, 255, 0});
}

void WriteGame2Defaults(TMouseProfileInfo& info, TDateTime profileUID) {
    WriteGameProfileBase(info, profileUID, WriteGame2Buttons, 1, TRGB{0, 255, 0});
}

void WriteGame3Defaults(TMouseProfileInfo& info, TDateTime profileUID) {
    // The third profile keeps whatever main light colour it has.
    WriteGameProfileBase(info, profileUID, WriteGame3Buttons, 2, std::nullopt);
}

void WriteGame4Defaults(TMouseProfileInfo& info, TDateTime profileUID) {
    WriteGame3Variant(info, profileUID, TRGB{255, 0, 255}, 3);
}

void WriteGame5Defaults(TMouseProfileInfo& info, TDateTime profileUID) {
    WriteGame3Variant(info, profileUID, TRGB{255, 0, 0}, 4);
}

void WriteGameProfileDefaults(TMouseProfileInfo& info, int profileIndex, TDateTime profileUID) {
    using Writer = void (*)(TMouseProfileInfo&, TDateTime);
    static constexpr Writer kWriters[kGameProfileCount] = {WriteGame1Defaults, WriteGame2Defaults, WriteGame3Defaults,
                                                           WriteGame4Defaults, WriteGame5Defaults};
    if (profileIndex >= 0 && profileIndex < kGameProfileCount) {
        kWriters[profileIndex](info, profileUID);
    }
}

void WriteTestProfileDefaults(TMouseProfileInfo& info, TDateTime profileUID) {
    ClearRecord(info);
    WriteHeader(info, profileUID);
    TMOUSECONFIGINFO& config = info.ConfigInfo;
    config.ButtonCount = 15;
    for (int b = 0; b <= 4; ++b) {
        TBUTTONFUNCINFO& entry = config.ButtonFuncInfo[b];
        entry.ButtonIndex = static_cast<std::uint16_t>(b);
        entry.FunctionType = kFunctionTypeMouse;
        entry.FunctionIndex = static_cast<std::uint16_t>(b);
        entry.DeviceFunction = kFunctionTable[static_cast<std::size_t>(b)].DeviceFunction;
        entry.FunctionID = b + 1;
    }
    for (int b = 5; b <= 9; ++b) {
        TBUTTONFUNCINFO& entry = config.ButtonFuncInfo[b];
        entry.ButtonIndex = static_cast<std::uint16_t>(b);
        entry.FunctionType = kFunctionTypeReportBit;
        entry.FunctionIndex = kReportBitFunctionIndex;
        entry.DeviceFunction = kReportBitDeviceFunction;
        entry.FunctionID = 0;
        const TKeyPattern& pattern = KeyPatternTable[static_cast<std::size_t>(b)];
        std::copy(pattern.begin() + 1, pattern.end(), entry.ReportMask);
    }
    WritePointerSettings(config);
    config.ReportRate = 125;
    config.CPILevel = 5;
    config.CurrentCPIIndex = 0;
    SetCPILevels(config, kTestCPILevels);
    WriteUseDiffentXY(config, kDefaultLevelCount, 1);
    SetLed(config.LEDConfig, TRGB{255, 0, 0}, 2, 2, 0);
    info.MacroKeyInfoList.nMacroInfoCount = 0;
}

std::string DefaultProfileFileName(const std::string& prefix, int profileNumber) {
    const std::string suffix = std::to_string(profileNumber) + ".pfd";
    std::u16string prefixUnits = platform::Utf8ToUtf16(prefix);
    const std::size_t room = kMaxProfileFileNameLength - std::min(kMaxProfileFileNameLength, suffix.size());
    if (prefixUnits.size() > room) {
        prefixUnits.resize(room);
        // Never leave half of a surrogate pair behind.
        if (!prefixUnits.empty() && prefixUnits.back() >= 0xD800 && prefixUnits.back() <= 0xDBFF) {
            prefixUnits.pop_back();
        }
    }
    return platform::Utf16ToUtf8(prefixUnits) + suffix;
}

std::string DefaultProfileMacroFolder(const std::string& personalProfileFolder, const std::string& prefix,
                                      int profileNumber) {
    return personalProfileFolder + prefix + std::to_string(profileNumber) + "_Macros";
}

void WriteProfileSettingGroupDefaults(TProfileSettingGroup& group, const TProfileSettingGroupNames& names) {
    for (int i = 0; i < kGameProfileCount; ++i) {
        const int n = i + 1;
        TProfileSetting& setting = group.ProfileSettingList[i];
        WriteSettingStorage(setting, 0);
        WriteText(setting.FileName, DefaultProfileFileName(names.ProfileNamePrefix, n));
        WriteText(setting.RegistryFolder, names.ProfileRegFolder);
        WriteText(setting.FileFolder, names.PersonalProfileFolder);
        WriteText(setting.MacroFolder,
                  DefaultProfileMacroFolder(names.PersonalProfileFolder, names.ProfileNamePrefix, n));
    }
    group.CurrentProfileGroup = 0;
    group.ProfileIndexOfProfileGroup[0] = 0;
    group.ProfileIndexOfProfileGroup[1] = 1;
}

void WriteAllSettingInfoDefaults(TALLGAMESINFO& info) {
    for (TProfileSetting& setting : info.Allgameset) {
        WriteSettingStorage(setting, 0);
        WriteText(setting.FileFolder, "");
    }
    info.Allgameset[0].ProfileFlag = 1;
    info.CurrentGame = kDefaultCurrentGame;
    info.CurrentLanguage = kDefaultCurrentLanguage;
}

void WriteDefaultCPISetting(TMouseProfileInfo& info) {
    TMOUSECONFIGINFO& config = info.ConfigInfo;
    SetCPILevels(config, kResetCPILevels);
    config.CurrentCPIIndex = 1;
    WriteUseDiffentXY(config, 4, 0);
}

void WriteDefaultLightAndReportAdvancedSetting(TMouseProfileInfo& info) {
    TMOUSECONFIGINFO& config = info.ConfigInfo;
    config.ReportRate = 125;
    SetLedColour(config.LEDConfig, TRGB{255, 0, 0});
    config.LEDConfig.BRIGHT_LEVEL = 2;
    config.LEDConfig.BREATH_SPEED = 3;
}

}  // namespace duruz
