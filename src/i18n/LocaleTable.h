#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "i18n/SortedLines.h"
#include "platform/Locales.h"

namespace duruz::i18n {

// The user's locale-aware, case-sensitive order as a comparison for sorted lists; the locales must
// outlive it. Never fails.
[[nodiscard]] TextCompare LocaleCompare(const platform::Locales& locales);

// The user default locale's codes as the language component picks a language by them.
struct TUserLocaleCodes {
    // The first two characters of LOCALE_SABBREVLANGNAME in lower case ("ch" for CHS); empty
    // when the locale has no abbreviated language name.
    std::string Language;
    // The first two characters of LOCALE_SABBREVCTRYNAME ("CH" for CHN), but "PT" for "PRT";
    // empty when the locale has no abbreviated country name.
    std::string Country;
    // Language + "_" + Country ("ch_CH"); empty when the country could not be read.
    std::string Combined;
};
// Never fails: what cannot be read stays empty.
[[nodiscard]] TUserLocaleCodes UserLocaleCodes(const platform::Locales& locales);

// The native language names of the system's locales, by language identifier text ("0409") and by
// short identifier. In this design a locale's short identifier is its language identifier text
// when its abbreviated country name can be read; the others have none.
class TLocaleTable {
public:
    // An empty table (a component in design mode builds none).
    TLocaleTable() = default;
    // Reads every system locale once; a locale without a language identifier is left out.
    explicit TLocaleTable(const platform::Locales& locales);

    // The native name of the first locale of that identifier (case-insensitive); empty when none.
    [[nodiscard]] std::string LongNameByLangID(std::string_view langID) const;
    // The native name through the short-identifier index (case-insensitive); empty when none, and
    // for an empty identifier (no locale answers to "no identifier").
    [[nodiscard]] std::string LongNameByShortID(std::string_view shortID) const;

private:
    using Index = std::vector<std::pair<std::string, std::string>>;
    [[nodiscard]] static std::string Find(const Index& index, std::string_view key);

    Index byLangID_;
    Index byShortID_;
};

}  // namespace duruz::i18n
