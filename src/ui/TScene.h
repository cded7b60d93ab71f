#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "i18n/LanguageRuntime.h"
#include "ui/TComponent.h"

namespace duruz::ui {

// A scene: named text items (labels, button captions) that it shows translated. It keeps each
// item's original, so it can show another language's translation or the original again whenever
// the runtime tells it the current table changed. The property walk never enters a scene.
class TScene : public TComponent, public i18n::TTranslatedScene {
public:
    // Registered with the runtime for its whole life; the runtime must outlive the scene.
    TScene(i18n::TLanguageRuntime& runtime, std::string className, std::string name);
    ~TScene() override;

    [[nodiscard]] bool IsScene() const override { return true; }

    // Sets an item's original text (adding the item when it has none) and shows its translation.
    // Never fails.
    void SetText(std::string_view item, std::string original);
    // What the item shows; none for an unknown item.
    [[nodiscard]] std::optional<std::string> Text(std::string_view item) const;
    // The item's original; none for an unknown item.
    [[nodiscard]] std::optional<std::string> OriginalText(std::string_view item) const;
    // The item names, in the order they were added.
    [[nodiscard]] std::vector<std::string> ItemNames() const;

    // Shows every item in the current language: while the table is being dropped, the originals.
    void Retranslate() override;

private:
    struct TTextItem {
        std::string Name;
        std::string Original;
        std::string Shown;
    };
    [[nodiscard]] const TTextItem* Find(std::string_view item) const;
    [[nodiscard]] std::string Show(const std::string& original) const;

    i18n::TLanguageRuntime& runtime_;
    std::vector<TTextItem> items_;
    std::unique_ptr<i18n::TLanguageRuntime::SceneRegistration> registration_;
};

}  // namespace duruz::ui
