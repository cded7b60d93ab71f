#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "FakeHidBus.h"
#include "hid/TzoHIDData.h"
#include "platform/MessageLoop.h"
#include "platform/sim/CapturedDebugOutput.h"
#include "platform/sim/ManualClock.h"
#include "support/Wait.h"

namespace duruz::test {

// Bound for waits on other threads; never reached when the code works.
inline constexpr std::chrono::milliseconds kThreadWait{10000};

inline constexpr std::string_view kDeviceGoneLine = "ERROR_DEVICE_NOT_CONNECTED++++++++++++++++";

// An interface of the mouse's vendor collection with the given reports lengths (ID included).
inline FakeHidBus::Interface VendorInterface(std::string path, std::vector<std::string> hardwareIds,
                                             std::uint16_t inputLength = 9, std::uint16_t outputLength = 9,
                                             std::uint16_t featureLength = 2048) {
    FakeHidBus::Interface iface;
    iface.Path = std::move(path);
    iface.HardwareIds = std::move(hardwareIds);
    iface.Caps = {kMouseVendorCollection.Usage, kMouseVendorCollection.UsagePage, inputLength, outputLength,
                  featureLength};
    return iface;
}

// The services a TzoHIDData runs on: a fake bus, the real loop on a manual clock, a captured
// debug output. The component goes first when the world goes.
struct HidWorld {
    std::shared_ptr<platform::ManualClock> clock = std::make_shared<platform::ManualClock>();
    std::vector<std::string> loopErrors;
    std::unique_ptr<platform::MessageLoop> loop =
        platform::CreateMessageLoop(clock, [this](std::string_view line) { loopErrors.emplace_back(line); });
    FakeHidBus bus;
    platform::CapturedDebugOutput debug;
    std::unique_ptr<TzoHIDData> hid;

    explicit HidWorld(std::vector<std::string> includeList = {}) {
        SetDefaultUsageAndPage(kMouseVendorCollection);
        hid = NewHid(std::move(includeList));
    }

    [[nodiscard]] std::unique_ptr<TzoHIDData> NewHid(std::vector<std::string> includeList = {}) {
        return std::make_unique<TzoHIDData>(bus, *loop, *clock, debug, std::move(includeList));
    }

    // Runs the loop until done() holds (false after kThreadWait of wall time).
    bool RunLoopUntil(const std::function<bool()>& done) {
        return WaitUntil(
            [&] {
                loop->ProcessMessages();
                return done();
            },
            kThreadWait);
    }
};

}  // namespace duruz::test
