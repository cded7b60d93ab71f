#include "i18n/LocaleTable.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/sim/FixedLocales.h"

namespace duruz::i18n {
namespace {

using platform::sim::FixedLocale;
using platform::sim::FixedLocales;

TEST(LocaleTable, NamesByLanguageIdentifierAndByShortIdentifier) {
    const TLocaleTable table{FixedLocales{}};
    struct Case {
        const char* Key;
        const char* ByLangID;
        const char* ByShortID;
    };
    for (const Case& c : std::vector<Case>{
             {"0804", "中文", "中文"},
             {"0409", "English", "English"},
             {"0407", "Deutsch", "Deutsch"},
             // A locale without a country has no short identifier.
             {"0009", "English", ""},
             // "CH" and "US" are no locale's identifiers.
             {"CH", "", ""},
             {"US", "", ""},
             // Nothing answers to no identifier, though country-less locales have none.
             {"", "", ""},
         }) {
        EXPECT_EQ(table.LongNameByLangID(c.Key), c.ByLangID) << c.Key;
        EXPECT_EQ(table.LongNameByShortID(c.Key), c.ByShortID) << c.Key;
    }
    EXPECT_EQ(TLocaleTable{}.LongNameByLangID("0409"), "");
}

TEST(LocaleTable, KeysCompareCaseInsensitivelyAndTheFirstLocaleWins) {
    const TLocaleTable table{FixedLocales{std::vector<FixedLocale>{
        {0x0C0A, "es", "español", "ESP", "ESN"},
        {0x10C0A, "es", "español (sort)", "ESP", "ESN"},
        {0x0C04, "zh", std::nullopt, "HKG", "ZHH"},
    }}};
    EXPECT_EQ(table.LongNameByLangID("0c0a"), "español");
    EXPECT_EQ(table.LongNameByShortID("0C0a"), "español");
    // A locale without a native name is listed with an empty one.
    EXPECT_EQ(table.LongNameByLangID("0C04"), "");
}

TEST(UserLocaleCodes, LanguageCountryAndCombined) {
    struct Case {
        FixedLocale Locale;
        TUserLocaleCodes Expected;
    };
    for (const Case& c : std::vector<Case>{
             {{0x0804, "zh", "中文", "CHN", "CHS"}, {"ch", "CH", "ch_CH"}},
             {{0x0409, "en", "English", "USA", "ENU"}, {"en", "US", "en_US"}},
             {{0x0816, "pt", "português", "PRT", "PTG"}, {"pt", "PT", "pt_PT"}},
             {{0x0009, "en", "English", std::nullopt, "ENU"}, {"en", "", ""}},
             {{0x0407, "de", "Deutsch", "DEU", std::nullopt}, {"", "DE", "_DE"}},
             {{0x0401, "ar", "العربية", "S", "A"}, {"a", "S", "a_S"}},
         }) {
        FixedLocales locales{std::vector<FixedLocale>{c.Locale}};
        locales.SetUserDefault(c.Locale.lcid);
        const TUserLocaleCodes codes = UserLocaleCodes(locales);
        EXPECT_EQ(codes.Language, c.Expected.Language) << c.Locale.lcid;
        EXPECT_EQ(codes.Country, c.Expected.Country) << c.Locale.lcid;
        EXPECT_EQ(codes.Combined, c.Expected.Combined) << c.Locale.lcid;
    }
}

TEST(UserLocaleCodes, AnUnknownUserLocaleGivesNoCodes) {
    FixedLocales locales;
    locales.SetUserDefault(0x0419);
    const TUserLocaleCodes codes = UserLocaleCodes(locales);
    EXPECT_EQ(codes.Language, "");
    EXPECT_EQ(codes.Combined, "");
}

}  // namespace
}  // namespace duruz::i18n
