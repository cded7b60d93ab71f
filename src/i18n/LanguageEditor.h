#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "i18n/TvgLang.h"
#include "platform/Locales.h"

namespace duruz::i18n {

// A locale the editor offers: its language identifier text ("0804"), which is the short
// identifier of the languages it creates, and its name in the user's language.
struct TLocaleEntry {
    std::string LanguageID;
    std::string LanguageName;
};

// One grid row: the original text (read-only) and its translation.
struct TGridRow {
    std::string Original;
    std::string Translation;
};

// One language tab: its caption (the locale's name), the grid's hint (the language's short
// identifier) and the grid.
struct TLanguageTab {
    std::string Caption;
    std::string Hint;
    std::vector<TGridRow> Rows;
};

// The translation table editor (TzoLanguageDesignForm) without its window: the locale list, one
// tab per language with a grid of originals and translations, and the actions of its buttons.
// The grids are the working copy; the component's table changes when originals are added or
// removed, when a text list is saved and when the table is written to the language file.
//
// Languages whose identifier is not a locale identifier ("CH", "US") get no tab; a save keeps
// them as they are. Grids address their language by the hint, never by position, so tabs that
// are not saved yet and languages without a tab cannot take another language's lines.
class TLanguageEditorModel {
public:
    static constexpr std::size_t kTabsPerPage = 8;
    static constexpr std::size_t kRowsOnLoad = 300;
    static constexpr std::size_t kRowsOnAdd = 100;
    static constexpr std::size_t kRowsGrowth = 30;
    static constexpr std::string_view kLanguageFileName = "zo.local";

    // Edits the caller's component; the editor closes after a save. The component must outlive
    // the model. `folder` is where the language file is written (a trailing delimiter is added
    // when missing). Never fails but for allocation.
    TLanguageEditorModel(const platform::Locales& locales, TvgLang& component, std::string folder);
    // Edits a private component: the language file of the folder is read into it when it exists,
    // and the editor stays open after a save. Throws platform::FileError when the file exists
    // but cannot be read.
    TLanguageEditorModel(const platform::Locales& locales, std::unique_ptr<TvgLang> component, std::string folder);

    [[nodiscard]] const std::vector<TLocaleEntry>& LocaleList() const { return locales_; }
    [[nodiscard]] const std::vector<TLanguageTab>& Tabs() const { return tabs_; }
    [[nodiscard]] std::size_t TabCount() const { return tabs_.size(); }
    [[nodiscard]] const TvgLang& Component() const { return component_; }
    [[nodiscard]] const std::string& LanguageFilePath() const { return languageFile_; }
    // The position of the locale of that identifier (case-insensitive) in the locale list; none
    // when it has none.
    [[nodiscard]] std::optional<std::size_t> LocaleIndex(std::string_view languageID) const;
    // Whether a save ends the editor (it was opened for a caller's component).
    [[nodiscard]] bool ClosesAfterSave() const { return !privateComponent_; }

    // The selected tab; none when there is no tab.
    [[nodiscard]] std::optional<std::size_t> SelectedTab() const { return selected_; }
    // Selects a tab; an index past the last does nothing.
    void SelectTab(std::size_t index);

    // The first visible tab; the visible ones are it and the next kTabsPerPage - 1.
    [[nodiscard]] std::size_t PageStart() const { return pageStart_; }
    [[nodiscard]] bool IsTabVisible(std::size_t index) const;
    // One tab forward when at least kTabsPerPage + 1 tabs remain from the page start; false when
    // it does not move.
    bool NextPage();
    // One tab back when the page start is above 0; false when it does not move.
    bool PrevPage();

    // Adds a tab for the locale at that position of the locale list, or selects its tab when it
    // has one. Its translations are those the component already has for that identifier, empty
    // cells otherwise; the language itself enters the component at the next save. False for a
    // position past the list.
    bool AddLanguage(std::size_t localeIndex);
    // Removes the selected tab and selects the one before it (or the first); false without a
    // selected tab. Its language leaves the component at the next save.
    bool DeleteLanguage();

    // Adds a text to the originals and gives every grid a row for it; false (nothing changes)
    // when the text is empty or an original already.
    bool AddConstText(std::string_view text);
    // Removes the original of that row of the selected tab from the originals and its row from
    // every grid; false when there is no selected tab or the row holds no original.
    bool DeleteItemFromList(std::size_t row);
    // Sets a translation cell as the user typed it; false for a tab or row that does not exist.
    bool SetTranslation(std::size_t tab, std::size_t row, std::string text);

    // The text the text-list pop-up starts with (always empty); none when no tab is selected,
    // and then the pop-up is not shown.
    [[nodiscard]] std::optional<std::string> TextListToEdit() const;
    // The pop-up's "Save": the originals become the names of the text's "name=value" lines (in
    // order, lines without a name are skipped) and each value becomes the translation of its name
    // in the selected tab's language (an empty value removes it); every grid is refilled. False
    // without a selected tab.
    bool SaveTextList(std::string_view text);

    // Writes the tabs into the component (in tab order, then the languages that have no tab) and
    // the component's table to the language file, atomically. True when the editor should now
    // close. Throws platform::FileError when the file cannot be written; the component has the
    // tabs' translations then, and the old file stays.
    bool SaveToLanguageFile();

private:
    // Exactly one of the caller's component and a private one.
    TLanguageEditorModel(const platform::Locales& locales, TvgLang* caller, std::unique_ptr<TvgLang> owned,
                         std::string languageFile);

    void LoadTabs();
    [[nodiscard]] const TLocaleEntry* FindLocale(std::string_view languageID) const;
    [[nodiscard]] bool HasTab(std::string_view caption) const;
    [[nodiscard]] std::size_t OriginalCount() const { return component_.Original().Count(); }
    [[nodiscard]] TLanguageTab NewTab(const std::string& caption, const std::string& hint, std::size_t extraRows,
                                      bool originalWhenUntranslated) const;
    // Lays every grid out again by the current originals; see the definition for which cell
    // keeps what.
    void RefreshGrids(std::optional<std::size_t> reloaded);
    void WriteTab(const TLanguageTab& tab);
    void ClampPage();

    std::unique_ptr<TvgLang> privateComponent_;
    TvgLang& component_;
    std::string languageFile_;
    std::vector<TLocaleEntry> locales_;
    std::vector<TLanguageTab> tabs_;
    std::optional<std::size_t> selected_;
    std::size_t pageStart_ = 0;
};

// The language file "zo.local" in that folder (a delimiter is put between them when missing).
[[nodiscard]] std::string LanguageFileIn(std::string folder);

// The editor's locale list: every system locale with a language identifier, in enumeration order,
// named by LOCALE_SLANGUAGE (the identifier itself when the locale has no such name). Never fails.
[[nodiscard]] std::vector<TLocaleEntry> EditorLocaleList(const platform::Locales& locales);

}  // namespace duruz::i18n
