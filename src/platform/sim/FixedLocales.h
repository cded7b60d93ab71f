#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/Locales.h"

namespace duruz::platform::sim {

// One locale of the fixed set, with what GetLocaleInfoW gives for it.
struct FixedLocale {
    Lcid lcid = 0;
    std::string isoLanguage;
    std::optional<std::string> nativeName;
    std::optional<std::string> abbreviatedCountry;
    std::optional<std::string> abbreviatedLanguage;
    std::optional<std::string> localizedName = std::nullopt;  // LOCALE_SLANGUAGE
};

// A fixed locale set for tests: en-US, zh-CN, zh-TW, de-DE, ja-JP and the country-less English
// (0009). The user and system defaults are en-US until a test sets them; texts sort by code point.
class FixedLocales final : public Locales {
public:
    FixedLocales();
    explicit FixedLocales(std::vector<FixedLocale> locales);

    // A default that is not in the set is still reported; its LocaleInfo is then none.
    void SetUserDefault(Lcid lcid) { userDefault_ = lcid; }
    void SetSystemDefault(LangId id) { systemDefault_ = id; }

    [[nodiscard]] std::vector<Lcid> SystemLocales() const override;
    [[nodiscard]] std::optional<std::string> LocaleInfo(Lcid locale, LocaleInfoType type) const override;
    [[nodiscard]] Lcid UserDefaultLcid() const override { return userDefault_; }
    // "en" when the user default is not in the set.
    [[nodiscard]] std::string UserDefaultIsoLanguage() const override;
    [[nodiscard]] LangId SystemDefaultLangId() const override { return systemDefault_; }
    [[nodiscard]] int Compare(std::string_view a, std::string_view b) const override;

private:
    [[nodiscard]] const FixedLocale* Find(Lcid lcid) const;

    std::vector<FixedLocale> locales_;
    Lcid userDefault_ = LCID_EN_US;
    LangId systemDefault_ = LangIdOf(LCID_EN_US);
};

}  // namespace duruz::platform::sim
