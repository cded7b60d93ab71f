#pragma once

#include <gtkmm.h>

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "i18n/LanguageEditor.h"

namespace duruz::langeditor {

// A step of a scripted session: what a user would do with the window's controls.
struct ScriptStep {
    enum class Kind { AddLanguage, AddConstText, Save, OpenLangsList };
    Kind Action;
    std::string Argument;  // the language identifier or the text
};

// The drop-down list of the locale names: a button that opens a list showing 20 entries at a
// time. Choosing one tells the owner its position.
class LocaleDropDown : public Gtk::MenuButton {
public:
    static constexpr int kVisibleEntries = 20;

    LocaleDropDown(const std::vector<i18n::TLocaleEntry>& locales, std::function<void(std::size_t)> chosen);
    // Shows the entry at that position as chosen, as a click on it would.
    void Choose(std::size_t index);
    // Opens the list, as a click on the button would.
    void Open() { popover_.popup(); }

private:
    struct Columns : Gtk::TreeModel::ColumnRecord {
        Columns() { add(name); }
        Gtk::TreeModelColumn<Glib::ustring> name;
    };

    void FitHeight();

    Columns columns_;
    Gtk::Box face_{Gtk::ORIENTATION_HORIZONTAL, 4};
    Gtk::Label label_;
    Gtk::Image arrow_;
    Gtk::Popover popover_;
    Gtk::ScrolledWindow scroll_;
    Gtk::TreeView list_;
    Glib::RefPtr<Gtk::ListStore> store_;
    std::function<void(std::size_t)> chosen_;
};

// The editor's window: tool bar, language tabs with their grids, status bar. Every control hands
// its action to the model and shows the model's state afterwards.
class EditorWindow : public Gtk::Window {
public:
    explicit EditorWindow(i18n::TLanguageEditorModel& model);

    // Runs the steps once the window is on screen, then draws it into a PNG file (unless the
    // path is empty) and reports the outcome (0, or 1 when a step or the picture failed). The
    // window stays as it is.
    void RunScript(std::vector<ScriptStep> steps, std::string screenshot, std::function<void(int)> done);

private:
    struct GridColumns : Gtk::TreeModel::ColumnRecord {
        GridColumns() {
            add(original);
            add(translation);
        }
        Gtk::TreeModelColumn<Glib::ustring> original;
        Gtk::TreeModelColumn<Glib::ustring> translation;
    };
    struct TabPage {
        Gtk::ScrolledWindow scroll;
        Gtk::TreeView grid;
        Glib::RefPtr<Gtk::ListStore> store;
    };

    void BuildToolBar();
    void BuildStatusBar();
    std::unique_ptr<TabPage> BuildPage(std::size_t tab);
    // Lays the notebook out again from the model's tabs.
    void ShowTabs();
    // Shows the tabs of the current page and the selected tab.
    void ShowPage();

    void OnAddLanguage();
    void OnDeleteLanguage();
    void OnAddConstText();
    void OnDeleteItem();
    // False when the file could not be written (the user has been told).
    bool OnSave();
    void OnTextList();
    bool Perform(const ScriptStep& step);
    bool WritePicture(const std::string& path);

    i18n::TLanguageEditorModel& model_;
    GridColumns gridColumns_;
    std::optional<std::size_t> chosenLocale_;
    bool scripted_ = false;

    Gtk::Box layout_{Gtk::ORIENTATION_VERTICAL};
    Gtk::Box toolBar_{Gtk::ORIENTATION_HORIZONTAL, 6};
    Gtk::Label langsLabel_{"Langs List："};
    LocaleDropDown locales_;
    Gtk::Button addLanguage_{"Add Language"};
    Gtk::Button deleteLanguage_{"Delete Language"};
    Gtk::Button prevPage_{"Prev Page"};
    Gtk::Button nextPage_{"Next Page"};
    Gtk::Notebook tabs_;
    std::vector<std::unique_ptr<TabPage>> pages_;
    sigc::connection switchPage_;
    Gtk::Box statusBar_{Gtk::ORIENTATION_HORIZONTAL, 6};
    Gtk::Label typeLabel_{"Type Text to translate:"};
    Gtk::Entry text_;
    Gtk::Button addConstText_{"Add Const Text"};
    Gtk::Button deleteItem_{"Delete Item From List"};
    Gtk::Button save_{"Save to language file"};
    Gtk::Button textList_{"Get/Set Text List"};
};

}  // namespace duruz::langeditor
