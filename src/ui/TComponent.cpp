#include "ui/TComponent.h"

#include <algorithm>
#include <utility>

#include "platform/Text.h"

namespace duruz::ui {

TComponent::TComponent(std::string className, std::string name, TComponentKind kind)
    : className_(std::move(className)), name_(std::move(name)), kind_(kind) {}

// Owned components go first, last created first, as an owner frees them.
TComponent::~TComponent() {
    while (!components_.empty()) {
        components_.pop_back();
    }
}

void TComponent::Adopt(std::unique_ptr<TComponent> component) {
    component->owner_ = this;
    components_.push_back(std::move(component));
}

std::vector<i18n::TTranslatableComponent*> TComponent::Components() const {
    std::vector<TTranslatableComponent*> components;
    components.reserve(components_.size());
    for (const auto& component : components_) {
        components.push_back(component.get());
    }
    return components;
}

void TComponent::DefineProperty(std::string_view name, std::string value) {
    const auto found = FindProperty(name);
    if (found != properties_.end()) {
        found->second = std::move(value);
        return;
    }
    properties_.emplace(std::string(name), std::move(value));
}

std::optional<std::string> TComponent::GetTextProperty(std::string_view name) const {
    const auto found = FindProperty(name);
    if (found == properties_.end()) {
        return std::nullopt;
    }
    return found->second;
}

bool TComponent::SetTextProperty(std::string_view name, std::string_view value) {
    const auto found = FindProperty(name);
    if (found == properties_.end()) {
        return false;
    }
    found->second = value;
    return true;
}

bool TComponent::SetItems(std::vector<std::string> items) {
    if (!items_) {
        return false;
    }
    items_ = std::move(items);
    return true;
}

std::map<std::string, std::string>::iterator TComponent::FindProperty(std::string_view name) {
    return std::ranges::find_if(properties_,
                                [name](const auto& entry) { return platform::EqualsNoCase(entry.first, name); });
}

std::map<std::string, std::string>::const_iterator TComponent::FindProperty(std::string_view name) const {
    return std::ranges::find_if(properties_,
                                [name](const auto& entry) { return platform::EqualsNoCase(entry.first, name); });
}

}  // namespace duruz::ui
