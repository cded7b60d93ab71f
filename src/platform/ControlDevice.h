#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "platform/Event.h"

namespace duruz::platform {

// Outcome of a control request (DeviceIoControl): Status 0 with the bytes the driver wrote back
// into the output buffer, or a Windows error number.
struct ControlResult {
    std::uint32_t Status = 0;
    std::uint32_t BytesReturned = 0;
};

// An overlapped control request in flight. The output buffer it was given must outlive it: the
// destructor cancels a request that has not completed and waits until the driver has let go of
// the buffer, so nothing is written into it afterwards.
class PendingControlRequest {
public:
    virtual ~PendingControlRequest() = default;
    // Set once the request has completed (successfully, with an error, or cancelled).
    [[nodiscard]] virtual ManualResetEvent& Completed() = 0;
    // CancelIo: a request not yet completed completes soon with ERROR_OPERATION_ABORTED.
    // Cancelling a completed request does nothing. Never fails.
    virtual void Cancel() = 0;
    // GetOverlappedResult without waiting: ERROR_IO_INCOMPLETE while the request is pending.
    [[nodiscard]] virtual ControlResult Result() = 0;
};

// An open handle on a driver's control device. Closed when destroyed. Requests may be made from
// any thread; a synchronous one and an overlapped one may be in flight at the same time.
class ControlHandle {
public:
    virtual ~ControlHandle() = default;
    // A synchronous request: blocks until the driver completes it. Input and output may be the
    // same bytes. A device that vanished gives ERROR_DEVICE_NOT_CONNECTED (or ERROR_NOT_READY);
    // a driver that answers out of protocol is disconnected and gives ERROR_GEN_FAILURE. Never throws.
    virtual ControlResult Request(std::uint32_t code, std::span<const std::uint8_t> input,
                                  std::span<std::uint8_t> output) = 0;
    // An overlapped request. The input is copied before the call returns. When the driver
    // completes (or refuses) the request at once, `immediate` holds the result and no pending
    // request comes back; otherwise the result is a request to wait on (the caller's last-error
    // would be ERROR_IO_PENDING). Never throws.
    struct Started {
        ControlResult immediate;
        std::unique_ptr<PendingControlRequest> pending;
    };
    virtual Started StartRequest(std::uint32_t code, std::span<const std::uint8_t> input,
                                 std::span<std::uint8_t> output) = 0;
};

// CreateFileW on "\\.\<name>": the control devices of kernel (or userspace) drivers.
class ControlDevices {
public:
    // Open's result: a handle, or the Windows error number of the failure.
    struct Opened {
        std::unique_ptr<ControlHandle> handle;
        std::uint32_t error = 0;
    };

    virtual ~ControlDevices() = default;
    // Opens the control device named `deviceName` (what follows "\\.\") for reading and writing.
    // A driver that is not there gives ERROR_FILE_NOT_FOUND (the caller reports ERROR_NOT_READY);
    // a name that could escape its folder ('/' or NUL in it, ".", "..", empty) gives
    // ERROR_INVALID_PARAMETER. Never throws.
    virtual Opened Open(const std::string& deviceName) = 0;
};

}  // namespace duruz::platform
