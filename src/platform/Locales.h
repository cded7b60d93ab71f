#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace duruz::platform {

// A locale identifier (LCID): the language identifier in the low 16 bits, a sort identifier above.
using Lcid = std::uint32_t;
// A language identifier (LANGID): primary language in the low 10 bits, sublanguage above.
using LangId = std::uint16_t;
// GetLocaleInfoW's LCTYPE values that the language component reads.
using LocaleInfoType = std::uint32_t;
inline constexpr LocaleInfoType LOCALE_ILANGUAGE = 0x0001;        // "0409"
inline constexpr LocaleInfoType LOCALE_SLANGUAGE = 0x0002;        // "English (United States)"
inline constexpr LocaleInfoType LOCALE_SABBREVLANGNAME = 0x0003;  // "ENU"
inline constexpr LocaleInfoType LOCALE_SNATIVELANGNAME = 0x0004;  // "English"
inline constexpr LocaleInfoType LOCALE_SABBREVCTRYNAME = 0x0007;  // "USA"

inline constexpr Lcid LCID_EN_US = 0x0409;

[[nodiscard]] constexpr LangId LangIdOf(Lcid lcid) {
    return static_cast<LangId>(lcid & 0xFFFFU);
}
// A language identifier as four upper-case hex digits ("0804"), the form of LOCALE_ILANGUAGE.
[[nodiscard]] std::string LanguageIdText(LangId id);

// The operating system's locales as the language component sees them. Texts are UTF-8.
class Locales {
public:
    virtual ~Locales() = default;
    // EnumSystemLocalesW: every locale the system supports, once each, in ascending order. Empty
    // when the system knows none; never fails otherwise.
    [[nodiscard]] virtual std::vector<Lcid> SystemLocales() const = 0;
    // GetLocaleInfoW for one of the five LOCALE_* types above. None when the locale is neither a
    // system locale nor the user default, when the type is another one, or when the locale has no
    // such value: a locale without a country has no LOCALE_SABBREVCTRYNAME, and one whose
    // language has no abbreviated name on this system has no LOCALE_SABBREVLANGNAME.
    // LOCALE_SLANGUAGE is the locale's name in the user's own language.
    [[nodiscard]] virtual std::optional<std::string> LocaleInfo(Lcid locale, LocaleInfoType type) const = 0;
    // GetUserDefaultLCID. Never fails: en-US when the user's setting names no known locale.
    [[nodiscard]] virtual Lcid UserDefaultLcid() const = 0;
    // The user default locale's ISO 639 language code ("de"; two letters where the language has
    // a two-letter code). Never empty. Not the language component's auto-select code, which
    // comes from LOCALE_SABBREVLANGNAME ("ch" for CHS where this gives "zh").
    [[nodiscard]] virtual std::string UserDefaultIsoLanguage() const = 0;
    // GetSystemDefaultLangID. Never fails: en-US when the system's setting names no known locale.
    [[nodiscard]] virtual LangId SystemDefaultLangId() const = 0;
    // The locale-aware, case-sensitive order of the user default locale: <0, 0 or >0 as a sorts
    // before, with or after b. 0 only for identical texts: texts that the collation cannot tell
    // apart (canonically equivalent forms, ignorable characters) are ordered by code point, so a
    // sorted list never takes one for the other. Never fails; invalid UTF-8 sorts as U+FFFD.
    [[nodiscard]] virtual int Compare(std::string_view a, std::string_view b) const = 0;
};

}  // namespace duruz::platform
