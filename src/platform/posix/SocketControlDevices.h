#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "platform/ControlDevice.h"

namespace duruz::platform {

// Control devices served by userspace drivers on Unix sockets, "<folder>/<name>.ctl", spoken to
// with the frames of ControlFrame.h. Each open handle is one connection with one thread that
// waits for replies (blocked in poll, never woken on a timer) and hands each to its request by
// id, so any number of overlapped requests and a synchronous one may be in flight together.
//
// Failures, as Windows numbers: no socket (or nobody listening on it) ERROR_FILE_NOT_FOUND; a
// server of another user ERROR_ACCESS_DENIED; a bad name ERROR_INVALID_PARAMETER. On an open
// handle: a buffer over kControlMaxBufferBytes ERROR_INVALID_PARAMETER; a server that went away
// ERROR_DEVICE_NOT_CONNECTED for the requests in flight and every later one; a server that broke
// the protocol is disconnected and every request in flight and later gives ERROR_GEN_FAILURE.
// Closing the handle completes its pending requests with ERROR_OPERATION_ABORTED.
class SocketControlDevices : public ControlDevices {
public:
    // Sockets in the runtime folder (RuntimeDir), looked up at each Open.
    SocketControlDevices() = default;
    // Sockets in the given folder.
    explicit SocketControlDevices(std::filesystem::path folder) : folder_(std::move(folder)) {}

    // See ControlDevices::Open; a runtime folder that cannot be trusted gives ERROR_ACCESS_DENIED.
    Opened Open(const std::string& deviceName) override;

    // Opens the socket at the path as a control device; the errors of Open but for the name.
    static Opened OpenSocket(const std::filesystem::path& socketPath);

private:
    std::optional<std::filesystem::path> folder_;
};

}  // namespace duruz::platform
