#include "i18n/LanguageRuntime.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "i18n/TvgLang.h"
#include "i18n/fixtures/LanguageStreams.h"
#include "platform/linux/LinuxFiles.h"
#include "platform/sim/CapturedDebugOutput.h"

namespace duruz::i18n {
namespace {

using test::languagestreams::StreamBuilder;

// A scene that shows one text and turns it over when told, the way the toolkit's scenes do.
class TextScene : public TTranslatedScene {
public:
    TextScene(TLanguageRuntime& runtime, std::string text) : runtime_(runtime), Shown(std::move(text)) {}
    void Retranslate() override {
        ReverseSeen.push_back(runtime_.Reverse());
        Shown = runtime_.TranslateText(Shown);
        if (Throws) {
            throw std::runtime_error("scene failed");
        }
    }

    TLanguageRuntime& runtime_;
    std::string Shown;
    std::vector<bool> ReverseSeen;
    bool Throws = false;
};

class LanguageRuntimeTest : public ::testing::Test {
protected:
    LanguageRuntimeTest() { lang_.ReadStream(test::languagestreams::MonitorRows(), "form"); }

    platform::LinuxFiles files_{platform::FilesFolders{}};
    platform::CapturedDebugOutput debug_;
    TLanguageRuntime runtime_;
    TvgLang lang_{files_, debug_, runtime_};
};

TEST_F(LanguageRuntimeTest, TranslatesThroughTheSelectedLanguage) {
    struct Case {
        const char* Lang;
        const char* Text;
        const char* Expected;
    };
    for (const Case& c : std::vector<Case>{{"CH", "Config", "打开配置"},
                                           {"ch", "Gaming Mouse Driver", "游戏鼠标驱动"},
                                           {"CH", "Not in the table", "Not in the table"},
                                           {"CH", "config", "config"},
                                           {"CH", "", ""},
                                           {"US", "Config", "Config"},
                                           {"US", "OK", "OK"},
                                           {"en", "Config", "Config"}}) {
        lang_.SetLang(c.Lang);
        EXPECT_EQ(runtime_.TranslateText(c.Text), c.Expected) << c.Lang << " " << c.Text;
    }
}

TEST_F(LanguageRuntimeTest, WithoutATableTextsStayAsTheyAre) {
    EXPECT_FALSE(runtime_.HasTable());
    EXPECT_EQ(runtime_.TranslateText("Config"), "Config");
    runtime_.SelectTable(nullptr);
    EXPECT_FALSE(runtime_.HasTable());
}

TEST_F(LanguageRuntimeTest, AnIdentifierThatNamesNoLanguageChangesNothing) {
    lang_.SetLang("CH");
    lang_.SetLang("EN");
    EXPECT_EQ(lang_.Lang(), "EN");
    EXPECT_EQ(runtime_.TranslateText("Config"), "打开配置");
    lang_.SetLang("en");
    EXPECT_FALSE(runtime_.HasTable());
}

TEST_F(LanguageRuntimeTest, NamesAndValuesAreSplitAtTheFirstEqualsSign) {
    TvgLang lang(files_, debug_, runtime_);
    lang.ReadStream(StreamBuilder{}.Text(u"").Int32(1).Text(u"XX").Text(u"A=\r\na=b=c\r\nx=y\r\nx=z\r\n").Data, "s");
    lang.SetLang("XX");
    EXPECT_EQ(runtime_.TranslateText("A"), "A");      // an empty value shows the original
    EXPECT_EQ(runtime_.TranslateText("a"), "b=c");    // the value may hold "="
    EXPECT_EQ(runtime_.TranslateText("a=b"), "a=b");  // a name never does
    EXPECT_EQ(runtime_.TranslateText("x"), "y");      // the first line in sorted order
}

TEST_F(LanguageRuntimeTest, ALanguageReadFirstHidesALaterOneOfTheSameIdentifier) {
    TvgLang lang(files_, debug_, runtime_);
    lang.ReadStream(StreamBuilder{}.Text(u"").Int32(1).Text(u"ch").Text(u"Config=file\r\n").Data, "zo.local");
    lang.ReadStream(test::languagestreams::MonitorRows(), "form");
    lang.SetLang("CH");
    EXPECT_EQ(runtime_.TranslateText("Config"), "file");
    lang.SetLang("US");
    EXPECT_EQ(runtime_.TranslateText("OK"), "OK");
}

TEST_F(LanguageRuntimeTest, SwitchingTurnsScenesBackToOriginalsFirst) {
    TextScene scene(runtime_, "Config");
    const auto registration = runtime_.RegisterScene(scene);
    lang_.SetLang("CH");
    EXPECT_EQ(scene.Shown, "打开配置");
    // "US" has no line for "Config": the scene must show the original, not the Chinese text.
    lang_.SetLang("US");
    EXPECT_EQ(scene.Shown, "Config");
    lang_.SetLang("CH");
    lang_.SetLang("en");
    EXPECT_EQ(scene.Shown, "Config");
    EXPECT_EQ(scene.ReverseSeen, (std::vector<bool>{false, true, false, true, false, true}));
    EXPECT_FALSE(runtime_.Reverse());
}

TEST_F(LanguageRuntimeTest, AThrowingSceneLeavesNoReverseFlagBehind) {
    lang_.SetLang("CH");
    TextScene scene(runtime_, "打开配置");
    const auto registration = runtime_.RegisterScene(scene);
    scene.Throws = true;
    EXPECT_THROW(lang_.SetLang("en"), std::runtime_error);
    EXPECT_FALSE(runtime_.Reverse());
    EXPECT_FALSE(runtime_.HasTable());
    EXPECT_EQ(runtime_.TranslateText("Config"), "Config");
}

TEST_F(LanguageRuntimeTest, ASceneThatLeavesIsNoLongerTold) {
    TextScene kept(runtime_, "About");
    auto keptRegistration = runtime_.RegisterScene(kept);
    {
        TextScene gone(runtime_, "Exit");
        const auto goneRegistration = runtime_.RegisterScene(gone);
    }
    lang_.SetLang("CH");
    EXPECT_EQ(kept.Shown, "关于软件");
    keptRegistration.reset();
    lang_.SetLang("en");
    EXPECT_EQ(kept.Shown, "关于软件");
}

TEST_F(LanguageRuntimeTest, TheCurrentTableIsACopyThatOutlivesTheComponent) {
    {
        TvgLang lang(files_, debug_, runtime_);
        lang.ReadStream(test::languagestreams::MonitorRows(), "form");
        lang.SetLang("CH");
    }
    EXPECT_EQ(runtime_.TranslateText("Exit"), "退出软件");
}

TEST_F(LanguageRuntimeTest, AfterLoadingTheLocaleCodeSelectsWithoutTheOriginalsRule) {
    lang_.Loaded("ch");
    EXPECT_EQ(lang_.Lang(), "ch");
    EXPECT_EQ(runtime_.TranslateText("Exit"), "退出软件");
    lang_.Loaded("en");  // names no language: the table stays
    EXPECT_EQ(runtime_.TranslateText("Exit"), "退出软件");
}

TEST_F(LanguageRuntimeTest, WithoutAutoSelectLoadingSelectsNothing) {
    lang_.SetAutoSelect(false);
    lang_.Loaded("ch");
    EXPECT_FALSE(runtime_.HasTable());
    EXPECT_EQ(lang_.Lang(), "");
}

TEST_F(LanguageRuntimeTest, WhileReadingStoredPropertiesALanguageIsOnlyRecorded) {
    lang_.SetReading(true);
    lang_.SetLang("CH");
    EXPECT_EQ(lang_.Lang(), "CH");
    EXPECT_FALSE(runtime_.HasTable());
    lang_.SetReading(false);
    lang_.SetLang("CH");
    EXPECT_TRUE(runtime_.HasTable());
}

TEST_F(LanguageRuntimeTest, TheTableGoesIntoTheFormOnlyWithALanguageAndStoreInForm) {
    TvgLang lang(files_, debug_, runtime_);
    lang.AddOriginal("Config");
    EXPECT_FALSE(lang.StoresTableInForm());
    lang.AddLang("CH");
    EXPECT_TRUE(lang.StoresTableInForm());
    lang.SetStoreInForm(false);
    EXPECT_FALSE(lang.StoresTableInForm());
}

TEST_F(LanguageRuntimeTest, CollectingKeepsEveryTextThatPassesOnce) {
    runtime_.StartCollecting();
    for (const char* text : {"Exit", "", "About", "Exit"}) {
        (void)runtime_.TranslateText(text);
    }
    EXPECT_EQ(runtime_.StopCollecting(), (std::vector<std::string>{"About", "Exit"}));
    (void)runtime_.TranslateText("Config");
    EXPECT_TRUE(runtime_.StopCollecting().empty());
}

}  // namespace
}  // namespace duruz::i18n
