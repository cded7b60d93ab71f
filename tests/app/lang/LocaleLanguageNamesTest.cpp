#include "app/lang/LocaleLanguageNames.h"

#include <gtest/gtest.h>

#include "platform/sim/FixedLocales.h"

namespace duruz {
namespace {

TEST(NativeLanguageName, OnlyALocalesLanguageIdentifierHasOne) {
    platform::sim::FixedLocales locales({
        {0x0409, "en", "English", "USA", "ENU"},
        {0x0804, "zh", "中文", "CHN", "CHS"},
        {0x0407, "de", std::nullopt, "DEU", "DEU"},
        {0x10407, "de", "Deutsch (Telefonbuch)", "DEU", "DEU"},
    });
    struct Case {
        const char* Id;
        const char* Name;
    };
    for (const Case& c : {Case{"0804", "中文"}, Case{"0409", "English"}, Case{"0c0a", ""}, Case{"CH", ""},
                          Case{"US", ""}, Case{"", ""}, Case{"804", ""}, Case{"00804", ""}, Case{"080G", ""},
                          // the first locale of the identifier answers, even without a name
                          Case{"0407", ""}}) {
        EXPECT_EQ(NativeLanguageName(locales, c.Id), c.Name) << c.Id;
    }
}

TEST(NativeLanguageName, TheIdentifierMatchesInAnyCase) {
    platform::sim::FixedLocales locales({{0x040A, "es", "español", "ESP", "ESP"}});
    EXPECT_EQ(NativeLanguageName(locales, "040a"), "español");
    EXPECT_EQ(NativeLanguageName(locales, "040A"), "español");
}

}  // namespace
}  // namespace duruz
