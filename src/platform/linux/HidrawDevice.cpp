#include "platform/linux/HidrawDevice.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <vector>

#include <linux/hidraw.h>
#include <poll.h>
#include <sys/ioctl.h>

#include "platform/WinError.h"
#include "platform/linux/ErrnoMapping.h"
#include "platform/linux/HidrawInterfaces.h"
#include "platform/posix/StopSignal.h"

namespace duruz::platform {
namespace {

// The length field of an ioctl number has 14 bits.
constexpr std::size_t kMaxIoctlReportBytes = (1U << 14U) - 1;

int FeatureIoctl(int fd, unsigned long request, std::uint8_t* data) {
    int result = 0;
    do {
        result = ::ioctl(fd, request, data);
    } while (result < 0 && errno == EINTR);
    return result;
}

// A read the node refuses with EIO means its device is gone (the hidraw driver's answer once the
// device is removed); every other error keeps its usual meaning.
std::uint32_t ReadError(int error) {
    return error == EIO ? ERROR_DEVICE_NOT_CONNECTED : WindowsErrorFromErrno(error);
}

}  // namespace

HidrawDevice::HidrawDevice(UniqueFd fd, HidAttributes attributes, HidCollectionInterface collection)
    : fd_(std::move(fd)), attributes_(attributes), collection_(std::move(collection)) {}

std::optional<HidAttributes> HidrawDevice::GetAttributes() {
    return attributes_;
}

std::shared_ptr<const HidPreparsedData> HidrawDevice::GetPreparsedData() {
    return collection_.PreparsedData;
}

bool HidrawDevice::OwnsFeature(std::span<const std::uint8_t> report) const {
    return report.size() <= kMaxIoctlReportBytes && IsFeatureTransferOf(collection_, report);
}

std::uint32_t HidrawDevice::GetFeature(std::span<std::uint8_t> report) {
    if (!OwnsFeature(report)) {
        return ERROR_INVALID_PARAMETER;
    }
    const int received = FeatureIoctl(fd_.Get(), HIDIOCGFEATURE(report.size()), report.data());
    if (received < 0) {
        return WindowsErrorFromErrno(errno);
    }
    // A device that answers short leaves no stale bytes of the request behind.
    std::fill(report.begin() + std::min<std::ptrdiff_t>(received, static_cast<std::ptrdiff_t>(report.size())),
              report.end(), std::uint8_t{0});
    return ERROR_SUCCESS;
}

std::uint32_t HidrawDevice::SetFeature(std::span<const std::uint8_t> report) {
    if (!OwnsFeature(report)) {
        return ERROR_INVALID_PARAMETER;
    }
    // The ioctl takes a writable buffer although it only reads it.
    std::vector<std::uint8_t> copy(report.begin(), report.end());
    if (FeatureIoctl(fd_.Get(), HIDIOCSFEATURE(copy.size()), copy.data()) < 0) {
        return WindowsErrorFromErrno(errno);
    }
    return ERROR_SUCCESS;
}

std::uint32_t HidrawDevice::Write(std::span<const std::uint8_t> report) {
    if (report.empty() || !collection_.OutputReports.contains(report[0])) {
        return ERROR_INVALID_PARAMETER;
    }
    ssize_t written = 0;
    do {
        written = ::write(fd_.Get(), report.data(), report.size());
    } while (written < 0 && errno == EINTR);
    if (written < 0) {
        return WindowsErrorFromErrno(errno);
    }
    return static_cast<std::size_t>(written) == report.size() ? ERROR_SUCCESS : ERROR_GEN_FAILURE;
}

HidReadResult HidrawDevice::Read(std::span<std::uint8_t> buffer, ManualResetEvent& stop) {
    const StopSignal signal(stop);
    if (!signal.Valid()) {
        return {ERROR_NOT_ENOUGH_MEMORY, 0};
    }
    for (;;) {
        pollfd entries[2] = {{signal.Handle(), POLLIN, 0}, {fd_.Get(), POLLIN, 0}};
        if (::poll(entries, 2, -1) < 0) {
            if (errno == EINTR) {
                continue;
            }
            return {WindowsErrorFromErrno(errno), 0};
        }
        if (entries[0].revents != 0) {
            return {ERROR_OPERATION_ABORTED, 0};
        }
        const short events = entries[1].revents;
        if ((events & POLLNVAL) != 0) {
            return {ERROR_INVALID_HANDLE, 0};
        }
        // Reports still queued are taken before a hang-up counts, as a read would return them.
        if ((events & POLLIN) != 0) {
            if (const auto result = TakeReport(buffer)) {
                return *result;
            }
            continue;
        }
        if ((events & (POLLHUP | POLLERR)) != 0) {
            return {ERROR_DEVICE_NOT_CONNECTED, 0};
        }
    }
}

std::optional<HidReadResult> HidrawDevice::TakeReport(std::span<std::uint8_t> buffer) {
    // hidraw hands a device's report without its ID byte when the device uses no IDs; the
    // report then goes after a 0. The read always asks for at least one byte, so that a report
    // is taken off the node even when the caller wants none of it.
    const bool prefixZero = !collection_.UsesReportIDs;
    std::array<std::uint8_t, 1> scratch{};
    std::span<std::uint8_t> target = prefixZero ? buffer.subspan(std::min<std::size_t>(1, buffer.size())) : buffer;
    if (target.empty()) {
        target = scratch;
    }
    ssize_t count = 0;
    do {
        count = ::read(fd_.Get(), target.data(), target.size());
    } while (count < 0 && errno == EINTR);
    if (count < 0) {
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
            return std::nullopt;
        }
        return HidReadResult{ReadError(errno), 0};
    }
    if (count == 0) {
        return HidReadResult{ERROR_DEVICE_NOT_CONNECTED, 0};  // end of file: the node has nothing more to give
    }
    if (!CollectionOwnsInputReport(collection_, target[0])) {
        return std::nullopt;
    }
    std::size_t received = 0;
    if (target.data() != scratch.data()) {
        received = static_cast<std::size_t>(count);
    }
    if (prefixZero && !buffer.empty()) {
        buffer[0] = 0;
        ++received;
    }
    return HidReadResult{ERROR_SUCCESS, DeliveredInputLength(buffer, std::min(received, buffer.size()), collection_)};
}

}  // namespace duruz::platform
