#include "support/HidReads.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/HexText.h"
#include "platform/WinError.h"
#include "support/ChildProcess.h"
#include "support/TestEnvironment.h"
#include "support/Wait.h"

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

void ExpectReportsInOrder(platform::HidDevice& device, std::initializer_list<std::vector<std::uint8_t>> expected) {
    for (const auto& report : expected) {
        const ReadOutcome read = ReadOne(device);
        EXPECT_EQ(read.Status, platform::ERROR_SUCCESS);
        EXPECT_EQ(read.Report, report);
    }
}

std::vector<std::uint8_t> CpiQueryCommand() {
    std::vector<std::uint8_t> report(16, 0);
    const std::uint8_t header[] = {0x02, 0x08, 0x40, 0x00, 0x2C, 0x00, 0xFA, 0xFA};
    std::copy(std::begin(header), std::end(header), report.begin());
    return report;
}

void ExpectVirtualMouseInterfaces(platform::HidDevice& pointer, platform::HidDevice& vendor,
                                  std::uint16_t expectedVersion) {
    const auto pointerData = pointer.GetPreparsedData();
    const auto vendorData = vendor.GetPreparsedData();
    ASSERT_TRUE(pointerData && vendorData);
    const platform::HidCaps pointerCaps = pointerData->Caps();
    EXPECT_EQ(pointerCaps.UsagePage, 0x0001);
    EXPECT_EQ(pointerCaps.Usage, 0x0002);
    EXPECT_EQ(pointerCaps.InputReportByteLength, 7);
    const platform::HidCaps vendorCaps = vendorData->Caps();
    EXPECT_EQ(vendorCaps.UsagePage, 0xFFA0);
    EXPECT_EQ(vendorCaps.Usage, 0x0001);
    EXPECT_EQ(vendorCaps.InputReportByteLength, 8);
    EXPECT_EQ(vendorCaps.OutputReportByteLength, 0);
    EXPECT_EQ(vendorCaps.FeatureReportByteLength, 2048);
    const auto attributes = vendor.GetAttributes();
    ASSERT_TRUE(attributes.has_value());
    EXPECT_EQ(attributes->VendorID, 0xF0DE);
    EXPECT_EQ(attributes->ProductID, 0x0D25);
    EXPECT_EQ(attributes->VersionNumber, expectedVersion);
}

void ExpectFeatureRefusals(platform::HidDevice& pointer, platform::HidDevice& vendor) {
    const auto report = [](std::uint8_t reportID, std::size_t length,
                           std::initializer_list<std::uint8_t> command = {}) {
        std::vector<std::uint8_t> bytes(length, 0);
        bytes[0] = reportID;
        std::copy(command.begin(), command.end(), bytes.begin() + 1);
        return bytes;
    };
    const struct {
        const char* what;
        platform::HidDevice& device;
        bool set;
        std::vector<std::uint8_t> report;
        std::uint32_t status;
    } cases[] = {
        {"another collection's report", pointer, false, report(3, 64), platform::ERROR_INVALID_PARAMETER},
        {"a report the mouse lacks", vendor, false, report(9, 16), platform::ERROR_INVALID_PARAMETER},
        {"a get shorter than the report", vendor, false, report(3, 16), platform::ERROR_INVALID_PARAMETER},
        {"a get longer than the report", vendor, false, report(3, 65), platform::ERROR_INVALID_PARAMETER},
        {"a set longer than the report", vendor, true, report(2, 17, {0x0B}), platform::ERROR_INVALID_PARAMETER},
        {"a set of only the ID", vendor, true, report(2, 1), platform::ERROR_INVALID_PARAMETER},
        // The mouse's own: a read whose answer fits no report, a command it does not know, a read
        // beyond its memory.
        {"an answer too long for any report", vendor, true, report(2, 16, {0x08, 0x40, 0x00, 0xF9, 0x07}),
         platform::ERROR_INVALID_PARAMETER},
        {"an unknown command", vendor, true, report(2, 16, {0x05}), platform::ERROR_GEN_FAILURE},
        {"a read past the memory", vendor, true, report(2, 16, {0x08, 0xF0, 0x0F, 0x20, 0x00}),
         platform::ERROR_GEN_FAILURE},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::uint8_t> buffer = c.report;
        EXPECT_EQ(c.set ? c.device.SetFeature(buffer) : c.device.GetFeature(buffer), c.status);
    }
}

std::filesystem::path WriteDescriptorFile(const std::filesystem::path& dir, std::span<const std::uint8_t> descriptor) {
    const std::filesystem::path path = dir / "descriptor.hex";
    std::ofstream out(path);
    for (std::size_t line = 0; line < descriptor.size(); line += 16) {
        const auto bytes = descriptor.subspan(line, std::min<std::size_t>(16, descriptor.size() - line));
        for (std::size_t i = 0; i < bytes.size(); ++i) {
            out << (i == 0 ? "" : " ") << platform::HexBytes(bytes.subspan(i, 1));
        }
        out << '\n';
    }
    return path;
}

void ExpectHidReadEndsWhenTheMouseIsUnplugged() {
    const auto sim = [](const std::vector<std::string>& args) {
        const ProgramResult result = RunProgram(BinDir() / "duruz-sim", args);
        EXPECT_EQ(result.status, 0) << result.err;
    };
    ChildProcess reader = ChildProcess::Spawn(BinDir() / "duruzctl", {"hid", "read"});
    // The reader starts at some moment after the program does: press a key until it is seen.
    ASSERT_TRUE(WaitUntil([&] {
        sim({"key", "1"});
        return reader.WaitForOutput("\n", std::chrono::milliseconds(100)) || reader.TryWait().has_value();
    })) << reader.Errors();
    sim({"unplug"});
    std::optional<int> status;
    ASSERT_TRUE(WaitUntil([&] { return (status = reader.TryWait()).has_value(); }, kReadLimit))
        << "duruzctl hid read went on after the unplug";
    EXPECT_EQ(*status, 1) << reader.Errors();
    EXPECT_NE(reader.Errors().find("read: the device is gone"), std::string::npos) << reader.Errors();
}

}  // namespace duruz::test
