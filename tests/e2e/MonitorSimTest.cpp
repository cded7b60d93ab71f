// The monitor as a whole process on the simulated mouse and driver, with the configuration
// program's side played by `duruzctl msg listen`.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "MonitorProcesses.h"
#include "profiles/ProfileJson.h"
#include "support/ChildProcess.h"
#include "support/TestEnvironment.h"
#include "support/Wait.h"

namespace duruz {
namespace {

using test::ChildProcess;
using test::Ctl;
using test::ProgramResult;
using test::Sim;
using test::SimLog;
using test::SimScript;
using test::StartMonitor;
using test::WaitForSimLogLine;

bool StartsWith(std::string_view text, std::string_view prefix) {
    return text.substr(0, prefix.size()) == prefix;
}

// The CPI the user set for one level, as a CPI state request to the driver carries it: the
// request's bytes after the code, `STCpi` elements of 9 bytes (Enabled, CpiX, CpiY) at 108.
struct SetCpi {
    std::uint32_t X = 0;
    std::uint32_t Y = 0;
    bool operator==(const SetCpi&) const = default;
};

std::uint32_t U32At(std::string_view hex, std::size_t offset) {
    std::uint32_t value = 0;
    for (std::size_t i = 4; i-- > 0;) {
        value = value << 8 |
                static_cast<std::uint32_t>(std::stoul(std::string(hex.substr((offset + i) * 2, 2)), nullptr, 16));
    }
    return value;
}

std::optional<SetCpi> SetCpiOf(std::string_view args, std::size_t level) {
    constexpr std::string_view code = "0x80008004 ";
    constexpr std::size_t unitBytes = 238;
    if (!StartsWith(args, code) || args.size() != code.size() + unitBytes * 2) {
        return std::nullopt;
    }
    const std::string_view hex = args.substr(code.size());
    const std::size_t element = 108 + level * 9;
    return SetCpi{U32At(hex, element + 1), U32At(hex, element + 5)};
}

class MonitorSimTest : public ::testing::Test {
protected:
    void SetUp() override { test::StartWorldAndListener(server_, listener_); }

    // The interface language the configuration program would have stored (1: "US").
    static void StoreLanguage(int language) {
        const test::TempDir dir;
        const std::string json = (dir.Path() / "language.json").string();
        std::ofstream(json) << R"({"CurrentLanguage": )" << language << "}";
        const ProgramResult imported = Ctl({"profile", "import", "--all-settings", json});
        ASSERT_EQ(imported.status, 0) << imported.err;
    }

    // What `duruz-sim tray` prints once it prints that (a bounded wait), else what it printed last.
    static std::string TrayOnceItShows(const std::string& expected) {
        std::string out;
        test::WaitUntil([&] {
            out = Sim({"tray"}).out;
            return out == expected;
        });
        return out;
    }

    static std::string TrayOf(const std::filesystem::path& folder, const std::string& menu) {
        return "visible 1\nicon " + (folder / "images/0409/icons/logo.ico").string() +
               "\nhint GAMING MOUSE DRIVER\nmenu " + menu + "\n";
    }

    // The CPI state requests to the driver so far.
    static std::vector<std::string> Units() {
        std::vector<std::string> units;
        for (const test::SimLogLine& line : SimLog()) {
            if (line.Event == "ioctl" && StartsWith(line.Args, "0x80008004 ")) {
                units.push_back(line.Args);
            }
        }
        return units;
    }
    // Polls until there are more than `seen` requests and returns the newest.
    static std::optional<std::string> WaitForUnitAfter(std::size_t seen) {
        std::optional<std::string> newest;
        test::WaitUntil([&] {
            const auto units = Units();
            if (units.size() > seen) {
                newest = units.back();
            }
            return newest.has_value();
        });
        return newest;
    }

    test::IsolatedUser user_;
    test::ScopedEnv platform_{"DURUZ_PLATFORM", "sim"};
    std::optional<ChildProcess> server_;
    std::optional<ChildProcess> listener_;
};

TEST_F(MonitorSimTest, TheMonitorInitialisesTheMouseRelaysItsEventsAndSwitchesTheDriverOffOnSigterm) {
    // A mark in the simulator's time just before the monitor starts (the monitor is not there to
    // decode it).
    SimScript({"report", "0800000000000000"});
    const auto mark = WaitForSimLogLine("input", "08000000");
    ASSERT_TRUE(mark);
    auto monitor = StartMonitor();

    // The initialisation: the active CPI level is read, then the CPI state goes to the driver.
    const auto unit = test::ExpectReinitialisation();
    ASSERT_TRUE(unit) << monitor.Errors();
    const auto log = SimLog();
    EXPECT_LT(log[*unit].Ms - mark->Ms, 4000) << "start-up arrival after 1500 ms, debounced 1500 ms more";

    // A second monitor ends at once with 0 and changes nothing.
    auto second = StartMonitor();
    EXPECT_TRUE(test::WaitUntil([&] { return second.TryWait().has_value(); }));
    EXPECT_EQ(second.Wait(), 0) << second.Errors();
    EXPECT_EQ(monitor.TryWait(), std::nullopt);

    ASSERT_TRUE(test::WaitUntilReading(*listener_)) << monitor.Errors();
    SimScript({"key", "21"});
    EXPECT_TRUE(listener_->WaitForOutput("7040 0 0\n")) << listener_->Output();

    SimScript({"cpi-level", "4"});
    EXPECT_TRUE(listener_->WaitForOutput("7042 4 0\n")) << listener_->Output();
    const auto level = WaitForSimLogLine("ioctl", "0x8000800c 0400");
    ASSERT_TRUE(level);
    const auto report = WaitForSimLogLine("input", "080204");
    ASSERT_TRUE(report);
    EXPECT_GE(level->Ms - report->Ms, 100) << "the level goes to the driver 100 ms after the report";

    SimScript({"report", "0806090000000000"});
    EXPECT_TRUE(listener_->WaitForOutput("7043 9 0\n")) << listener_->Output();

    monitor.Signal(SIGTERM);
    EXPECT_EQ(monitor.WaitAndReadAll(), 0) << monitor.Errors();
    EXPECT_TRUE(listener_->WaitForOutput("7036 0 0\n")) << listener_->Output();
    const auto lastRequest = test::LastSimLogLine(SimLog(), "ioctl");
    ASSERT_TRUE(lastRequest);
    EXPECT_EQ(lastRequest->Args.rfind(test::kCpiStateOff, 0), 0U) << lastRequest->Args;
    std::string posted;  // without the reports that waited for the reader
    for (const std::string& line : test::SplitLines(listener_->Output())) {
        posted += line == "7044 238 0" ? "" : line + "\n";
    }
    EXPECT_EQ(posted, "7040 0 0\n7042 4 0\n7043 9 0\n7036 0 0\n");
}

TEST_F(MonitorSimTest, AStoredProfileEditReachesTheDriverAtOnceThroughTheRunningMonitor) {
    const ProgramResult shown = Ctl({"profile", "show"});
    ASSERT_EQ(shown.status, 0) << shown.err;
    const int current = ProfileJson::parse(shown.out)["CurrentGame"].get<int>();
    const std::string game = std::to_string(current);
    const std::string other = std::to_string((current + 1) % 5);
    auto monitor = StartMonitor();
    const auto initial = WaitForUnitAfter(0);
    ASSERT_TRUE(initial) << monitor.Errors();
    const auto stored = SetCpiOf(*initial, 2);
    ASSERT_TRUE(stored) << *initial;

    // Each verb stores and has the monitor reload: a new CPI state goes to the driver, built from
    // the current game profile as now stored.
    const test::TempDir files;
    const auto write = [&files](const std::string& name, const std::string& json) {
        std::ofstream(files.Path() / name) << json;
        return (files.Path() / name).string();
    };
    const std::string edit = write("edit.json", R"({"ConfigInfo": {"CPIState": [{}, {}, {"X": 1600, "Y": 1200}]}})");
    const std::string otherEdit = write("other.json", R"({"ConfigInfo": {"CPIState": [{}, {}, {"X": 2400}]}})");
    const std::string switchGame = write("switch.json", R"({"CurrentGame": )" + other + "}");
    struct Case {
        std::vector<std::string> Args;
        SetCpi Expected;
    };
    const std::vector<Case> cases = {
        {{"profile", "import", "--game", game, edit}, {1600, 1200}},
        {{"profile", "reset", "--game", game}, *stored},
        {{"profile", "import", "--game", other, otherEdit}, *stored},  // not the current game
        {{"profile", "import", "--all-settings", switchGame}, {2400, stored->Y}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Args[1] + " " + c.Args[2]);
        const std::size_t seen = Units().size();
        const ProgramResult result = Ctl(c.Args);
        ASSERT_EQ(result.status, 0) << result.err;
        const auto unit = WaitForUnitAfter(seen);
        ASSERT_TRUE(unit) << monitor.Errors();
        EXPECT_TRUE(StartsWith(*unit, "0x80008004 5d3a0100")) << "NeedApplyNewCPI 1";
        EXPECT_EQ(SetCpiOf(*unit, 2), c.Expected) << *unit;
    }
    EXPECT_EQ(monitor.TryWait(), std::nullopt) << "the same monitor applied them all";
}

TEST_F(MonitorSimTest, AButtonCarryingTheMicrophoneFunctionTogglesTheVirtualMicrophone) {
    // Button 4 of the active game profile (2 in a fresh home) mutes the microphone.
    const test::TempDir dir;
    const std::string json = (dir.Path() / "mute.json").string();
    std::ofstream(json) << R"({"ConfigInfo": {"ButtonFuncInfo": [{}, {}, {}, {}, {"FunctionIndex": 28}]}})";
    const ProgramResult imported = Ctl({"profile", "import", "--game", "2", json});
    ASSERT_EQ(imported.status, 0) << imported.err;
    auto monitor = StartMonitor();
    ASSERT_TRUE(WaitForSimLogLine("ioctl", "0x80008004")) << monitor.Errors();
    ASSERT_TRUE(test::WaitUntilReading(*listener_)) << monitor.Errors();

    SimScript({"key", "4"});
    EXPECT_TRUE(WaitForSimLogLine("mic-mute", "1")) << monitor.Errors();
    SimScript({"key", "4"});
    EXPECT_TRUE(WaitForSimLogLine("mic-mute", "0")) << monitor.Errors();

    monitor.Signal(SIGTERM);
    EXPECT_EQ(monitor.WaitAndReadAll(), 0) << monitor.Errors();
}

TEST_F(MonitorSimTest, SigintTakesTheSamePathAsExit) {
    auto monitor = StartMonitor();
    ASSERT_TRUE(test::WaitUntil([] { return Ctl({"msg", "find", "VODUROZIZO"}).status == 0; }));
    monitor.Signal(SIGINT);
    EXPECT_EQ(monitor.WaitAndReadAll(), 0) << monitor.Errors();
    EXPECT_TRUE(listener_->WaitForOutput("7036 0 0\n")) << listener_->Output();
    EXPECT_EQ(Ctl({"msg", "find", "VODUROZIZO"}).status, 1);
}

TEST_F(MonitorSimTest, TheTrayShowsTheHintTheMenuAndTheInstalledIconInTheStoredLanguage) {
    // A fresh home's language is out of range: the first of the built-in table.
    auto monitor = StartMonitor();
    const std::string chinese = TrayOf(test::BinDir(), "打开配置|关于软件(hidden)|退出软件");
    EXPECT_EQ(TrayOnceItShows(chinese), chinese) << monitor.Errors();
    SimScript({"tray-click", "退出软件"});
    EXPECT_EQ(monitor.WaitAndReadAll(), 0) << monitor.Errors();

    StoreLanguage(1);
    auto english = StartMonitor();
    const std::string expected = TrayOf(test::BinDir(), "Config|About(hidden)|Exit");
    EXPECT_EQ(TrayOnceItShows(expected), expected) << english.Errors();
    const ProgramResult about = Sim({"tray-click", "About"});
    EXPECT_EQ(about.status, 1) << "a hidden item cannot be chosen";
    english.Signal(SIGTERM);
    EXPECT_EQ(english.WaitAndReadAll(), 0) << english.Errors();
    EXPECT_EQ(Sim({"tray"}).status, 1) << "the icon went with the monitor";
}

TEST_F(MonitorSimTest, ConfigAndAClickBringTheConfigurationProgramForwardAndExitEndsTheMonitor) {
    StoreLanguage(1);
    auto monitor = StartMonitor();
    const std::string expected = TrayOf(test::BinDir(), "Config|About(hidden)|Exit");
    ASSERT_EQ(TrayOnceItShows(expected), expected) << monitor.Errors();

    SimScript({"tray-click", "Config"});
    EXPECT_TRUE(listener_->WaitForOutput("show 5\nforeground\n")) << listener_->Output();
    SimScript({"tray-click", "icon"});
    EXPECT_TRUE(listener_->WaitForOutput("show 5\nforeground\nshow 5\nforeground\n")) << listener_->Output();

    SimScript({"tray-click", "Exit"});
    EXPECT_EQ(monitor.WaitAndReadAll(), 0) << monitor.Errors();
    EXPECT_TRUE(listener_->WaitForOutput("7036 0 0\n")) << listener_->Output();
    EXPECT_EQ(listener_->Output(), "show 5\nforeground\nshow 5\nforeground\n7036 0 0\n");
}

TEST_F(MonitorSimTest, WithoutAConfigurationProgramConfigAndAClickStartVevivFromTheMonitorsFolder) {
    listener_->Signal(SIGTERM);
    listener_->WaitAndReadAll();
    ASSERT_EQ(Ctl({"msg", "find", "TQVCFGMAIN"}).status, 1);

    // A copy of the monitor in a folder of its own, beside a VEVIV.EXE that notes where it started.
    const test::TempDir install;
    const std::filesystem::path folder = install.Path();
    for (const char* file : {"duruz", "libzoHook-sim.so", "config.ini"}) {
        std::filesystem::copy_file(test::BinDir() / file, folder / file);
    }
    std::filesystem::create_directories(folder / "images/0409/icons");
    std::filesystem::copy_file(test::BinDir() / "images/0409/icons/logo.ico", folder / "images/0409/icons/logo.ico");
    const std::filesystem::path started = folder / "started.txt";
    std::ofstream(folder / "VEVIV.EXE") << "#!/bin/sh\npwd >> started.txt\n";
    std::filesystem::permissions(folder / "VEVIV.EXE", std::filesystem::perms::owner_all);

    StoreLanguage(1);
    auto monitor = StartMonitor(folder);
    const std::string expected = TrayOf(folder, "Config|About(hidden)|Exit");
    ASSERT_EQ(TrayOnceItShows(expected), expected) << monitor.Errors();

    const auto startedLines = [&started] {
        return std::filesystem::exists(started) ? test::SplitLines(test::ReadTextFile(started))
                                                : std::vector<std::string>{};
    };
    SimScript({"tray-click", "Config"});
    EXPECT_TRUE(test::WaitUntil([&] { return startedLines().size() == 1; }));
    SimScript({"tray-click", "icon"});
    EXPECT_TRUE(test::WaitUntil([&] { return startedLines().size() == 2; }));
    EXPECT_EQ(startedLines(), (std::vector<std::string>{folder.string(), folder.string()}))
        << "started in the monitor's folder";

    SimScript({"tray-click", "Exit"});
    EXPECT_EQ(monitor.WaitAndReadAll(), 0) << monitor.Errors();
}

}  // namespace
}  // namespace duruz
