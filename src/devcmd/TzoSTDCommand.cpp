#include "devcmd/TzoSTDCommand.h"

#include <algorithm>
#include <exception>
#include <stdexcept>
#include <system_error>
#include <utility>

#include "app/config/ConfigFile.h"
#include "platform/Text.h"
#include "platform/WinError.h"

namespace duruz {

using platform::ControlHandle;
using platform::ControlResult;
using platform::ERROR_INVALID_PARAMETER;
using platform::ERROR_MORE_DATA;
using platform::ERROR_NOT_READY;
using platform::ERROR_SUCCESS;
using platform::ManualResetEvent;
using platform::WaitForAny;

namespace {

// The outcome of a read that was cancelled because the workers are to stop.
constexpr std::uint32_t kStopped = 1;

void CheckLength(std::int64_t length, std::int64_t limit, const char* what) {
    if (length < 0 || length > limit) {
        throw std::out_of_range(std::string(what) + " out of range: " + std::to_string(length));
    }
}

// What a worker needs for its whole run; fixed when monitoring starts.
struct WorkerContext {
    std::shared_ptr<ControlHandle> Handle;
    std::uint32_t ReadIOCode = 0;
    std::uint32_t InputLength = 0;
    std::uint32_t OutputLength = 0;
    TDataReceivedEvent OnDataReceived;
    platform::DebugOutput* Debug = nullptr;
    ManualResetEvent* Stop = nullptr;
    ManualResetEvent* Own = nullptr;
    ManualResetEvent* Other = nullptr;
};

struct ReadOutcome {
    std::uint32_t Outcome = 0;  // 0: go on; anything else ends the worker
    std::uint32_t Bytes = 0;    // delivered when the read succeeded
};

// One worker's whole run: on its turn it issues a read, passes the turn to the other worker as
// soon as the read is done (so the next read is pending while this one is delivered), then
// delivers. It ends when the workers are to stop or a read fails (then without passing the turn).
class MonitorLoop {
public:
    explicit MonitorLoop(WorkerContext& context) : context_(context) {}

    void Run() {
        for (;;) {
            // The stop comes first: no read is issued once the workers are to stop.
            if (WaitForAny({context_.Stop, context_.Own}) == 0) {
                return;
            }
            context_.Own->Reset();
            const ReadOutcome read = ReadOnce();
            if (read.Outcome != 0) {
                return;
            }
            context_.Other->Set();
            if (read.Bytes > 0) {
                Deliver(read.Bytes);
            }
        }
    }

private:
    ReadOutcome ReadOnce() {
        const auto input = std::span<const std::uint8_t>(input_).first(context_.InputLength);
        const auto output = std::span<std::uint8_t>(output_).first(context_.OutputLength);
        ControlHandle::Started started = context_.Handle->StartRequest(context_.ReadIOCode, input, output);
        if (!started.pending) {
            return Outcome(started.immediate);
        }
        auto& request = *started.pending;
        if (WaitForAny({context_.Stop, &request.Completed()}) == 0) {
            request.Cancel();
            return {kStopped, 0};  // destroying the request waits until the driver lets go of output_
        }
        return Outcome(request.Result());
    }

    // A read that fails ends the worker: a device failing every read at once would otherwise
    // keep both workers handing reads back and forth for ever. ERROR_MORE_DATA is a partial read,
    // whose bytes are delivered.
    static ReadOutcome Outcome(ControlResult result) {
        if (result.Status == ERROR_SUCCESS || result.Status == ERROR_MORE_DATA) {
            return {0, result.BytesReturned};
        }
        return {result.Status, 0};
    }

    void Deliver(std::uint32_t bytes) {
        if (!context_.OnDataReceived) {
            return;
        }
        // A driver claiming more than the buffer holds is not believed.
        bytes = std::min(bytes, context_.OutputLength);
        try {
            context_.OnDataReceived(output_.data(), bytes);
        } catch (const std::exception& error) {
            context_.Debug->Write(std::string("TzoSTDCommand: OnDataReceived failed: ") + error.what());
        } catch (...) {
            context_.Debug->Write("TzoSTDCommand: OnDataReceived failed");
        }
    }

    WorkerContext& context_;
    // The input is never filled in: zero bytes are what the driver gets.
    std::vector<std::uint8_t> input_ = std::vector<std::uint8_t>(TzoSTDCommand::kWorkerBufferSize, 0);
    std::vector<std::uint8_t> output_ = std::vector<std::uint8_t>(TzoSTDCommand::kWorkerBufferSize, 0);
};

}  // namespace

TzoSTDCommand::TzoSTDCommand(const TzoSTDCommandServices& services, const IniFile& config)
    : FServices(services),
      FDevices(services.Devices),
      FSetup(services.Setup),
      FClock(services.Clock),
      FDebug(services.Debug),
      FUSBGuid(platform::kHidSetupClassGuid) {
    FTimerToStartMonitor = services.Loop.CreateTimer(kStartMonitorInterval, [this] { TimerToStartMonitorTimer(); });
    FHidDeviceList = HardwareIdList(config.ReadIdList(configini::SectionDeviceList));
    FUsbDeviceList = HardwareIdList(config.ReadIdList(configini::SectionUsbDeviceList));
    FDriverInfo = ReadDriverInfo(config);
    FDevicePath = "\\\\.\\" + FDriverInfo.DeviceName;
    FHIDEvent = std::make_unique<TzoHIDEvent>(services.Notifier, services.Loop);
    FHIDEvent->OnDeviceArrival = [this](TzoHIDEvent& Sender) { HIDEventDeviceArrival(Sender); };
    FHIDEvent->OnDeviceRemove = [this](TzoHIDEvent& Sender) { HIDEventDeviceRemove(Sender); };
}

TzoSTDCommand::TzoSTDCommand(const TzoSTDCommandServices& services)
    : TzoSTDCommand(services, LoadConfigIni(services.Files)) {}

TzoSTDCommand::~TzoSTDCommand() {
    FLoopThread.Require("TzoSTDCommand destroyed on the loop's thread");
    // Workers that run get their grace; with none there is nothing to wait for.
    const bool workersRunning = AnyWorkerRunning();
    FGlobalEvent.Set();
    if (workersRunning) {
        FClock.Sleep(kDestroyGrace);
    }
    for (MonitorWorker* worker : {&FIdThreadComponentGetData1, &FIdThreadComponentGetData2}) {
        if (worker->Thread.joinable()) {
            worker->Thread.join();
        }
    }
    FHIDEvent.reset();
}

std::uint32_t TzoSTDCommand::DeviceRW(std::span<std::uint8_t> Buffer, std::int32_t Count, std::uint32_t IoControlCode) {
    FLoopThread.Require("TzoSTDCommand::DeviceRW on the loop's thread");
    if (Count < 0 || static_cast<std::size_t>(Count) > Buffer.size()) {
        return ERROR_INVALID_PARAMETER;
    }
    std::uint32_t result = 0;
    try {
        // The synchronous handle lives for this request only.
        const platform::ControlDevices::Opened writeHandle = FDevices.Open(FDriverInfo.DeviceName);
        if (!writeHandle.handle) {
            return ERROR_NOT_READY;
        }
        const auto bytes = Buffer.first(static_cast<std::size_t>(Count));
        result = writeHandle.handle->Request(IoControlCode, bytes, bytes).Status;
    } catch (...) {
        // Nothing of a driver request reaches the caller but its status.
    }
    return result;
}

void TzoSTDCommand::SetDeviceInitData(std::span<const std::uint8_t> DeviceInitData, std::uint32_t DeviceInitDataSize,
                                      std::uint32_t DeviceInitIoControlCode, std::uint32_t ReadIoControlCode,
                                      std::int32_t AInputReportLength, std::int32_t AOutputReportLength) {
    FLoopThread.Require("TzoSTDCommand::SetDeviceInitData on the loop's thread");
    if (DeviceInitDataSize == 0) {
        return;  // nothing is stored, so nothing is checked
    }
    const auto bufferLimit = static_cast<std::int64_t>(kWorkerBufferSize);
    CheckLength(DeviceInitDataSize, std::min<std::int64_t>(bufferLimit, std::ssize(DeviceInitData)),
                "DeviceInitDataSize");
    CheckLength(AInputReportLength, bufferLimit, "AInputReportLength");
    CheckLength(AOutputReportLength, bufferLimit, "AOutputReportLength");
    FDeviceInitData.assign(DeviceInitData.begin(), DeviceInitData.begin() + DeviceInitDataSize);
    FDeviceDataInitIOCode = DeviceInitIoControlCode;
    FReadIOCode = ReadIoControlCode;
    FInputReportLength = static_cast<std::uint32_t>(AInputReportLength);
    FOutputReportLength = static_cast<std::uint32_t>(AOutputReportLength);
}

std::uint32_t TzoSTDCommand::SetMonitorData() {
    FLoopThread.Require("TzoSTDCommand::SetMonitorData on the loop's thread");
    if (FDeviceInitData.empty()) {
        return ERROR_INVALID_PARAMETER;
    }
    return SendInitRequest();
}

std::uint32_t TzoSTDCommand::SetMonitorData(std::span<const std::uint8_t> DeviceInitData,
                                            std::uint32_t DeviceInitDataSize, std::uint32_t DeviceInitIoControlCode,
                                            std::uint32_t ReadIoControlCode, std::int32_t AInputReportLength,
                                            std::int32_t AOutputReportLength) {
    SetDeviceInitData(DeviceInitData, DeviceInitDataSize, DeviceInitIoControlCode, ReadIoControlCode,
                      AInputReportLength, AOutputReportLength);
    return SetMonitorData();
}

std::uint32_t TzoSTDCommand::SendInitRequest() {
    // The driver answers into the buffer: a copy keeps the stored request for the next start.
    std::vector<std::uint8_t> request = FDeviceInitData;
    return DeviceRW(request, static_cast<std::int32_t>(request.size()), FDeviceDataInitIOCode);
}

void TzoSTDCommand::StartMonitorDevice() {
    FLoopThread.Require("TzoSTDCommand::StartMonitorDevice on the loop's thread");
    MonitorDevice(true);
}

void TzoSTDCommand::StopMonitorDevice() {
    FLoopThread.Require("TzoSTDCommand::StopMonitorDevice on the loop's thread");
    MonitorDevice(false);
}

void TzoSTDCommand::MonitorDevice(bool Start) {
    if (FDeviceInitData.empty()) {
        return;
    }
    if (FActive) {
        CloseReadHandle();
        FGlobalEvent.Set();
        FActive = false;
        EndWorkers();
    }
    if (!Start || !OpenReadHandle()) {
        return;
    }
    FActive = true;
    SendInitRequest();
    FGlobalDataEvent1.Reset();
    FGlobalDataEvent2.Reset();
    FGlobalEvent.Reset();
    FGlobalDataEvent1.Set();  // the first worker reads first
    StartWorker(FIdThreadComponentGetData1, FGlobalDataEvent1, FGlobalDataEvent2);
    StartWorker(FIdThreadComponentGetData2, FGlobalDataEvent2, FGlobalDataEvent1);
}

void TzoSTDCommand::EndWorkers() {
    for (MonitorWorker* worker : {&FIdThreadComponentGetData1, &FIdThreadComponentGetData2}) {
        if (worker->Thread.joinable()) {
            worker->Thread.join();
        }
    }
}

void TzoSTDCommand::StartWorker(MonitorWorker& worker, ManualResetEvent& own, ManualResetEvent& other) {
    if (worker.Running) {
        return;
    }
    if (worker.Thread.joinable()) {
        worker.Thread.join();  // ended already
    }
    WorkerContext context{FHidOverlappedRead,  FReadIOCode,    FInputReportLength,
                          FOutputReportLength, OnDataReceived, &FDebug,
                          &FGlobalEvent,       &own,           &other};
    worker.Running = true;
    try {
        worker.Thread = std::thread([&worker, context = std::move(context)]() mutable {
            MonitorLoop(context).Run();
            context = {};  // lets go of the handle before the worker counts as ended
            worker.Running = false;
        });
    } catch (const std::system_error&) {
        // A worker that cannot start is left out: the other one then waits for its turn in vain.
        worker.Running = false;
    }
}

bool TzoSTDCommand::AnyWorkerRunning() const {
    return RunningWorkerCount() > 0;
}

int TzoSTDCommand::RunningWorkerCount() const {
    return (FIdThreadComponentGetData1.Running ? 1 : 0) + (FIdThreadComponentGetData2.Running ? 1 : 0);
}

bool TzoSTDCommand::OpenReadHandle() {
    if (!FHidOverlappedRead) {
        FHidOverlappedRead = FDevices.Open(FDriverInfo.DeviceName).handle;
    }
    return FHidOverlappedRead != nullptr;
}

void TzoSTDCommand::CloseReadHandle() {
    FHidOverlappedRead.reset();
}

bool TzoSTDCommand::IsDeviceExist() {
    FLoopThread.Require("TzoSTDCommand::IsDeviceExist on the loop's thread");
    try {
        return FDevices.Open(FDriverInfo.DeviceName).handle != nullptr;
    } catch (...) {
        return false;
    }
}

bool TzoSTDCommand::HardwareIdsInConfigHidList(const std::vector<std::string>& strHardwareIDs) const {
    return FHidDeviceList.Contains(strHardwareIDs);
}

bool TzoSTDCommand::HardwareIdsInConfigUsbList(const std::vector<std::string>& strHardwareIDs) const {
    return FUsbDeviceList.Contains(strHardwareIDs);
}

template <typename Accept>
bool TzoSTDCommand::AnyPresentNode(Accept&& accept) {
    const auto nodes = FSetup.EnumerateNodes(FUSBGuid);
    if (!nodes) {
        return false;
    }
    return std::any_of(nodes->begin(), nodes->end(), [&](const std::string& node) {
        const auto hardwareIds = FSetup.GetProperty(node, platform::DeviceProperty::HardwareID);
        return hardwareIds && accept(*hardwareIds);
    });
}

bool TzoSTDCommand::IsHIDDeviceExist() {
    FLoopThread.Require("TzoSTDCommand::IsHIDDeviceExist on the loop's thread");
    return AnyPresentNode([this](const std::vector<std::string>& ids) { return HardwareIdsInConfigHidList(ids); });
}

bool TzoSTDCommand::ISHIDDeviceExist(const std::string& VidPid) {
    FLoopThread.Require("TzoSTDCommand::ISHIDDeviceExist on the loop's thread");
    return AnyPresentNode([&VidPid](const std::vector<std::string>& ids) {
        return std::any_of(ids.begin(), ids.end(),
                           [&VidPid](const std::string& id) { return platform::EqualsNoCase(id, VidPid); });
    });
}

std::vector<DriverNodeOutcome> TzoSTDCommand::HidInstallDriver(bool Install) {
    FLoopThread.Require("TzoSTDCommand::HidInstallDriver on the loop's thread");
    DriverInstaller installer(DriverInstallerContext{FDriverInfo, FUsbDeviceList, FSetup, FServices.System,
                                                     FServices.Files, FClock, FServices.Files.ExecutableFolder()});
    return installer.HidInstallDriver(Install);
}

void TzoSTDCommand::RestartStartTimer() {
    FTimerToStartMonitor->SetEnabled(false);
    FTimerToStartMonitor->SetEnabled(true);
}

void TzoSTDCommand::TimerToStartMonitorTimer() {
    FTimerToStartMonitor->SetEnabled(false);
    MonitorDevice(true);
}

void TzoSTDCommand::HIDEventDeviceArrival(TzoHIDEvent& Sender) {
    if (OnDeviceArrialEvent) {
        OnDeviceArrialEvent(Sender);
    }
    RestartStartTimer();
}

void TzoSTDCommand::HIDEventDeviceRemove(TzoHIDEvent& Sender) {
    if (OnDeviceRemovalEvent) {
        OnDeviceRemovalEvent(Sender);
    }
    FGlobalEvent.Set();
    CloseReadHandle();
    RestartStartTimer();
}

}  // namespace duruz
