#include "support/HidReads.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/HexText.h"
#include "platform/WinError.h"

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

}  // namespace duruz::test
