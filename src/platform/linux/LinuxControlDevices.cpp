#include "platform/linux/LinuxControlDevices.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/WinError.h"
#include "platform/linux/ControlIoctl.h"
#include "platform/linux/ErrnoMapping.h"
#include "platform/posix/ControlFrame.h"
#include "platform/posix/SocketControlDevices.h"
#include "platform/posix/UniqueFd.h"

namespace duruz::platform {
namespace {

using SharedFd = std::shared_ptr<const UniqueFd>;

ControlResult RunIoctl(int fd, std::uint32_t code, std::span<const std::uint8_t> input, std::span<std::uint8_t> output,
                       std::uint64_t tag) {
    ControlIoctlRequest request;
    request.Code = code;
    request.InputLength = static_cast<std::uint32_t>(input.size());
    request.Input = reinterpret_cast<std::uintptr_t>(input.data());
    request.OutputLength = static_cast<std::uint32_t>(output.size());
    request.Output = reinterpret_cast<std::uintptr_t>(output.data());
    request.Tag = tag;
    int result = 0;
    do {
        result = ::ioctl(fd, kControlIoctlRequest, &request);
    } while (result < 0 && errno == EINTR);
    if (result < 0) {
        return ControlResult{WindowsErrorFromErrno(errno), 0};
    }
    if (request.BytesReturned > output.size()) {
        return ControlResult{ERROR_GEN_FAILURE, 0};  // a driver out of protocol
    }
    return ControlResult{ERROR_SUCCESS, request.BytesReturned};
}

bool FitsTheBound(std::span<const std::uint8_t> input, std::span<const std::uint8_t> output) {
    return input.size() <= kControlMaxBufferBytes && output.size() <= kControlMaxBufferBytes;
}

// An overlapped request on a kernel driver. Its thread works on its own buffers and copies the
// answer into the caller's buffer under the lock, only while the request is not done. The driver
// ignores a cancel for a tag it does not hold, so the cancel ioctl goes out only once the thread
// has gone into the driver; a request cancelled before that never reaches the driver at all.
struct DeviceOperation {
    std::mutex Mutex;
    bool Done = false;
    bool InDriver = false;
    ControlResult Result{ERROR_IO_INCOMPLETE, 0};
    std::span<std::uint8_t> Output;
    std::uint64_t Tag = 0;
    ManualResetEvent Completed;

    // Called by the thread just before its ioctl: false when the request was cancelled already.
    bool EnterDriver() {
        std::lock_guard lock(Mutex);
        InDriver = !Done;
        return InDriver;
    }

    void Finish(std::span<const std::uint8_t> answer, ControlResult result) {
        {
            std::lock_guard lock(Mutex);
            if (Done) {
                return;  // cancelled meanwhile: the caller's buffer may be gone
            }
            std::copy_n(answer.begin(), result.BytesReturned, Output.begin());
            Result = result;
            Done = true;
        }
        Completed.Set();
    }

    void Cancel(const UniqueFd& fd) {
        bool inDriver = false;
        {
            std::lock_guard lock(Mutex);
            if (Done) {
                return;
            }
            Done = true;
            inDriver = InDriver;
            Result = ControlResult{ERROR_OPERATION_ABORTED, 0};
        }
        if (inDriver) {
            // Asks the driver to let the blocked ioctl go; its thread then ends by itself.
            std::uint64_t tag = Tag;
            ::ioctl(fd.Get(), kControlIoctlCancel, &tag);
        }
        Completed.Set();
    }
};

class DevicePendingRequest : public PendingControlRequest {
public:
    DevicePendingRequest(SharedFd fd, std::shared_ptr<DeviceOperation> operation)
        : fd_(std::move(fd)), operation_(std::move(operation)) {}
    ~DevicePendingRequest() override { operation_->Cancel(*fd_); }
    DevicePendingRequest(const DevicePendingRequest&) = delete;
    DevicePendingRequest& operator=(const DevicePendingRequest&) = delete;

    ManualResetEvent& Completed() override { return operation_->Completed; }
    void Cancel() override { operation_->Cancel(*fd_); }
    ControlResult Result() override {
        std::lock_guard lock(operation_->Mutex);
        return operation_->Result;
    }

private:
    SharedFd fd_;
    std::shared_ptr<DeviceOperation> operation_;
};

class DeviceControlHandle : public ControlHandle {
public:
    explicit DeviceControlHandle(UniqueFd fd) : fd_(std::make_shared<const UniqueFd>(std::move(fd))) {}
    // Closing a handle aborts its pending requests, as on Windows.
    ~DeviceControlHandle() override {
        std::lock_guard lock(mutex_);
        for (const auto& weak : operations_) {
            if (const auto operation = weak.lock()) {
                operation->Cancel(*fd_);
            }
        }
    }
    DeviceControlHandle(const DeviceControlHandle&) = delete;
    DeviceControlHandle& operator=(const DeviceControlHandle&) = delete;

    ControlResult Request(std::uint32_t code, std::span<const std::uint8_t> input,
                          std::span<std::uint8_t> output) override {
        if (!FitsTheBound(input, output)) {
            return ControlResult{ERROR_INVALID_PARAMETER, 0};
        }
        // A copy: input and output may be the same bytes.
        const std::vector<std::uint8_t> in(input.begin(), input.end());
        return RunIoctl(fd_->Get(), code, in, output, 0);
    }

    Started StartRequest(std::uint32_t code, std::span<const std::uint8_t> input,
                         std::span<std::uint8_t> output) override {
        if (!FitsTheBound(input, output)) {
            return Started{ControlResult{ERROR_INVALID_PARAMETER, 0}, nullptr};
        }
        auto operation = std::make_shared<DeviceOperation>();
        operation->Output = output;
        operation->Tag = nextTag_++;
        try {
            // Detached on purpose: a driver that ignores the cancel keeps only this thread (and its
            // own buffers and file) waiting, never the caller.
            std::thread([fd = fd_, operation, code, in = std::vector<std::uint8_t>(input.begin(), input.end()),
                         capacity = output.size()] {
                if (!operation->EnterDriver()) {
                    return;  // cancelled before it started: done with 995 already
                }
                std::vector<std::uint8_t> answer(capacity);
                const ControlResult result = RunIoctl(fd->Get(), code, in, answer, operation->Tag);
                operation->Finish(answer, result);
            }).detach();
        } catch (const std::exception&) {
            return Started{ControlResult{ERROR_NOT_ENOUGH_MEMORY, 0}, nullptr};
        }
        Remember(operation);
        return Started{ControlResult{ERROR_IO_PENDING, 0}, std::make_unique<DevicePendingRequest>(fd_, operation)};
    }

private:
    void Remember(const std::shared_ptr<DeviceOperation>& operation) {
        std::lock_guard lock(mutex_);
        std::erase_if(operations_, [](const auto& weak) { return weak.expired(); });
        operations_.push_back(operation);
    }

    SharedFd fd_;
    std::atomic<std::uint64_t> nextTag_{1};
    std::mutex mutex_;
    std::vector<std::weak_ptr<DeviceOperation>> operations_;
};

}  // namespace

LinuxControlDevices::LinuxControlDevices() : LinuxControlDevices("/dev", std::make_unique<SocketControlDevices>()) {}

LinuxControlDevices::LinuxControlDevices(std::filesystem::path deviceFolder, std::unique_ptr<ControlDevices> fallback)
    : deviceFolder_(std::move(deviceFolder)), fallback_(std::move(fallback)) {}

ControlDevices::Opened LinuxControlDevices::Open(const std::string& deviceName) {
    if (!IsControlDeviceName(deviceName)) {
        return Opened{nullptr, ERROR_INVALID_PARAMETER};
    }
    const std::filesystem::path node = deviceFolder_ / deviceName;
    struct stat info {};
    if (::stat(node.c_str(), &info) != 0 || !S_ISCHR(info.st_mode)) {
        return fallback_->Open(deviceName);
    }
    // Without waiting: the node may have been swapped for a FIFO between the look and the open.
    UniqueFd fd(::open(node.c_str(), O_RDWR | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (!fd) {
        return Opened{nullptr, WindowsErrorFromErrno(errno)};
    }
    if (::fstat(fd.Get(), &info) != 0 || !S_ISCHR(info.st_mode)) {
        return Opened{nullptr, ERROR_FILE_NOT_FOUND};
    }
    const int flags = ::fcntl(fd.Get(), F_GETFL);
    if (flags < 0 || ::fcntl(fd.Get(), F_SETFL, flags & ~O_NONBLOCK) != 0) {
        return Opened{nullptr, WindowsErrorFromErrno(errno)};
    }
    try {
        return Opened{std::make_unique<DeviceControlHandle>(std::move(fd)), ERROR_SUCCESS};
    } catch (const std::exception&) {
        return Opened{nullptr, ERROR_NOT_ENOUGH_MEMORY};
    }
}

}  // namespace duruz::platform
