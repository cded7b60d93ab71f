#include "hid/TzoHidDeviceReadThread.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <string>
#include <string_view>
#include <utility>

#include "hid/TzoHIDData.h"
#include "platform/WinError.h"
#include "platform/hidparse/UsageList.h"

namespace duruz {

using platform::HidUsageAndPage;

namespace {

constexpr std::string_view kDeviceGoneText = "ERROR_DEVICE_NOT_CONNECTED++++++++++++++++";
// Pause after a failed read before the next one, so a device that keeps failing does not spin.
constexpr std::chrono::milliseconds kRetryPause{1};

// Runs a handler on the reader's own thread. Nothing may leave that thread (it would end the
// process): a failure is written to the debug output instead.
template <typename Handler>
void RunOnReaderThread(platform::DebugOutput& debug, std::string_view what, Handler&& handler) {
    try {
        std::forward<Handler>(handler)();
    } catch (const std::exception& e) {
        debug.Write(std::string(what) + " failed: " + e.what());
    } catch (...) {
        debug.Write(std::string(what) + " failed");
    }
}

}  // namespace

std::uint32_t ButtonTransitionDecoder::Next(std::span<const HidUsageAndPage> usagesOn, std::size_t length) {
    length = std::min(length, kMaxButtonUsages);
    std::array<platform::hid::USAGE, kMaxButtonUsages> current{};
    const std::size_t count = std::min(usagesOn.size(), length);
    for (std::size_t i = 0; i < count; ++i) {
        current[i] = usagesOn[i].Usage;
    }
    std::lock_guard lock(mutex_);
    const platform::hid::UsageListChanges changes = platform::hid::UsageListDifference(previous_, current, length);
    std::copy_n(current.begin(), length, previous_.begin());
    if (!changes.Break.empty() && changes.Break.front() != 0) {
        return changes.Break.front();
    }
    if (!changes.Make.empty()) {
        return static_cast<std::uint32_t>(changes.Make.front()) << 16;
    }
    return 0;
}

ButtonTransitionDecoder& ProcessButtonDecoder() {
    static ButtonTransitionDecoder decoder;
    return decoder;
}

TzoHidDeviceReadThread::TzoHidDeviceReadThread(TzoHIDData& hidData, std::string ADeviceID, std::string ADevicePath)
    : FHIDData(hidData),
      FDeviceID(std::move(ADeviceID)),
      FDevicePath(std::move(ADevicePath)),
      stop_(std::make_shared<platform::ManualResetEvent>()) {
    processStop_ = HidReadStopEvent().OnSet([stop = stop_] { stop->Set(); });
    FDeviceHandle = FHIDData.FBus.Open(FDevicePath);
    if (FDeviceHandle) {
        FPreparsedData = FDeviceHandle->GetPreparsedData();
        if (FPreparsedData) {
            FInputReportLength = FPreparsedData->Caps().InputReportByteLength;
        }
    }
    FReport.assign(static_cast<std::size_t>(FInputReportLength), 0);
    thread_ = std::jthread([this] { Execute(); });
}

TzoHidDeviceReadThread::~TzoHidDeviceReadThread() {
    stop_->Set();
    if (thread_.joinable()) {
        thread_.join();
    }
}

void TzoHidDeviceReadThread::Execute() {
    // An interface that did not open ends at once, as its first read could not start. One whose
    // input reports have no length can deliver nothing and only waits to be stopped. A failure of
    // the device layer ends the reader too; it is written to the debug output.
    RunOnReaderThread(FHIDData.FDebug, "the reader", [this] {
        if (FDeviceHandle && FReport.empty()) {
            WaitForStop();
        } else if (FDeviceHandle) {
            ReadUntilEnd();
        }
    });
    FPreparsedData.reset();
    FDeviceHandle.reset();
    finished_.store(true);
}

void TzoHidDeviceReadThread::ReadUntilEnd() {
    while (!stop_->IsSet()) {
        std::ranges::fill(FReport, 0);
        const platform::HidReadResult result = FDeviceHandle->Read(FReport, *stop_);
        if (stop_->IsSet()) {
            return;  // a stop ends the reader silently, whatever the read returned
        }
        if (result.Status == platform::ERROR_SUCCESS) {
            NumBytesRead = static_cast<std::uint32_t>(std::min(result.BytesRead, FReport.size()));
            if (NumBytesRead > 0) {
                Deliver();
            } else {
                stop_->WaitFor(kRetryPause);
            }
        } else if (result.Status == platform::ERROR_DEVICE_NOT_CONNECTED ||
                   result.Status == platform::ERROR_OPERATION_ABORTED) {
            ReportDeviceGone();
            return;
        } else if (result.Status == platform::ERROR_INVALID_HANDLE) {
            return;
        } else {
            stop_->WaitFor(kRetryPause);
        }
    }
}

void TzoHidDeviceReadThread::WaitForStop() {
    while (!stop_->WaitFor(std::chrono::hours(1))) {
    }
}

void TzoHidDeviceReadThread::ReportDeviceGone() {
    FHIDData.FDebug.Write(kDeviceGoneText);
    if (FHIDData.OnDeviceNotConnected) {
        RunOnReaderThread(FHIDData.FDebug, "a device-gone handler",
                          [this] { FHIDData.OnDeviceNotConnected(FDeviceID, FDevicePath); });
    }
}

// On the loop's thread the reader waits until the report was handled; a pending stop makes the
// hand-off give up, so a stop also ends a reader whose loop thread is busy.
void TzoHidDeviceReadThread::Deliver() {
    if (FHIDData.FastOnData()) {
        RunOnReaderThread(FHIDData.FDebug, "a report handler", [this] { DeliverOnThisThread(); });
        return;
    }
    FHIDData.FLoop.Synchronize(
        [this] {
            // A stop that came after the loop took the call up still wins: nothing is delivered
            // once HidStopRead has returned.
            if (!stop_->IsSet()) {
                DeliverOnThisThread();
            }
        },
        *stop_);
}

void TzoHidDeviceReadThread::DeliverOnThisThread() {
    const std::uint8_t reportID = FReport[0];
    if (FHIDData.OnData) {
        FHIDData.OnData(FDeviceID, FDevicePath, reportID, FReport.data() + 1,
                        static_cast<std::uint16_t>(NumBytesRead - 1));
    }
    if (FHIDData.OnParsedData) {
        const std::uint32_t buttonData = DecodeButtons();
        FHIDData.OnParsedData(FDeviceID, FDevicePath, reportID, buttonData);
    }
}

std::uint32_t TzoHidDeviceReadThread::DecodeButtons() {
    const std::uint32_t length = FPreparsedData ? FPreparsedData->MaxInputUsageListLength() : 0;
    if (length == 0) {
        return 0;
    }
    // The descriptor is fetched afresh for every decoded report; the old one goes.
    FPreparsedData = FDeviceHandle->GetPreparsedData();
    if (!FPreparsedData) {
        return 0;
    }
    const std::uint32_t capacity = std::min<std::uint32_t>(length, kMaxButtonUsages);
    std::vector<HidUsageAndPage> usages;
    usages.reserve(capacity);
    if (FPreparsedData->GetInputUsages(FReport, capacity, usages) != platform::HIDP_STATUS_SUCCESS) {
        return 0;
    }
    return ProcessButtonDecoder().Next(usages, capacity);
}

}  // namespace duruz
