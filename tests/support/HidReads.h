#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <future>
#include <initializer_list>
#include <span>
#include <vector>

#include "platform/Event.h"
#include "platform/HidBus.h"

namespace duruz::test {

inline constexpr std::chrono::seconds kReadLimit{10};  // a bound against hanging, never a measurement

struct ReadOutcome {
    std::uint32_t Status = 0;
    std::vector<std::uint8_t> Report;  // the bytes read
};

// A read of an interface on another thread, bounded: should it not end in time, the stop ends it.
class PendingRead {
public:
    explicit PendingRead(platform::HidDevice& device, std::size_t length = 8);
    ~PendingRead();
    PendingRead(const PendingRead&) = delete;
    PendingRead& operator=(const PendingRead&) = delete;

    // The outcome; a test failure saying `what` when the read does not end within the limit.
    ReadOutcome Get(const char* what = "the read did not end");
    [[nodiscard]] bool Ended(std::chrono::milliseconds wait) const;
    // Pulses the stop until the read has ended (the first pulse it waits for ends it) or the
    // limit has passed.
    void PulseStopUntilEnded();
    platform::ManualResetEvent& Stop() { return stop_; }

private:
    std::vector<std::uint8_t> buffer_;
    platform::ManualResetEvent stop_;
    std::future<platform::HidReadResult> reading_;  // last: the read ends before its buffer goes
};

// One bounded read of at most `length` bytes.
ReadOutcome ReadOne(platform::HidDevice& device, std::size_t length = 8);
// Reads one report for each expected one (at most 8 bytes each) and checks that each read
// succeeded with exactly those bytes, in order.
void ExpectReportsInOrder(platform::HidDevice& device, std::initializer_list<std::vector<std::uint8_t>> expected);

// The virtual mouse seen through any HidBus: the command that reads 44 bytes of its memory at
// address 64 (feature report 2), and what its two interfaces must report.
std::vector<std::uint8_t> CpiQueryCommand();
void ExpectVirtualMouseInterfaces(platform::HidDevice& pointer, platform::HidDevice& vendor,
                                  std::uint16_t expectedVersion);

// The refusals of feature transfers that every bus gives alike, one code for one refusal: those of
// the bus, before the mouse sees the transfer (another collection's report, a report the mouse
// lacks, a buffer not of the report's length), and those of the mouse itself.
void ExpectFeatureRefusals(platform::HidDevice& pointer, platform::HidDevice& vendor);

// Writes a report descriptor as `duruz-sim serve --descriptor` reads it: hex bytes, 16 to a line.
std::filesystem::path WriteDescriptorFile(const std::filesystem::path& dir, std::span<const std::uint8_t> descriptor);

// `duruzctl hid read` on the platform the environment names, against a running duruz-sim: once it
// has printed a report, an unplug ends it with status 1 and a message.
void ExpectHidReadEndsWhenTheMouseIsUnplugged();

}  // namespace duruz::test
