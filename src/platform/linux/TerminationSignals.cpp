#include "platform/linux/TerminationSignals.h"

#include <pthread.h>
#include <sys/signalfd.h>
#include <csignal>
#include <stdexcept>

namespace duruz::platform {

TerminationSignals::TerminationSignals(MessageLoop& loop, std::function<void()> onSignal) {
    std::signal(SIGINT, SIG_DFL);
    std::signal(SIGTERM, SIG_DFL);
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    fd_.Reset(::signalfd(-1, &signals, SFD_CLOEXEC | SFD_NONBLOCK));
    if (!fd_) {
        throw std::runtime_error("cannot watch for SIGINT and SIGTERM");
    }
    watch_ = loop.WatchReadableUrgently(fd_.Get(), [this, onSignal = std::move(onSignal)] {
        signalfd_siginfo info{};
        bool received = false;
        while (::read(fd_.Get(), &info, sizeof(info)) == static_cast<ssize_t>(sizeof(info))) {
            received = true;
        }
        if (received) {
            onSignal();
        }
    });
}

}  // namespace duruz::platform
