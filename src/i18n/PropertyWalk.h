#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "i18n/LanguageRuntime.h"
#include "i18n/TranslatableComponent.h"

namespace duruz::i18n {

// The components a walk has met; a handler of OnCustomTranslate may add to it.
using TVisitedList = std::vector<const TTranslatableComponent*>;

// Raised for a component of a custom class: the component, the texts collected so far (in-out),
// the walk's visited list, the base name, and true to apply translations (false: only collect).
using TCustomTranslateEvent =
    std::function<void(TTranslatableComponent& AComponent, std::vector<std::string>& ATextList, TVisitedList& AList,
                       const std::string& BaseName, bool ATranslate)>;

// The list-control class whose text, hint and items the special-class routine translates.
inline constexpr std::string_view kListControlClass = "TListBox";

// The name a walk starting at the component works under: a form or data module gives its class
// name, a component owned by a form that form's class name, one with another owner that owner's
// derived name, "." and the owner's Name; a component without owner an empty name. Never fails.
[[nodiscard]] std::string DeriveBaseName(const TTranslatableComponent& component);

// How a walk treats components. Class and property names compare case-insensitively.
struct TWalkSettings {
    const std::vector<std::string>& PropertyList;
    const std::vector<std::string>& SpecialClassList;
    const std::vector<std::string>& CustomClassList;
    // A copy: a handler may assign the component's event while it runs.
    TCustomTranslateEvent OnCustomTranslate;
};

// Translates (apply mode) or only collects (collect mode) the text properties of a component and
// of everything it owns, through the runtime's translate function.
class TPropertyWalk {
public:
    // The runtime and the settings' lists must outlive the walk.
    TPropertyWalk(TLanguageRuntime& runtime, TWalkSettings settings);

    // Walks from the component; a null component does nothing. Every non-empty text met is
    // appended to the text list; in apply mode non-empty translations are written back. An empty
    // base name is derived from the component. A property that cannot be read is skipped; one
    // that cannot be written keeps its text. Exceptions from OnCustomTranslate pass through.
    void Run(TTranslatableComponent* component, std::vector<std::string>& texts, bool apply, std::string baseName);

private:
    void Walk(TTranslatableComponent& component, TVisitedList& visited, const std::string& baseName);
    void TranslateProperties(TTranslatableComponent& component);
    void TranslateSpecial(TTranslatableComponent& component);
    // Collects the text and gives its translation; empty for an empty text.
    [[nodiscard]] std::string Translate(const std::string& text);

    TLanguageRuntime& runtime_;
    TWalkSettings settings_;
    std::vector<std::string>* texts_ = nullptr;
    bool apply_ = false;
};

}  // namespace duruz::i18n
