#pragma once

#include <sys/eventfd.h>
#include <unistd.h>
#include <cstdint>

#include "platform/Event.h"
#include "platform/posix/UniqueFd.h"

namespace duruz::platform {

// Tells a Read waiting in poll that its stop event was set: an eventfd that the Set writes to.
// Readable from the first Set on, so a pulse (set and reset at once) is not missed.
class StopSignal {
public:
    explicit StopSignal(ManualResetEvent& stop) : fd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
        if (fd_) {
            const int fd = fd_.Get();
            subscription_ = stop.OnSet([fd] {
                const std::uint64_t one = 1;
                [[maybe_unused]] const auto written = ::write(fd, &one, sizeof(one));
            });
        }
    }
    [[nodiscard]] bool Valid() const { return static_cast<bool>(fd_); }
    [[nodiscard]] int Handle() const { return fd_.Get(); }

private:
    UniqueFd fd_;
    // Declared after the fd: unsubscribed (and a Set running on another thread waited for)
    // before the fd closes.
    ManualResetEvent::Subscription subscription_;
};

}  // namespace duruz::platform
