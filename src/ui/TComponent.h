#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "i18n/TranslatableComponent.h"

namespace duruz::ui {

enum class TComponentKind { Component, Form, DataModule, Application };

// A node of the toolkit's component tree: a class name, a name, the components it owns (freed
// with it) and named text properties. Only the properties defined on a node exist for it.
class TComponent : public i18n::TTranslatableComponent {
public:
    TComponent(std::string className, std::string name, TComponentKind kind = TComponentKind::Component);
    ~TComponent() override;
    TComponent(const TComponent&) = delete;
    TComponent& operator=(const TComponent&) = delete;

    // Creates a component owned by this one, after those it owns already. Throws only what the
    // component's constructor throws.
    template <class T, class... Args>
    T& Add(Args&&... args) {
        auto component = std::make_unique<T>(std::forward<Args>(args)...);
        T& added = *component;
        Adopt(std::move(component));
        return added;
    }

    // Creates the property or replaces its text. Property names compare case-insensitively.
    void DefineProperty(std::string_view name, std::string value);
    // Gives the component an items list (a list control's strings).
    void DefineItems(std::vector<std::string> items) { items_ = std::move(items); }

    [[nodiscard]] TTranslatableComponent* Owner() const override { return owner_; }
    [[nodiscard]] const std::string& Name() const override { return name_; }
    [[nodiscard]] const std::string& ClassName() const override { return className_; }
    [[nodiscard]] bool IsForm() const override { return kind_ == TComponentKind::Form; }
    [[nodiscard]] bool IsDataModule() const override { return kind_ == TComponentKind::DataModule; }
    [[nodiscard]] bool IsApplication() const override { return kind_ == TComponentKind::Application; }
    [[nodiscard]] std::vector<TTranslatableComponent*> Components() const override;
    [[nodiscard]] std::optional<std::string> GetTextProperty(std::string_view name) const override;
    bool SetTextProperty(std::string_view name, std::string_view value) override;
    [[nodiscard]] std::optional<std::vector<std::string>> Items() const override { return items_; }
    bool SetItems(std::vector<std::string> items) override;

private:
    void Adopt(std::unique_ptr<TComponent> component);
    [[nodiscard]] std::map<std::string, std::string>::iterator FindProperty(std::string_view name);
    [[nodiscard]] std::map<std::string, std::string>::const_iterator FindProperty(std::string_view name) const;

    std::string className_;
    std::string name_;
    TComponentKind kind_;
    TComponent* owner_ = nullptr;
    std::vector<std::unique_ptr<TComponent>> components_;
    std::map<std::string, std::string> properties_;
    std::optional<std::vector<std::string>> items_;
};

}  // namespace duruz::ui
