#include "app/config/ConfigFile.h"

#include <cstddef>

#include "platform/Text.h"

namespace duruz {

std::size_t THelpFileList::IndexOf(std::string_view name) const {
    const auto found = indexByName_.find(platform::ToUpperAscii(name));
    return found == indexByName_.end() ? pairs_.size() : found->second;
}

void THelpFileList::SetValue(std::string_view name, std::string_view value) {
    const std::size_t index = IndexOf(name);
    if (index < pairs_.size() && value.empty()) {
        indexByName_.erase(platform::ToUpperAscii(name));
        pairs_.erase(pairs_.begin() + static_cast<std::ptrdiff_t>(index));
        for (auto& entry : indexByName_) {
            if (entry.second > index) {
                --entry.second;
            }
        }
    } else if (index < pairs_.size()) {
        pairs_[index].Value = std::string(value);
    } else if (!value.empty()) {
        indexByName_.emplace(platform::ToUpperAscii(name), pairs_.size());
        pairs_.push_back(Pair{std::string(name), std::string(value)});
    }
}

std::string THelpFileList::Value(std::string_view name) const {
    const std::size_t index = IndexOf(name);
    return index < pairs_.size() ? pairs_[index].Value : std::string();
}

bool THelpFileList::Contains(std::string_view name) const {
    return IndexOf(name) < pairs_.size();
}

TOptionsFromConfigFile ReadOptionsFromConfigFile(const IniFile& ini) {
    using namespace configini;
    TOptionsFromConfigFile options;
    // The prefix goes before the default too, so a file without the key gives
    // "software\software\QVgmmouse"; stored profiles live there.
    options.ProfileRegFolder = std::string(ProfileRegFolderPrefix) +
                               ini.GetString(SectionOptions, KeyProfileRegFolder, DefaultProfileRegFolder);
    options.ProfileFolder = ini.GetString(SectionOptions, KeyProfileFolder, DefaultProfileFolder);
    options.ProfileNamePrefix = ini.GetString(SectionOptions, KeyProfilePrefix, DefaultProfilePrefix);
    options.ProfileMacroFolder = ini.GetString(SectionOptions, KeyProfileMacroFolder, DefaultProfileMacroFolder);
    return options;
}

TOtherConfig ReadOtherConfig(const IniFile& ini) {
    using namespace configini;
    TOtherConfig other;
    other.Nologo = ini.GetInteger(SectionOtherConfig, KeyNoLogo, DefaultNoLogo);
    for (const std::string& name : ini.GetKeyNames(SectionHelpFiles)) {
        other.HelpFile.SetValue(name, ini.GetString(SectionHelpFiles, name, ""));
    }
    other.PASSWHQL = ini.GetInteger(SectionDevice, KeyWHQL, DefaultWHQL);
    other.ProductWebSite = ini.GetString(SectionWebsites, KeyProductWebSite, "");
    other.SupportWebSite = ini.GetString(SectionWebsites, KeySupportWebSite, "");
    other.UpgradeWebSite = ini.GetString(SectionWebsites, KeyUpgradeWebSite, "");
    other.OfficialWebsite = ini.GetString(SectionOtherConfig, KeyOfficialWebsite, DefaultOfficialWebsite);
    return other;
}

}  // namespace duruz
