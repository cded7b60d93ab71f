#include "app/MonitorEntry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "MonitorTestWorld.h"
#include "devcmd/CpiUnit.h"
#include "platform/TrayIconBase.h"

namespace duruz::test {
namespace {

class MonitorEntryTest : public MonitorWorld {
protected:
    // A termination signal that is waiting when the loop starts.
    TTerminationInstaller SignalAtStart() {
        return [this](std::function<void()> onSignal) -> std::shared_ptr<void> {
            ++installs_;
            platform_.loop->Post(std::move(onSignal));
            return nullptr;
        };
    }

    [[nodiscard]] bool MutexHeld() const { return lock_->World()->IsHeld("VODUROZIZO"); }

    int installs_ = 0;
};

// The notification area as a user sees it: what the icon shows, and the user's clicks.
class FakeTray final : public platform::TrayIconBase {
public:
    using TrayIconBase::TrayIconBase;

    struct Shown {
        bool Visible = false;
        std::string Icon;
        std::string Hint;
        std::string Menu;  // "caption|caption(hidden)|..."
    };

    [[nodiscard]] Shown Now() const {
        Shown shown{visible_, IconSource(), Hint(), {}};
        for (const platform::TrayMenuItem& item : Items()) {
            shown.Menu += (shown.Menu.empty() ? "" : "|") + item.Caption + (item.Visible ? "" : "(hidden)");
        }
        return shown;
    }
    void UserClicks() { RaiseClick(); }
    void UserChooses(int id) { RaiseMenuItem(id); }

protected:
    void Changed(Part part) override {
        if (part == Part::Visible) {
            visible_ = !visible_;
        }
    }

private:
    bool visible_ = false;
};

class MonitorTrayTest : public MonitorEntryTest {
protected:
    MonitorTrayTest() { tray_ = Own(platform_.tray, std::make_unique<FakeTray>(*platform_.loop)); }

    // The stored interface language, as the configuration program would have saved it.
    void StoreLanguage(std::uint8_t language) {
        CreateManager().AllProfileSettingInfo().CurrentLanguage = language;
        ASSERT_TRUE(dm_->SaveBackAllProfileSettingInfo());
        dm_.reset();
    }

    // Runs the monitor; once it runs, `during` acts as the user, then the user chooses Exit.
    void RunWhile(const std::function<void()>& during, const TSeamsFactory& seams = {}) {
        platform_.loop->Post([this, during] {
            during();
            tray_->UserChooses(2);
        });
        EXPECT_EQ(RunMonitor(platform_, {}, seams), 0);
    }

    [[nodiscard]] std::string InstalledIcon() const { return dir_.Str() + "/bin/images/0409/icons/logo.ico"; }

    FakeTray* tray_ = nullptr;
};

struct LanguageCase {
    const char* Name;
    std::uint8_t Stored;
    std::string Menu;
};

class TrayLanguages : public MonitorTrayTest, public ::testing::WithParamInterface<LanguageCase> {};

TEST_P(TrayLanguages, TheIconShowsTheTranslatedHintAndTheMenuWithAboutHidden) {
    StoreLanguage(GetParam().Stored);
    FakeTray::Shown shown;
    RunWhile([&] { shown = tray_->Now(); });
    EXPECT_TRUE(shown.Visible);
    EXPECT_EQ(shown.Hint, "GAMING MOUSE DRIVER");
    EXPECT_EQ(shown.Menu, GetParam().Menu);
    EXPECT_FALSE(tray_->Now().Visible) << "the icon goes with the monitor";
}

// The factory default (10) is out of range: the first language of the built-in table.
INSTANTIATE_TEST_SUITE_P(Stored, TrayLanguages,
                         ::testing::Values(LanguageCase{"Default", 10, "打开配置|关于软件(hidden)|退出软件"},
                                           LanguageCase{"US", 1, "Config|About(hidden)|Exit"}),
                         [](const auto& testCase) { return std::string(testCase.param.Name); });

enum class IconFile { Missing, Damaged, Installed };

class TrayIconFiles : public MonitorTrayTest, public ::testing::WithParamInterface<IconFile> {};

TEST_P(TrayIconFiles, TheInstalledFileIsShownAndAnyOtherKeepsTheBuiltInIcon) {
    std::filesystem::create_directories(dir_.Path() / "bin/images/0409/icons");
    if (GetParam() == IconFile::Damaged) {
        std::ofstream(InstalledIcon()) << "not an icon";
    } else if (GetParam() == IconFile::Installed) {
        std::filesystem::copy_file(test::BinDir() / "images/0409/icons/logo.ico", InstalledIcon());
    }
    std::string icon;
    RunWhile([&] { icon = tray_->Now().Icon; });
    EXPECT_EQ(icon, GetParam() == IconFile::Installed ? InstalledIcon() : "builtin");
    const auto lines = debug_->Lines();
    const bool said = std::any_of(lines.begin(), lines.end(),
                                  [](const std::string& line) { return line.find("logo.ico") != std::string::npos; });
    EXPECT_EQ(said, GetParam() == IconFile::Damaged) << "only a damaged file is worth a line";
}

std::string IconFileName(const ::testing::TestParamInfo<IconFile>& info) {
    constexpr std::array<const char*, 3> kNames = {"Missing", "Damaged", "Installed"};
    return kNames[static_cast<std::size_t>(info.param)];
}

INSTANTIATE_TEST_SUITE_P(Place, TrayIconFiles,
                         ::testing::Values(IconFile::Missing, IconFile::Damaged, IconFile::Installed), IconFileName);

TEST_F(MonitorTrayTest, AClickOrConfigStartsTheConfigurationProgramAndExitEndsTheMonitor) {
    RunWhile([this] {
        tray_->UserClicks();
        tray_->UserChooses(0);
        tray_->UserChooses(1);  // hidden: a user cannot reach the About box
    });
    const std::string folder = dir_.Str() + "/bin/";
    const platform::RecordingShell::Call start{"open", folder + "VEVIV.EXE", "", folder, platform::SW_SHOW};
    EXPECT_EQ(shell_->Calls(), (std::vector<platform::RecordingShell::Call>{start, start}));
    EXPECT_FALSE(lock_->World()->IsHeld("VODUROZIZO"));

    // The monitor is gone: a click still on its way reaches nothing.
    tray_->UserClicks();
    Process();
    EXPECT_EQ(shell_->Calls().size(), 2U);
}

TEST_F(MonitorTrayTest, ExitTellsTheConfigurationProgram) {
    StartConfigProgram();
    RunWhile([] {});
    Process();
    EXPECT_EQ(Received(), std::vector<std::string>{"7036 0 0"});
}

TEST_F(MonitorTrayTest, SeamsTheCallersFactoryGivesStayItsOwn) {
    std::vector<std::string> hints;
    const TSeamsFactory seams = [&hints](platform::Platform&) {
        TMonitorSeams made;
        made.Tray.SetHint = [&hints](const std::string& hint) { hints.push_back(hint); };
        return made;
    };
    StoreLanguage(1);
    FakeTray::Shown shown;
    RunWhile([&] { shown = tray_->Now(); }, seams);
    EXPECT_EQ(hints, (std::vector<std::string>{"Gaming Mouse Driver", "GAMING MOUSE DRIVER"}));
    EXPECT_EQ(shown.Hint, "");
    EXPECT_EQ(shown.Menu, "Config|About(hidden)|Exit") << "the rest still comes from the platform";
    EXPECT_TRUE(shown.Visible);
}

TEST_F(MonitorEntryTest, ASecondInstanceEndsAtOnceWithoutTouchingAnything) {
    ASSERT_TRUE(lock_->World()->TryTake("VODUROZIZO"));
    EXPECT_EQ(RunMonitor(platform_, SignalAtStart()), 0);
    EXPECT_EQ(installs_, 0);
    EXPECT_FALSE(platform_.windowBus->FindWindow("VODUROZIZO"));
    EXPECT_TRUE(platform_.registry->SubKeyNames(platform::RootKey::CurrentUser, "software").empty());
    EXPECT_TRUE(hid_->Transfers().empty());
    EXPECT_TRUE(DriverRequests().empty());
    EXPECT_TRUE(MutexHeld()) << "the running instance keeps its mutex";
}

TEST_F(MonitorEntryTest, ASignalTakesTheExitPathAndTheMutexGoesLast) {
    StartConfigProgram();
    std::vector<bool> heldAtRequest;
    driver_->SetResponder([&](std::uint32_t, std::span<std::uint8_t>) {
        heldAtRequest.push_back(MutexHeld());
        return platform::ControlResult{};
    });
    std::vector<std::string> hints;
    const TSeamsFactory seams = [&hints](platform::Platform&) {
        TMonitorSeams made;
        made.Tray.SetHint = [&hints](const std::string& hint) { hints.push_back(hint); };
        return made;
    };

    EXPECT_EQ(RunMonitor(platform_, SignalAtStart(), seams), 0);

    EXPECT_EQ(installs_, 1);
    EXPECT_FALSE(hints.empty()) << "the form was created with the seams";
    // The profile manager ran before the form: the stored profiles exist now.
    EXPECT_FALSE(platform_.registry->SubKeyNames(platform::RootKey::CurrentUser, "software").empty());
    Process();
    EXPECT_EQ(Received(), std::vector<std::string>{"7036 0 0"});
    ASSERT_EQ(DriverCodes(), std::vector<std::uint32_t>{IOCTL_CPI_UNIT});
    EXPECT_EQ(DriverRequests()[0].Input[2], 0) << "NeedApplyNewCPI";
    EXPECT_EQ(heldAtRequest, std::vector<bool>{true});
    EXPECT_FALSE(MutexHeld());
    EXPECT_FALSE(platform_.windowBus->FindWindow("VODUROZIZO"));
}

TEST_F(MonitorEntryTest, WithoutSignalsTheMonitorStillRunsUntilExit) {
    // The loop is told to end before it starts, as a quit from elsewhere would.
    platform_.loop->Quit();
    EXPECT_EQ(RunMonitor(platform_), 0);
    EXPECT_FALSE(MutexHeld());
}

}  // namespace
}  // namespace duruz::test
