// Latency of a posted window message from one process to the handler in another: the sender
// stamps the message with the monotonic clock, the owner's handler reads the clock again and
// hands the difference back through a pipe, which also paces the sender (one message in flight).
#include <sys/wait.h>
#include <unistd.h>
#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "platform/Clock.h"
#include "platform/MessageLoop.h"
#include "platform/linux/UnixWindowBus.h"

namespace {

using namespace duruz::platform;

constexpr int kWarmUp = 200;
constexpr int kMessages = 10000;
constexpr std::uint64_t kReady = ~std::uint64_t{0};
const std::string kClass = "BENCHWINDOWBUS";

std::uint64_t NowNanoseconds() {
    return static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count());
}

bool WriteValue(int fd, std::uint64_t value) {
    return ::write(fd, &value, sizeof(value)) == static_cast<ssize_t>(sizeof(value));
}

bool ReadValue(int fd, std::uint64_t& value) {
    return ::read(fd, &value, sizeof(value)) == static_cast<ssize_t>(sizeof(value));
}

[[noreturn]] void RunOwner(int reportFd) {
    const auto loop = CreateMessageLoop(CreateSystemClock());
    UnixWindowBus bus(*loop);
    WindowHandlers handlers;
    handlers.OnMessage = [reportFd](const WindowMessage& message) -> std::int64_t {
        const std::uint64_t latency = NowNanoseconds() - message.WParam;
        if (!WriteValue(reportFd, latency)) {
            std::_Exit(3);
        }
        return 0;
    };
    const auto registration = bus.RegisterWindow(kClass, handlers);
    if (!WriteValue(reportFd, kReady)) {
        std::_Exit(2);
    }
    loop->Run();
    std::_Exit(0);
}

double PercentileUs(const std::vector<std::uint64_t>& sortedNs, double fraction) {
    return static_cast<double>(duruz::bench::Percentile(sortedNs, fraction)) / 1000.0;
}

}  // namespace

int main() {
    const auto folder = duruz::bench::TryTemporaryFolder();
    if (!folder) {
        return 1;
    }
    ::setenv("XDG_RUNTIME_DIR", folder->Path().c_str(), 1);
    int fds[2];
    if (::pipe(fds) != 0) {
        std::perror("pipe");
        return 1;
    }
    const pid_t owner = ::fork();
    if (owner == 0) {
        ::close(fds[0]);
        RunOwner(fds[1]);
    }
    ::close(fds[1]);

    int status = 1;
    std::uint64_t value = 0;
    if (owner > 0 && ReadValue(fds[0], value) && value == kReady) {
        const auto loop = CreateMessageLoop(CreateSystemClock());
        UnixWindowBus bus(*loop);
        const auto window = bus.FindWindow(kClass);
        std::vector<std::uint64_t> latencies;
        latencies.reserve(kMessages);
        for (int i = 0; window && i < kWarmUp + kMessages; ++i) {
            if (!bus.PostMessage(*window, {7042, NowNanoseconds(), 0}) || !ReadValue(fds[0], value)) {
                break;
            }
            if (i >= kWarmUp) {
                latencies.push_back(value);
            }
        }
        if (latencies.size() == kMessages) {
            std::sort(latencies.begin(), latencies.end());
            std::printf("window bus, posted message to a handler in another process, %d messages:\n", kMessages);
            std::printf("  p50 %.1f us   p99 %.1f us   max %.1f us\n", PercentileUs(latencies, 0.50),
                        PercentileUs(latencies, 0.99), PercentileUs(latencies, 1.0));
            status = 0;
        } else {
            std::fprintf(stderr, "only %zu of %d messages arrived\n", latencies.size(), kMessages);
        }
    } else {
        std::fprintf(stderr, "the owner process did not start\n");
    }
    if (owner > 0) {
        ::kill(owner, SIGKILL);
        ::waitpid(owner, nullptr, 0);
    }
    return status;
}
