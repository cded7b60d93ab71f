#pragma once

// Factory values of the stored records. Each function writes the fields it names into the record
// in place and leaves every other byte as it was, so defaults applied to a loaded profile keep
// what they do not name (macros, application list, horizontal wheel, levels 5..10, ...). The test
// profile is the exception: it clears the whole record first.

#include <string>

#include "profiles/ProfileRecords.h"

namespace duruz {

inline constexpr std::int32_t kDefaultFileVersion = 261;
inline constexpr std::uint16_t kDefaultCurrentGame = 2;
inline constexpr std::uint8_t kDefaultCurrentLanguage = 10;
// TProfileSetting::FileName holds at most this many UTF-16 code units.
inline constexpr std::size_t kMaxProfileFileNameLength = 20;
// The folder fields of TProfileSetting hold at most this many UTF-16 code units.
inline constexpr std::size_t kMaxProfileFolderLength = 1023;

// Game profiles by index 0..4 (stored names count them from 1). Profiles 3 and 4 run the whole
// handler of profile 2 first and then write their own light colour and CPI level.
void WriteGame1Defaults(TMouseProfileInfo& info, TDateTime profileUID);
void WriteGame2Defaults(TMouseProfileInfo& info, TDateTime profileUID);
void WriteGame3Defaults(TMouseProfileInfo& info, TDateTime profileUID);
void WriteGame4Defaults(TMouseProfileInfo& info, TDateTime profileUID);
void WriteGame5Defaults(TMouseProfileInfo& info, TDateTime profileUID);
// The handler of a game profile index 0..4; other indexes write nothing.
void WriteGameProfileDefaults(TMouseProfileInfo& info, int profileIndex, TDateTime profileUID);

// The test profile: the record is cleared first.
void WriteTestProfileDefaults(TMouseProfileInfo& info, TDateTime profileUID);

// What the group defaults name each profile's storage after.
struct TProfileSettingGroupNames {
    std::string ProfileRegFolder;       // registry key of the records
    std::string ProfileNamePrefix;      // start of every profile's file name
    std::string PersonalProfileFolder;  // ends with the path delimiter
};

// The storage settings of the five game profiles and the group selection. Writes the record only;
// the caller creates the folders it names.
void WriteProfileSettingGroupDefaults(TProfileSettingGroup& group, const TProfileSettingGroupNames& names);

// Prefix, number (1..5) and ".pfd", fitted into the 20 code units of TProfileSetting::FileName.
// A prefix too long for that is cut, never the number or the extension, so the five names stay
// distinct and each profile keeps a value of its own.
std::string DefaultProfileFileName(const std::string& prefix, int profileNumber);
// The profile's macro folder: the profile folder, the prefix, the number and "_Macros".
std::string DefaultProfileMacroFolder(const std::string& personalProfileFolder, const std::string& prefix,
                                      int profileNumber);

void WriteAllSettingInfoDefaults(TALLGAMESINFO& info);

// The CPI levels of a profile: four levels in use, level 4 unused, level 1 selected.
void WriteDefaultCPISetting(TMouseProfileInfo& info);
// The report rate and the main light's colour, brightness and breathing speed.
void WriteDefaultLightAndReportAdvancedSetting(TMouseProfileInfo& info);

}  // namespace duruz
