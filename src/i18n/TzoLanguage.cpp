#include "i18n/TzoLanguage.h"

#include <utility>

namespace duruz::i18n {
namespace {

constexpr std::string_view kLanguageFileFilter = "Language Files|*.Local";

}  // namespace

TzoLanguage::TzoLanguage(TzoLanguageServices services, TTranslatableComponent* owner, TzoLanguageDesign design)
    : TvgLang(services.Files, services.Debug, services.Runtime, LocaleCompare(services.Locales)),
      files_(services.Files),
      debug_(services.Debug),
      locales_(services.Locales),
      runtime_(services.Runtime),
      forms_(services.Forms),
      design_(std::move(design)),
      FTranslatePropertyList{"Caption", "Hint"},
      FTranslateSpecialClassList{"TMenuItem", "TTabControl", "TTabSheet",   "TListView",
                                 "TTreeView", "TStatusBar",  "TComboBoxEx", "TzoMenuEx"} {
    if (!design_.DesignMode) {
        localeTable_ = TLocaleTable(locales_);
    }
    if (owner != nullptr && owner->IsForm()) {
        formRegistration_ = forms_.Register(*owner);
    }
    if (!design_.DesignMode) {
        ReadLanguageFile();
    }
}

TzoLanguage::~TzoLanguage() = default;

void TzoLanguage::ReadLanguageFile() {
    const std::string folder = files_.ExecutableFolder();
    // Without a known folder the name would be looked up wherever the process happens to run.
    if (folder.empty()) {
        return;
    }
    const std::string path = folder + std::string(kLanguageFileName);
    try {
        LoadFromFile(path);
    } catch (const platform::FileError& error) {
        // The built-in table still serves; a broken override must not keep the program from starting.
        debug_.Write(error.what());
    }
}

void TzoLanguage::ReadStoredTable(std::span<const std::uint8_t> bytes) {
    ReadStream(bytes, "ResourcesBin");
}

void TzoLanguage::FormLoaded() {
    Loaded(UserLocaleCodes(locales_).Language);
}

void TzoLanguage::SetLang(std::string_view shortID) {
    TvgLang::SetLang(shortID);
    FLanguageName = shortID;
    for (TTranslatableComponent* form : forms_.Forms()) {
        std::vector<std::string> texts;
        TranslateComponent(form, texts, true);
    }
    if (OnLanguageChanged) {
        OnLanguageChanged(*this, FLanguageName, GetLanguageLongNameByShortID(FLanguageName));
    }
}

void TzoLanguage::TranslateComponent(TTranslatableComponent* component, std::vector<std::string>& texts, bool apply,
                                     std::string baseName) {
    TPropertyWalk walk(
        runtime_, {FTranslatePropertyList, FTranslateSpecialClassList, FTranslateCustomClassList, OnCustomTranslate});
    walk.Run(component, texts, apply, std::move(baseName));
}

std::string TzoLanguage::GetOSDefaultLang() const {
    return platform::LanguageIdText(locales_.SystemDefaultLangId());
}

int TzoLanguage::GetLanguageIndexByShortID(std::string_view shortID) const {
    return IndexOfLang(shortID);
}

std::string TzoLanguage::GetLanguageShortIDByIndex(int index) const {
    if (index < 0 || static_cast<std::size_t>(index) >= Resources().size()) {
        return {};
    }
    return Resources()[static_cast<std::size_t>(index)].ShortID;
}

std::string TzoLanguage::GetLanguageLongNameByLangID(std::string_view langID) const {
    return localeTable_.LongNameByLangID(langID);
}

std::string TzoLanguage::GetLanguageLongNameByShortID(std::string_view shortID) const {
    return localeTable_.LongNameByShortID(shortID);
}

void TzoLanguage::SetAutoSelect(bool value) {
    FAutoSelect = value;
    if (value) {
        SetLang(UserLocaleCodes(locales_).Language);
    }
}

void TzoLanguage::SetActive(bool value) {
    if (!design_.DesignMode || !value || FActive) {
        FActive = value;
        return;
    }
    struct Deactivate {
        bool& active;
        ~Deactivate() { active = false; }
    } deactivate{FActive};
    FActive = true;
    CollectTexts();
    if (design_.OpenEditor) {
        design_.OpenEditor(*this);
    }
}

void TzoLanguage::CollectTexts() {
    runtime_.DropTable();
    {
        // Stopping twice is harmless; the guard stops collecting when a scene throws.
        struct StopCollecting {
            TLanguageRuntime& runtime;
            ~StopCollecting() { (void)runtime.StopCollecting(); }
        } guard{runtime_};
        // Every text the scenes show passes the translate function while they re-translate.
        runtime_.StartCollecting();
        runtime_.NotifyScenes();
        AddMissingOriginals(runtime_.StopCollecting());
    }
    for (TTranslatableComponent* form : forms_.Forms()) {
        std::vector<std::string> texts;
        TranslateComponent(form, texts, false);
        AddMissingOriginals(texts);
    }
    for (std::string_view text : kRecorderTexts) {
        AddOriginal(std::string(text));
    }
}

void TzoLanguage::AddMissingOriginals(const std::vector<std::string>& texts) {
    for (const std::string& text : texts) {
        AddOriginal(text);
    }
}

void TzoLanguage::SetActiveLoadFromFile(bool value) {
    if (design_.DesignMode && value) {
        LoadChosenFile();
    }
}

void TzoLanguage::LoadChosenFile() {
    if (!design_.ChooseFile) {
        return;
    }
    const std::optional<std::string> path = design_.ChooseFile(kLanguageFileFilter);
    if (!path || !files_.FileExists(*path)) {
        return;
    }
    // Read before discarding, so a file that cannot be read leaves the languages as they were.
    const std::vector<std::uint8_t> bytes = files_.ReadFile(*path);
    ClearLanguages();
    ReadStream(bytes, *path);
}

}  // namespace duruz::i18n
