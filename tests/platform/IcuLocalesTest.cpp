#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "platform/linux/IcuLocales.h"
#include "platform/sim/CapturedDebugOutput.h"
#include "support/TestEnvironment.h"

namespace duruz::platform {
namespace {

struct KnownLocale {
    Lcid lcid;
    const char* language;
    const char* nativeName;
    std::optional<std::string> country;
    std::optional<std::string> abbreviatedLanguage;
};

class IcuLocalesTest : public ::testing::Test {
protected:
    IcuLocales Make(LocaleEnvironment environment) { return IcuLocales(environment, debug_); }
    CapturedDebugOutput debug_;
};

TEST_F(IcuLocalesTest, KnownLocalesGiveWindowsValues) {
    const IcuLocales locales = Make({});
    const std::vector<KnownLocale> known{
        {0x0409, "0409", "English", "USA", "ENU"},
        {0x0809, "0809", "English", "GBR", "ENG"},
        {0x0804, "0804", "中文", "CHN", "CHS"},
        {0x0404, "0404", "中文", "TWN", "CHT"},
        {0x0407, "0407", "Deutsch", "DEU", "DEU"},
        {0x040C, "040C", "français", "FRA", "FRA"},
        {0x0411, "0411", "日本語", "JPN", "JPN"},
        {0x0412, "0412", "한국어", "KOR", "KOR"},
        {0x0C0A, "0C0A", "español", "ESP", "ESN"},
        {0x0410, "0410", "italiano", "ITA", "ITA"},
        {0x0416, "0416", "português", "BRA", "PTB"},
        {0x0419, "0419", "русский", "RUS", "RUS"},
        // A language without a country: no abbreviated country name, so its short identifier in
        // the language component's table is empty.
        {0x0009, "0009", "English", std::nullopt, std::nullopt},
    };
    const std::vector<Lcid> all = locales.SystemLocales();
    for (const KnownLocale& locale : known) {
        SCOPED_TRACE(locale.language);
        EXPECT_NE(std::ranges::find(all, locale.lcid), all.end());
        EXPECT_EQ(locales.LocaleInfo(locale.lcid, LOCALE_ILANGUAGE), locale.language);
        EXPECT_EQ(locales.LocaleInfo(locale.lcid, LOCALE_SNATIVELANGNAME), locale.nativeName);
        EXPECT_EQ(locales.LocaleInfo(locale.lcid, LOCALE_SABBREVCTRYNAME), locale.country);
        EXPECT_EQ(locales.LocaleInfo(locale.lcid, LOCALE_SABBREVLANGNAME), locale.abbreviatedLanguage);
    }
}

TEST_F(IcuLocalesTest, SystemLocalesAreEachListedOnceInOrder) {
    // Many ICU locales share one identifier (every English locale without its own is 0409).
    const std::vector<Lcid> all = Make({}).SystemLocales();
    EXPECT_TRUE(std::ranges::is_sorted(all));
    EXPECT_EQ(std::ranges::adjacent_find(all), all.end());
}

TEST_F(IcuLocalesTest, UnknownLocaleOrInfoTypeGivesNone) {
    const IcuLocales locales = Make({});
    EXPECT_EQ(locales.LocaleInfo(0x7FFF, LOCALE_ILANGUAGE), std::nullopt);
    EXPECT_EQ(locales.LocaleInfo(0, LOCALE_SNATIVELANGNAME), std::nullopt);
    EXPECT_EQ(locales.LocaleInfo(0x0409, 0x0005), std::nullopt);  // LOCALE_SENGLANGUAGE is not served
}

struct LocalizedNameCase {
    const char* userLocale;
    Lcid lcid;
    const char* name;
};

TEST_F(IcuLocalesTest, LocalizedNamesAreInTheUsersLanguage) {
    // Chinese names its script, as the country alone would not tell simplified from traditional;
    // a language written in one script does not.
    const std::vector<LocalizedNameCase> cases{
        {"en_US.UTF-8", 0x0409, "English (United States)"},
        {"en_US.UTF-8", 0x0804, "Chinese (Simplified, China)"},
        {"en_US.UTF-8", 0x0404, "Chinese (Traditional, Taiwan)"},
        {"en_US.UTF-8", 0x0407, "German (Germany)"},
        {"en_US.UTF-8", 0x0009, "English"},
        {"C", 0x0411, "Japanese (Japan)"},
        {"de_DE.UTF-8", 0x0409, "Englisch (Vereinigte Staaten)"},
        {"de_DE.UTF-8", 0x0407, "Deutsch (Deutschland)"},
        {"zh_CN.UTF-8", 0x0409, "英语（美国）"},
    };
    for (const LocalizedNameCase& test : cases) {
        SCOPED_TRACE(std::string(test.userLocale) + " " + LanguageIdText(LangIdOf(test.lcid)));
        const IcuLocales locales = Make({{}, {}, test.userLocale, {}});
        EXPECT_EQ(locales.LocaleInfo(test.lcid, LOCALE_SLANGUAGE), test.name);
    }
}

TEST_F(IcuLocalesTest, EveryLocaleHasALocalizedName) {
    const IcuLocales locales = Make({{}, {}, "en_US.UTF-8", {}});
    for (const Lcid lcid : locales.SystemLocales()) {
        SCOPED_TRACE(LanguageIdText(LangIdOf(lcid)));
        const std::optional<std::string> name = locales.LocaleInfo(lcid, LOCALE_SLANGUAGE);
        ASSERT_TRUE(name.has_value());
        EXPECT_FALSE(name->empty());
    }
}

struct UserDefaultCase {
    const char* name;
    LocaleEnvironment environment;
    Lcid lcid;
    const char* isoLanguage;
};

TEST_F(IcuLocalesTest, UserDefaultFollowsPosixPrecedence) {
    const std::vector<UserDefaultCase> cases{
        {"LANG de_DE.UTF-8", {{}, {}, "de_DE.UTF-8", {}}, 0x0407, "de"},
        {"LANG C", {{}, {}, "C", {}}, 0x0409, "en"},
        {"LANG C.UTF-8", {{}, {}, "C.UTF-8", {}}, 0x0409, "en"},
        {"LANG POSIX", {{}, {}, "POSIX", {}}, 0x0409, "en"},
        {"nothing set", {}, 0x0409, "en"},
        {"unknown locale", {{}, {}, "xx_YY.UTF-8", {}}, 0x0409, "en"},
        {"modifier", {{}, {}, "de_DE@euro", {}}, 0x0407, "de"},
        {"language alone takes its likely country", {{}, {}, "de", {}}, 0x0407, "de"},
        {"Chinese alone", {{}, {}, "zh", {}}, 0x0804, "zh"},
        {"zh_TW", {{}, {}, "zh_TW.UTF-8", {}}, 0x0404, "zh"},
        {"LC_MESSAGES over LANG", {{}, "zh_CN.UTF-8", "de_DE.UTF-8", {}}, 0x0804, "zh"},
        {"LC_ALL over both", {"ja_JP.UTF-8", "zh_CN.UTF-8", "de_DE.UTF-8", {}}, 0x0411, "ja"},
        {"empty LC_ALL counts as unset", {"", {}, "fr_FR.UTF-8", {}}, 0x040C, "fr"},
        {"LC_ALL C over LANG", {"C", {}, "de_DE.UTF-8", {}}, 0x0409, "en"},
    };
    for (const UserDefaultCase& test : cases) {
        SCOPED_TRACE(test.name);
        const IcuLocales locales = Make(test.environment);
        EXPECT_EQ(locales.UserDefaultLcid(), test.lcid);
        EXPECT_EQ(locales.UserDefaultIsoLanguage(), test.isoLanguage);
        EXPECT_TRUE(locales.LocaleInfo(test.lcid, LOCALE_SNATIVELANGNAME).has_value());
    }
}

TEST_F(IcuLocalesTest, ProcessEnvironmentChoosesTheUserDefault) {
    const test::ScopedEnv all("LC_ALL", "");
    const test::ScopedEnv messages("LC_MESSAGES", "ja_JP.UTF-8");
    const test::ScopedEnv lang("LANG", "de_DE.UTF-8");
    EXPECT_EQ(Make(LocaleEnvironment::FromProcess()).UserDefaultLcid(), 0x0411U);
}

TEST_F(IcuLocalesTest, SystemDefaultComesFromTheSystemLang) {
    EXPECT_EQ(LanguageIdText(Make({{}, {}, "de_DE.UTF-8", "zh_CN.UTF-8"}).SystemDefaultLangId()), "0804");
    EXPECT_EQ(LanguageIdText(Make({{}, {}, "de_DE.UTF-8", {}}).SystemDefaultLangId()), "0409");
    EXPECT_EQ(LanguageIdText(Make({{}, {}, {}, "es_ES.UTF-8"}).SystemDefaultLangId()), "0C0A");
}

TEST(LocaleSettingsTest, LangAssignment) {
    EXPECT_EQ(LangOfLocaleSettings("LANG=de_DE.UTF-8\n"), "de_DE.UTF-8");
    EXPECT_EQ(LangOfLocaleSettings("# set by the installer\nLANG=\"zh_CN.UTF-8\"\nLC_TIME=C\n"), "zh_CN.UTF-8");
    EXPECT_EQ(LangOfLocaleSettings("  LANG='ja_JP.UTF-8'  \r\n"), "ja_JP.UTF-8");
    EXPECT_EQ(LangOfLocaleSettings("#LANG=de_DE\nLANGUAGE=de\n"), std::nullopt);
    EXPECT_EQ(LangOfLocaleSettings(""), std::nullopt);
}

// What a user expects of a sorted list: case matters but ranks after the letter itself, accents
// sort beside their letter, and different texts never compare equal.
class IcuCollationTest : public ::testing::Test {
protected:
    [[nodiscard]] int Order(std::string_view a, std::string_view b) const { return locales_.Compare(a, b); }
    CapturedDebugOutput debug_;
    IcuLocales locales_{LocaleEnvironment{{}, {}, "en_US.UTF-8", {}}, debug_};
};

TEST_F(IcuCollationTest, LowerCaseBeforeUpperCaseBeforeTheNextLetter) {
    std::vector<std::string> texts{"B", "b", "A", "a", "ab", "Aa"};
    std::ranges::sort(texts, [this](const std::string& a, const std::string& b) { return Order(a, b) < 0; });
    EXPECT_EQ(texts, (std::vector<std::string>{"a", "A", "Aa", "ab", "b", "B"}));
    EXPECT_NE(Order("a", "A"), 0);
    EXPECT_EQ(Order("Config", "Config"), 0);
}

TEST_F(IcuCollationTest, AccentedLettersSortBesideTheirLetter) {
    EXPECT_LT(Order("ä", "b"), 0);
    EXPECT_LT(Order("é", "f"), 0);
}

TEST_F(IcuCollationTest, TextsTheCollationCannotTellApartStillDiffer) {
    // Precomposed and decomposed "é", and a text with a zero-width space: equal to the collation,
    // but a sorted list must keep them as different lines.
    const std::vector<std::pair<std::string, std::string>> pairs{
        {"caf\u00E9", "cafe\u0301"},
        {"a", "a\u200B"},
    };
    for (const auto& [a, b] : pairs) {
        SCOPED_TRACE(a);
        EXPECT_NE(Order(a, b), 0);
        EXPECT_EQ(Order(a, b), -Order(b, a));
    }
}

TEST_F(IcuCollationTest, InvalidUtf8IsOrderedNotRejected) {
    const std::string invalid{"a\xFF"};
    EXPECT_NE(Order(invalid, "a"), 0);
    EXPECT_EQ(Order(invalid, invalid), 0);
    EXPECT_TRUE(debug_.Lines().empty());
}

TEST(IcuCollatorTest, WithoutACollatorTextsSortByCodePointAfterOneDebugLine) {
    CapturedDebugOutput debug;
    const IcuCollator collator(std::string(300, 'x'), debug);  // a name ICU rejects
    EXPECT_EQ(debug.Lines().size(), 1U);
    EXPECT_LT(collator.Compare("B", "a"), 0);
    EXPECT_GT(collator.Compare("a", "A"), 0);
    EXPECT_EQ(collator.Compare("a", "a"), 0);
}

}  // namespace
}  // namespace duruz::platform
