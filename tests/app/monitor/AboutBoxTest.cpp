#include "app/AboutBox.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "MonitorTestWorld.h"
#include "i18n/LanguageRuntime.h"
#include "i18n/TvgLang.h"

namespace duruz::test {
namespace {

using Lines = std::vector<std::string>;

// Where the About box would show: it notes what the form asks of it.
class RecordingSceneWindow final : public ui::TSceneWindow {
public:
    bool Show(ui::TVisualScene& scene) override {
        calls.emplace_back("show");
        if (!canShow) {
            return false;
        }
        scene_ = &scene;
        return true;
    }
    void Hide() override {
        calls.emplace_back("hide");
        scene_ = nullptr;
    }
    void BringToFront() override { calls.emplace_back("front"); }
    [[nodiscard]] bool Visible() const override { return scene_ != nullptr; }

    // A user's click at a point of the shown scene.
    bool ClickAt(int x, int y) {
        const auto target = scene_ != nullptr ? scene_->ClickTarget(x, y) : std::nullopt;
        return target && scene_->Click(*target);
    }

    Lines calls;
    bool canShow = true;

private:
    ui::TVisualScene* scene_ = nullptr;
};

struct ElementCase {
    const char* Name;
    ui::TBounds InScene;
    const char* Text;  // nullptr: shows none
    int FontSize;
    bool Bold;
};

// The layout in the scene's own pixels: the rectangle's offset added to its five items.
const std::vector<ElementCase> kLayout = {
    {"ImageMain", {0, 0, 504, 400}, nullptr, 0, false},
    {"Rectangle1", {43, 81, 425, 223}, nullptr, 0, false},
    {"Label1", {63, 106, 405, 26}, "Hardware & Software Information:", 16, true},
    {"Label2", {68, 132, 400, 30}, "Hardware Core:1.00.00", 13, false},
    {"Label3", {68, 162, 400, 30}, "Software Core:1.00.00", 13, false},
    {"Label4", {63, 192, 405, 26}, "Software Update Website:", 16, true},
    {"TextWeb", {61, 223, 301, 26}, "https://duruz.example/downloads", 13, false},
    {"BtnGoWeb", {68, 263, 77, 31}, nullptr, 0, false},
    {"BtnOK", {208, 325, 94, 27}, "OK", 13, true},
};

TEST(AboutSceneTest, HoldsTheLayoutAndTextsOfTheAboutBox) {
    i18n::TLanguageRuntime runtime;
    const auto scene = CreateAboutScene(runtime);
    EXPECT_EQ(scene->Width(), 504);
    EXPECT_EQ(scene->Height(), 400);
    ASSERT_EQ(scene->Elements().size(), kLayout.size());
    for (std::size_t i = 0; i < kLayout.size(); ++i) {
        const ElementCase& expected = kLayout[i];
        const ui::TSceneElement& element = scene->Elements()[i];
        EXPECT_EQ(element.Name, expected.Name) << "drawn in this order";
        EXPECT_EQ(scene->SceneBounds(expected.Name), expected.InScene) << expected.Name;
        EXPECT_EQ(scene->Text(expected.Name),
                  expected.Text != nullptr ? std::optional<std::string>(expected.Text) : std::nullopt)
            << expected.Name;
        if (expected.Text != nullptr) {
            EXPECT_EQ(element.Font.Family, "Myriad Pro") << expected.Name;
            EXPECT_EQ(element.Font.Size, expected.FontSize) << expected.Name;
            EXPECT_EQ(element.Font.Bold, expected.Bold) << expected.Name;
        }
    }
    EXPECT_EQ(scene->Element("TextWeb")->TextColor, 0xFFFFFFFFU) << "white";
    EXPECT_EQ(scene->Element("BtnOK")->HorzAlign, ui::TTextAlign::Center);
    EXPECT_EQ(scene->Element("BtnOK")->Style, "MyStateBtn");
}

TEST(AboutSceneTest, OnlyHttpAddressesCountAsWebAddresses) {
    const std::vector<std::pair<const char*, bool>> cases = {
        {"https://duruz.example/downloads", true},
        {"http://duruz.example", true},
        {"http://", false},
        {"https:///etc/passwd", false},
        {"/usr/bin/xterm", false},
        {"file:///usr/bin/xterm", false},
        {"VEVIV.EXE", false},
        {"https://a.example/ -e sh", false},
        {"", false},
        {"mailto:someone@duruz.example", false},
    };
    for (const auto& [text, web] : cases) {
        EXPECT_EQ(IsWebAddress(text), web) << text;
    }
}

class AboutBoxTest : public MonitorWorld {
protected:
    VODUROZIZO& CreateFormWithWindow() {
        TMonitorSeams seams;
        seams.AboutWindow = window_;
        return CreateForm(std::move(seams));
    }

    // A point inside the element, in scene pixels.
    static std::pair<int, int> Inside(VODUROZIZO& form, const char* element) {
        const auto bounds = form.AboutScene().SceneBounds(element);
        return {bounds->Left + bounds->Width / 2, bounds->Top + bounds->Height / 2};
    }

    std::shared_ptr<RecordingSceneWindow> window_ = std::make_shared<RecordingSceneWindow>();
};

TEST_F(AboutBoxTest, AboutShowsTheBoxThenBringsItForwardAndOkHidesIt) {
    TMonitorTrayActions actions;
    TMonitorSeams seams;
    seams.AboutWindow = window_;
    seams.Tray.SetActions = [&actions](TMonitorTrayActions made) { actions = std::move(made); };
    VODUROZIZO& form = CreateForm(std::move(seams));

    ASSERT_TRUE(actions.About);
    actions.About();
    EXPECT_EQ(window_->calls, (Lines{"show", "front"}));
    EXPECT_TRUE(window_->Visible());

    const auto [labelX, labelY] = Inside(form, "Label1");
    EXPECT_FALSE(window_->ClickAt(labelX, labelY)) << "a label takes no click";
    const auto [okX, okY] = Inside(form, "BtnOK");
    EXPECT_TRUE(window_->ClickAt(okX, okY));
    EXPECT_EQ(window_->calls, (Lines{"show", "front", "hide"}));

    form.About1Click();
    form.BtnCloseClick();
    EXPECT_EQ(window_->calls, (Lines{"show", "front", "hide", "show", "front", "hide"}));
    form_.reset();  // while the actions it is handed back live
}

TEST_F(AboutBoxTest, WhereTheBoxCannotShowNothingIsBroughtForwardAndTheFormSaysOnceWithoutAWindow) {
    window_->canShow = false;
    CreateFormWithWindow().About1Click();
    EXPECT_EQ(window_->calls, Lines{"show"});
    form_.reset();

    VODUROZIZO& form = CreateForm();
    debug_->Clear();
    form.About1Click();
    form.About1Click();
    EXPECT_EQ(debug_->Lines(), Lines{"about: no window to show the About box in"});
}

TEST_F(AboutBoxTest, TheWebButtonOpensTheAddressInTheBrowser) {
    VODUROZIZO& form = CreateFormWithWindow();
    form.About1Click();
    const auto [x, y] = Inside(form, "BtnGoWeb");
    EXPECT_TRUE(window_->ClickAt(x, y));
    EXPECT_EQ(shell_->Calls(), (std::vector<platform::RecordingShell::Call>{
                                   {"open", "https://duruz.example/downloads", "", "", platform::SW_SHOWNORMAL}}));
}

TEST_F(AboutBoxTest, AnAddressALanguageFileTurnsIntoAProgramIsNotOpened) {
    {
        i18n::TLanguageRuntime runtime;
        i18n::TvgLang table(*platform_.files, *platform_.debug, runtime);
        table.AddLang("XX");
        table.LanguageList("XX")->Add("https://duruz.example/downloads=/usr/bin/xterm");
        table.SaveToFile(dir_.Str() + "/bin/zo.local");
    }
    CreateManager().AllProfileSettingInfo().CurrentLanguage = 0;
    VODUROZIZO& form = CreateFormWithWindow();
    ASSERT_EQ(form.AboutScene().Text("TextWeb"), "/usr/bin/xterm");
    debug_->Clear();
    form.BtnGoWebClick();
    EXPECT_TRUE(shell_->Calls().empty());
    EXPECT_EQ(debug_->Lines(), Lines{"about: '/usr/bin/xterm' is no web address; it is not opened"});
}

TEST_F(AboutBoxTest, TheTextsFollowTheStoredLanguage) {
    CreateManager().AllProfileSettingInfo().CurrentLanguage = 0;  // "CH"
    VODUROZIZO& form = CreateFormWithWindow();
    ui::TVisualScene& scene = form.AboutScene();
    EXPECT_EQ(scene.Text("Label1"), "硬件与软件信息：");
    EXPECT_EQ(scene.Text("BtnOK"), "确定");
    EXPECT_EQ(scene.Text("TextWeb"), "https://duruz.example/downloads");
    const auto revision = scene.Revision();

    dm_->AllProfileSettingInfo().CurrentLanguage = 1;  // "US"
    ASSERT_TRUE(dm_->SaveBackAllProfileSettingInfo());
    platform_.windowBus->PostMessage(form.Handle(), {WM_MON_RELOAD_SETTINGS, 0, 0});
    Process();
    EXPECT_EQ(scene.Text("Label1"), "Hardware & Software Information:");
    EXPECT_EQ(scene.Text("BtnOK"), "OK");
    EXPECT_GT(scene.Revision(), revision) << "a shown box is drawn anew";
}

TEST_F(AboutBoxTest, TheBoxGoesWithTheForm) {
    CreateFormWithWindow().About1Click();
    form_.reset();
    EXPECT_EQ(window_->calls, (Lines{"show", "front", "hide"}));
    EXPECT_FALSE(window_->Visible());
}

}  // namespace
}  // namespace duruz::test
