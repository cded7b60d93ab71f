#include "i18n/LanguageEditor.h"

#include <algorithm>
#include <map>
#include <utility>

#include "platform/Files.h"
#include "platform/Text.h"

namespace duruz::i18n {
namespace {

// The translation a grid shows for an original: the language's, else the original itself (so a
// save keeps an untranslated text as it is) or an empty cell.
std::string CellFor(const TSortedLines* list, const std::string& original, bool originalWhenUntranslated) {
    if (list != nullptr) {
        if (const std::optional<std::string_view> value = list->ValueOf(original)) {
            return std::string(*value);
        }
    }
    return originalWhenUntranslated ? original : std::string{};
}

// The lines of the pop-up's text; a CR before the line feed is no part of the line.
std::vector<std::string_view> TextLines(std::string_view text) {
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        lines.push_back(line);
        text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
    }
    return lines;
}

}  // namespace

std::string LanguageFileIn(std::string folder) {
    return platform::IncludeTrailingDelimiter(std::move(folder)) + std::string(TLanguageEditorModel::kLanguageFileName);
}

std::vector<TLocaleEntry> EditorLocaleList(const platform::Locales& locales) {
    std::vector<TLocaleEntry> list;
    for (const platform::Lcid lcid : locales.SystemLocales()) {
        std::optional<std::string> id = locales.LocaleInfo(lcid, platform::LOCALE_ILANGUAGE);
        if (!id || id->empty()) {
            continue;
        }
        std::optional<std::string> name = locales.LocaleInfo(lcid, platform::LOCALE_SLANGUAGE);
        std::string shown = name && !name->empty() ? std::move(*name) : *id;
        list.push_back({std::move(*id), std::move(shown)});
    }
    return list;
}

TLanguageEditorModel::TLanguageEditorModel(const platform::Locales& locales, TvgLang& component,
                                           std::string languageFile)
    : TLanguageEditorModel(locales, &component, nullptr, std::move(languageFile)) {}

TLanguageEditorModel::TLanguageEditorModel(const platform::Locales& locales, std::unique_ptr<TvgLang> component,
                                           std::string languageFile)
    : TLanguageEditorModel(locales, nullptr, std::move(component), std::move(languageFile)) {}

TLanguageEditorModel::TLanguageEditorModel(const platform::Locales& locales, TvgLang* caller,
                                           std::unique_ptr<TvgLang> owned, std::string languageFile)
    : privateComponent_(std::move(owned)),
      component_(caller != nullptr ? *caller : *privateComponent_),
      languageFile_(std::move(languageFile)),
      locales_(EditorLocaleList(locales)) {
    if (privateComponent_) {
        component_.LoadFromFile(LanguageFilePath());
    }
    LoadTabs();
}

void TLanguageEditorModel::LoadTabs() {
    for (const TLanguage& language : component_.Resources()) {
        const TLocaleEntry* locale = FindLocale(language.ShortID);
        if (locale == nullptr || HasTab(locale->LanguageName)) {
            continue;
        }
        tabs_.push_back(NewTab(locale->LanguageName, language.ShortID, kRowsOnLoad, true));
        selected_ = tabs_.size() - 1;
    }
}

const TLocaleEntry* TLanguageEditorModel::FindLocale(std::string_view languageID) const {
    const auto found = std::ranges::find_if(locales_, [languageID](const TLocaleEntry& entry) {
        return platform::EqualsNoCase(entry.LanguageID, languageID);
    });
    return found != locales_.end() ? &*found : nullptr;
}

std::optional<std::size_t> TLanguageEditorModel::LocaleIndex(std::string_view languageID) const {
    const TLocaleEntry* locale = FindLocale(languageID);
    if (locale == nullptr) {
        return std::nullopt;
    }
    return static_cast<std::size_t>(locale - locales_.data());
}

bool TLanguageEditorModel::HasTab(std::string_view caption) const {
    return std::ranges::any_of(tabs_, [caption](const TLanguageTab& tab) { return tab.Caption == caption; });
}

TLanguageTab TLanguageEditorModel::NewTab(const std::string& caption, const std::string& hint, std::size_t extraRows,
                                          bool originalWhenUntranslated) const {
    TLanguageTab tab{caption, hint, std::vector<TGridRow>(OriginalCount() + extraRows)};
    const TSortedLines* list = component_.LanguageList(hint);
    const std::vector<std::string>& originals = component_.Original().Lines();
    for (std::size_t i = 0; i < originals.size(); ++i) {
        tab.Rows[i] = {originals[i], CellFor(list, originals[i], originalWhenUntranslated)};
    }
    return tab;
}

void TLanguageEditorModel::SelectTab(std::size_t index) {
    if (index < tabs_.size()) {
        selected_ = index;
    }
}

bool TLanguageEditorModel::IsTabVisible(std::size_t index) const {
    return index < tabs_.size() && index >= pageStart_ && index < pageStart_ + kTabsPerPage;
}

bool TLanguageEditorModel::NextPage() {
    if (tabs_.size() < pageStart_ + kTabsPerPage + 1) {
        return false;
    }
    ++pageStart_;
    return true;
}

bool TLanguageEditorModel::PrevPage() {
    if (pageStart_ == 0) {
        return false;
    }
    --pageStart_;
    return true;
}

void TLanguageEditorModel::ClampPage() {
    // After tabs went away the page still shows as many tabs as there are, up to a full page.
    const std::size_t last = tabs_.size() > kTabsPerPage ? tabs_.size() - kTabsPerPage : 0;
    pageStart_ = std::min(pageStart_, last);
}

bool TLanguageEditorModel::AddLanguage(std::size_t localeIndex) {
    if (localeIndex >= locales_.size()) {
        return false;
    }
    const TLocaleEntry& locale = locales_[localeIndex];
    const auto existing = std::ranges::find(tabs_, locale.LanguageName, &TLanguageTab::Caption);
    if (existing != tabs_.end()) {
        selected_ = static_cast<std::size_t>(existing - tabs_.begin());
        return true;
    }
    tabs_.push_back(NewTab(locale.LanguageName, locale.LanguageID, kRowsOnAdd, false));
    selected_ = tabs_.size() - 1;
    return true;
}

bool TLanguageEditorModel::DeleteLanguage() {
    if (!selected_) {
        return false;
    }
    const std::size_t index = *selected_;
    tabs_.erase(tabs_.begin() + static_cast<std::ptrdiff_t>(index));
    if (tabs_.empty()) {
        selected_.reset();
    } else {
        selected_ = index > 0 ? index - 1 : 0;
    }
    ClampPage();
    return true;
}

bool TLanguageEditorModel::AddConstText(std::string_view text) {
    if (text.empty() || !component_.AddOriginal(std::string(text))) {
        return false;
    }
    RefreshGrids(std::nullopt);
    return true;
}

bool TLanguageEditorModel::DeleteItemFromList(std::size_t row) {
    if (!selected_ || row >= tabs_[*selected_].Rows.size()) {
        return false;
    }
    // A copy: the rows are about to move.
    const std::string original = tabs_[*selected_].Rows[row].Original;
    if (original.empty() || !component_.RemoveOriginal(original)) {
        return false;
    }
    for (TLanguageTab& tab : tabs_) {
        auto at = std::ranges::find(tab.Rows, original, &TGridRow::Original);
        if (at == tab.Rows.end()) {
            continue;
        }
        // The rows below move up as far as the originals reach; the last one they left is
        // cleared.
        for (auto next = at + 1; next != tab.Rows.end() && !next->Original.empty(); ++at, ++next) {
            *at = std::move(*next);
        }
        *at = TGridRow{};
    }
    return true;
}

bool TLanguageEditorModel::SetTranslation(std::size_t tab, std::size_t row, std::string text) {
    if (tab >= tabs_.size() || row >= tabs_[tab].Rows.size()) {
        return false;
    }
    tabs_[tab].Rows[row].Translation = std::move(text);
    return true;
}

std::optional<std::string> TLanguageEditorModel::TextListToEdit() const {
    if (!selected_) {
        return std::nullopt;
    }
    return std::string{};
}

bool TLanguageEditorModel::SaveTextList(std::string_view text) {
    if (!selected_) {
        return false;
    }
    // The tab's own language, by its identifier: a tab not saved yet gets its language now
    // rather than writing into whichever language sits at its position.
    const std::string& hint = tabs_[*selected_].Hint;
    component_.AddLang(hint);
    TSortedLines& list = *component_.LanguageList(hint);
    component_.ClearOriginals();
    for (const std::string_view line : TextLines(text)) {
        const std::string_view name = LineName(line);
        // A line without a name would become an empty original, where every save stops.
        if (name.empty()) {
            continue;
        }
        component_.AddOriginal(std::string(name));
        list.SetValue(name, LineValue(line));
    }
    RefreshGrids(selected_);
    return true;
}

void TLanguageEditorModel::RefreshGrids(std::optional<std::size_t> reloaded) {
    const std::vector<std::string>& originals = component_.Original().Lines();
    for (std::size_t t = 0; t < tabs_.size(); ++t) {
        TLanguageTab& tab = tabs_[t];
        // What the user typed and has not saved yet stays with its original; only the reloaded
        // tab (whose language was just rewritten) and rows new to a grid come from the language.
        std::map<std::string, std::string, std::less<>> typed;
        if (t != reloaded) {
            for (TGridRow& row : tab.Rows) {
                if (!row.Original.empty()) {
                    typed.try_emplace(std::move(row.Original), std::move(row.Translation));
                }
            }
        }
        std::size_t rowCount = tab.Rows.size();
        while (rowCount < originals.size()) {
            rowCount += kRowsGrowth;
        }
        const TSortedLines* list = component_.LanguageList(tab.Hint);
        std::vector<TGridRow> rows(rowCount);
        for (std::size_t i = 0; i < originals.size(); ++i) {
            const auto kept = typed.find(originals[i]);
            rows[i] = {originals[i], kept != typed.end() ? std::move(kept->second) : CellFor(list, originals[i], true)};
        }
        tab.Rows = std::move(rows);
    }
}

void TLanguageEditorModel::WriteTab(const TLanguageTab& tab) {
    component_.AddLang(tab.Hint);
    TSortedLines& list = *component_.LanguageList(tab.Hint);
    const std::size_t count = std::min(tab.Rows.size(), OriginalCount());
    for (std::size_t i = 0; i < count && !tab.Rows[i].Original.empty(); ++i) {
        list.SetValue(tab.Rows[i].Original, tab.Rows[i].Translation);
    }
}

bool TLanguageEditorModel::SaveToLanguageFile() {
    std::vector<TLanguage> previous = component_.TakeLanguages();
    std::vector<bool> placed(previous.size(), false);
    for (const TLanguageTab& tab : tabs_) {
        if (component_.LanguageList(tab.Hint) == nullptr) {
            for (std::size_t i = 0; i < previous.size(); ++i) {
                if (!placed[i] && platform::EqualsNoCase(previous[i].ShortID, tab.Hint)) {
                    component_.AppendLanguage(std::move(previous[i]));
                    placed[i] = true;
                    break;
                }
            }
        }
        WriteTab(tab);
    }
    // Languages that no tab can show ("CH", "US") follow the tab languages unchanged, in their
    // order. A locale's language without a tab had its tab deleted, so it goes.
    for (std::size_t i = 0; i < previous.size(); ++i) {
        if (!placed[i] && FindLocale(previous[i].ShortID) == nullptr) {
            component_.AppendLanguage(std::move(previous[i]));
        }
    }
    component_.SaveToFile(LanguageFilePath());
    return ClosesAfterSave();
}

}  // namespace duruz::i18n
