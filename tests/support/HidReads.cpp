#include "support/HidReads.h"

#include <gtest/gtest.h>

namespace duruz::test {

PendingRead::PendingRead(platform::HidDevice& device, std::size_t length) : buffer_(length, 0xEE) {
    reading_ = std::async(std::launch::async, [this, &device] { return device.Read(buffer_, stop_); });
}

PendingRead::~PendingRead() {
    if (reading_.valid()) {
        stop_.Set();
    }
}

ReadOutcome PendingRead::Get(const char* what) {
    if (reading_.wait_for(kReadLimit) != std::future_status::ready) {
        stop_.Set();
        ADD_FAILURE() << what;
    }
    const platform::HidReadResult result = reading_.get();
    buffer_.resize(result.BytesRead);
    return {result.Status, buffer_};
}

bool PendingRead::Ended(std::chrono::milliseconds wait) const {
    return reading_.wait_for(wait) == std::future_status::ready;
}

void PendingRead::PulseStopUntilEnded() {
    const auto deadline = std::chrono::steady_clock::now() + kReadLimit;
    do {
        stop_.Set();
        stop_.Reset();
    } while (!Ended(std::chrono::milliseconds(5)) && std::chrono::steady_clock::now() < deadline);
}

ReadOutcome ReadOne(platform::HidDevice& device, std::size_t length) {
    PendingRead read(device, length);
    return read.Get();
}

}  // namespace duruz::test
