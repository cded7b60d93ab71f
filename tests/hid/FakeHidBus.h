#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "platform/HidBus.h"

namespace duruz::test {

// A scriptable HID bus for the component tests. Interfaces are listed in the order they were
// added. Every transfer is logged; input reports go to every handle open on the interface at the
// time they are sent. Safe to drive from the test thread while readers run on their own.
class FakeHidBus final : public platform::HidBus {
public:
    // HIDP_STATUS_BUFFER_TOO_SMALL: more usages are on than the list can take.
    static constexpr std::uint32_t kUsageBufferTooSmall = 0xC0110007;

    struct Interface {
        std::string Path;
        std::vector<std::string> HardwareIds;
        platform::HidCaps Caps;
        // Buttons for the usage-list functions: bit k of the bytes after the report ID is usage
        // k + 1 of page 9; MaxUsages is both the number of buttons and the longest usage list.
        std::uint32_t MaxUsages = 0;
        bool OpenFails = false;
        bool AttributesFail = false;
        bool PreparsedDataFails = false;
    };

    struct Transfer {
        std::string Kind;  // "set-feature", "get-feature" (the request as handed in), "write"
        std::string Path;
        std::vector<std::uint8_t> Bytes;
        bool operator==(const Transfer&) const = default;
        friend void PrintTo(const Transfer& transfer, std::ostream* out);
    };

    FakeHidBus();
    ~FakeHidBus() override;

    // --- scripting
    void AddInterface(Interface iface);
    void SetEnumerationFails(bool fails);
    // The feature report the device returns for its report ID (byte 0 of `report`).
    void SetFeatureAnswer(const std::string& path, std::vector<std::uint8_t> report);
    // Non-zero: every later transfer of that kind on the interface fails with it (0 clears).
    void SetGetFeatureStatus(const std::string& path, std::uint32_t status);
    void SetSetFeatureStatus(const std::string& path, std::uint32_t status);
    void SetWriteStatus(const std::string& path, std::uint32_t status);
    // Queues an input report (byte 0 = report ID) to every handle open on the interface.
    void SendInputReport(const std::string& path, std::vector<std::uint8_t> report);
    // Queues a failed read with that status to every handle open on the interface.
    void SendReadError(const std::string& path, std::uint32_t status);
    // Queues a read that throws (a broken device layer) to every handle open on the interface.
    void SendReadException(const std::string& path);
    // The device goes away: it leaves the enumeration, cannot be opened, and every read and
    // transfer on a handle of it fails with ERROR_DEVICE_NOT_CONNECTED.
    void Unplug(const std::string& path);

    // --- observing
    [[nodiscard]] std::vector<Transfer> Transfers() const;
    void ClearTransfers();
    [[nodiscard]] int OpenHandles(const std::string& path) const;
    // Bounded waits for the readers' threads (false on time-out).
    bool WaitForOpenHandles(const std::string& path, int count, std::chrono::milliseconds timeout) const;
    bool WaitForBlockedReads(const std::string& path, int count, std::chrono::milliseconds timeout) const;
    // How many reads have taken a report or an error off their queue.
    [[nodiscard]] int CompletedReads(const std::string& path) const;
    bool WaitForCompletedReads(const std::string& path, int count, std::chrono::milliseconds timeout) const;

    // --- HidBus
    [[nodiscard]] std::optional<std::vector<platform::HidInterfaceInfo>> EnumerateInterfaces() override;
    [[nodiscard]] std::unique_ptr<platform::HidDevice> Open(const std::string& path) override;

    struct State;
    struct Handle;

private:
    std::shared_ptr<State> state_;
};

}  // namespace duruz::test
