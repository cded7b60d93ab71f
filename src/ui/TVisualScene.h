#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ui/TScene.h"

namespace duruz::ui {

// Pixels; Left and Top count from the parent's top-left corner.
struct TBounds {
    int Left = 0;
    int Top = 0;
    int Width = 0;
    int Height = 0;
    bool operator==(const TBounds&) const = default;
    [[nodiscard]] bool Contains(int x, int y) const {
        return x >= Left && y >= Top && x < Left + Width && y < Top + Height;
    }
};

enum class TElementKind {
    Rectangle,    // a container; drawn only when it has a fill or a stroke
    Image,        // a picture scaled to its bounds
    Label,        // a text
    ImageButton,  // a clickable picture
    StateButton,  // a bitmap button with a caption
};

enum class TTextAlign { Leading, Center };

struct TElementFont {
    std::string Family;
    int Size = 0;  // device-independent pixels
    bool Bold = false;
};

// One element of a scene. Its text, if it shows one, is the scene's text item of the same name.
struct TSceneElement {
    std::string Name;
    TElementKind Kind = TElementKind::Label;
    std::string Parent;  // empty: the scene itself
    TBounds Bounds;
    TElementFont Font;
    std::uint32_t TextColor = 0xFF000000;  // ARGB
    std::optional<std::uint32_t> Fill;     // ARGB; none: not filled
    TTextAlign HorzAlign = TTextAlign::Leading;
    TTextAlign VertAlign = TTextAlign::Center;
    std::string Style;  // a button's style name
};

// A scene with a fixed size and a layout of elements a renderer draws, in the order they were
// added (later on top). Clicks arrive by element name. Everything runs on the loop's thread.
class TVisualScene : public TScene {
public:
    TVisualScene(i18n::TLanguageRuntime& runtime, std::string className, std::string name, int width, int height);

    [[nodiscard]] int Width() const { return width_; }
    [[nodiscard]] int Height() const { return height_; }

    // Adds an element after the others, with its text item when it shows text. Throws
    // std::invalid_argument for a name that is taken or a parent that is not there yet.
    void AddElement(TSceneElement element, std::optional<std::string> text = std::nullopt);
    [[nodiscard]] const std::vector<TSceneElement>& Elements() const { return elements_; }
    // None for an unknown name.
    [[nodiscard]] const TSceneElement* Element(std::string_view name) const;
    // Where the element lies in the scene, its parents' offsets added; none for an unknown name.
    [[nodiscard]] std::optional<TBounds> SceneBounds(std::string_view name) const;

    // What a click at the point reaches: the topmost element there that has a click handler;
    // none when it reaches nothing clickable.
    [[nodiscard]] std::optional<std::string> ClickTarget(int x, int y) const;
    // Binds the element's click (replacing a handler it had); an empty handler unbinds it.
    void SetOnClick(std::string_view name, std::function<void()> handler);
    // Runs the element's click handler; false, nothing run, when it has none.
    bool Click(std::string_view name);

    // Counts the changes of what the scene shows, so a renderer knows when to draw anew.
    [[nodiscard]] std::uint64_t Revision() const { return revision_; }
    void Retranslate() override;

private:
    int width_;
    int height_;
    std::vector<TSceneElement> elements_;
    std::map<std::string, std::function<void()>, std::less<>> onClick_;
    std::uint64_t revision_ = 0;
};

}  // namespace duruz::ui
