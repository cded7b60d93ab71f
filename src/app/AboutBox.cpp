#include "app/AboutBox.h"

#include <string>

namespace duruz {
namespace {

using ui::TBounds;
using ui::TElementKind;
using ui::TSceneElement;
using ui::TTextAlign;

constexpr int kWidth = 504;
constexpr int kHeight = 400;
constexpr const char* kFamily = "Myriad Pro";
constexpr std::uint32_t kWhite = 0xFFFFFFFF;
// The background is a one-pixel placeholder picture; the labels are drawn light on it.
constexpr std::uint32_t kBackground = 0xFF23272E;
constexpr std::uint32_t kLabelColor = 0xFFD8DCE2;
constexpr std::uint32_t kButtonFace = 0xFF3A4452;

TSceneElement Element(const char* name, TElementKind kind, const char* parent, TBounds bounds) {
    TSceneElement element;
    element.Name = name;
    element.Kind = kind;
    element.Parent = parent;
    element.Bounds = bounds;
    return element;
}

TSceneElement Label(const char* name, TBounds bounds, int size, bool bold, std::uint32_t color = kLabelColor) {
    TSceneElement label = Element(name, TElementKind::Label, "Rectangle1", bounds);
    label.Font = {kFamily, size, bold};
    label.TextColor = color;
    return label;
}

}  // namespace

std::unique_ptr<ui::TVisualScene> CreateAboutScene(i18n::TLanguageRuntime& runtime) {
    auto scene = std::make_unique<ui::TVisualScene>(runtime, "TvgScene", "vgScene1", kWidth, kHeight);

    TSceneElement image = Element("ImageMain", TElementKind::Image, "", {0, 0, kWidth, kHeight});
    image.Fill = kBackground;
    scene->AddElement(image);
    scene->AddElement(Element("Rectangle1", TElementKind::Rectangle, "", {43, 81, 425, 223}));

    scene->AddElement(Label("Label1", {20, 25, 405, 26}, 16, true), "Hardware & Software Information:");
    scene->AddElement(Label("Label2", {25, 51, 400, 30}, 13, false), "Hardware Core:1.00.00");
    scene->AddElement(Label("Label3", {25, 81, 400, 30}, 13, false), "Software Core:1.00.00");
    scene->AddElement(Label("Label4", {20, 111, 405, 26}, 16, true), "Software Update Website:");
    scene->AddElement(Label("TextWeb", {18, 142, 301, 26}, 13, false, kWhite), std::string(kAboutWebAddress));

    TSceneElement goWeb = Element("BtnGoWeb", TElementKind::ImageButton, "Rectangle1", {25, 182, 77, 31});
    goWeb.Fill = kButtonFace;
    scene->AddElement(goWeb);

    TSceneElement ok = Element("BtnOK", TElementKind::StateButton, "", {208, 325, 94, 27});
    ok.Font = {kFamily, 13, true};
    ok.TextColor = kWhite;
    ok.Fill = kButtonFace;
    ok.HorzAlign = TTextAlign::Center;
    ok.Style = "MyStateBtn";
    scene->AddElement(ok, "OK");
    return scene;
}

bool IsWebAddress(std::string_view text) {
    for (const std::string_view scheme : {std::string_view("http://"), std::string_view("https://")}) {
        if (text.size() > scheme.size() && text.substr(0, scheme.size()) == scheme) {
            const std::string_view rest = text.substr(scheme.size());
            // A host, and nothing the shell could split into arguments.
            return rest.front() != '/' && rest.find_first_of(" \t\r\n\"") == std::string_view::npos;
        }
    }
    return false;
}

}  // namespace duruz
