#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/ControlDevice.h"
#include "platform/DeviceSetup.h"

namespace duruz::test {

// An in-process filter driver behind its control device. Opening fails while it is absent;
// synchronous requests are answered by the test's responder; overlapped requests stay pending
// until the test completes them (or the caller cancels them), unless the test has the driver
// answer them at once. Every request is logged with the thread that made it. Safe from any thread.
class FakeDriver final : public platform::ControlDevices {
public:
    // Bound for waits on the component's workers; never reached when the code works.
    static constexpr std::chrono::milliseconds kWait{10000};

    struct Request {
        bool Overlapped = false;
        std::uint32_t Code = 0;
        std::vector<std::uint8_t> Input;
        std::size_t OutputCapacity = 0;
        std::thread::id Thread;
    };
    // Answers a synchronous request; may write into the output.
    using Responder = std::function<platform::ControlResult(std::uint32_t code, std::span<std::uint8_t> output)>;

    void SetPresent(bool present);
    void SetResponder(Responder responder);
    // Overlapped requests complete at once with this result (none: they stay pending).
    void SetImmediateReads(std::optional<platform::ControlResult> result);

    Opened Open(const std::string& deviceName) override;

    [[nodiscard]] std::vector<std::string> OpenedNames() const;
    [[nodiscard]] int OpenHandles() const;
    [[nodiscard]] std::vector<Request> Requests() const;
    [[nodiscard]] std::vector<Request> Reads() const;
    [[nodiscard]] std::size_t PendingCount() const;
    [[nodiscard]] int CancelledCount() const;

    // Waits until `count` overlapped requests have been made in all; false after kWait.
    bool WaitForReads(std::size_t count);
    // Waits until no handle is open any more; false after kWait.
    bool WaitForNoHandle();
    // Completes the oldest pending read with the bytes (status 0), or with an error status and
    // the bytes returned with it (a partial read is ERROR_MORE_DATA with bytes). False when no
    // read is pending.
    bool CompleteRead(const std::vector<std::uint8_t>& data);
    bool FailRead(std::uint32_t status, const std::vector<std::uint8_t>& data = {});

private:
    class Handle;
    class Pending;
    struct PendingState;

    bool Finish(std::uint32_t status, const std::vector<std::uint8_t>& data);
    void HandleClosed();
    platform::ControlResult Answer(std::uint32_t code, std::span<const std::uint8_t> input,
                                   std::span<std::uint8_t> output);
    platform::ControlHandle::Started Start(std::uint32_t code, std::span<const std::uint8_t> input,
                                           std::span<std::uint8_t> output);
    void Cancelled();

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    bool present_ = true;
    Responder responder_;
    std::optional<platform::ControlResult> immediateReads_;
    std::vector<std::string> openedNames_;
    int openHandles_ = 0;
    int cancelled_ = 0;
    std::vector<Request> requests_;
    std::deque<std::shared_ptr<PendingState>> pending_;
};

// Device nodes of the HID setup class with their hardware IDs; the enumeration can be made to
// fail, and a node can have IDs that cannot be read (none). Only the two reading calls the
// command component uses do anything; the rest fail.
class FakeDeviceSetup final : public platform::DeviceSetup {
public:
    void AddNode(std::string node, std::optional<std::vector<std::string>> hardwareIds) {
        nodes_.emplace_back(std::move(node), std::move(hardwareIds));
    }
    void SetEnumerationFails(bool fails) { enumerationFails_ = fails; }
    [[nodiscard]] const std::vector<std::string>& EnumeratedClasses() const { return enumeratedClasses_; }

    std::optional<std::vector<std::string>> EnumerateNodes(const std::string& classGuid) override;
    std::optional<std::vector<std::string>> GetProperty(const std::string& node,
                                                        platform::DeviceProperty property) override;
    bool SetProperty(const std::string&, platform::DeviceProperty, const std::vector<std::string>&) override {
        return false;
    }
    std::optional<std::uint32_t> GetStatus(const std::string&) override { return std::nullopt; }
    bool ChangeState(const std::string&, platform::DeviceStateChange) override { return false; }
    std::unique_ptr<platform::ServiceControlManager> OpenServiceControlManager() override { return nullptr; }
    std::string SystemDriversFolder() override { return "/nonexistent/"; }
    bool RunAndWait(const std::string&, const std::string&, const std::string&) override { return false; }

private:
    std::vector<std::pair<std::string, std::optional<std::vector<std::string>>>> nodes_;
    bool enumerationFails_ = false;
    std::vector<std::string> enumeratedClasses_;
};

}  // namespace duruz::test
