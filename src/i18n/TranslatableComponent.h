#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace duruz::i18n {

// What the language component's property walk needs of a component tree: ownership, names, the
// kind of the component and its text properties. The UI toolkit's components implement it.
class TTranslatableComponent {
public:
    virtual ~TTranslatableComponent() = default;

    // The owner; nullptr for a component without one.
    [[nodiscard]] virtual TTranslatableComponent* Owner() const = 0;
    [[nodiscard]] virtual const std::string& Name() const = 0;
    [[nodiscard]] virtual const std::string& ClassName() const = 0;
    [[nodiscard]] virtual bool IsForm() const { return false; }
    [[nodiscard]] virtual bool IsDataModule() const { return false; }
    [[nodiscard]] virtual bool IsApplication() const { return false; }
    // A scene of the UI toolkit translates its own texts; the walk never enters one.
    [[nodiscard]] virtual bool IsScene() const { return false; }
    // The components this one owns, in creation order; empty when it owns none.
    [[nodiscard]] virtual std::vector<TTranslatableComponent*> Components() const = 0;

    // A text property by name; none when the component has no such property.
    [[nodiscard]] virtual std::optional<std::string> GetTextProperty(std::string_view name) const = 0;
    // Writes a text property; false (and nothing changed) when the component has no such property.
    virtual bool SetTextProperty(std::string_view name, std::string_view value) = 0;
    // The strings of a list control's items; none for a component without an items list.
    [[nodiscard]] virtual std::optional<std::vector<std::string>> Items() const { return std::nullopt; }
    // Replaces the items' strings; false (and nothing changed) without an items list.
    virtual bool SetItems(std::vector<std::string> /*items*/) { return false; }
};

}  // namespace duruz::i18n
