#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "app/config/IniFile.h"

namespace duruz {

// Sections and keys of config.ini with their defaults. Each component reads its own keys when it
// is created; these names keep every reader on the same spelling.
namespace configini {

inline constexpr std::string_view SectionDevice = "DEVICE";
inline constexpr std::string_view SectionDeviceList = "devicelist";
inline constexpr std::string_view SectionUsbDeviceList = "usbdevicelist";
inline constexpr std::string_view SectionIncludeHIDDeviceList = "IncludeHIDDeviceList";
inline constexpr std::string_view SectionOptions = "options";
inline constexpr std::string_view SectionOtherConfig = "OtherConfig";
inline constexpr std::string_view SectionWebsites = "Websites";
inline constexpr std::string_view SectionHelpFiles = "HelpFiles";

// "DEVICE": the filter driver.
inline constexpr std::string_view KeyInfFileName = "InfFileName";
inline constexpr std::string_view DefaultInfFileName = "usbhmfx00001.inf";
inline constexpr std::string_view KeyFileName = "FileName";
inline constexpr std::string_view DefaultFileName = "usbhmfx00001.sys";
inline constexpr std::string_view KeyServiceName = "ServiceName";
inline constexpr std::string_view KeyServiceNamex86 = "ServiceNamex86";
inline constexpr std::string_view KeyServiceNamex64 = "ServiceNamex64";
inline constexpr std::string_view KeyDeviceName = "DeviceName";
inline constexpr std::string_view DefaultServiceName = "usbhmfx00001";  // all three service names
inline constexpr std::string_view DefaultDeviceName = "usbhmfx00001";
inline constexpr std::string_view KeyWHQL = "WHQL";
inline constexpr std::string_view KeyX32WHQL = "X32WHQL";
inline constexpr std::string_view KeyUpperFilter = "UpperFilter";
inline constexpr std::int32_t DefaultWHQL = 0;
inline constexpr std::int32_t DefaultX32WHQL = 0;
inline constexpr std::int32_t DefaultUpperFilter = 0;

// "options": where the profiles are kept.
inline constexpr std::string_view KeyProfileRegFolder = "ProfileRegFolder";
inline constexpr std::string_view DefaultProfileRegFolder = "software\\QVgmmouse";
// Put before the value read (also before the default): registry paths use "\".
inline constexpr std::string_view ProfileRegFolderPrefix = "software\\";
inline constexpr std::string_view KeyProfileFolder = "profileFolder";
inline constexpr std::string_view DefaultProfileFolder = "QVProfile";
inline constexpr std::string_view KeyProfilePrefix = "profilePrefix";
inline constexpr std::string_view DefaultProfilePrefix = "QVProfile";
inline constexpr std::string_view KeyProfileMacroFolder = "profileMacroFolder";
inline constexpr std::string_view DefaultProfileMacroFolder = "MacroDB";

// "OtherConfig" and "Websites": options shown by the configuration program.
inline constexpr std::string_view KeyNoLogo = "NoLogo";
inline constexpr std::int32_t DefaultNoLogo = 0;
inline constexpr std::string_view KeyOfficialWebsite = "OfficialWebsite";
inline constexpr std::string_view DefaultOfficialWebsite = "http://";
inline constexpr std::string_view KeyProductWebSite = "ProductWebSite";
inline constexpr std::string_view KeySupportWebSite = "SupportWebSite";
inline constexpr std::string_view KeyUpgradeWebSite = "UpgradeWebSite";

}  // namespace configini

// Options of the profile manager from section "options".
struct TOptionsFromConfigFile {
    std::string ProfileRegFolder;  // "software\" + the value read
    std::string ProfileFolder;
    std::string ProfileNamePrefix;
    std::string ProfileMacroFolder;

    bool operator==(const TOptionsFromConfigFile&) const = default;
};

// An ordered list of name = value pairs. Names compare without case; setting a present name
// replaces its value in place, and setting an empty value removes the name, so no pair ever has
// an empty value.
class THelpFileList {
public:
    struct Pair {
        std::string Name;
        std::string Value;
        bool operator==(const Pair&) const = default;
    };

    void SetValue(std::string_view name, std::string_view value);
    // The value of the name; empty when it is not in the list.
    [[nodiscard]] std::string Value(std::string_view name) const;
    [[nodiscard]] bool Contains(std::string_view name) const;
    [[nodiscard]] std::size_t Count() const { return pairs_.size(); }
    [[nodiscard]] const std::vector<Pair>& Pairs() const { return pairs_; }

    bool operator==(const THelpFileList& other) const { return pairs_ == other.pairs_; }

private:
    // Index of the name in pairs_, or Count() when it is not there.
    [[nodiscard]] std::size_t IndexOf(std::string_view name) const;

    std::vector<Pair> pairs_;
    // Upper-cased name -> index in pairs_, so filling from a file with many keys stays linear.
    std::unordered_map<std::string, std::size_t> indexByName_;
};

// Installation options kept for the configuration program.
struct TOtherConfig {
    std::int32_t ShowNumLock = 0;  // the four Show* fields are not in the file: always 0
    std::int32_t ShowCapsLock = 0;
    std::int32_t ShowScrollLock = 0;
    std::int32_t ShowLockStatePop = 0;
    THelpFileList HelpFile;
    std::int32_t Nologo = 0;
    std::string ProductWebSite;
    std::string SupportWebSite;
    std::string UpgradeWebSite;
    std::string OfficialWebsite;
    std::int32_t PASSWHQL = 0;

    bool operator==(const TOtherConfig&) const = default;
};

// Section "options" with its defaults.
[[nodiscard]] TOptionsFromConfigFile ReadOptionsFromConfigFile(const IniFile& ini);
// "OtherConfig", "HelpFiles", "DEVICE"/"WHQL" and "Websites", with their defaults.
[[nodiscard]] TOtherConfig ReadOtherConfig(const IniFile& ini);

}  // namespace duruz
