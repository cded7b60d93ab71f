#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "app/config/IniFile.h"
#include "devcmd/DriverInstaller.h"
#include "devcmd/HardwareIdList.h"
#include "devcmd/TDriverInfo.h"
#include "hid/TzoHIDEvent.h"
#include "platform/Clock.h"
#include "platform/ControlDevice.h"
#include "platform/DebugOutput.h"
#include "platform/DeviceNotifier.h"
#include "platform/DeviceSetup.h"
#include "platform/Event.h"
#include "platform/Files.h"
#include "platform/MessageLoop.h"
#include "platform/SystemInfo.h"
#include "platform/ThreadRule.h"

namespace duruz {

// A completed monitoring read: BufferSize bytes the driver returned. The buffer is the worker's
// own and is reused for its next read, so a handler copies what it keeps during the call.
using TDataReceivedEvent = std::function<void(const std::uint8_t* Buffer, std::uint32_t BufferSize)>;

// What the component works on; everything must outlive it.
struct TzoSTDCommandServices {
    platform::ControlDevices& Devices;
    platform::DeviceSetup& Setup;
    platform::DeviceNotifier& Notifier;
    platform::MessageLoop& Loop;
    platform::Clock& Clock;
    const platform::SystemInfo& System;
    platform::Files& Files;
    platform::DebugOutput& Debug;
};

// Talks to the mouse's filter driver through its control device: synchronous requests
// (DeviceRW), and a monitoring loop of two workers that take turns keeping one overlapped read
// pending and hand each completed buffer to OnDataReceived. A read that fails (a removal's 995
// or 1167, or any other error) ends the worker that issued it, and with it the turns, until the
// next start; ERROR_MORE_DATA (234) is a partial read whose bytes are delivered. It also
// answers whether a device of the hardware-ID lists of config.ini is present, and relays HID
// arrivals and removals from a TzoHIDEvent of its own; 1500 ms after each of them it (re)starts
// monitoring, which does something only once init data has been given.
//
// Every operation, the constructor and the destructor included, belongs to the loop's thread
// (debug builds end the process when another thread calls one); OnDataReceived runs on a worker.
class TzoSTDCommand {
public:
    // The workers' input and output buffers; no request may be longer.
    static constexpr std::uint32_t kWorkerBufferSize = 10241;
    // From the last arrival or removal to the start of monitoring.
    static constexpr platform::Milliseconds kStartMonitorInterval{1500};
    // What destruction gives running workers before it waits for them.
    static constexpr platform::Milliseconds kDestroyGrace{200};

    // Reads the lists of "devicelist" and "usbdevicelist" and the driver package of "DEVICE" from
    // config; missing keys give their defaults and missing sections empty lists (never fails).
    // Creates the inner TzoHIDEvent, whose start-up arrival comes 1500 ms later.
    TzoSTDCommand(const TzoSTDCommandServices& services, const IniFile& config);
    // The same with config.ini beside the executable (a missing file reads as an empty one).
    explicit TzoSTDCommand(const TzoSTDCommandServices& services);
    // Signals the workers to stop; when one was running, grants them kDestroyGrace (on the clock),
    // then waits for both. A pending read is cancelled.
    ~TzoSTDCommand();
    TzoSTDCommand(const TzoSTDCommand&) = delete;
    TzoSTDCommand& operator=(const TzoSTDCommand&) = delete;

    // Raised on the loop's thread with the inner TzoHIDEvent as Sender.
    TzoHIDNotifyEvent OnDeviceArrialEvent;
    TzoHIDNotifyEvent OnDeviceRemovalEvent;
    // Raised on a worker thread. A start hands the workers the handler assigned at that moment.
    // An exception it throws is written to the debug output and the worker goes on.
    TDataReceivedEvent OnDataReceived;

    // One synchronous control request on a handle opened for this call only: the first Count bytes
    // of Buffer are the input, and the driver's answer is written back into them. 0 on success,
    // else the request's error; ERROR_NOT_READY (21) when the control device cannot be opened and
    // ERROR_INVALID_PARAMETER (87) when Count is negative or longer than Buffer; in both cases
    // nothing is sent and Buffer is untouched.
    std::uint32_t DeviceRW(std::span<std::uint8_t> Buffer, std::int32_t Count, std::uint32_t IoControlCode);

    // Stores the init request (a copy of the first DeviceInitDataSize bytes, sent with
    // DeviceInitIoControlCode at every start) and the read request of the workers. A size of 0
    // changes nothing and never throws, whatever the other arguments. Otherwise throws
    // std::out_of_range, changing nothing, when DeviceInitDataSize is longer than DeviceInitData
    // or than kWorkerBufferSize, or a report length is negative or longer than kWorkerBufferSize.
    // Running workers keep the read request they started with.
    void SetDeviceInitData(std::span<const std::uint8_t> DeviceInitData, std::uint32_t DeviceInitDataSize,
                           std::uint32_t DeviceInitIoControlCode, std::uint32_t ReadIoControlCode,
                           std::int32_t AInputReportLength, std::int32_t AOutputReportLength);
    // Sends the stored init request again: DeviceRW's result, or ERROR_INVALID_PARAMETER (87)
    // when no init data is stored (nothing is sent).
    std::uint32_t SetMonitorData();
    // SetDeviceInitData (which may throw as it says), then SetMonitorData.
    std::uint32_t SetMonitorData(std::span<const std::uint8_t> DeviceInitData, std::uint32_t DeviceInitDataSize,
                                 std::uint32_t DeviceInitIoControlCode, std::uint32_t ReadIoControlCode,
                                 std::int32_t AInputReportLength, std::int32_t AOutputReportLength);

    // Without init data neither does anything. A start first tears down what runs, then opens the
    // control device for the workers; when it cannot be opened monitoring stays inactive (no
    // error is reported: Active() tells). Otherwise it sends the init request and starts both
    // workers, the first of them reading first. A stop closes the handle and ends both workers.
    void StartMonitorDevice();
    void StopMonitorDevice();

    // Monitoring was started and not stopped since. It stays true when a removal or a failed read
    // ended the workers, until the next start or stop.
    [[nodiscard]] bool Active() const { return FActive; }
    // Workers whose thread has not ended yet (0, 1 or 2).
    [[nodiscard]] int RunningWorkerCount() const;
    // Set while the workers are to stop. A handler that hands its buffer to the loop's thread with
    // MessageLoop::Synchronize passes this event as the stop, so a stop never waits on it.
    [[nodiscard]] platform::ManualResetEvent& StopEvent() { return FGlobalEvent; }

    // True when the control device can be opened now (it is closed again at once).
    [[nodiscard]] bool IsDeviceExist();

    // The lists as config.ini gives them, in file order.
    [[nodiscard]] const std::vector<std::string>& GetHIDDeviceList() const { return FHidDeviceList.Ids(); }
    [[nodiscard]] const std::vector<std::string>& GetUSBDeviceList() const { return FUsbDeviceList.Ids(); }
    // True when one of the IDs is in the list, ignoring the case of ASCII letters.
    [[nodiscard]] bool HardwareIdsInConfigHidList(const std::vector<std::string>& strHardwareIDs) const;
    [[nodiscard]] bool HardwareIdsInConfigUsbList(const std::vector<std::string>& strHardwareIDs) const;
    // True when a present node of the HID setup class has a hardware ID of the HID list. False
    // when the nodes cannot be listed; a node whose IDs cannot be read is passed over.
    [[nodiscard]] bool IsHIDDeviceExist();
    // The same walk; a node passes when one of its hardware IDs equals VidPid, ignoring case.
    [[nodiscard]] bool ISHIDDeviceExist(const std::string& VidPid);

    // Puts the filter driver on (Install) or takes it off the present devices of the USB list,
    // with the package beside the executable. A failing step is passed over; what was done for
    // each listed node comes back for people to read.
    std::vector<DriverNodeOutcome> HidInstallDriver(bool Install);

    [[nodiscard]] std::uint32_t ReadIOCode() const { return FReadIOCode; }
    [[nodiscard]] std::uint32_t WriteIOCode() const { return FWriteIOCode; }
    void SetWriteIOCode(std::uint32_t value) { FWriteIOCode = value; }  // stored only
    [[nodiscard]] std::uint32_t DeviceDataInitIOCode() const { return FDeviceDataInitIOCode; }
    [[nodiscard]] std::uint32_t InputReportLength() const { return FInputReportLength; }
    [[nodiscard]] std::uint32_t OutputReportLength() const { return FOutputReportLength; }
    // A copy of the stored init request (empty when none).
    [[nodiscard]] std::vector<std::uint8_t> DeviceInitData() const { return FDeviceInitData; }
    [[nodiscard]] const TDriverInfo& DriverInfo() const { return FDriverInfo; }
    // The inner arrival and removal source, the Sender of OnDeviceArrialEvent and OnDeviceRemovalEvent.
    [[nodiscard]] const TzoHIDEvent& HIDEvent() const { return *FHIDEvent; }
    // "\\.\" + DriverInfo().DeviceName.
    [[nodiscard]] const std::string& DevicePath() const { return FDevicePath; }

private:
    struct MonitorWorker {
        std::thread Thread;
        std::atomic<bool> Running{false};
    };

    void MonitorDevice(bool Start);
    void EndWorkers();
    void StartWorker(MonitorWorker& worker, platform::ManualResetEvent& own, platform::ManualResetEvent& other);
    [[nodiscard]] bool AnyWorkerRunning() const;
    bool OpenReadHandle();
    void CloseReadHandle();
    std::uint32_t SendInitRequest();
    void RestartStartTimer();
    void TimerToStartMonitorTimer();
    void HIDEventDeviceArrival(TzoHIDEvent& Sender);
    void HIDEventDeviceRemove(TzoHIDEvent& Sender);
    template <typename Accept>
    bool AnyPresentNode(Accept&& accept);

    TzoSTDCommandServices FServices;
    platform::ControlDevices& FDevices;
    platform::DeviceSetup& FSetup;
    platform::Clock& FClock;
    platform::DebugOutput& FDebug;
    platform::LoopThreadRule FLoopThread;  // the thread that creates the component

    // Shared with the workers, which keep it open until they end: closing here only lets go.
    std::shared_ptr<platform::ControlHandle> FHidOverlappedRead;
    std::string FDevicePath;
    std::uint32_t FInputReportLength = 0;
    std::uint32_t FOutputReportLength = 0;
    bool FActive = false;
    HardwareIdList FHidDeviceList;
    HardwareIdList FUsbDeviceList;
    std::uint32_t FReadIOCode = 0;
    std::uint32_t FWriteIOCode = 0;
    std::uint32_t FDeviceDataInitIOCode = 0;
    platform::ManualResetEvent FGlobalEvent;
    platform::ManualResetEvent FGlobalDataEvent1;
    platform::ManualResetEvent FGlobalDataEvent2;
    std::vector<std::uint8_t> FDeviceInitData;  // empty: none stored
    std::unique_ptr<platform::Timer> FTimerToStartMonitor;
    std::string FUSBGuid;
    TDriverInfo FDriverInfo;
    MonitorWorker FIdThreadComponentGetData1;
    MonitorWorker FIdThreadComponentGetData2;
    std::unique_ptr<TzoHIDEvent> FHIDEvent;
};

}  // namespace duruz
