#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "platform/ControlDevice.h"

namespace duruz::platform {

// Control devices on Linux: `/dev/<name>` when it is a character device (a kernel driver,
// spoken to with the ioctl of ControlIoctl.h), else the userspace driver's socket. Anything else
// at `/dev/<name>` (a file, a folder) is never opened as a driver.
//
// On a kernel driver an overlapped request runs its ioctl on a thread of its own with its own
// copies of the buffers; the caller's output buffer is written only when the request completes
// before it is cancelled, so a cancel or a destroyed request leaves it alone at once, whether or
// not the driver honours the cancel ioctl. Errors are errno mapped to Windows numbers; an open of
// a name that could escape /dev gives ERROR_INVALID_PARAMETER. Nothing throws.
class LinuxControlDevices : public ControlDevices {
public:
    // /dev, else the sockets in the runtime folder.
    LinuxControlDevices();
    // The device folder and what serves a name that is not a character device there.
    LinuxControlDevices(std::filesystem::path deviceFolder, std::unique_ptr<ControlDevices> fallback);

    Opened Open(const std::string& deviceName) override;

private:
    std::filesystem::path deviceFolder_;
    std::unique_ptr<ControlDevices> fallback_;
};

}  // namespace duruz::platform
