#include "i18n/PropertyWalk.h"

#include <algorithm>
#include <utility>

#include "platform/Text.h"

namespace duruz::i18n {
namespace {

bool ContainsNoCase(const std::vector<std::string>& list, std::string_view name) {
    return std::ranges::any_of(list, [name](const std::string& entry) { return platform::EqualsNoCase(entry, name); });
}

bool Contains(const TVisitedList& visited, const TTranslatableComponent* component) {
    return std::ranges::find(visited, component) != visited.end();
}

}  // namespace

std::string DeriveBaseName(const TTranslatableComponent& component) {
    if (component.IsForm() || component.IsDataModule()) {
        return component.ClassName();
    }
    const TTranslatableComponent* owner = component.Owner();
    if (owner == nullptr) {
        return {};
    }
    if (owner->IsForm()) {
        return owner->ClassName();
    }
    return DeriveBaseName(*owner) + "." + owner->Name();
}

TPropertyWalk::TPropertyWalk(TLanguageRuntime& runtime, TWalkSettings settings)
    : runtime_(runtime), settings_(settings) {}

void TPropertyWalk::Run(TTranslatableComponent* component, std::vector<std::string>& texts, bool apply,
                        std::string baseName) {
    if (component == nullptr) {
        return;
    }
    if (baseName.empty()) {
        baseName = DeriveBaseName(*component);
    }
    texts_ = &texts;
    apply_ = apply;
    TVisitedList visited{component};
    Walk(*component, visited, baseName);
}

void TPropertyWalk::Walk(TTranslatableComponent& component, TVisitedList& visited, const std::string& baseName) {
    TranslateProperties(component);
    const std::string childBase = component.IsForm() ? baseName : baseName + "." + component.Name();
    for (TTranslatableComponent* child : component.Components()) {
        if (child == nullptr) {
            continue;
        }
        if (ContainsNoCase(settings_.SpecialClassList, child->ClassName())) {
            TranslateSpecial(*child);
            continue;
        }
        if (ContainsNoCase(settings_.CustomClassList, child->ClassName())) {
            if (settings_.OnCustomTranslate) {
                settings_.OnCustomTranslate(*child, *texts_, visited, baseName, apply_);
            }
            continue;
        }
        if (component.IsApplication() && child->IsForm()) {
            continue;
        }
        // Scenes translate their own texts.
        if (child->IsScene() && !Contains(visited, child)) {
            visited.push_back(child);
        }
        if (Contains(visited, child)) {
            continue;
        }
        visited.push_back(child);
        Walk(*child, visited, childBase);
    }
}

void TPropertyWalk::TranslateProperties(TTranslatableComponent& component) {
    for (const std::string& name : settings_.PropertyList) {
        const std::optional<std::string> text = component.GetTextProperty(name);
        if (!text || text->empty()) {
            continue;
        }
        const std::string translated = Translate(*text);
        if (apply_ && !translated.empty()) {
            component.SetTextProperty(name, translated);
        }
    }
}

void TPropertyWalk::TranslateSpecial(TTranslatableComponent& component) {
    // Of the special classes only the list control has texts of its own; the others are left
    // alone, their owned components included.
    if (!platform::EqualsNoCase(component.ClassName(), kListControlClass)) {
        return;
    }
    for (std::string_view name : {"Text", "Hint"}) {
        const std::optional<std::string> text = component.GetTextProperty(name);
        if (!text || text->empty()) {
            continue;
        }
        const std::string translated = Translate(*text);
        if (apply_) {
            component.SetTextProperty(name, translated);
        }
    }
    std::optional<std::vector<std::string>> items = component.Items();
    if (!items) {
        return;
    }
    for (std::string& item : *items) {
        if (!item.empty()) {
            item = Translate(item);
        }
    }
    if (apply_) {
        component.SetItems(std::move(*items));
    }
}

std::string TPropertyWalk::Translate(const std::string& text) {
    texts_->push_back(text);
    return runtime_.TranslateText(text);
}

}  // namespace duruz::i18n
