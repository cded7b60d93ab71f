#include "platform/sim/FixedLocales.h"

#include <algorithm>
#include <utility>

namespace duruz::platform::sim {

FixedLocales::FixedLocales()
    : FixedLocales({
          {0x0409, "en", "English", "USA", "ENU", "English (United States)"},
          {0x0804, "zh", "中文", "CHN", "CHS", "Chinese (Simplified, China)"},
          {0x0404, "zh", "中文", "TWN", "CHT", "Chinese (Traditional, Taiwan)"},
          {0x0407, "de", "Deutsch", "DEU", "DEU", "German (Germany)"},
          {0x0411, "ja", "日本語", "JPN", "JPN", "Japanese (Japan)"},
          {0x0009, "en", "English", std::nullopt, std::nullopt, "English"},
      }) {}

FixedLocales::FixedLocales(std::vector<FixedLocale> locales) : locales_(std::move(locales)) {}

const FixedLocale* FixedLocales::Find(Lcid lcid) const {
    const auto found = std::ranges::find(locales_, lcid, &FixedLocale::lcid);
    return found != locales_.end() ? &*found : nullptr;
}

std::vector<Lcid> FixedLocales::SystemLocales() const {
    std::vector<Lcid> lcids;
    for (const FixedLocale& locale : locales_) {
        lcids.push_back(locale.lcid);
    }
    std::sort(lcids.begin(), lcids.end());
    lcids.erase(std::unique(lcids.begin(), lcids.end()), lcids.end());
    return lcids;
}

std::optional<std::string> FixedLocales::LocaleInfo(Lcid locale, LocaleInfoType type) const {
    const FixedLocale* found = Find(locale);
    if (found == nullptr) {
        return std::nullopt;
    }
    switch (type) {
        case LOCALE_ILANGUAGE:
            return LanguageIdText(LangIdOf(locale));
        case LOCALE_SLANGUAGE:
            return found->localizedName;
        case LOCALE_SNATIVELANGNAME:
            return found->nativeName;
        case LOCALE_SABBREVCTRYNAME:
            return found->abbreviatedCountry;
        case LOCALE_SABBREVLANGNAME:
            return found->abbreviatedLanguage;
        default:
            return std::nullopt;
    }
}

std::string FixedLocales::UserDefaultIsoLanguage() const {
    const FixedLocale* found = Find(userDefault_);
    return found != nullptr && !found->isoLanguage.empty() ? found->isoLanguage : "en";
}

int FixedLocales::Compare(std::string_view a, std::string_view b) const {
    const int result = a.compare(b);
    return result < 0 ? -1 : (result > 0 ? 1 : 0);
}

}  // namespace duruz::platform::sim
