#include "hid/TzoHIDData.h"

#include <algorithm>
#include <utility>

#include "app/config/ConfigFile.h"
#include "hid/TzoHidDeviceReadThread.h"
#include "platform/Text.h"
#include "platform/WinError.h"

namespace duruz {

using platform::HidCaps;
using platform::HidDevice;
using platform::HidInterfaceInfo;

namespace {

constexpr std::chrono::milliseconds kStopPulse{20};

bool InHardwareIdList(const std::vector<std::string>& hardwareIds, const std::string& id) {
    return std::ranges::any_of(hardwareIds,
                               [&](const std::string& candidate) { return platform::EqualsNoCase(candidate, id); });
}

}  // namespace

platform::ManualResetEvent& HidReadStopEvent() {
    static platform::ManualResetEvent stopEvent;
    return stopEvent;
}

std::vector<std::string> ReadIncludeHIDDeviceList(platform::Files& files) {
    return LoadConfigIni(files).ReadIdList(configini::SectionIncludeHIDDeviceList);
}

TzoHIDData::TzoHIDData(platform::HidBus& bus, platform::MessageLoop& loop, platform::Clock& clock,
                       platform::DebugOutput& debug, std::vector<std::string> includeList)
    : FBus(bus), FLoop(loop), FClock(clock), FDebug(debug), FHidDeviceList(std::move(includeList)) {}

TzoHIDData::TzoHIDData(platform::HidBus& bus, platform::MessageLoop& loop, platform::Clock& clock,
                       platform::DebugOutput& debug, platform::Files& files)
    : TzoHIDData(bus, loop, clock, debug, ReadIncludeHIDDeviceList(files)) {}

TzoHIDData::~TzoHIDData() = default;  // each reader ends and joins in its own destructor

// The walk every operation repeats in full: each present interface that the filter accepts, that
// opens, has attributes and a descriptor, the requested collection and passes the length test gets
// the action, in enumeration order. Failures skip the interface silently.
template <typename Filter, typename LengthTest, typename Action>
void TzoHIDData::WalkInterfaces(USAGE_AND_PAGE usageAndPage, Filter&& filter, LengthTest&& lengthTest,
                                Action&& action) {
    const auto interfaces = FBus.EnumerateInterfaces();
    if (!interfaces) {
        return;
    }
    for (std::size_t index = 0; index < interfaces->size(); ++index) {
        const HidInterfaceInfo& info = (*interfaces)[index];
        if (!filter(info.HardwareIds)) {
            continue;
        }
        const std::unique_ptr<HidDevice> device = FBus.Open(info.Path);
        if (!device || !device->GetAttributes()) {
            continue;
        }
        const auto preparsed = device->GetPreparsedData();
        if (!preparsed) {
            continue;
        }
        const HidCaps caps = preparsed->Caps();
        if (caps.UsagePage == usageAndPage.UsagePage && caps.Usage == usageAndPage.Usage && lengthTest(caps)) {
            action(info, *device, index);
        }
    }
}

bool TzoHIDData::AnyIncludeListed(const std::vector<std::string>& hardwareIds) const {
    return std::ranges::any_of(FHidDeviceList,
                               [&](const std::string& id) { return InHardwareIdList(hardwareIds, id); });
}

// Filter of the reads: an empty include list accepts everything; "*" asks for any listed ID;
// anything else must itself be one of the interface's IDs.
bool TzoHIDData::AcceptByHIDID(const std::vector<std::string>& hardwareIds, const std::string& HIDID) const {
    if (FHidDeviceList.empty()) {
        return true;
    }
    if (HIDID == "*") {
        return AnyIncludeListed(hardwareIds);
    }
    return InHardwareIdList(hardwareIds, HIDID);
}

// Filter of the transfers: an explicit ID decides alone; empty or "*" leaves it to the include list.
bool TzoHIDData::AcceptByDeviceID(const std::vector<std::string>& hardwareIds, const std::string& deviceID) const {
    if (!deviceID.empty() && deviceID != "*") {
        return InHardwareIdList(hardwareIds, deviceID);
    }
    return FHidDeviceList.empty() || AnyIncludeListed(hardwareIds);
}

bool TzoHIDData::IsDeviceExist(const THIDDataParam& ReportData) {
    bool exists = false;
    WalkInterfaces(
        ReportData.UsageAndPage,
        [&](const auto& hardwareIds) { return AcceptByDeviceID(hardwareIds, ReportData.DeviceID); },
        [](const HidCaps&) { return true; }, [&](const HidInterfaceInfo&, HidDevice&, std::size_t) { exists = true; });
    return exists;
}

// Both writes qualify an interface by its output length against DATASIZE and then send
// byteCount bytes from the report ID on; a count of 0 (not even the ID byte) is a failed write.
template <typename Filter>
bool TzoHIDData::WriteToEach(const THIDDataParam& ReportData, Filter&& filter, std::size_t byteCount) {
    const std::uint32_t size = ReportData.Data.DATASIZE;
    bool written = false;
    WalkInterfaces(
        ReportData.UsageAndPage, std::forward<Filter>(filter),
        [&](const HidCaps& caps) { return caps.OutputReportByteLength >= size; },
        [&](const HidInterfaceInfo&, HidDevice& device, std::size_t) {
            if (byteCount > 0 && device.Write(ReportData.Data.Report().first(byteCount)) == platform::ERROR_SUCCESS) {
                written = true;
            }
        });
    return written;
}

bool TzoHIDData::HidFindAndWriteDevice(const THIDDataParam& ReportData) {
    // Reached only past the length test, which bounds DATASIZE by a 16-bit length, so one byte
    // more still fits the report buffer.
    return WriteToEach(
        ReportData, [&](const auto& hardwareIds) { return AcceptByDeviceID(hardwareIds, ReportData.DeviceID); },
        std::size_t{ReportData.Data.DATASIZE} + 1);
}

bool TzoHIDData::HidFindAndWriteDeviceBYHID(const THIDDataParam& ReportData) {
    return WriteToEach(
        ReportData, [](const auto&) { return true; }, ReportData.Data.DATASIZE);
}

// A feature transfer needs at least the report ID byte; DATASIZE 0 qualifies by the length test
// but fails on each interface with ERROR_INVALID_PARAMETER, without a device call.
std::uint32_t TzoHIDData::HidFindAndGetFeatureReport(THIDDataParam& ReportData) {
    const std::uint32_t size = ReportData.Data.DATASIZE;
    std::uint32_t result = kNoQualifyingInterface;
    WalkInterfaces(
        ReportData.UsageAndPage,
        [&](const auto& hardwareIds) { return AcceptByDeviceID(hardwareIds, ReportData.DeviceID); },
        [&](const HidCaps& caps) { return caps.FeatureReportByteLength >= size; },
        [&](const HidInterfaceInfo&, HidDevice& device, std::size_t) {
            if (size == 0) {
                result = platform::ERROR_INVALID_PARAMETER;
                return;
            }
            std::vector<std::uint8_t> scratch(size, 0);
            scratch[0] = ReportData.Data.ReportID;
            result = device.GetFeature(scratch);
            if (result == platform::ERROR_SUCCESS) {
                std::ranges::copy(scratch, ReportData.Data.Report().begin());
            }
        });
    return result;
}

std::uint32_t TzoHIDData::HidFindAndSetFeatureReport(THIDDataParam& ReportData) {
    const std::uint32_t size = ReportData.Data.DATASIZE;
    std::uint32_t result = kNoQualifyingInterface;
    WalkInterfaces(
        ReportData.UsageAndPage,
        [&](const auto& hardwareIds) { return AcceptByDeviceID(hardwareIds, ReportData.DeviceID); },
        [&](const HidCaps& caps) { return caps.FeatureReportByteLength >= size; },
        [&](const HidInterfaceInfo&, HidDevice& device, std::size_t index) {
            // No handle outlives the walk; the field names the interface by its place in it, from 1.
            ReportData.DeviceHandle = static_cast<std::uint32_t>(index + 1);
            result =
                size == 0 ? platform::ERROR_INVALID_PARAMETER : device.SetFeature(ReportData.Data.Report().first(size));
        });
    return result;
}

void TzoHIDData::HidFindAndReadDevice(USAGE_AND_PAGE UsageAndPage, const std::string& HIDID) {
    ReapFinishedReaders();
    WalkInterfaces(
        UsageAndPage, [&](const auto& hardwareIds) { return AcceptByHIDID(hardwareIds, HIDID); },
        [](const HidCaps&) { return true; },
        [&](const HidInterfaceInfo& info, HidDevice&, std::size_t) {
            std::string deviceID = info.HardwareIds.empty() ? std::string() : info.HardwareIds.front();
            FReaders.push_back(std::make_unique<TzoHidDeviceReadThread>(*this, std::move(deviceID), info.Path));
        });
}

void TzoHIDData::HidStopRead() {
    auto& stopEvent = HidReadStopEvent();
    stopEvent.Set();
    FClock.Sleep(kStopPulse);
    stopEvent.Reset();
    ReapFinishedReaders();
}

std::size_t TzoHIDData::RunningReaderCount() {
    ReapFinishedReaders();
    return FReaders.size();
}

void TzoHIDData::ReapFinishedReaders() {
    FReaders.remove_if([](const std::unique_ptr<TzoHidDeviceReadThread>& reader) { return reader->Finished(); });
}

}  // namespace duruz
