// The Linux notifier watching a folder of nodes (as it does DURUZ_HIDRAW_DIR), with plain files:
// a node that answers no hidraw request is broadcast once, with its own path.
#include "platform/linux/HidrawDeviceNotifier.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/sim/ManualClock.h"
#include "support/DeviceBroadcasts.h"
#include "support/TestEnvironment.h"

namespace duruz::platform {
namespace {

using Lines = std::vector<std::string>;

class HidrawDeviceNotifierTest : public ::testing::Test {
protected:
    void Touch(const std::string& name) { std::ofstream(Node(name)).put('x'); }
    [[nodiscard]] std::string Node(const std::string& name) const { return (folder_.Path() / name).string(); }

    test::TempDir folder_;
    std::unique_ptr<MessageLoop> loop_ = CreateMessageLoop(std::make_shared<ManualClock>());
    HidrawDeviceNotifier notifier_{*loop_, folder_.Path()};
};

// Only hidraw node names count; a node that comes by a rename counts as much as a new one.
TEST_F(HidrawDeviceNotifierTest, BroadcastsTheNodesThatComeAndGoInTheFolder) {
    test::BroadcastRecorder recorder(notifier_);
    ASSERT_TRUE(recorder.Registered());
    Touch("notes.txt");
    Touch("hidrawX");
    Touch("hidraw7");
    Touch("staged");
    std::filesystem::rename(Node("staged"), Node("hidraw8"));
    std::filesystem::remove(Node("hidraw7"));
    std::filesystem::rename(Node("hidraw8"), Node("hidraw8.old"));
    const Lines expected = {"arrival " + Node("hidraw7"), "arrival " + Node("hidraw8"), "removal " + Node("hidraw7"),
                            "removal " + Node("hidraw8")};
    ASSERT_TRUE(recorder.WaitForLines(*loop_, expected.size()));
    EXPECT_EQ(recorder.Lines(), expected);
}

// Several windows each get every broadcast; a window that went gets nothing more.
TEST_F(HidrawDeviceNotifierTest, EveryRegisteredWindowHearsEveryNode) {
    test::BroadcastRecorder first(notifier_);
    auto second = std::make_unique<test::BroadcastRecorder>(notifier_);
    ASSERT_TRUE(first.Registered() && second->Registered());
    Touch("hidraw1");
    ASSERT_TRUE(first.WaitForLines(*loop_, 1));
    ASSERT_TRUE(second->WaitForLines(*loop_, 1));
    second.reset();
    std::filesystem::remove(Node("hidraw1"));
    ASSERT_TRUE(first.WaitForLines(*loop_, 2));
    EXPECT_EQ(first.Lines(), (Lines{"arrival " + Node("hidraw1"), "removal " + Node("hidraw1")}));
}

TEST(HidrawDeviceNotifierFailureTest, AFolderThatIsNotThereCannotBeWatched) {
    test::TempDir root;
    auto loop = CreateMessageLoop(std::make_shared<ManualClock>());
    HidrawDeviceNotifier notifier(*loop, root.Path() / "missing");
    EXPECT_FALSE(test::BroadcastRecorder(notifier).Registered());
}

// Only HID interfaces can be watched.
TEST(HidrawDeviceNotifierFailureTest, RefusesAnotherClassOrDeviceType) {
    test::TempDir folder;
    auto loop = CreateMessageLoop(std::make_shared<ManualClock>());
    HidrawDeviceNotifier notifier(*loop, folder.Path());
    const auto window = notifier.CreateWindow([](const DeviceWindowMessage&) { return std::int64_t{0}; });
    const struct {
        const char* what;
        DeviceInterfaceFilter filter;
        bool accepted;
    } cases[] = {
        {"the HID class", {DBT_DEVTYP_DEVICEINTERFACE, kHidInterfaceClassGuid}, true},
        {"the HID class in capitals", {DBT_DEVTYP_DEVICEINTERFACE, "{4D1E55B2-F16F-11CF-88CB-001111000030}"}, true},
        {"another class", {DBT_DEVTYP_DEVICEINTERFACE, "{a5dcbf10-6530-11d2-901f-00c04fb951ed}"}, false},
        {"volumes", {2, kHidInterfaceClassGuid}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(notifier.RegisterDeviceNotification(*window, c.filter), c.accepted);
    }
}

}  // namespace
}  // namespace duruz::platform
