#include "hid/TzoHIDEvent.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/sim/ManualClock.h"
#include "platform/sim/ScriptedDeviceNotifier.h"

namespace duruz {
namespace {

using platform::DBT_DEVICEARRIVAL;
using platform::DBT_DEVICEREMOVECOMPLETE;
using platform::DBT_DEVNODES_CHANGED;
using platform::DeviceBroadcast;
using platform::DeviceWindowMessage;
using platform::Milliseconds;
using platform::WM_DEVICECHANGE;

const std::string kPointerPath = "/dev/hidraw3#col01";
const std::string kVendorPath = "/dev/hidraw3#col02";
const std::string kKeyboardPath = "/dev/hidraw5";

// The component on the real loop over a manual clock, counting each event it raises.
class TzoHIDEventTest : public ::testing::Test {
protected:
    void Create() {
        hidEvent_ = std::make_unique<TzoHIDEvent>(notifier_, *loop_);
        hidEvent_->OnDeviceArrival = Counter(arrivals_);
        hidEvent_->OnDeviceRemove = Counter(removals_);
        hidEvent_->OnDeviceChange = Counter(changes_);
    }

    TzoHIDNotifyEvent Counter(int& count) {
        return [this, &count](TzoHIDEvent& Sender) {
            EXPECT_EQ(&Sender, hidEvent_.get());
            ++count;
        };
    }

    // Runs the loop without moving time, so the start-up timer stays out of it.
    void ProcessMessages() { loop_->ProcessMessages(); }

    void PassStartUp() {
        loop_->RunFor(TzoHIDEvent::kStartMonitorInterval);
        arrivals_ = 0;
        changes_ = 0;
    }

    std::shared_ptr<platform::ManualClock> clock_ = std::make_shared<platform::ManualClock>();
    std::vector<std::string> loopErrors_;
    std::unique_ptr<platform::MessageLoop> loop_ =
        platform::CreateMessageLoop(clock_, [this](std::string_view line) { loopErrors_.emplace_back(line); });
    platform::ScriptedDeviceNotifier notifier_{*loop_};
    std::unique_ptr<TzoHIDEvent> hidEvent_;
    int arrivals_ = 0;
    int removals_ = 0;
    int changes_ = 0;
};

// A device already plugged in at start: one arrival 1500 ms after creation and never again,
// without any broadcast.
TEST_F(TzoHIDEventTest, RaisesOneArrivalAtStartUpAfter1500ms) {
    Create();
    loop_->RunFor(TzoHIDEvent::kStartMonitorInterval - Milliseconds(1));
    EXPECT_EQ(arrivals_, 0);
    loop_->RunFor(Milliseconds(1));
    EXPECT_EQ(arrivals_, 1);
    loop_->RunFor(Milliseconds(60000));
    EXPECT_EQ(arrivals_, 1);
    EXPECT_EQ(removals_, 0);
}

// The self-posted "device nodes changed" reaches OnDeviceChange once, as soon as the loop runs.
TEST_F(TzoHIDEventTest, RaisesOneDeviceChangeShortlyAfterCreation) {
    Create();
    EXPECT_EQ(changes_, 0);  // posted, not called from the constructor
    ProcessMessages();
    EXPECT_EQ(changes_, 1);
    loop_->RunFor(Milliseconds(60000));
    EXPECT_EQ(changes_, 1);
}

// Every broadcast of a device interface counts, whatever the device; other device types and
// other event codes are ignored.
TEST_F(TzoHIDEventTest, RaisesTheEventOfEachBroadcast) {
    struct Case {
        const char* what;
        std::uint64_t eventCode;
        std::uint32_t deviceType;
        int arrivals;
        int removals;
        int changes;
    };
    const Case cases[] = {
        {"an interface arrives", DBT_DEVICEARRIVAL, 5, 1, 0, 0},
        {"an interface is removed", DBT_DEVICEREMOVECOMPLETE, 5, 0, 1, 0},
        {"a volume arrives", DBT_DEVICEARRIVAL, 2, 0, 0, 0},
        {"a port is removed", DBT_DEVICEREMOVECOMPLETE, 3, 0, 0, 0},
        {"a device handle arrives", DBT_DEVICEARRIVAL, 6, 0, 0, 0},
        {"a removal is queried", 0x8001, 5, 0, 0, 0},
        {"a removal is pending", 0x8003, 5, 0, 0, 0},
        {"device nodes changed", DBT_DEVNODES_CHANGED, 5, 0, 0, 1},
    };
    Create();
    PassStartUp();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        arrivals_ = removals_ = changes_ = 0;
        DeviceWindowMessage message{WM_DEVICECHANGE, c.eventCode, 0, DeviceBroadcast{c.deviceType, "", kVendorPath}};
        notifier_.BroadcastMessage(message);
        ProcessMessages();
        EXPECT_EQ(arrivals_, c.arrivals);
        EXPECT_EQ(removals_, c.removals);
        EXPECT_EQ(changes_, c.changes);
    }
}

// A keyboard counts as much as the mouse, and a device with two collections is removed with one
// event per interface.
TEST_F(TzoHIDEventTest, RaisesOneEventPerInterfaceOfAnyDevice) {
    Create();
    PassStartUp();
    notifier_.Arrive(kKeyboardPath);
    ProcessMessages();
    EXPECT_EQ(arrivals_, 1);
    notifier_.Remove(kPointerPath);
    notifier_.Remove(kVendorPath);
    ProcessMessages();
    EXPECT_EQ(removals_, 2);
}

// Broadcasts wait in the queue while a handler runs, and reach the handlers in their order.
TEST_F(TzoHIDEventTest, DeliversBroadcastsInOrderAfterTheRunningHandler) {
    Create();
    PassStartUp();
    std::vector<std::string> seen;
    hidEvent_->OnDeviceArrival = [&](TzoHIDEvent&) {
        seen.emplace_back("arrival");
        notifier_.Remove(kVendorPath);  // comes while this handler runs
        seen.emplace_back("arrival done");
    };
    hidEvent_->OnDeviceRemove = [&](TzoHIDEvent&) { seen.emplace_back("removal"); };
    notifier_.Arrive(kVendorPath);
    ProcessMessages();
    EXPECT_EQ(seen, (std::vector<std::string>{"arrival", "arrival done", "removal"}));
}

// Without a registration only the start-up arrival and the posted change remain.
TEST_F(TzoHIDEventTest, AFailedRegistrationLeavesTheStartUpEvents) {
    notifier_.SetRegistrationFails(true);
    Create();
    notifier_.Arrive(kVendorPath);
    notifier_.Remove(kVendorPath);
    loop_->RunFor(TzoHIDEvent::kStartMonitorInterval);
    EXPECT_EQ(arrivals_, 1);
    EXPECT_EQ(removals_, 0);
    EXPECT_EQ(changes_, 1);
}

// Events with no handler assigned are skipped.
TEST_F(TzoHIDEventTest, UnassignedEventsAreSkipped) {
    hidEvent_ = std::make_unique<TzoHIDEvent>(notifier_, *loop_);
    notifier_.Arrive(kVendorPath);
    notifier_.Remove(kVendorPath);
    loop_->RunFor(TzoHIDEvent::kStartMonitorInterval);
    EXPECT_TRUE(loopErrors_.empty());
}

// A handler's exception is reported by the loop; the next broadcast is handled as usual.
TEST_F(TzoHIDEventTest, AThrowingHandlerDoesNotStopLaterEvents) {
    Create();
    PassStartUp();
    hidEvent_->OnDeviceArrival = [this](TzoHIDEvent&) {
        ++arrivals_;
        throw std::runtime_error("handler failed");
    };
    notifier_.Arrive(kPointerPath);
    notifier_.Arrive(kVendorPath);
    ProcessMessages();
    EXPECT_EQ(arrivals_, 2);
    EXPECT_EQ(loopErrors_.size(), 2u);
}

// What was queued for a component that is gone reaches nobody: no event, no timer.
TEST_F(TzoHIDEventTest, NothingArrivesAfterDestruction) {
    Create();
    notifier_.Arrive(kVendorPath);
    hidEvent_.reset();
    notifier_.Remove(kVendorPath);
    loop_->RunFor(Milliseconds(60000));
    EXPECT_EQ(arrivals_ + removals_ + changes_, 0);
    EXPECT_TRUE(loopErrors_.empty());
}

// Two components (the main form's and the command component's) each get every broadcast.
TEST_F(TzoHIDEventTest, EveryInstanceHearsEveryBroadcast) {
    Create();
    TzoHIDEvent second(notifier_, *loop_);
    int secondRemovals = 0;
    second.OnDeviceRemove = [&](TzoHIDEvent&) { ++secondRemovals; };
    notifier_.Remove(kVendorPath);
    ProcessMessages();
    EXPECT_EQ(removals_, 1);
    EXPECT_EQ(secondRemovals, 1);
}

}  // namespace
}  // namespace duruz
