#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <string>
#include <vector>

#include "hid/HidTypes.h"
#include "platform/Clock.h"
#include "platform/DebugOutput.h"
#include "platform/Event.h"
#include "platform/Files.h"
#include "platform/HidBus.h"
#include "platform/MessageLoop.h"

namespace duruz {

class TzoHidDeviceReadThread;

// Input report of a reader: Data points at the payload after the report ID and is valid only
// during the call.
using TzoHIDDataReceived = std::function<void(const std::string& ADeviceID, const std::string& ADevicePath,
                                              std::uint8_t ReportID, const std::uint8_t* Data, std::uint16_t Size)>;
// Button transition of an input report: the released usage in the low half, or else the newly
// pressed usage in the high half; 0 for neither.
using TzoHIDParsedDataReceived = std::function<void(const std::string& ADeviceID, const std::string& ADevicePath,
                                                    std::uint8_t ReportID, std::uint32_t ButtonData)>;
using TzoHIDDeviceNotConnected = std::function<void(const std::string& ADeviceID, const std::string& ADevicePath)>;

// Result of the feature-report operations when no interface qualified (enumeration failed, the
// filters or the length test rejected everything): never 0, so 0 always means a transfer took place.
inline constexpr std::uint32_t kNoQualifyingInterface = 1167;  // ERROR_DEVICE_NOT_CONNECTED

// The stop event every reader of every TzoHIDData watches; HidStopRead pulses it.
[[nodiscard]] platform::ManualResetEvent& HidReadStopEvent();

// Reads the include list ("IncludeHIDDeviceList" of config.ini beside the executable).
[[nodiscard]] std::vector<std::string> ReadIncludeHIDDeviceList(platform::Files& files);

// The component through which the monitor talks to the mouse's HID interfaces. Every operation
// walks the interfaces present at that moment, opens the ones that qualify, does its work on each
// and closes it again; only readers hold an interface open for longer. All operations, and the
// destructor, belong to the loop's thread.
class TzoHIDData {
public:
    TzoHIDData(platform::HidBus& bus, platform::MessageLoop& loop, platform::Clock& clock, platform::DebugOutput& debug,
               std::vector<std::string> includeList);
    // Reads the include list from config.ini beside the executable.
    TzoHIDData(platform::HidBus& bus, platform::MessageLoop& loop, platform::Clock& clock, platform::DebugOutput& debug,
               platform::Files& files);
    // Ends and joins the readers this component started (not those of other components).
    ~TzoHIDData();
    TzoHIDData(const TzoHIDData&) = delete;
    TzoHIDData& operator=(const TzoHIDData&) = delete;

    // Assign before the first HidFindAndReadDevice: readers read them from their own threads.
    TzoHIDDataReceived OnData;
    TzoHIDParsedDataReceived OnParsedData;
    TzoHIDDeviceNotConnected OnDeviceNotConnected;

    // True: OnData and OnParsedData run on the reader threads instead of the loop's thread.
    [[nodiscard]] bool FastOnData() const { return FFastOnData.load(); }
    void SetFastOnData(bool value) { FFastOnData.store(value); }

    [[nodiscard]] const std::string& DeviceID() const { return FDeviceID; }
    void SetDeviceID(std::string value) { FDeviceID = std::move(value); }

    // The include list: hardware IDs from config.ini, fixed after construction.
    [[nodiscard]] const std::vector<std::string>& GetHIDDeviceList() const { return FHidDeviceList; }

    void SetUsageAndPage(USAGE_AND_PAGE AUsageAndPage) { FUsageAndPage = AUsageAndPage; }
    [[nodiscard]] USAGE_AND_PAGE GetUsageAndPage() const { return FUsageAndPage; }

    // True when a present interface passes the DeviceID filter and has the requested collection.
    [[nodiscard]] bool IsDeviceExist(const THIDDataParam& ReportData);

    // Writes DATASIZE + 1 bytes (report ID and payload) to every qualifying interface; true when
    // at least one write succeeded.
    bool HidFindAndWriteDevice(const THIDDataParam& ReportData);
    // As HidFindAndWriteDevice without a device-ID test, writing DATASIZE bytes (ID included).
    bool HidFindAndWriteDeviceBYHID(const THIDDataParam& ReportData);
    // Gets the feature report ReportData.Data.ReportID of DATASIZE bytes (ID included) into
    // ReportData.Data. 0 when the last qualifying interface answered, else its error code, or
    // kNoQualifyingInterface.
    std::uint32_t HidFindAndGetFeatureReport(THIDDataParam& ReportData);
    // Sends DATASIZE bytes from ReportData.Data.ReportID as a feature report; result as above.
    std::uint32_t HidFindAndSetFeatureReport(THIDDataParam& ReportData);

    // Starts a reader on every interface with the collection that the HIDID filter accepts.
    // Readers already running go on, so callers call HidStopRead first.
    void HidFindAndReadDevice(USAGE_AND_PAGE UsageAndPage, const std::string& HIDID);
    // Ends every reader of the process: pulses the stop event for 20 ms.
    void HidStopRead();
    // The readers this component started that still run: a reader ends on a stop, when its device
    // goes, or when its interface could not be opened.
    [[nodiscard]] std::size_t RunningReaderCount();

private:
    friend class TzoHidDeviceReadThread;

    template <typename Filter, typename LengthTest, typename Action>
    void WalkInterfaces(USAGE_AND_PAGE usageAndPage, Filter&& filter, LengthTest&& lengthTest, Action&& action);
    template <typename Filter>
    bool WriteToEach(const THIDDataParam& ReportData, Filter&& filter, std::size_t byteCount);
    [[nodiscard]] bool AcceptByHIDID(const std::vector<std::string>& hardwareIds, const std::string& HIDID) const;
    [[nodiscard]] bool AcceptByDeviceID(const std::vector<std::string>& hardwareIds, const std::string& deviceID) const;
    [[nodiscard]] bool AnyIncludeListed(const std::vector<std::string>& hardwareIds) const;
    void ReapFinishedReaders();

    platform::HidBus& FBus;
    platform::MessageLoop& FLoop;
    platform::Clock& FClock;
    platform::DebugOutput& FDebug;

    USAGE_AND_PAGE FUsageAndPage;
    std::string FDeviceID;
    const std::vector<std::string> FHidDeviceList;
    std::atomic<bool> FFastOnData{false};
    std::list<std::unique_ptr<TzoHidDeviceReadThread>> FReaders;
};

}  // namespace duruz
