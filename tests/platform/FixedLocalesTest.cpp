#include <gtest/gtest.h>

#include "platform/sim/FixedLocales.h"

namespace duruz::platform::sim {
namespace {

TEST(FixedLocalesTest, FixedSetWithSettableDefaults) {
    FixedLocales locales;
    EXPECT_EQ(locales.SystemLocales(), (std::vector<Lcid>{0x0009, 0x0404, 0x0407, 0x0409, 0x0411, 0x0804}));
    EXPECT_EQ(locales.LocaleInfo(0x0804, LOCALE_SNATIVELANGNAME), "中文");
    EXPECT_EQ(locales.LocaleInfo(0x0804, LOCALE_SLANGUAGE), "Chinese (Simplified, China)");
    EXPECT_EQ(locales.LocaleInfo(0x0409, LOCALE_SLANGUAGE), "English (United States)");
    EXPECT_EQ(locales.LocaleInfo(0x0009, LOCALE_SABBREVCTRYNAME), std::nullopt);
    EXPECT_EQ(locales.UserDefaultLcid(), LCID_EN_US);

    locales.SetUserDefault(0x0804);
    locales.SetSystemDefault(0x0407);
    EXPECT_EQ(locales.LocaleInfo(locales.UserDefaultLcid(), LOCALE_SABBREVLANGNAME), "CHS");
    EXPECT_EQ(locales.UserDefaultIsoLanguage(), "zh");
    EXPECT_EQ(LanguageIdText(locales.SystemDefaultLangId()), "0407");
}

TEST(FixedLocalesTest, DefaultOutsideTheSetHasNoInfo) {
    FixedLocales locales;
    locales.SetUserDefault(0x0419);
    EXPECT_EQ(locales.UserDefaultLcid(), 0x0419U);
    EXPECT_EQ(locales.LocaleInfo(0x0419, LOCALE_ILANGUAGE), std::nullopt);
    EXPECT_EQ(locales.UserDefaultIsoLanguage(), "en");
}

TEST(FixedLocalesTest, ALocaleWithoutALocalizedNameHasNone) {
    const FixedLocales locales({{0x0407, "de", "Deutsch", "DEU", "DEU", std::nullopt}});
    EXPECT_EQ(locales.LocaleInfo(0x0407, LOCALE_SLANGUAGE), std::nullopt);
    EXPECT_EQ(locales.LocaleInfo(0x0407, LOCALE_ILANGUAGE), "0407");
}

}  // namespace
}  // namespace duruz::platform::sim
