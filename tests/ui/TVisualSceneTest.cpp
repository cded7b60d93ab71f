#include "ui/TVisualScene.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "i18n/LanguageRuntime.h"
#include "i18n/SortedLines.h"

namespace duruz::ui {
namespace {

TSceneElement Element(const char* name, const char* parent, TBounds bounds) {
    TSceneElement element;
    element.Name = name;
    element.Kind = TElementKind::Rectangle;
    element.Parent = parent;
    element.Bounds = bounds;
    return element;
}

class TVisualSceneTest : public ::testing::Test {
protected:
    TVisualSceneTest() {
        scene_.AddElement(Element("Panel", "", {10, 20, 100, 100}));
        scene_.AddElement(Element("Inner", "Panel", {5, 5, 50, 50}));
        scene_.AddElement(Element("Button", "Inner", {1, 2, 10, 10}), "OK");
        scene_.AddElement(Element("Cover", "", {0, 0, 200, 200}));
    }

    i18n::TLanguageRuntime runtime_;
    TVisualScene scene_{runtime_, "TvgScene", "Scene", 200, 200};
};

TEST_F(TVisualSceneTest, BoundsAddTheParentsOffsets) {
    EXPECT_EQ(scene_.SceneBounds("Button"), (TBounds{16, 27, 10, 10}));
    EXPECT_EQ(scene_.SceneBounds("Panel"), (TBounds{10, 20, 100, 100}));
    EXPECT_EQ(scene_.SceneBounds("Nothing"), std::nullopt);
    EXPECT_EQ(scene_.Text("Button"), "OK");
    EXPECT_THROW(scene_.AddElement(Element("Button", "", {})), std::invalid_argument);
    EXPECT_THROW(scene_.AddElement(Element("Orphan", "Missing", {})), std::invalid_argument);
    EXPECT_EQ(scene_.Elements().size(), 4U) << "a refused element is not added";
}

TEST_F(TVisualSceneTest, AClickReachesTheTopmostElementThatTakesClicks) {
    std::vector<std::string> clicks;
    EXPECT_EQ(scene_.ClickTarget(16, 27), std::nullopt) << "nothing takes clicks yet";
    scene_.SetOnClick("Button", [&clicks] { clicks.emplace_back("Button"); });
    scene_.SetOnClick("Panel", [&clicks] { clicks.emplace_back("Panel"); });
    EXPECT_EQ(scene_.ClickTarget(16, 27), "Button");
    EXPECT_EQ(scene_.ClickTarget(25, 36), "Button") << "the last pixel inside";
    EXPECT_EQ(scene_.ClickTarget(26, 37), "Panel") << "just outside the button";
    EXPECT_EQ(scene_.ClickTarget(150, 150), std::nullopt);

    EXPECT_TRUE(scene_.Click("Button"));
    scene_.SetOnClick("Button", {});
    EXPECT_FALSE(scene_.Click("Button"));
    EXPECT_EQ(scene_.ClickTarget(16, 27), "Panel");
    EXPECT_EQ(clicks, std::vector<std::string>{"Button"});
}

TEST_F(TVisualSceneTest, ALanguageSwitchCountsAsAChangeOfWhatIsShown) {
    i18n::TSortedLines table;
    table.Add("OK=确定");
    const auto before = scene_.Revision();
    runtime_.SelectTable(&table);
    EXPECT_EQ(scene_.Text("Button"), "确定");
    EXPECT_GT(scene_.Revision(), before);
}

}  // namespace
}  // namespace duruz::ui
