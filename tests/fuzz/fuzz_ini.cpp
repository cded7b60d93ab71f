// Arbitrary bytes as config.ini: the reader must never crash, read past its input or hand out a
// value that breaks its own promises (valid UTF-8, no NULs, at most 2047 characters, lists of
// at most 101 non-empty entries).

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>
#include <string_view>

#include "app/config/ConfigFile.h"
#include "app/config/IniFile.h"
#include "platform/Text.h"

namespace {

void Check(bool condition) {
    if (!condition) {
        std::abort();
    }
}

void CheckText(std::string_view text) {
    Check(text.find('\0') == std::string_view::npos);
    // Valid UTF-8 survives the round trip unchanged.
    Check(duruz::platform::Utf16ToUtf8(duruz::platform::Utf8ToUtf16(text)) == text);
}

void CheckValue(std::string_view value) {
    CheckText(value);
    Check(duruz::platform::Utf8ToUtf16(value).size() <= duruz::IniFile::kMaxValueLength);
}

void CheckList(const std::vector<std::string>& ids) {
    Check(ids.size() <= static_cast<std::size_t>(duruz::IniFile::kMaxListEntries));
    for (const std::string& id : ids) {
        Check(!id.empty());
        CheckValue(id);
    }
}

void ExerciseSections(const duruz::IniFile& ini) {
    for (const std::string& section : ini.GetSectionNames()) {
        CheckText(section);
        Check(ini.SectionExists(section));
        for (const std::string& key : ini.GetKeyNames(section)) {
            CheckText(key);
            Check(!key.empty());
            CheckValue(ini.GetString(section, key, "\x01"));
            const std::int32_t number = ini.GetInteger(section, key, 0);
            // A key that does not read as a number falls back to any default alike.
            if (!duruz::ParseIniInteger(ini.GetString(section, key, "")).has_value()) {
                Check(number == 0 && ini.GetInteger(section, key, 1) == 1);
            }
        }
        CheckList(ini.ReadIdList(section));
    }
}

void ExerciseConfigReaders(const duruz::IniFile& ini) {
    using namespace duruz::configini;
    for (const std::string_view list : {SectionDeviceList, SectionUsbDeviceList, SectionIncludeHIDDeviceList}) {
        CheckList(ini.ReadIdList(list));
    }
    for (const std::string_view key : {KeyWHQL, KeyX32WHQL, KeyUpperFilter}) {
        (void)ini.GetInteger(SectionDevice, key, 0);
    }
    const duruz::TOptionsFromConfigFile options = duruz::ReadOptionsFromConfigFile(ini);
    Check(options.ProfileRegFolder.rfind(ProfileRegFolderPrefix, 0) == 0);
    const duruz::TOtherConfig other = duruz::ReadOtherConfig(ini);
    for (const auto& pair : other.HelpFile.Pairs()) {
        Check(!pair.Value.empty());
        Check(other.HelpFile.Value(pair.Name) == pair.Value);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const duruz::IniFile ini = duruz::IniFile::Parse(std::span<const std::uint8_t>(data, size));
    ExerciseSections(ini);
    ExerciseConfigReaders(ini);
    // The same bytes read as a number must not disturb anything either.
    (void)duruz::ParseIniInteger(std::string_view(reinterpret_cast<const char*>(data), size));
    return 0;
}
