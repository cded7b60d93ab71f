#include "i18n/TzoLanguage.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "i18n/fixtures/LanguageStreams.h"
#include "platform/linux/LinuxFiles.h"
#include "platform/sim/CapturedDebugOutput.h"
#include "platform/sim/FaultyFiles.h"
#include "platform/sim/FixedLocales.h"
#include "support/TestEnvironment.h"
#include "ui/TComponent.h"
#include "ui/TScene.h"

namespace duruz::i18n {
namespace {

using test::languagestreams::Bytes;
using test::languagestreams::StreamBuilder;
using ui::TComponent;
using ui::TComponentKind;
using Lines = std::vector<std::string>;

// A stand-in for the form's stored table, in the monitor's language order.
Bytes StoredTable() {
    return StreamBuilder{}
        .Text(u"About\r\nConfig\r\nExit\r\nOK\r\n")
        .Int32(2)
        .Text(u"CH")
        .Text(u"A=\r\nAbout=关于软件\r\nConfig=打开配置\r\nExit=退出软件\r\nOK=确定\r\nx=a=b\r\n")
        .Text(u"US")
        .Text(u"Exit=Quit\r\nOK=OK\r\n")
        .Data;
}

// A language file that has its own "CH" and nothing else.
Bytes LanguageFile() {
    return StreamBuilder{}.Text(u"Config\r\n").Int32(1).Text(u"CH").Text(u"Config=Open configuration\r\n").Data;
}

class TzoLanguageTest : public ::testing::Test {
protected:
    TzoLanguageTest()
        : files_(std::make_unique<platform::LinuxFiles>(platform::FilesFolders{dir_.Str() + "/", dir_.Str()})) {
        label_.DefineProperty("Caption", "Config");
        label_.DefineProperty("Hint", "Exit");
    }

    std::unique_ptr<TzoLanguage> Make(TTranslatableComponent* owner, TzoLanguageDesign design = {}) {
        return std::make_unique<TzoLanguage>(TzoLanguageServices{files_, debug_, locales_, runtime_, forms_}, owner,
                                             std::move(design));
    }
    // The monitor's sequence: created on the form, its stored table read, the form loaded.
    std::unique_ptr<TzoLanguage> MakeLoaded(TzoLanguageDesign design = {}) {
        auto lang = Make(&form_, std::move(design));
        lang->ReadStoredTable(StoredTable());
        lang->FormLoaded();
        return lang;
    }

    static TzoLanguageDesign Designing(std::function<void(TzoLanguage&)> editor = {},
                                       std::function<std::optional<std::string>(std::string_view)> chooser = {},
                                       bool designMode = true) {
        TzoLanguageDesign design;
        design.DesignMode = designMode;
        design.OpenEditor = std::move(editor);
        design.ChooseFile = std::move(chooser);
        return design;
    }

    std::string Path(const std::string& name) const { return dir_.Str() + "/" + name; }
    void WriteFile(const std::string& name, const Bytes& bytes) { files_.WriteFile(Path(name), bytes); }

    static Lines Ids(const TzoLanguage& lang) {
        Lines ids;
        for (const TLanguage& language : lang.Resources()) {
            ids.push_back(language.ShortID);
        }
        return ids;
    }

    test::TempDir dir_;
    platform::FaultyFiles files_;
    platform::CapturedDebugOutput debug_;
    platform::sim::FixedLocales locales_;
    TLanguageRuntime runtime_;
    TLanguageForms forms_;
    TComponent form_{"TVODUROZIZO", "VODUROZIZO", TComponentKind::Form};
    TComponent& label_ = form_.Add<TComponent>("TLabel", "Label1");
};

TEST_F(TzoLanguageTest, SelectingALanguageTranslatesTextsAndTheFormsComponents) {
    struct Case {
        Lines Steps;
        std::string Lang;
        std::string Config;  // what the translate function gives for "Config"
    };
    for (const Case& c : std::vector<Case>{
             {{"CH"}, "CH", "打开配置"},
             // "US" has no line for "Config".
             {{"US"}, "US", "Config"},
             {{"ch"}, "ch", "打开配置"},
             {{"CH", "en"}, "en", "Config"},
             // "EN" is looked up as a language, none is found, the table stays.
             {{"CH", "EN"}, "EN", "打开配置"},
             {{"CH", "US"}, "US", "Config"},
         }) {
        runtime_.DropTable();
        auto lang = MakeLoaded();
        for (const std::string& step : c.Steps) {
            lang->SetLang(step);
        }
        EXPECT_EQ(lang->Lang(), c.Lang) << c.Steps.back();
        EXPECT_EQ(runtime_.TranslateText("Config"), c.Config) << c.Steps.back();
    }

    auto lang = MakeLoaded();
    lang->SetLang("CH");
    EXPECT_EQ(label_.GetTextProperty("Caption"), "打开配置");
    EXPECT_EQ(label_.GetTextProperty("Hint"), "退出软件");
    // An empty translation shows the original; "=" splits at its first place only.
    EXPECT_EQ(runtime_.TranslateText("A"), "A");
    EXPECT_EQ(runtime_.TranslateText("x"), "a=b");
    EXPECT_EQ(runtime_.TranslateText("x=a"), "x=a");
}

TEST_F(TzoLanguageTest, TheWalkTranslatesWhatAPropertyShowsNow) {
    // Switching from one translation to another looks the shown translation up as an original,
    // and dropping the table leaves the properties as they are (only scenes turn back).
    auto lang = MakeLoaded();
    ui::TScene& scene = form_.Add<ui::TScene>(runtime_, "TvgScene", "Scene1");
    scene.SetText("Title", "Config");

    lang->SetLang("CH");
    EXPECT_EQ(scene.Text("Title"), "打开配置");
    lang->SetLang("US");
    EXPECT_EQ(label_.GetTextProperty("Caption"), "打开配置");
    EXPECT_EQ(label_.GetTextProperty("Hint"), "退出软件");
    EXPECT_EQ(scene.Text("Title"), "Config");
    lang->SetLang("en");
    EXPECT_EQ(label_.GetTextProperty("Caption"), "打开配置");
}

TEST_F(TzoLanguageTest, IdentifiersByIndexAndIndexesByIdentifier) {
    auto lang = MakeLoaded();
    struct Case {
        const char* ShortID;
        int Index;
    };
    for (const Case& c : std::vector<Case>{{"ch", 0}, {"CH", 0}, {"Us", 1}, {"0804", -1}, {"", -1}}) {
        EXPECT_EQ(lang->GetLanguageIndexByShortID(c.ShortID), c.Index) << c.ShortID;
    }
    EXPECT_EQ(lang->GetLanguageShortIDByIndex(0), "CH");
    EXPECT_EQ(lang->GetLanguageShortIDByIndex(1), "US");
    EXPECT_EQ(lang->GetLanguageShortIDByIndex(2), "");
    EXPECT_EQ(lang->GetLanguageShortIDByIndex(-1), "");
}

TEST_F(TzoLanguageTest, LanguageChangedGivesTheLocalesNativeName) {
    auto lang = MakeLoaded();
    lang->AddLang("0804");
    struct Raised {
        TzoLanguage* Component;
        std::string ShortID;
        std::string LongName;
    };
    std::vector<Raised> raised;
    lang->OnLanguageChanged = [&](TzoLanguage& component, const std::string& shortID, const std::string& longName) {
        raised.push_back({&component, shortID, longName});
    };
    struct Case {
        const char* ShortID;
        const char* LongName;
    };
    // "CH" is no locale's identifier; "0409" names no language but is raised all the same.
    const std::vector<Case> cases{{"CH", ""}, {"0804", "中文"}, {"0409", "English"}, {"nothing", ""}};
    for (const Case& c : cases) {
        lang->SetLang(c.ShortID);
    }
    ASSERT_EQ(raised.size(), cases.size());
    for (std::size_t i = 0; i < cases.size(); ++i) {
        EXPECT_EQ(raised[i].Component, lang.get());
        EXPECT_EQ(raised[i].ShortID, cases[i].ShortID);
        EXPECT_EQ(raised[i].LongName, cases[i].LongName) << cases[i].ShortID;
    }
}

TEST_F(TzoLanguageTest, TheSystemDefaultLanguageAsFourUpperCaseHexDigits) {
    auto lang = Make(nullptr);
    struct Case {
        platform::LangId Id;
        const char* Text;
    };
    for (const Case& c : std::vector<Case>{{0x0804, "0804"}, {0x0C0A, "0C0A"}, {0x0009, "0009"}}) {
        locales_.SetSystemDefault(c.Id);
        EXPECT_EQ(lang->GetOSDefaultLang(), c.Text);
    }
    EXPECT_EQ(lang->GetLanguageLongNameByLangID("0804"), "中文");
    EXPECT_EQ(lang->GetLanguageLongNameByShortID("0409"), "English");
}

TEST_F(TzoLanguageTest, TheLanguageFileComesFirstAndHidesTheStoredLanguageOfItsIdentifier) {
    WriteFile("zo.local", LanguageFile());
    auto lang = MakeLoaded();
    EXPECT_EQ(Ids(*lang), (Lines{"CH", "CH", "US"}));
    EXPECT_EQ(lang->Original().Lines(), (Lines{"About", "Config", "Exit", "OK"}));

    lang->SetLang("CH");
    EXPECT_EQ(runtime_.TranslateText("Config"), "Open configuration");
    EXPECT_EQ(runtime_.TranslateText("About"), "About");
    lang->SetLang("US");
    EXPECT_EQ(runtime_.TranslateText("Exit"), "Quit");
    EXPECT_TRUE(debug_.Lines().empty());
}

TEST_F(TzoLanguageTest, ALanguageFileThatCannotBeReadIsNamedAndSkipped) {
    WriteFile("zo.local", LanguageFile());
    files_.Fail(platform::FaultyFiles::Operation::ReadFile);
    auto lang = MakeLoaded();
    EXPECT_EQ(Ids(*lang), (Lines{"CH", "US"}));
    const Lines lines = debug_.Lines();
    ASSERT_EQ(lines.size(), 1U);
    EXPECT_NE(lines[0].find("zo.local"), std::string::npos) << lines[0];
}

TEST_F(TzoLanguageTest, InDesignModeNeitherTheLanguageFileNorTheLocalesAreRead) {
    WriteFile("zo.local", LanguageFile());
    auto lang = MakeLoaded(Designing());
    EXPECT_EQ(Ids(*lang), (Lines{"CH", "US"}));
    EXPECT_EQ(lang->GetLanguageLongNameByLangID("0409"), "");
}

TEST_F(TzoLanguageTest, LoadingSelectsByTheUserLocaleWithoutChangingLang) {
    locales_.SetUserDefault(0x0804);  // CHS gives "ch"
    bool raised = false;
    auto lang = Make(&form_);
    lang->OnLanguageChanged = [&](TzoLanguage&, const std::string&, const std::string&) { raised = true; };
    lang->ReadStoredTable(StoredTable());
    lang->FormLoaded();
    EXPECT_EQ(runtime_.TranslateText("Config"), "打开配置");
    EXPECT_EQ(lang->TvgLang::Lang(), "ch");
    EXPECT_EQ(lang->Lang(), "");
    EXPECT_FALSE(raised);
    EXPECT_EQ(label_.GetTextProperty("Caption"), "Config");

    // Without the base flag nothing is selected.
    runtime_.DropTable();
    auto quiet = Make(nullptr);
    quiet->ReadStoredTable(StoredTable());
    quiet->TvgLang::SetAutoSelect(false);
    quiet->FormLoaded();
    EXPECT_FALSE(runtime_.HasTable());
}

TEST_F(TzoLanguageTest, AutoSelectPicksTheUserLocalesLanguageCode) {
    locales_.SetUserDefault(0x0804);
    locales_.SetSystemDefault(0x0409);
    auto lang = Make(&form_);
    lang->ReadStoredTable(StoredTable());
    EXPECT_FALSE(lang->AutoSelect());
    std::string changedTo;
    lang->OnLanguageChanged = [&](TzoLanguage&, const std::string& shortID, const std::string&) {
        changedTo = shortID;
    };

    lang->SetAutoSelect(true);
    EXPECT_TRUE(lang->AutoSelect());
    EXPECT_EQ(lang->Lang(), "ch");
    EXPECT_EQ(changedTo, "ch");
    EXPECT_EQ(label_.GetTextProperty("Caption"), "打开配置");

    changedTo.clear();
    lang->SetAutoSelect(false);
    EXPECT_FALSE(lang->AutoSelect());
    EXPECT_EQ(changedTo, "");
    EXPECT_EQ(lang->Lang(), "ch");
}

TEST_F(TzoLanguageTest, FormsAreRegisteredWhileTheirComponentLives) {
    TComponent second{"TAboutForm", "AboutForm", TComponentKind::Form};
    TComponent& secondLabel = second.Add<TComponent>("TLabel", "Label1");
    secondLabel.DefineProperty("Caption", "About");
    auto lang = MakeLoaded();
    auto noForm = Make(&label_);
    auto noOwner = Make(nullptr);
    EXPECT_EQ(lang->zoParentFormCount(), 1);
    {
        auto onSecond = Make(&second);
        EXPECT_EQ(lang->zoParentFormCount(), 2);
        lang->SetLang("CH");
        EXPECT_EQ(secondLabel.GetTextProperty("Caption"), "关于软件");
        EXPECT_EQ(label_.GetTextProperty("Caption"), "打开配置");
    }
    EXPECT_EQ(lang->zoParentFormCount(), 1);
    EXPECT_EQ(forms_.Forms(), std::vector<TTranslatableComponent*>{&form_});
    secondLabel.DefineProperty("Caption", "About");
    lang->SetLang("CH");
    EXPECT_EQ(secondLabel.GetTextProperty("Caption"), "About");
}

TEST_F(TzoLanguageTest, RegisteredFormsAreWalkedInRegistrationOrder) {
    TComponent second{"TAboutForm", "AboutForm", TComponentKind::Form};
    for (TComponent* form : {&form_, &second}) {
        form->Add<TComponent>("TMarker", "Marker");
    }
    auto lang = MakeLoaded();
    auto onSecond = Make(&second);
    lang->SetCustomClassList({"TMarker"});
    Lines order;
    lang->OnCustomTranslate = [&](TTranslatableComponent&, Lines&, TVisitedList&, const std::string& base, bool) {
        order.push_back(base);
    };
    lang->SetLang("CH");
    EXPECT_EQ(order, (Lines{"TVODUROZIZO", "TAboutForm"}));
}

// --- Authoring --------------------------------------------------------------------------------

class TzoLanguageDesignTest : public TzoLanguageTest {
protected:
    TzoLanguageDesignTest() {
        form_.DefineProperty("Caption", "Form caption");
        TComponent& item = form_.Add<TComponent>("TMenuItem", "Exit1");
        item.DefineProperty("Caption", "Menu item");
        scene_.SetText("Title", "Scene title");
    }

    ui::TScene& scene_ = form_.Add<ui::TScene>(runtime_, "TvgScene", "Scene1");
};

TEST_F(TzoLanguageDesignTest, ActiveCollectsEveryTextIntoTheOriginalsAndOpensTheEditor) {
    int opened = 0;
    Lines seen;
    auto lang = MakeLoaded(Designing([&](TzoLanguage& component) {
        ++opened;
        EXPECT_TRUE(component.Active());
        seen = component.Original().Lines();
    }));
    lang->SetLang("CH");
    EXPECT_EQ(scene_.Text("Title"), "Scene title");
    runtime_.SelectTable(lang->LanguageList("US"));

    lang->SetActive(true);
    EXPECT_EQ(opened, 1);
    EXPECT_FALSE(lang->Active());
    EXPECT_FALSE(runtime_.HasTable());
    // The walk found the label's translated texts: the table was dropped, the properties stay.
    EXPECT_EQ(seen, (Lines{"About", "Backward(Mouse)", "Config", "Down", "Exit", "Form caption", "Forward(Mouse)",
                           "Mouse Click", "Mouse Middle Click", "Mouse Right Click", "OK", "Scene title", "Up",
                           "Wheel Down(Mouse)", "Wheel up(Mouse)", "ms", "打开配置", "退出软件"}));
    EXPECT_EQ(lang->Original().Lines(), seen);

    // Setting it true again collects again; the texts are there already.
    lang->SetActive(true);
    EXPECT_EQ(opened, 2);
    EXPECT_EQ(lang->Original().Lines(), seen);
}

TEST_F(TzoLanguageDesignTest, ActiveIsFalseAgainWhenAStepThrows) {
    auto lang = MakeLoaded(Designing([](TzoLanguage&) { throw std::runtime_error("editor"); }));
    EXPECT_THROW(lang->SetActive(true), std::runtime_error);
    EXPECT_FALSE(lang->Active());

    struct ThrowingScene : TTranslatedScene {
        void Retranslate() override { throw std::runtime_error("scene"); }
    } throwing;
    auto registration = runtime_.RegisterScene(throwing);
    EXPECT_THROW(lang->SetActive(true), std::runtime_error);
    EXPECT_FALSE(lang->Active());
    // Collecting stopped with it.
    (void)runtime_.TranslateText("probe");
    EXPECT_EQ(runtime_.StopCollecting(), Lines{});
}

TEST_F(TzoLanguageDesignTest, OutsideDesignModeTheSwitchesDoNothing) {
    bool called = false;
    auto lang = MakeLoaded(Designing([&](TzoLanguage&) { called = true; },
                                     [&](std::string_view) {
                                         called = true;
                                         return std::optional<std::string>();
                                     },
                                     false));
    const Lines originals = lang->Original().Lines();
    lang->SetActive(true);
    EXPECT_TRUE(lang->Active());
    lang->SetActiveLoadFromFile(true);
    EXPECT_FALSE(lang->ActiveLoadFromFile());
    EXPECT_FALSE(called);
    EXPECT_EQ(lang->Original().Lines(), originals);
    lang->SetActive(false);
    EXPECT_FALSE(lang->Active());
}

TEST_F(TzoLanguageDesignTest, LoadFromFileReplacesEveryLanguageWithTheChosenFiles) {
    WriteFile("other.Local", LanguageFile());
    std::optional<std::string> choice;
    std::string filter;
    auto lang = MakeLoaded(Designing({}, [&](std::string_view asked) {
        filter = asked;
        return choice;
    }));
    struct Case {
        std::optional<std::string> Choice;
        bool Unreadable;
        Lines Ids;
    };
    for (const Case& c : std::vector<Case>{
             {std::nullopt, false, {"CH", "US"}},           // cancelled
             {Path("missing.Local"), false, {"CH", "US"}},  // gone since it was chosen
             {Path("other.Local"), true, {"CH", "US"}},
             {Path("other.Local"), false, {"CH"}},
         }) {
        choice = c.Choice;
        if (c.Unreadable) {
            files_.Fail(platform::FaultyFiles::Operation::ReadFile);
            EXPECT_THROW(lang->SetActiveLoadFromFile(true), platform::FileError);
            files_.ClearFailures();
        } else {
            lang->SetActiveLoadFromFile(true);
        }
        EXPECT_EQ(Ids(*lang), c.Ids) << c.Choice.value_or("cancelled");
        EXPECT_FALSE(lang->ActiveLoadFromFile());
    }
    EXPECT_EQ(filter, "Language Files|*.Local");
    EXPECT_EQ(lang->Original().Lines(), Lines{"Config"});
}

}  // namespace
}  // namespace duruz::i18n
