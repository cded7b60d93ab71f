#include "app/MonitorEntry.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "MonitorTestWorld.h"
#include "devcmd/CpiUnit.h"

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
