#include "ui/TScene.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "i18n/LanguageRuntime.h"
#include "i18n/SortedLines.h"
#include "ui/TComponent.h"

namespace duruz::ui {
namespace {

using Lines = std::vector<std::string>;

i18n::TSortedLines Table(std::initializer_list<const char*> lines) {
    i18n::TSortedLines table;
    for (const char* line : lines) {
        table.Add(line);
    }
    return table;
}

class TSceneTest : public ::testing::Test {
protected:
    i18n::TLanguageRuntime runtime_;
    // Two originals share a translation, so looking a shown text up backwards is ambiguous.
    const i18n::TSortedLines ch_ = Table({"Left Click=左键", "Mouse Click=左键", "About=关于软件"});
    const i18n::TSortedLines us_ = Table({"About=About this program"});
};

TEST_F(TSceneTest, ShowsItsItemsInTheCurrentLanguage) {
    TScene scene(runtime_, "TvgScene", "About");
    scene.SetText("Title", "About");
    EXPECT_EQ(scene.Text("Title"), "About");

    runtime_.SelectTable(&ch_);
    EXPECT_EQ(scene.Text("Title"), "关于软件");
    scene.SetText("Button", "Mouse Click");
    EXPECT_EQ(scene.Text("Button"), "左键");
    EXPECT_EQ(scene.ItemNames(), (Lines{"Title", "Button"}));
    EXPECT_EQ(scene.Text("Missing"), std::nullopt);
    EXPECT_EQ(scene.OriginalText("Missing"), std::nullopt);
}

TEST_F(TSceneTest, SwitchingLanguagesStartsFromTheOriginalsEachTime) {
    TScene scene(runtime_, "TvgScene", "About");
    scene.SetText("Title", "About");
    scene.SetText("Button", "Mouse Click");
    struct Step {
        const i18n::TSortedLines* Table;  // nullptr: drop the table
        const char* Title;
        const char* Button;
    };
    for (const Step& step : std::vector<Step>{{&ch_, "关于软件", "左键"},
                                              {&us_, "About this program", "Mouse Click"},
                                              {&ch_, "关于软件", "左键"},
                                              {nullptr, "About", "Mouse Click"}}) {
        if (step.Table != nullptr) {
            runtime_.SelectTable(step.Table);
        } else {
            runtime_.DropTable();
        }
        EXPECT_EQ(scene.Text("Title"), step.Title);
        EXPECT_EQ(scene.Text("Button"), step.Button);
    }
    EXPECT_EQ(scene.OriginalText("Button"), "Mouse Click");
}

TEST_F(TSceneTest, ChangingAnItemKeepsItsPlaceAndTheNewOriginal) {
    runtime_.SelectTable(&ch_);
    TScene scene(runtime_, "TvgScene", "About");
    scene.SetText("Title", "About");
    scene.SetText("Other", "x");
    scene.SetText("Title", "Left Click");
    EXPECT_EQ(scene.ItemNames(), (Lines{"Title", "Other"}));
    EXPECT_EQ(scene.Text("Title"), "左键");
    runtime_.DropTable();
    EXPECT_EQ(scene.Text("Title"), "Left Click");
}

TEST_F(TSceneTest, IsAComponentThatLeavesTheRuntimeWithItsOwner) {
    auto form = std::make_unique<TComponent>("TAboutForm", "AboutForm", TComponentKind::Form);
    TScene& scene = form->Add<TScene>(runtime_, "TvgScene", "Scene1");
    scene.SetText("Title", "About");
    EXPECT_TRUE(scene.IsScene());
    EXPECT_EQ(scene.Owner(), form.get());

    // A scene still registered after its owner freed it would be told about this selection.
    form.reset();
    runtime_.StartCollecting();
    runtime_.SelectTable(&ch_);
    EXPECT_EQ(runtime_.StopCollecting(), Lines{});
}

}  // namespace
}  // namespace duruz::ui
