#include "i18n/LanguageEditor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "i18n/LanguageForms.h"
#include "i18n/TzoLanguage.h"
#include "i18n/fixtures/LanguageStreams.h"
#include "platform/linux/LinuxFiles.h"
#include "platform/sim/CapturedDebugOutput.h"
#include "platform/sim/FaultyFiles.h"
#include "platform/sim/FixedLocales.h"
#include "support/TestEnvironment.h"

namespace duruz::i18n {
namespace {

using test::languagestreams::Bytes;
using test::languagestreams::StreamBuilder;
using Lines = std::vector<std::string>;

// Four originals; "CH" and "US" are no locale identifiers, "0804" and "0407" are, with a stray
// "0804" duplicate that lookups never reach.
Bytes MixedTable() {
    return StreamBuilder{}
        .Text(u"About\r\nConfig\r\nExit\r\nOK\r\n")
        .Int32(5)
        .Text(u"CH")
        .Text(u"About=关于软件\r\nConfig=打开配置\r\n")
        .Text(u"0804")
        .Text(u"Config=配置\r\nOK=确定\r\n")
        .Text(u"US")
        .Text(u"OK=OK\r\n")
        .Text(u"0407")
        .Text(u"Exit=Beenden\r\n")
        .Text(u"0804")
        .Text(u"OK=stray\r\n")
        .Data;
}

Bytes OriginalsOnly() {
    return StreamBuilder{}.Text(u"About\r\nConfig\r\nExit\r\nOK\r\n").Int32(0).Data;
}

// The originals of a grid up to the first empty one, and every translation beside them.
Lines GridOriginals(const TLanguageTab& tab) {
    Lines originals;
    for (const TGridRow& row : tab.Rows) {
        if (row.Original.empty()) {
            break;
        }
        originals.push_back(row.Original);
    }
    return originals;
}

Lines GridTranslations(const TLanguageTab& tab, std::size_t count) {
    Lines translations;
    for (std::size_t i = 0; i < count && i < tab.Rows.size(); ++i) {
        translations.push_back(tab.Rows[i].Translation);
    }
    return translations;
}

class LanguageEditorTest : public ::testing::Test {
protected:
    LanguageEditorTest()
        : files_(std::make_unique<platform::LinuxFiles>(platform::FilesFolders{dir_.Str() + "/", dir_.Str()})) {}

    [[nodiscard]] std::string File() const { return LanguageFileIn(dir_.Str()); }

    std::unique_ptr<TvgLang> Component(const Bytes& stream) {
        auto component = std::make_unique<TvgLang>(files_, debug_, runtime_);
        component->ReadStream(stream, "test");
        return component;
    }

    // The language file as a reader sees it: identifiers in order with their lines.
    std::vector<std::pair<std::string, Lines>> Written() {
        TvgLang read(files_, debug_, runtime_);
        read.LoadFromFile(dir_.Str() + "/zo.local");
        std::vector<std::pair<std::string, Lines>> languages;
        for (const TLanguage& language : read.Resources()) {
            languages.emplace_back(language.ShortID, language.List.Lines());
        }
        return languages;
    }

    Lines WrittenOriginals() {
        TvgLang read(files_, debug_, runtime_);
        read.LoadFromFile(dir_.Str() + "/zo.local");
        return read.Original().Lines();
    }

    test::TempDir dir_;
    platform::FaultyFiles files_;
    platform::CapturedDebugOutput debug_;
    TLanguageRuntime runtime_;
    platform::sim::FixedLocales locales_;
};

// The fixed set in enumeration order: 0009, 0404, 0407, 0409, 0411, 0804.
constexpr std::size_t kGerman = 2;
constexpr std::size_t kEnglishUS = 3;
constexpr std::size_t kChineseSimplified = 5;

TEST_F(LanguageEditorTest, LocaleListIsIdentifierAndLocalizedNameInEnumerationOrder) {
    const std::vector<TLocaleEntry> list = EditorLocaleList(locales_);
    ASSERT_EQ(list.size(), 6U);
    EXPECT_EQ(list[0].LanguageID, "0009");
    EXPECT_EQ(list[0].LanguageName, "English");
    EXPECT_EQ(list[kChineseSimplified].LanguageID, "0804");
    EXPECT_EQ(list[kChineseSimplified].LanguageName, "Chinese (Simplified, China)");

    auto component = Component(OriginalsOnly());
    const TLanguageEditorModel editor(locales_, *component, File());
    EXPECT_EQ(editor.LocaleIndex("0804"), kChineseSimplified);
    EXPECT_EQ(editor.LocaleIndex("0c0a"), std::nullopt);

    // A locale without a localized name shows its identifier.
    const platform::sim::FixedLocales unnamed({{0x0407, "de", "Deutsch", "DEU", "DEU", std::nullopt}});
    const std::vector<TLocaleEntry> fallback = EditorLocaleList(unnamed);
    ASSERT_EQ(fallback.size(), 1U);
    EXPECT_EQ(fallback[0].LanguageName, "0407");
}

TEST_F(LanguageEditorTest, TheLanguageFileIsZoLocalInTheFolder) {
    EXPECT_EQ(LanguageFileIn("/opt/duruz"), "/opt/duruz/zo.local");
    EXPECT_EQ(LanguageFileIn("/opt/duruz/"), "/opt/duruz/zo.local");
}

TEST_F(LanguageEditorTest, TheMonitorsTableShowsNoTabAndTabActionsDoNothing) {
    auto component = Component(test::languagestreams::MonitorRows());
    TLanguageEditorModel editor(locales_, *component, File());
    EXPECT_EQ(editor.TabCount(), 0U);
    EXPECT_EQ(editor.SelectedTab(), std::nullopt);
    EXPECT_EQ(editor.TextListToEdit(), std::nullopt);
    EXPECT_FALSE(editor.SaveTextList("About=x"));
    EXPECT_FALSE(editor.DeleteLanguage());
    EXPECT_FALSE(editor.DeleteItemFromList(0));
    EXPECT_EQ(component->Original().Count(), 5U);
}

TEST_F(LanguageEditorTest, LoadedTabsShowTranslationsOrTheOriginal) {
    auto component = Component(MixedTable());
    TLanguageEditorModel editor(locales_, *component, File());

    ASSERT_EQ(editor.TabCount(), 2U);  // the duplicate "0804" gets no second tab
    const TLanguageTab& chinese = editor.Tabs()[0];
    EXPECT_EQ(chinese.Caption, "Chinese (Simplified, China)");
    EXPECT_EQ(chinese.Hint, "0804");
    EXPECT_EQ(chinese.Rows.size(), 4U + TLanguageEditorModel::kRowsOnLoad);
    EXPECT_EQ(GridOriginals(chinese), (Lines{"About", "Config", "Exit", "OK"}));
    EXPECT_EQ(GridTranslations(chinese, 5), (Lines{"About", "配置", "Exit", "确定", ""}));
    EXPECT_EQ(editor.Tabs()[1].Caption, "German (Germany)");
    EXPECT_EQ(editor.SelectedTab(), 1U);
}

TEST_F(LanguageEditorTest, SavingWritesTabsInOrderThenKeepsLanguagesWithoutATab) {
    auto component = Component(MixedTable());
    TLanguageEditorModel editor(locales_, *component, File());
    ASSERT_TRUE(editor.AddLanguage(kEnglishUS));
    ASSERT_TRUE(editor.SetTranslation(1, 0, ""));  // an emptied cell removes nothing there is none of
    ASSERT_TRUE(editor.SetTranslation(1, 2, "Ende"));

    EXPECT_TRUE(editor.SaveToLanguageFile());  // a caller's component: the editor closes

    const std::vector<std::pair<std::string, Lines>> expected{
        // Untranslated texts are saved as their originals.
        {"0804", {"About=About", "Config=配置", "Exit=Exit", "OK=确定"}},
        {"0407", {"Config=Config", "Exit=Ende", "OK=OK"}},
        // A language added and saved at once has empty cells, so no lines.
        {"0409", {}},
        // Unchanged and after the tab languages; the unreachable duplicate "0804" goes.
        {"CH", {"About=关于软件", "Config=打开配置"}},
        {"US", {"OK=OK"}},
    };
    EXPECT_EQ(Written(), expected);
    EXPECT_EQ(WrittenOriginals(), (Lines{"About", "Config", "Exit", "OK"}));
}

TEST_F(LanguageEditorTest, AddingALanguageTakesExistingLinesWithoutFallbackAndSelectsAnExistingTab) {
    auto component = Component(MixedTable());
    TLanguageEditorModel editor(locales_, *component, File());
    editor.SelectTab(0);
    ASSERT_TRUE(editor.DeleteLanguage());
    EXPECT_EQ(editor.TabCount(), 1U);
    EXPECT_EQ(editor.SelectedTab(), 0U);

    ASSERT_TRUE(editor.AddLanguage(kChineseSimplified));
    ASSERT_EQ(editor.TabCount(), 2U);
    const TLanguageTab& added = editor.Tabs()[1];
    EXPECT_EQ(added.Hint, "0804");
    EXPECT_EQ(added.Rows.size(), 4U + TLanguageEditorModel::kRowsOnAdd);
    EXPECT_EQ(GridTranslations(added, 4), (Lines{"", "配置", "", "确定"}));
    EXPECT_EQ(editor.SelectedTab(), 1U);

    editor.SelectTab(0);
    ASSERT_TRUE(editor.AddLanguage(kGerman));
    EXPECT_EQ(editor.TabCount(), 2U);
    EXPECT_EQ(editor.SelectedTab(), 0U);
    EXPECT_FALSE(editor.AddLanguage(editor.LocaleList().size()));
}

TEST_F(LanguageEditorTest, ADeletedTabsLanguageLeavesTheFile) {
    auto component = Component(MixedTable());
    TLanguageEditorModel editor(locales_, *component, File());
    editor.SelectTab(0);
    ASSERT_TRUE(editor.DeleteLanguage());
    editor.SaveToLanguageFile();
    Lines ids;
    for (const auto& [id, lines] : Written()) {
        ids.push_back(id);
    }
    EXPECT_EQ(ids, (Lines{"0407", "CH", "US"}));
}

TEST_F(LanguageEditorTest, PagesShowEightTabsAndMoveOneTabAtATime) {
    std::vector<platform::sim::FixedLocale> ten;
    for (platform::Lcid lcid = 0x0401; lcid <= 0x040A; ++lcid) {
        ten.push_back({lcid, "xx", "native", "CTY", "ABC", "Locale " + platform::LanguageIdText(lcid)});
    }
    const platform::sim::FixedLocales locales(ten);
    auto component = Component(OriginalsOnly());
    TLanguageEditorModel editor(locales, *component, File());
    for (std::size_t i = 0; i < ten.size(); ++i) {
        ASSERT_TRUE(editor.AddLanguage(i));
    }
    ASSERT_EQ(editor.TabCount(), 10U);
    EXPECT_TRUE(editor.IsTabVisible(7));
    EXPECT_FALSE(editor.IsTabVisible(8));
    EXPECT_FALSE(editor.PrevPage());

    EXPECT_TRUE(editor.NextPage());
    EXPECT_TRUE(editor.NextPage());
    EXPECT_FALSE(editor.NextPage());
    EXPECT_EQ(editor.PageStart(), 2U);
    EXPECT_FALSE(editor.IsTabVisible(1));
    EXPECT_TRUE(editor.IsTabVisible(9));

    EXPECT_TRUE(editor.PrevPage());
    EXPECT_EQ(editor.PageStart(), 1U);

    // Deleting the selected (last) tab selects the one before it; the page keeps a full page.
    ASSERT_TRUE(editor.DeleteLanguage());
    ASSERT_TRUE(editor.DeleteLanguage());
    EXPECT_EQ(editor.SelectedTab(), 7U);
    EXPECT_EQ(editor.PageStart(), 0U);
    EXPECT_TRUE(editor.IsTabVisible(7));
}

TEST_F(LanguageEditorTest, DeletingTheFirstTabSelectsTheNewFirstAndTheLastSelectsNone) {
    auto component = Component(MixedTable());
    TLanguageEditorModel editor(locales_, *component, File());
    editor.SelectTab(0);
    ASSERT_TRUE(editor.DeleteLanguage());
    EXPECT_EQ(editor.SelectedTab(), 0U);
    EXPECT_EQ(editor.Tabs()[0].Hint, "0407");
    ASSERT_TRUE(editor.DeleteLanguage());
    EXPECT_EQ(editor.SelectedTab(), std::nullopt);
    EXPECT_FALSE(editor.DeleteLanguage());
}

TEST_F(LanguageEditorTest, AddConstTextGrowsShortGridsAndKeepsWhatWasTyped) {
    auto component = Component(MixedTable());
    TLanguageEditorModel editor(locales_, *component, File());
    ASSERT_TRUE(editor.AddLanguage(kEnglishUS));  // 4 originals + 100 rows
    ASSERT_TRUE(editor.SetTranslation(0, 2, "退出"));

    EXPECT_FALSE(editor.AddConstText(""));
    EXPECT_FALSE(editor.AddConstText("Exit"));
    ASSERT_TRUE(editor.AddConstText("Cancel"));

    const TLanguageTab& chinese = editor.Tabs()[0];
    EXPECT_EQ(GridOriginals(chinese), (Lines{"About", "Cancel", "Config", "Exit", "OK"}));
    EXPECT_EQ(GridTranslations(chinese, 5), (Lines{"About", "Cancel", "配置", "退出", "确定"}));
    EXPECT_EQ(chinese.Rows.size(), 4U + TLanguageEditorModel::kRowsOnLoad);
    // The added tab keeps its empty cells; the new row shows the original like any refill.
    EXPECT_EQ(GridTranslations(editor.Tabs()[2], 5), (Lines{"", "Cancel", "", "", ""}));

    // Enough originals to fill a grid: it grows by 30 rows, not to the exact count.
    for (int i = 0; editor.Tabs()[2].Rows.size() == 4U + TLanguageEditorModel::kRowsOnAdd; ++i) {
        ASSERT_TRUE(editor.AddConstText("Text " + std::to_string(1000 + i)));
    }
    EXPECT_EQ(component->Original().Count(), 4U + TLanguageEditorModel::kRowsOnAdd + 1);
    EXPECT_EQ(editor.Tabs()[2].Rows.size(), 4U + TLanguageEditorModel::kRowsOnAdd + TLanguageEditorModel::kRowsGrowth);
}

TEST_F(LanguageEditorTest, DeleteItemMovesTheRowsBelowUpInEveryGrid) {
    auto component = Component(MixedTable());
    TLanguageEditorModel editor(locales_, *component, File());
    ASSERT_TRUE(editor.SetTranslation(1, 3, "Gut"));
    editor.SelectTab(0);

    EXPECT_FALSE(editor.DeleteItemFromList(4));  // below the originals
    ASSERT_TRUE(editor.DeleteItemFromList(1));   // "Config"

    EXPECT_EQ(component->Original().Lines(), (Lines{"About", "Exit", "OK"}));
    for (const TLanguageTab& tab : editor.Tabs()) {
        SCOPED_TRACE(tab.Hint);
        EXPECT_EQ(GridOriginals(tab), (Lines{"About", "Exit", "OK"}));
        EXPECT_EQ(tab.Rows[3].Original, "");
        EXPECT_EQ(tab.Rows[3].Translation, "");
        EXPECT_EQ(tab.Rows.size(), 4U + TLanguageEditorModel::kRowsOnLoad);
    }
    EXPECT_EQ(GridTranslations(editor.Tabs()[0], 3), (Lines{"About", "Exit", "确定"}));
    EXPECT_EQ(GridTranslations(editor.Tabs()[1], 3), (Lines{"About", "Beenden", "Gut"}));
}

TEST_F(LanguageEditorTest, TextListSaveWritesTheSelectedTabsOwnLanguage) {
    // "CH" comes first in the component, the new tab's language is not there yet: addressing by
    // position would write into "CH".
    auto component = Component(MixedTable());
    TLanguageEditorModel editor(locales_, *component, File());
    ASSERT_TRUE(editor.SetTranslation(0, 3, "好"));  // typed in another tab, not saved
    ASSERT_TRUE(editor.AddLanguage(kEnglishUS));
    ASSERT_EQ(editor.TextListToEdit(), std::string{});

    ASSERT_TRUE(editor.SaveTextList("OK=Okay\r\nno separator\n=nameless\nHelp=Help me\nConfig=\n"));

    EXPECT_EQ(component->Original().Lines(), (Lines{"Config", "Help", "OK"}));
    ASSERT_NE(component->LanguageList("0409"), nullptr);
    EXPECT_EQ(component->LanguageList("0409")->Lines(), (Lines{"Help=Help me", "OK=Okay"}));
    EXPECT_EQ(component->LanguageList("CH")->Lines(), (Lines{"About=关于软件", "Config=打开配置"}));

    EXPECT_EQ(GridOriginals(editor.Tabs()[2]), (Lines{"Config", "Help", "OK"}));
    EXPECT_EQ(GridTranslations(editor.Tabs()[2], 3), (Lines{"Config", "Help me", "Okay"}));
    EXPECT_EQ(GridTranslations(editor.Tabs()[0], 3), (Lines{"配置", "Help", "好"}));
}

TEST_F(LanguageEditorTest, CallersComponentClosesAfterSavePrivateOneReadsTheFileAndStaysOpen) {
    auto caller = Component(MixedTable());
    TLanguageEditorModel forCaller(locales_, *caller, File());
    EXPECT_TRUE(forCaller.ClosesAfterSave());
    EXPECT_TRUE(forCaller.SaveToLanguageFile());

    TLanguageEditorModel own(locales_, std::make_unique<TvgLang>(files_, debug_, runtime_), File());
    EXPECT_FALSE(own.ClosesAfterSave());
    ASSERT_EQ(own.TabCount(), 2U);
    EXPECT_EQ(GridTranslations(own.Tabs()[0], 4), (Lines{"About", "配置", "Exit", "确定"}));
    EXPECT_FALSE(own.SaveToLanguageFile());
    // Saving what was read changes nothing: CH and US survive a second round too.
    EXPECT_EQ(Written().size(), 4U);
    EXPECT_EQ(Written()[2].first, "CH");
}

TEST_F(LanguageEditorTest, APrivateComponentWithoutAFileStartsEmpty) {
    TLanguageEditorModel own(locales_, std::make_unique<TvgLang>(files_, debug_, runtime_), File());
    EXPECT_EQ(own.TabCount(), 0U);
    EXPECT_EQ(own.Component().Original().Count(), 0U);
}

TEST_F(LanguageEditorTest, TheLanguageComponentOpensItOverItselfAndItClosesAfterSaving) {
    TLanguageForms forms;
    bool closes = false;
    TzoLanguageDesign design;
    design.DesignMode = true;
    design.OpenEditor = [&](TzoLanguage& component) {
        TLanguageEditorModel editor(locales_, component, File());
        ASSERT_TRUE(editor.AddLanguage(kChineseSimplified));
        const std::vector<TGridRow>& rows = editor.Tabs()[0].Rows;
        const auto down = std::ranges::find(rows, std::string("Down"), &TGridRow::Original);
        ASSERT_NE(down, rows.end());  // the recorders' texts are collected as originals first
        ASSERT_TRUE(editor.SetTranslation(0, static_cast<std::size_t>(down - rows.begin()), "按下"));
        closes = editor.SaveToLanguageFile();
    };
    TzoLanguage component({files_, debug_, locales_, runtime_, forms}, nullptr, design);

    component.SetActive(true);

    EXPECT_TRUE(closes);
    EXPECT_FALSE(component.Active());
    ASSERT_EQ(component.GetLanguageIndexByShortID("0804"), 0);
    EXPECT_EQ(component.LanguageList("0804")->ValueOf("Down"), "按下");
    const std::vector<std::pair<std::string, Lines>> written = Written();
    ASSERT_EQ(written.size(), 1U);
    EXPECT_EQ(written[0].second, Lines{"Down=按下"});
}

TEST_F(LanguageEditorTest, AFailedWriteRaisesAndKeepsTheOldFile) {
    auto component = Component(MixedTable());
    TLanguageEditorModel editor(locales_, *component, File());
    editor.SaveToLanguageFile();
    const std::string before = test::ReadTextFile(dir_.Path() / "zo.local");

    ASSERT_TRUE(editor.SetTranslation(0, 0, "关于"));
    files_.Fail(platform::FaultyFiles::Operation::WriteFile);
    EXPECT_THROW(editor.SaveToLanguageFile(), platform::FileError);
    EXPECT_EQ(test::ReadTextFile(dir_.Path() / "zo.local"), before);
}

}  // namespace
}  // namespace duruz::i18n
