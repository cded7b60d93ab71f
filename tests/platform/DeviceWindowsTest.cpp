// The windows, queue and registrations every device notifier shares, driven by the scripted one.
#include "platform/DeviceWindows.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/sim/ManualClock.h"
#include "platform/sim/ScriptedDeviceNotifier.h"
#include "support/DeviceBroadcasts.h"

namespace duruz::platform {
namespace {

class DeviceWindowsTest : public ::testing::Test {
protected:
    std::unique_ptr<MessageLoop> loop_ = CreateMessageLoop(std::make_shared<ManualClock>());
    ScriptedDeviceNotifier notifier_{*loop_};
};

// A registration that could not listen to the system is tried again by the next one.
TEST_F(DeviceWindowsTest, AFailedStartIsTriedAgainAtTheNextRegistration) {
    notifier_.SetRegistrationFails(true);
    test::BroadcastRecorder refused(notifier_);
    EXPECT_FALSE(refused.Registered());
    notifier_.SetRegistrationFails(false);
    test::BroadcastRecorder accepted(notifier_);
    ASSERT_TRUE(accepted.Registered());
    notifier_.Arrive("/dev/hidraw1");
    ASSERT_TRUE(accepted.WaitForLines(*loop_, 1));
    EXPECT_EQ(accepted.Lines(), std::vector<std::string>{"arrival /dev/hidraw1"});
    EXPECT_TRUE(refused.Lines().empty());
}

// Posted messages and broadcasts share one queue: the procedure sees them in the order they came,
// never from inside the post.
TEST_F(DeviceWindowsTest, PostsAndBroadcastsReachTheProcedureInOrder) {
    std::vector<std::uint64_t> seen;
    const auto window = notifier_.CreateWindow([&](const DeviceWindowMessage& message) {
        seen.push_back(message.WParam);
        return std::int64_t{0};
    });
    ASSERT_TRUE(notifier_.RegisterDeviceNotification(*window, {DBT_DEVTYP_DEVICEINTERFACE, kHidInterfaceClassGuid}));
    window->PostMessage({WM_DEVICECHANGE, DBT_DEVNODES_CHANGED, 0, std::nullopt});
    notifier_.Remove("/dev/hidraw1");
    window->PostMessage({WM_DEVICECHANGE, 0x0018, 0, std::nullopt});
    notifier_.Arrive("/dev/hidraw1");
    EXPECT_TRUE(seen.empty());
    loop_->ProcessMessages();
    EXPECT_EQ(seen,
              (std::vector<std::uint64_t>{DBT_DEVNODES_CHANGED, DBT_DEVICEREMOVECOMPLETE, 0x0018, DBT_DEVICEARRIVAL}));
}

}  // namespace
}  // namespace duruz::platform
