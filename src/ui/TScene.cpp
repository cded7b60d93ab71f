#include "ui/TScene.h"

#include <algorithm>
#include <utility>

namespace duruz::ui {

TScene::TScene(i18n::TLanguageRuntime& runtime, std::string className, std::string name)
    : TComponent(std::move(className), std::move(name)),
      runtime_(runtime),
      registration_(runtime.RegisterScene(*this)) {}

TScene::~TScene() = default;

void TScene::SetText(std::string_view item, std::string original) {
    std::string shown = Show(original);
    const auto found = std::ranges::find(items_, item, &TTextItem::Name);
    if (found != items_.end()) {
        found->Original = std::move(original);
        found->Shown = std::move(shown);
        return;
    }
    items_.push_back({std::string(item), std::move(original), std::move(shown)});
}

std::optional<std::string> TScene::Text(std::string_view item) const {
    const TTextItem* found = Find(item);
    return found != nullptr ? std::optional<std::string>(found->Shown) : std::nullopt;
}

std::optional<std::string> TScene::OriginalText(std::string_view item) const {
    const TTextItem* found = Find(item);
    return found != nullptr ? std::optional<std::string>(found->Original) : std::nullopt;
}

std::vector<std::string> TScene::ItemNames() const {
    std::vector<std::string> names;
    for (const TTextItem& item : items_) {
        names.push_back(item.Name);
    }
    return names;
}

void TScene::Retranslate() {
    for (TTextItem& item : items_) {
        item.Shown = Show(item.Original);
    }
}

const TScene::TTextItem* TScene::Find(std::string_view item) const {
    const auto found = std::ranges::find(items_, item, &TTextItem::Name);
    return found != items_.end() ? &*found : nullptr;
}

std::string TScene::Show(const std::string& original) const {
    // Looking the shown text up backwards would take the first original that shares a
    // translation; the kept original is exact.
    if (runtime_.Reverse()) {
        return original;
    }
    return runtime_.TranslateText(original);
}

}  // namespace duruz::ui
