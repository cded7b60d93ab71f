#include "EditorWindow.h"

#include <cairomm/context.h>
#include <cairomm/surface.h>

#include <iostream>
#include <utility>

#include "platform/Files.h"

namespace duruz::langeditor {
namespace {

constexpr int kOriginalWidth = 380;
constexpr int kTranslationWidth = 440;

// The position of a row of a list.
std::optional<std::size_t> RowOf(const Gtk::TreeModel::Path& path) {
    if (path.size() != 1 || path[0] < 0) {
        return std::nullopt;
    }
    return static_cast<std::size_t>(path[0]);
}

}  // namespace

LocaleDropDown::LocaleDropDown(const std::vector<i18n::TLocaleEntry>& locales, std::function<void(std::size_t)> chosen)
    : store_(Gtk::ListStore::create(columns_)), chosen_(std::move(chosen)) {
    label_.set_width_chars(32);
    label_.set_xalign(0);
    label_.set_ellipsize(Pango::ELLIPSIZE_END);
    arrow_.set_from_icon_name("pan-down-symbolic", Gtk::ICON_SIZE_BUTTON);
    face_.pack_start(label_, Gtk::PACK_EXPAND_WIDGET);
    face_.pack_end(arrow_, Gtk::PACK_SHRINK);
    add(face_);

    for (const i18n::TLocaleEntry& locale : locales) {
        (*store_->append())[columns_.name] = locale.LanguageName;
    }
    list_.set_model(store_);
    list_.append_column("", columns_.name);
    list_.set_headers_visible(false);
    list_.set_activate_on_single_click(true);
    list_.signal_row_activated().connect([this](const Gtk::TreeModel::Path& path, Gtk::TreeViewColumn*) {
        if (const std::optional<std::size_t> row = RowOf(path)) {
            Choose(*row);
            popover_.popdown();
            chosen_(*row);
        }
    });
    scroll_.set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC);
    scroll_.add(list_);
    popover_.add(scroll_);
    popover_.set_transitions_enabled(false);
    popover_.signal_show().connect([this] { FitHeight(); });
    scroll_.show_all();
    set_popover(popover_);
}

void LocaleDropDown::FitHeight() {
    // As many rows as kVisibleEntries take, the rest scrolls.
    Gtk::CellRenderer* cell = list_.get_column(0)->get_first_cell();
    int minimum = 0;
    int natural = 0;
    cell->get_preferred_height(list_, minimum, natural);
    int separator = 0;
    list_.get_style_property("vertical-separator", separator);
    scroll_.set_min_content_height(kVisibleEntries * (natural + separator));
}

void LocaleDropDown::Choose(std::size_t index) {
    const Gtk::TreeModel::Children rows = store_->children();
    if (index >= rows.size()) {
        return;
    }
    const Gtk::TreeModel::iterator row = rows[static_cast<unsigned>(index)];
    label_.set_text((*row)[columns_.name]);
    list_.get_selection()->select(row);
    list_.scroll_to_row(store_->get_path(row));
}

EditorWindow::EditorWindow(i18n::TLanguageEditorModel& model)
    : model_(model), locales_(model.LocaleList(), [this](std::size_t index) { chosenLocale_ = index; }) {
    set_title("zo-lang-editor - " + model_.LanguageFilePath());
    set_default_size(kOriginalWidth + kTranslationWidth + 60, 640);

    BuildToolBar();
    tabs_.set_scrollable(true);
    switchPage_ = tabs_.signal_switch_page().connect(
        [this](Gtk::Widget*, guint page) { model_.SelectTab(static_cast<std::size_t>(page)); });
    BuildStatusBar();

    layout_.pack_start(toolBar_, Gtk::PACK_SHRINK);
    layout_.pack_start(tabs_, Gtk::PACK_EXPAND_WIDGET);
    layout_.pack_end(statusBar_, Gtk::PACK_SHRINK);
    add(layout_);
    // The window itself shows when the application runs it, after a script could be set.
    layout_.show_all();
    ShowTabs();
}

void EditorWindow::BuildToolBar() {
    toolBar_.set_border_width(4);
    toolBar_.pack_start(langsLabel_, Gtk::PACK_SHRINK);
    toolBar_.pack_start(locales_, Gtk::PACK_SHRINK);
    for (Gtk::Button* button : {&addLanguage_, &deleteLanguage_, &prevPage_, &nextPage_}) {
        toolBar_.pack_start(*button, Gtk::PACK_SHRINK);
    }
    addLanguage_.signal_clicked().connect([this] { OnAddLanguage(); });
    deleteLanguage_.signal_clicked().connect([this] { OnDeleteLanguage(); });
    prevPage_.signal_clicked().connect([this] {
        model_.PrevPage();
        ShowPage();
    });
    nextPage_.signal_clicked().connect([this] {
        model_.NextPage();
        ShowPage();
    });
}

void EditorWindow::BuildStatusBar() {
    statusBar_.set_border_width(4);
    statusBar_.pack_start(typeLabel_, Gtk::PACK_SHRINK);
    statusBar_.pack_start(text_, Gtk::PACK_EXPAND_WIDGET);
    for (Gtk::Button* button : {&addConstText_, &deleteItem_, &save_, &textList_}) {
        statusBar_.pack_start(*button, Gtk::PACK_SHRINK);
    }
    addConstText_.signal_clicked().connect([this] { OnAddConstText(); });
    text_.signal_activate().connect([this] { OnAddConstText(); });
    deleteItem_.signal_clicked().connect([this] { OnDeleteItem(); });
    save_.signal_clicked().connect([this] { OnSave(); });
    textList_.signal_clicked().connect([this] { OnTextList(); });
}

std::unique_ptr<EditorWindow::TabPage> EditorWindow::BuildPage(std::size_t tab) {
    auto page = std::make_unique<TabPage>();
    const i18n::TLanguageTab& source = model_.Tabs()[tab];
    page->store = Gtk::ListStore::create(gridColumns_);
    for (const i18n::TGridRow& row : source.Rows) {
        const Gtk::TreeModel::Row cells = *page->store->append();
        cells[gridColumns_.original] = row.Original;
        cells[gridColumns_.translation] = row.Translation;
    }
    Gtk::TreeView& grid = page->grid;
    grid.set_model(page->store);
    grid.set_headers_visible(false);
    grid.set_grid_lines(Gtk::TREE_VIEW_GRID_LINES_BOTH);
    grid.set_tooltip_text(source.Hint);

    grid.append_column("", gridColumns_.original);
    auto* translation = Gtk::make_managed<Gtk::CellRendererText>();
    translation->property_editable() = true;
    translation->signal_edited().connect(
        [this, tab, store = page->store](const Glib::ustring& path, const Glib::ustring& text) {
            const std::optional<std::size_t> row = RowOf(Gtk::TreeModel::Path(path));
            if (row && model_.SetTranslation(tab, *row, text)) {
                (*store->get_iter(path))[gridColumns_.translation] = text;
            }
        });
    auto* column = Gtk::make_managed<Gtk::TreeViewColumn>("", *translation);
    column->add_attribute(translation->property_text(), gridColumns_.translation);
    grid.append_column(*column);
    const std::pair<int, int> widths[] = {{0, kOriginalWidth}, {1, kTranslationWidth}};
    for (const auto& [index, width] : widths) {
        Gtk::TreeViewColumn* each = grid.get_column(index);
        each->set_sizing(Gtk::TREE_VIEW_COLUMN_FIXED);
        each->set_fixed_width(width);
    }

    page->scroll.set_policy(Gtk::POLICY_AUTOMATIC, Gtk::POLICY_AUTOMATIC);
    page->scroll.add(grid);
    page->scroll.show_all();
    return page;
}

void EditorWindow::ShowTabs() {
    switchPage_.block();
    while (tabs_.get_n_pages() > 0) {
        tabs_.remove_page(-1);
    }
    pages_.clear();
    for (std::size_t tab = 0; tab < model_.TabCount(); ++tab) {
        pages_.push_back(BuildPage(tab));
        tabs_.append_page(pages_.back()->scroll, model_.Tabs()[tab].Caption);
    }
    switchPage_.unblock();
    ShowPage();
}

void EditorWindow::ShowPage() {
    switchPage_.block();
    for (std::size_t tab = 0; tab < pages_.size(); ++tab) {
        pages_[tab]->scroll.set_visible(model_.IsTabVisible(tab));
    }
    if (const std::optional<std::size_t> selected = model_.SelectedTab()) {
        tabs_.set_current_page(static_cast<int>(*selected));
    }
    switchPage_.unblock();
    // A hidden tab cannot be the shown one: the notebook shows another, and the buttons that act
    // on the selected tab must act on that one.
    if (const int shown = tabs_.get_current_page(); shown >= 0) {
        model_.SelectTab(static_cast<std::size_t>(shown));
    }
}

void EditorWindow::OnAddLanguage() {
    if (chosenLocale_ && model_.AddLanguage(*chosenLocale_)) {
        ShowTabs();
    }
}

void EditorWindow::OnDeleteLanguage() {
    if (model_.DeleteLanguage()) {
        ShowTabs();
    }
}

void EditorWindow::OnAddConstText() {
    if (model_.AddConstText(text_.get_text().raw())) {
        ShowTabs();
    }
}

void EditorWindow::OnDeleteItem() {
    const std::optional<std::size_t> tab = model_.SelectedTab();
    if (!tab || *tab >= pages_.size()) {
        return;
    }
    const Gtk::TreeModel::iterator selected = pages_[*tab]->grid.get_selection()->get_selected();
    if (!selected) {
        return;
    }
    const std::optional<std::size_t> row = RowOf(pages_[*tab]->store->get_path(selected));
    if (row && model_.DeleteItemFromList(*row)) {
        ShowTabs();
    }
}

bool EditorWindow::OnSave() {
    try {
        if (model_.SaveToLanguageFile()) {
            hide();
        }
        return true;
    } catch (const platform::FileError& error) {
        std::cerr << "zo-lang-editor: " << error.what() << '\n';
        // A script has nobody to close the message.
        if (!scripted_) {
            Gtk::MessageDialog message(*this, error.what(), false, Gtk::MESSAGE_ERROR, Gtk::BUTTONS_OK, true);
            message.run();
        }
        return false;
    }
}

void EditorWindow::OnTextList() {
    const std::optional<std::string> start = model_.TextListToEdit();
    if (!start) {
        return;
    }
    Gtk::Dialog popup("", *this, true);
    popup.set_default_size(640, 480);
    Gtk::ScrolledWindow scroll;
    Gtk::TextView editor;
    editor.set_wrap_mode(Gtk::WRAP_NONE);
    editor.get_buffer()->set_text(*start);
    scroll.add(editor);
    Gtk::Button save("Save");
    save.signal_clicked().connect([&] {
        if (model_.SaveTextList(editor.get_buffer()->get_text().raw())) {
            popup.response(Gtk::RESPONSE_OK);
        }
    });
    Gtk::Box& content = *popup.get_content_area();
    content.pack_start(scroll, Gtk::PACK_EXPAND_WIDGET);
    content.pack_start(save, Gtk::PACK_SHRINK);
    popup.show_all();
    if (popup.run() == Gtk::RESPONSE_OK) {
        ShowTabs();
    }
}

bool EditorWindow::Perform(const ScriptStep& step) {
    switch (step.Action) {
        case ScriptStep::Kind::AddLanguage: {
            const std::optional<std::size_t> index = model_.LocaleIndex(step.Argument);
            if (!index) {
                std::cerr << "zo-lang-editor: no locale has the identifier '" << step.Argument << "'\n";
                return false;
            }
            locales_.Choose(*index);
            chosenLocale_ = index;
            OnAddLanguage();
            return true;
        }
        case ScriptStep::Kind::AddConstText:
            text_.set_text(step.Argument);
            OnAddConstText();
            return true;
        case ScriptStep::Kind::Save:
            return OnSave();
        case ScriptStep::Kind::OpenLangsList:
            locales_.Open();
            return true;
    }
    return false;
}

void EditorWindow::RunScript(std::vector<ScriptStep> steps, std::string screenshot, std::function<void(int)> done) {
    scripted_ = true;
    signal_map().connect([this, steps = std::move(steps), screenshot = std::move(screenshot), done = std::move(done)] {
        Glib::signal_idle().connect_once([this, steps, screenshot, done] {
            bool ok = true;
            for (const ScriptStep& step : steps) {
                ok = Perform(step) && ok;
            }
            if (screenshot.empty()) {
                done(ok ? 0 : 1);
                return;
            }
            // The picture is taken once the window has been laid out and painted with the
            // steps' results.
            auto painted = std::make_shared<sigc::connection>();
            *painted = signal_draw().connect(
                [this, painted, screenshot, done, ok](const Cairo::RefPtr<Cairo::Context>&) {
                    painted->disconnect();
                    Glib::signal_idle().connect_once(
                        [this, screenshot, done, ok] { done(WritePicture(screenshot) && ok ? 0 : 1); });
                    return false;
                },
                true);
            queue_draw();
        });
    });
}

bool EditorWindow::WritePicture(const std::string& path) {
    const int width = get_allocated_width();
    const int height = get_allocated_height();
    if (width <= 1 || height <= 1) {
        std::cerr << "zo-lang-editor: the window has no size to draw\n";
        return false;
    }
    try {
        const Cairo::RefPtr<Cairo::ImageSurface> surface =
            Cairo::ImageSurface::create(Cairo::FORMAT_ARGB32, width, height);
        const Cairo::RefPtr<Cairo::Context> context = Cairo::Context::create(surface);
        draw(context);
        surface->write_to_png(path);
        return true;
    } catch (const std::exception& error) {
        std::cerr << "zo-lang-editor: cannot write " << path << ": " << error.what() << '\n';
        return false;
    }
}

}  // namespace duruz::langeditor
