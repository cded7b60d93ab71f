#include "platform/TrayIconBase.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "platform/sim/ManualClock.h"
#include "support/TestEnvironment.h"

namespace duruz::platform {
namespace {

using Lines = std::vector<std::string>;

// A backend that writes down what it was told and raises what the test says a user did.
class RecordingTray final : public TrayIconBase {
public:
    using TrayIconBase::Icon;
    using TrayIconBase::IconSource;
    using TrayIconBase::TrayIconBase;

    void UserClicks() { RaiseClick(); }
    void UserChooses(int id) { RaiseMenuItem(id); }

    Lines changes;

protected:
    void Changed(Part part) override {
        constexpr const char* kNames[] = {"icon", "hint", "menu", "visible"};
        changes.emplace_back(kNames[static_cast<int>(part)]);
    }
};

class TrayIconBaseTest : public ::testing::Test {
protected:
    void SetUp() override {
        tray_->SetMenu({{10, "Config", true, true}, {11, "About", false, true}, {12, "Exit", true, true}});
        tray_->SetOnClick([this] { events_.emplace_back("click"); });
        tray_->SetOnMenuItem([this](int id) { events_.push_back("item " + std::to_string(id)); });
        tray_->changes.clear();
    }

    std::unique_ptr<MessageLoop> loop_ = CreateMessageLoop(std::make_shared<ManualClock>());
    std::unique_ptr<RecordingTray> tray_ = std::make_unique<RecordingTray>(*loop_);
    Lines events_;
};

// A backend hears of a change only when something changed; unknown items change nothing.
TEST_F(TrayIconBaseTest, OnlyRealChangesArePassedOn) {
    tray_->SetHint("GAMING MOUSE DRIVER");
    tray_->SetHint("GAMING MOUSE DRIVER");
    EXPECT_TRUE(tray_->SetMenuCaption(10, "Config"));
    EXPECT_TRUE(tray_->SetMenuCaption(10, "Konfig"));
    EXPECT_TRUE(tray_->SetMenuItemVisible(11, false));
    EXPECT_TRUE(tray_->SetMenuItemEnabled(12, false));
    EXPECT_FALSE(tray_->SetMenuCaption(99, "x"));
    EXPECT_FALSE(tray_->SetMenuItemVisible(99, true));
    EXPECT_FALSE(tray_->SetMenuItemEnabled(99, true));
    tray_->SetBuiltinIcon();  // it has that already
    tray_->SetVisible(true);
    tray_->SetVisible(true);
    EXPECT_TRUE(tray_->Visible());
    EXPECT_EQ(tray_->changes, (Lines{"hint", "menu", "menu", "visible"}));
}

TEST_F(TrayIconBaseTest, AnIconFileItCannotReadLeavesTheIconAlone) {
    test::TempDir dir;
    std::ofstream(dir.Path() / "broken.ico") << "not an icon";
    EXPECT_FALSE(tray_->SetIconFile(dir.Path() / "broken.ico"));
    EXPECT_FALSE(tray_->SetIconFile(dir.Path() / "missing.ico"));
    EXPECT_EQ(tray_->IconSource(), "builtin");
    EXPECT_EQ(tray_->Icon(), BuiltinIcon());

    const auto logo = test::BinDir() / "images/0409/icons/logo.ico";
    ASSERT_TRUE(tray_->SetIconFile(logo));
    EXPECT_EQ(tray_->IconSource(), logo.string());
    tray_->SetBuiltinIcon();
    EXPECT_EQ(tray_->IconSource(), "builtin");
    EXPECT_EQ(tray_->changes, (Lines{"icon", "icon"}));
}

// Events run later on the loop, never inside the backend's call; an item counts only if the menu
// still offers it then, and nothing runs once the icon is gone.
TEST_F(TrayIconBaseTest, EventsRunOnTheLoopForWhatIsStillOffered) {
    tray_->UserClicks();
    tray_->UserChooses(10);
    tray_->UserChooses(11);  // hidden
    tray_->UserChooses(12);
    tray_->UserChooses(99);
    EXPECT_TRUE(events_.empty());
    ASSERT_TRUE(tray_->SetMenuItemEnabled(12, false));  // before the event runs
    loop_->ProcessMessages();
    EXPECT_EQ(events_, (Lines{"click", "item 10"}));

    tray_->UserClicks();
    tray_->UserChooses(10);
    tray_.reset();
    loop_->ProcessMessages();
    EXPECT_EQ(events_.size(), 2U);
}

}  // namespace
}  // namespace duruz::platform
