#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "platform/Event.h"
#include "platform/HidBus.h"

namespace duruz {

class TzoHIDData;

// Most usages one input report is decoded for; an interface that can report more has the rest
// of each report ignored by the button decoder.
inline constexpr std::size_t kMaxButtonUsages = 100;

// The button usages that were on in the previous decoded report, shared by every reader of the
// process (one mouse, one button state).
class ButtonTransitionDecoder {
public:
    // Takes the usages on in this report (at most `length` of them are looked at, length is at
    // most kMaxButtonUsages) and returns the first released usage, else the first newly pressed
    // one shifted into the high 16 bits, else 0.
    std::uint32_t Next(std::span<const platform::HidUsageAndPage> usagesOn, std::size_t length);

private:
    std::mutex mutex_;  // readers with FastOnData decode on their own threads
    std::array<std::uint16_t, kMaxButtonUsages> previous_{};
};

[[nodiscard]] ButtonTransitionDecoder& ProcessButtonDecoder();

// One reader per interface: reads input reports until the process-wide stop event is pulsed,
// its owner ends it or the device goes away, and hands each report to the owner's events.
// Runs as soon as it is constructed.
class TzoHidDeviceReadThread {
public:
    TzoHidDeviceReadThread(TzoHIDData& hidData, std::string ADeviceID, std::string ADevicePath);
    // Ends the reader (as a stop pulse would) and joins its thread.
    ~TzoHidDeviceReadThread();
    TzoHidDeviceReadThread(const TzoHidDeviceReadThread&) = delete;
    TzoHidDeviceReadThread& operator=(const TzoHidDeviceReadThread&) = delete;

    // True once the thread has left its loop and released the interface.
    [[nodiscard]] bool Finished() const { return finished_.load(); }

private:
    void Execute();
    void ReadUntilEnd();
    void Deliver();
    void DeliverOnThisThread();
    [[nodiscard]] std::uint32_t DecodeButtons();
    void ReportDeviceGone();
    void WaitForStop();

    TzoHIDData& FHIDData;
    const std::string FDeviceID;
    const std::string FDevicePath;
    std::unique_ptr<platform::HidDevice> FDeviceHandle;
    std::int32_t FInputReportLength = 0;
    std::shared_ptr<const platform::HidPreparsedData> FPreparsedData;
    std::uint32_t NumBytesRead = 0;
    std::vector<std::uint8_t> FReport;

    // Latched copy of the stop pulses: set by every pulse after construction and never reset, so
    // a pulse that comes while this reader is busy elsewhere still ends it.
    std::shared_ptr<platform::ManualResetEvent> stop_;
    platform::ManualResetEvent::Subscription processStop_;
    std::atomic<bool> finished_{false};
    std::jthread thread_;  // last: started when everything above is ready, joined first
};

}  // namespace duruz
