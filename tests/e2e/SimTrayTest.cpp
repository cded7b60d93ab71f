// The virtual tray of duruz-sim, with the test process owning a simulated tray icon: what the
// program sets shows in `duruz-sim tray` and the log, and `tray-click` reaches the program.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/sim/CapturedDebugOutput.h"
#include "platform/sim/ManualClock.h"
#include "platform/sim/SimTrayIcon.h"
#include "support/ChildProcess.h"
#include "support/TestEnvironment.h"
#include "support/Wait.h"

namespace duruz::platform::sim {
namespace {

using namespace std::chrono_literals;
using test::ChildProcess;
using test::ProgramResult;
using Lines = std::vector<std::string>;

constexpr auto kLimit = 10s;  // a bound against hanging, never a measurement

class SimTrayTest : public ::testing::Test {
protected:
    void SetUp() override {
        server_.emplace(ChildProcess::Spawn(test::BinDir() / "duruz-sim", {"serve"}));
        ASSERT_TRUE(server_->WaitForOutput("serving at")) << server_->Errors();
        tray_.emplace(*loop_, debug_);
        tray_->SetOnClick([this] { events_.push_back("click"); });
        tray_->SetOnMenuItem([this](int id) { events_.push_back("item " + std::to_string(id)); });
    }

    static ProgramResult Sim(const std::vector<std::string>& args) {
        return test::RunProgram(test::BinDir() / "duruz-sim", args);
    }

    // The program's side of a click: the event arrives through the loop.
    Lines Click(const std::string& item) {
        events_.clear();
        const ProgramResult result = Sim({"tray-click", item});
        EXPECT_EQ(result.status, 0) << result.err;
        RunUntil([this] { return !events_.empty(); });
        return events_;
    }

    bool RunUntil(const std::function<bool()>& condition) {
        return test::WaitUntil(
            [&] {
                loop_->ProcessMessages();
                return condition();
            },
            kLimit);
    }

    // What `tray` prints once the server has taken what the tray sent.
    std::string TrayOnceItShows(const std::string& expected) {
        std::string out;
        test::WaitUntil([&] {
            out = Sim({"tray"}).out;
            return out == expected;
        });
        return out;
    }

    // The tray's lines of the log, without their time stamps.
    static Lines TrayLog() {
        Lines lines;
        for (const std::string& line : test::SplitLines(Sim({"log"}).out)) {
            const auto space = line.find(' ');
            if (space != std::string::npos && line.compare(space + 1, 4, "tray") == 0) {
                lines.push_back(line.substr(space + 1));
            }
        }
        return lines;
    }

    void ShowTheMonitorsTray() {
        tray_->SetHint("Gaming Mouse Driver");
        tray_->SetMenu({{10, "Config", true, true}, {11, "About", false, true}, {12, "Exit", true, true}});
        tray_->SetVisible(true);
        tray_->SetHint("GAMING MOUSE DRIVER");
    }

    test::IsolatedUser user_;
    std::optional<ChildProcess> server_;
    std::unique_ptr<MessageLoop> loop_ = CreateMessageLoop(std::make_shared<ManualClock>());
    CapturedDebugOutput debug_;
    std::optional<SimTrayIcon> tray_;
    Lines events_;
};

TEST_F(SimTrayTest, TheTrayShowsWhatTheProgramSetAndTheLogFollowsIt) {
    ShowTheMonitorsTray();
    EXPECT_EQ(TrayOnceItShows("visible 1\nicon builtin\nhint GAMING MOUSE DRIVER\nmenu Config|About(hidden)|Exit\n"),
              "visible 1\nicon builtin\nhint GAMING MOUSE DRIVER\nmenu Config|About(hidden)|Exit\n");

    const std::string logo = (test::BinDir() / "images/0409/icons/logo.ico").string();
    ASSERT_TRUE(tray_->SetIconFile(logo));
    ASSERT_TRUE(tray_->SetMenuCaption(10, "Konfig"));
    ASSERT_TRUE(tray_->SetMenuItemEnabled(12, false));
    const std::string expected =
        "visible 1\nicon " + logo + "\nhint GAMING MOUSE DRIVER\nmenu Konfig|About(hidden)|Exit(disabled)\n";
    EXPECT_EQ(TrayOnceItShows(expected), expected);

    // The first report says everything (the hint set before showing included); later ones what changed.
    EXPECT_EQ(TrayLog(),
              (Lines{"tray-visible 1", "tray-icon builtin", "tray-hint Gaming Mouse Driver",
                     "tray-menu Config|About(hidden)|Exit", "tray-hint GAMING MOUSE DRIVER", "tray-icon " + logo,
                     "tray-menu Konfig|About(hidden)|Exit", "tray-menu Konfig|About(hidden)|Exit(disabled)"}));
    EXPECT_TRUE(debug_.Lines().empty());
}

TEST_F(SimTrayTest, ClicksReachTheProgramAndOnlyOfferedItemsCanBeChosen) {
    ShowTheMonitorsTray();
    TrayOnceItShows("visible 1\nicon builtin\nhint GAMING MOUSE DRIVER\nmenu Config|About(hidden)|Exit\n");

    EXPECT_EQ(Click("icon"), Lines{"click"});
    EXPECT_EQ(Click("Config"), Lines{"item 10"});
    EXPECT_EQ(Click("Exit"), Lines{"item 12"});
    events_.clear();

    const std::vector<std::pair<std::string, std::string>> refused = {
        {"About", "hidden or disabled"},
        {"config", "no item with that caption"},
        {"Nothing", "no item with that caption"},
    };
    for (const auto& [item, why] : refused) {
        const ProgramResult result = Sim({"tray-click", item});
        EXPECT_EQ(result.status, 1) << item;
        EXPECT_NE(result.err.find(why), std::string::npos) << item << ": " << result.err;
    }
    EXPECT_EQ(Sim({"tray-click"}).status, 2);
    loop_->ProcessMessages();
    EXPECT_TRUE(events_.empty());

    const Lines log = TrayLog();
    EXPECT_NE(std::find(log.begin(), log.end(), "tray-click Config delivered"), log.end());
    EXPECT_NE(std::find(log.begin(), log.end(), "tray-click About not-offered"), log.end());
}

TEST_F(SimTrayTest, AHiddenOrGoneTrayTakesNoClicks) {
    ShowTheMonitorsTray();
    tray_->SetVisible(false);
    TrayOnceItShows("visible 0\nicon builtin\nhint GAMING MOUSE DRIVER\nmenu Config|About(hidden)|Exit\n");
    ProgramResult result = Sim({"tray-click", "icon"});
    EXPECT_EQ(result.status, 1);
    EXPECT_NE(result.err.find("no program shows a tray icon"), std::string::npos) << result.err;

    tray_.reset();
    ASSERT_TRUE(test::WaitUntil([] { return Sim({"tray"}).status == 1; }));
    EXPECT_EQ(TrayLog().back(), "tray-gone");
}

TEST(SimTrayNoServerTest, WithoutTheServerTheIconIsNotShownAndThatIsSaidOnce) {
    test::IsolatedUser user;
    auto loop = CreateMessageLoop(std::make_shared<ManualClock>());
    CapturedDebugOutput debug;
    SimTrayIcon tray(*loop, debug);
    tray.SetHint("GAMING MOUSE DRIVER");  // hidden: nothing to show, nothing said
    EXPECT_TRUE(debug.Lines().empty());
    tray.SetVisible(true);
    tray.SetHint("Gaming Mouse Driver");
    EXPECT_TRUE(tray.Visible());
    EXPECT_EQ(debug.Lines(), (Lines{"tray: no duruz-sim server; the icon is not shown"}));
}

}  // namespace
}  // namespace duruz::platform::sim
