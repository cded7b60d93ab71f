#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "i18n/LanguageForms.h"
#include "i18n/LanguageRuntime.h"
#include "i18n/LocaleTable.h"
#include "i18n/PropertyWalk.h"
#include "i18n/TranslatableComponent.h"
#include "i18n/TvgLang.h"
#include "platform/DebugOutput.h"
#include "platform/Files.h"
#include "platform/Locales.h"

namespace duruz::i18n {

class TzoLanguage;

// The language file beside the program whose languages come before the built-in ones.
inline constexpr std::string_view kLanguageFileName = "zo.local";

// What the language component works with. Everything must outlive the component.
struct TzoLanguageServices {
    platform::Files& Files;
    platform::DebugOutput& Debug;
    platform::Locales& Locales;
    TLanguageRuntime& Runtime;
    TLanguageForms& Forms;
};

// The authoring side: only a component edited in a form designer has it.
struct TzoLanguageDesign {
    bool DesignMode = false;
    // Opens the translation table editor over the component and returns when it is closed.
    std::function<void(TzoLanguage&)> OpenEditor;
    // Asks for a language file to read (filter "Language Files|*.Local"); none when cancelled.
    std::function<std::optional<std::string>(std::string_view filter)> ChooseFile;
};

// Raised after a language selection: the component, the selected identifier and its native
// language name (empty when the identifier is no locale's).
using TLanguageChangedEvent = std::function<void(TzoLanguage& AComponent, const std::string& LanguageShortID,
                                                 const std::string& LanguageLongName)>;

// The language component of a form: the table of TvgLang plus the language file beside the
// executable, language names from the system's locales, the translation of the Caption and Hint
// properties of every registered form's components, and change notification.
class TzoLanguage : public TvgLang {
public:
    // The recorders' texts, which no form shows but the table must carry.
    static constexpr std::string_view kRecorderTexts[] = {"Down",
                                                          "Up",
                                                          "ms",
                                                          "Mouse Click",
                                                          "Mouse Right Click",
                                                          "Mouse Middle Click",
                                                          "Backward(Mouse)",
                                                          "Forward(Mouse)",
                                                          "Wheel up(Mouse)",
                                                          "Wheel Down(Mouse)"};

    // Registers a form owner (owner may be null or any component). Outside design mode it reads
    // the system's locales and then "zo.local" from the executable's folder when that file
    // exists; a file that exists but cannot be read is named on the debug output and skipped.
    // Never throws but for allocation.
    TzoLanguage(TzoLanguageServices services, TTranslatableComponent* owner, TzoLanguageDesign design = {});
    ~TzoLanguage();
    TzoLanguage(const TzoLanguage&) = delete;
    TzoLanguage& operator=(const TzoLanguage&) = delete;

    // The form's stored table ("ResourcesBin"): replaces the originals and appends its languages
    // after those of "zo.local", which so take precedence. A damaged stream keeps what was whole
    // and writes one debug line.
    void ReadStoredTable(std::span<const std::uint8_t> bytes);
    // After the form has been loaded: the base component's auto-select by the user locale's
    // language code. Lang() stays as it was. Exceptions from a scene pass through.
    void FormLoaded();

    // Selects a language by short identifier (see TvgLang::SetLang), keeps the identifier (also
    // one that names no language), re-translates every registered form and raises
    // OnLanguageChanged. Exceptions from scenes and event handlers pass through.
    void SetLang(std::string_view shortID);
    [[nodiscard]] const std::string& Lang() const { return FLanguageName; }

    // The system default language identifier as four upper-case hex digits ("0804").
    [[nodiscard]] std::string GetOSDefaultLang() const;
    // Position of the first language of that identifier (case-insensitive); -1 when none.
    [[nodiscard]] int GetLanguageIndexByShortID(std::string_view shortID) const;
    // The identifier at that position; empty when the index is out of range.
    [[nodiscard]] std::string GetLanguageShortIDByIndex(int index) const;
    // Native language names from the locale table; empty when none (and always in design mode).
    [[nodiscard]] std::string GetLanguageLongNameByLangID(std::string_view langID) const;
    [[nodiscard]] std::string GetLanguageLongNameByShortID(std::string_view shortID) const;

    // Setting true selects the user locale's language code through SetLang (exceptions as
    // there). Separate from the base flag, which TvgLang::AutoSelect gives.
    [[nodiscard]] bool AutoSelect() const { return FAutoSelect; }
    void SetAutoSelect(bool value);

    // Design mode: setting true collects every text into the originals and opens the editor;
    // Active reads false afterwards, also when a step throws (the exception passes through).
    // Outside design mode the value is only kept.
    [[nodiscard]] bool Active() const { return FActive; }
    void SetActive(bool value);
    // Design mode: setting true asks for a language file and replaces every language by its
    // languages (a cancelled choice or a missing file changes nothing; an unreadable one throws
    // platform::FileError and changes nothing). Reads back false always.
    [[nodiscard]] bool ActiveLoadFromFile() const { return FActiveLoadFromFile; }
    void SetActiveLoadFromFile(bool value);

    [[nodiscard]] std::vector<std::string>& TranslatePropertyList() { return FTranslatePropertyList; }
    [[nodiscard]] std::vector<std::string>& SpecialClassName() { return FTranslateSpecialClassList; }
    [[nodiscard]] const std::vector<std::string>& CustomClassList() const { return FTranslateCustomClassList; }
    void SetCustomClassList(std::vector<std::string> lines) { FTranslateCustomClassList = std::move(lines); }
    [[nodiscard]] int zoParentFormCount() const { return forms_.zoParentFormCount(); }

    // Runs the property walk from a component (see TPropertyWalk::Run) with this component's
    // lists and OnCustomTranslate.
    void TranslateComponent(TTranslatableComponent* component, std::vector<std::string>& texts, bool apply,
                            std::string baseName = {});

    TCustomTranslateEvent OnCustomTranslate;
    TLanguageChangedEvent OnLanguageChanged;

private:
    void ReadLanguageFile();
    void CollectTexts();
    void AddMissingOriginals(const std::vector<std::string>& texts);
    void LoadChosenFile();

    platform::Files& files_;
    platform::DebugOutput& debug_;
    platform::Locales& locales_;
    TLanguageRuntime& runtime_;
    TLanguageForms& forms_;
    TzoLanguageDesign design_;

    bool FActive = false;
    bool FAutoSelect = false;
    std::string FLanguageName;
    std::vector<std::string> FTranslatePropertyList;
    std::vector<std::string> FTranslateSpecialClassList;
    std::vector<std::string> FTranslateCustomClassList;
    bool FActiveLoadFromFile = false;
    TLocaleTable localeTable_;
    std::unique_ptr<TLanguageForms::Registration> formRegistration_;
};

}  // namespace duruz::i18n
