#include "ui/TVisualScene.h"

#include <algorithm>
#include <stdexcept>
#include <utility>

namespace duruz::ui {

TVisualScene::TVisualScene(i18n::TLanguageRuntime& runtime, std::string className, std::string name, int width,
                           int height)
    : TScene(runtime, std::move(className), std::move(name)), width_(width), height_(height) {}

void TVisualScene::AddElement(TSceneElement element, std::optional<std::string> text) {
    if (Element(element.Name) != nullptr) {
        throw std::invalid_argument("scene element '" + element.Name + "' exists already");
    }
    if (!element.Parent.empty() && Element(element.Parent) == nullptr) {
        throw std::invalid_argument("scene element '" + element.Name + "' has no parent '" + element.Parent + "'");
    }
    if (text) {
        SetText(element.Name, std::move(*text));
    }
    elements_.push_back(std::move(element));
    ++revision_;
}

const TSceneElement* TVisualScene::Element(std::string_view name) const {
    const auto found = std::ranges::find(elements_, name, &TSceneElement::Name);
    return found != elements_.end() ? &*found : nullptr;
}

std::optional<TBounds> TVisualScene::SceneBounds(std::string_view name) const {
    const TSceneElement* element = Element(name);
    if (element == nullptr) {
        return std::nullopt;
    }
    TBounds bounds = element->Bounds;
    // Parents are added before their children, so the walk ends.
    for (const TSceneElement* parent = Element(element->Parent); parent != nullptr; parent = Element(parent->Parent)) {
        bounds.Left += parent->Bounds.Left;
        bounds.Top += parent->Bounds.Top;
    }
    return bounds;
}

std::optional<std::string> TVisualScene::ClickTarget(int x, int y) const {
    for (auto element = elements_.rbegin(); element != elements_.rend(); ++element) {
        if (!onClick_.contains(element->Name)) {
            continue;
        }
        const auto bounds = SceneBounds(element->Name);
        if (bounds && bounds->Contains(x, y)) {
            return element->Name;
        }
    }
    return std::nullopt;
}

void TVisualScene::SetOnClick(std::string_view name, std::function<void()> handler) {
    if (!handler) {
        if (const auto found = onClick_.find(name); found != onClick_.end()) {
            onClick_.erase(found);
        }
        return;
    }
    onClick_.insert_or_assign(std::string(name), std::move(handler));
}

bool TVisualScene::Click(std::string_view name) {
    const auto found = onClick_.find(name);
    if (found == onClick_.end()) {
        return false;
    }
    // A copy: the handler may rebind or unbind itself.
    const std::function<void()> handler = found->second;
    handler();
    return true;
}

void TVisualScene::Retranslate() {
    TScene::Retranslate();
    ++revision_;
}

}  // namespace duruz::ui
