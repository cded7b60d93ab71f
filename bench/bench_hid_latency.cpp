// Latency of an input report from the virtual mouse to OnData on the main thread (a TzoHIDData
// reader handing the report over through the loop), over the Linux HID bus (the hidraw node that
// duruz-sim emulates with FUSE) and over the simulated bus (duruz-sim's socket); and how often an
// idle reader thread wakes up. One report is in flight at a time: the driver thread asks the server
// for the report and waits until OnData has seen it.
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "BenchSupport.h"
#include "hid/TzoHIDData.h"
#include "platform/Clock.h"
#include "platform/MessageLoop.h"
#include "platform/linux/HidrawBus.h"
#include "platform/linux/StderrDebugOutput.h"
#include "platform/sim/SimHidBus.h"
#include "platform/sim/SimProtocol.h"

extern char** environ;

namespace {

using namespace duruz;
using namespace duruz::platform;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using bench::Percentile;

constexpr int kWarmUp = 200;
constexpr int kReports = 3000;
constexpr auto kIdleWindow = 3s;
constexpr auto kDeliveryLimit = 5s;  // a report that takes longer is lost: the run fails
constexpr USAGE_AND_PAGE kVendorCollection{0x0001, 0xFFA0};

struct PathResult {
    std::vector<double> LatenciesUs;  // sorted
    double IdleWakeupsPerSecond = 0;
    std::size_t ReaderThreads = 0;
};

std::set<std::string> Tasks() {
    std::set<std::string> tasks;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) {
        tasks.insert(entry.path().filename().string());
    }
    return tasks;
}

std::uint64_t VoluntarySwitches(const std::set<std::string>& tasks) {
    std::uint64_t total = 0;
    for (const std::string& task : tasks) {
        std::ifstream status("/proc/self/task/" + task + "/status");
        for (std::string line; std::getline(status, line);) {
            if (line.starts_with("voluntary_ctxt_switches:")) {
                total += std::stoull(line.substr(line.find(':') + 1));
            }
        }
    }
    return total;
}

// Hands each report's arrival time from OnData (main thread) to the driver thread.
class Arrivals {
public:
    void Arrived() {
        std::lock_guard lock(mutex_);
        arrival_ = Clock::now();
        changed_.notify_all();
    }
    std::optional<Clock::time_point> Take() {
        std::unique_lock lock(mutex_);
        if (!changed_.wait_for(lock, kDeliveryLimit, [this] { return arrival_.has_value(); })) {
            return std::nullopt;
        }
        return std::exchange(arrival_, std::nullopt);
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::optional<Clock::time_point> arrival_;
};

// Asks the server's mouse for report 8 (sub-code 6, a device event nobody acts on) and times it.
std::vector<double> DriveReports(Arrivals& arrivals, bool& failed) {
    std::vector<double> latencies;
    auto connection = sim::SimConnection::Connect(sim::SimSocketPath());
    if (!connection) {
        failed = true;
        return latencies;
    }
    for (int i = 0; i < kWarmUp + kReports; ++i) {
        const std::vector<std::uint8_t> report = {0x08, 0x06, static_cast<std::uint8_t>(i), 0, 0, 0, 0, 0};
        const auto sent = Clock::now();
        const auto reply = connection->Call(sim::SimFrame{sim::SimVerb::MouseReport, 0, report}, 5s);
        const auto arrived = reply && reply->Status == 0 ? arrivals.Take() : std::nullopt;
        if (!arrived) {
            failed = true;
            break;
        }
        if (i >= kWarmUp) {
            latencies.push_back(std::chrono::duration<double, std::micro>(*arrived - sent).count());
        }
    }
    return latencies;
}

std::optional<PathResult> Measure(HidBus& bus) {
    const auto loop = CreateMessageLoop(CreateSystemClock());
    StderrDebugOutput debug;
    TzoHIDData hid(bus, *loop, loop->GetClock(), debug, std::vector<std::string>{});
    Arrivals arrivals;
    hid.OnData = [&arrivals](const std::string&, const std::string&, std::uint8_t, const std::uint8_t*, std::uint16_t) {
        arrivals.Arrived();
    };

    const std::set<std::string> before = Tasks();
    hid.HidFindAndReadDevice(kVendorCollection, "*");
    std::set<std::string> readers;
    for (const std::string& task : Tasks()) {
        if (!before.contains(task)) {
            readers.insert(task);
        }
    }
    PathResult result;
    result.ReaderThreads = readers.size();

    // Idle: the readers wait for a report that does not come.
    loop->RunFor(std::chrono::duration_cast<Milliseconds>(200ms));
    const std::uint64_t idleStart = VoluntarySwitches(readers);
    loop->RunFor(std::chrono::duration_cast<Milliseconds>(kIdleWindow));
    const std::uint64_t idleEnd = VoluntarySwitches(readers);
    result.IdleWakeupsPerSecond =
        static_cast<double>(idleEnd - idleStart) / std::chrono::duration<double>(kIdleWindow).count();

    bool failed = false;
    std::thread driver([&] {
        result.LatenciesUs = DriveReports(arrivals, failed);
        loop->Quit();
    });
    loop->Run();
    driver.join();
    hid.HidStopRead();
    if (failed || result.LatenciesUs.size() != kReports || readers.empty()) {
        return std::nullopt;
    }
    std::sort(result.LatenciesUs.begin(), result.LatenciesUs.end());
    return result;
}

// The server's own request round trip (a describe call), the part of each latency spent before the
// mouse sends: about half of it.
double DescribeRoundTripP50() {
    auto connection = sim::SimConnection::Connect(sim::SimSocketPath());
    std::vector<double> trips;
    for (int i = 0; connection && i < 1000; ++i) {
        const auto sent = Clock::now();
        if (!connection->Call(sim::SimFrame{sim::SimVerb::MouseDescribe, 0, {}}, 5s)) {
            break;
        }
        trips.push_back(std::chrono::duration<double, std::micro>(Clock::now() - sent).count());
    }
    if (trips.empty()) {
        return 0;
    }
    std::sort(trips.begin(), trips.end());
    return Percentile(trips, 0.5);
}

pid_t StartServer(const std::filesystem::path& program, const std::optional<std::filesystem::path>& hidrawDir) {
    std::vector<std::string> args = {program.string(), "serve"};
    if (hidrawDir) {
        args.push_back("--hidraw-dir");
        args.push_back(hidrawDir->string());
    }
    std::vector<char*> argv;
    for (std::string& arg : args) {
        argv.push_back(arg.data());
    }
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    const int error = ::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    return error == 0 ? pid : -1;
}

bool WaitUntilServing(const std::optional<std::filesystem::path>& hidrawDir) {
    const auto deadline = Clock::now() + 10s;
    while (Clock::now() < deadline) {
        const bool socketUp = sim::SimConnection::Connect(sim::SimSocketPath()).has_value();
        if (socketUp && (!hidrawDir || std::filesystem::exists(*hidrawDir / "hidraw0"))) {
            return true;
        }
        std::this_thread::sleep_for(10ms);
    }
    return false;
}

void PrintRow(const char* name, const std::optional<PathResult>& result) {
    if (!result) {
        std::printf("  %-26s (not measured)\n", name);
        return;
    }
    const auto& l = result->LatenciesUs;
    std::printf("  %-26s %8.1f %8.1f %8.1f %14.1f (%zu reader thread%s)\n", name, Percentile(l, 0.5),
                Percentile(l, 0.99), Percentile(l, 1.0), result->IdleWakeupsPerSecond, result->ReaderThreads,
                result->ReaderThreads == 1 ? "" : "s");
}

}  // namespace

int main() {
    const auto folder = bench::TryTemporaryFolder();
    if (!folder) {
        return 1;
    }
    const std::filesystem::path& root = folder->Path();
    std::filesystem::create_directories(root / "run");
    std::filesystem::permissions(root / "run", std::filesystem::perms::owner_all);
    ::setenv("XDG_RUNTIME_DIR", (root / "run").c_str(), 1);
    ::unsetenv("DURUZ_SIM");
    const bool haveFuse = std::filesystem::exists("/dev/fuse");
    const std::optional<std::filesystem::path> hidrawDir = haveFuse ? std::optional(root / "hid") : std::nullopt;

    const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe").parent_path() / "duruz-sim";
    const pid_t server = StartServer(program, hidrawDir);
    int status = 1;
    if (server > 0 && WaitUntilServing(hidrawDir)) {
        std::optional<PathResult> linuxResult;
        if (hidrawDir) {
            HidrawBus linuxBus(*hidrawDir);
            linuxResult = Measure(linuxBus);
        }
        sim::SimHidBus simBus;
        const std::optional<PathResult> simResult = Measure(simBus);
        const double hop = DescribeRoundTripP50();

        std::printf("HID input report from the virtual mouse to OnData on the main thread, %d reports each:\n",
                    kReports);
        std::printf("  %-26s %8s %8s %8s %14s\n", "bus", "p50 us", "p99 us", "max us", "idle wakeups/s");
        PrintRow(hidrawDir ? "linux (hidraw over FUSE)" : "linux (no /dev/fuse)", linuxResult);
        PrintRow("sim (duruz-sim socket)", simResult);
        std::printf(
            "  each latency includes the script request's way to the server (describe round trip p50 "
            "%.1f us);\n  idle wake-ups: voluntary context switches of the reader threads over %.0f s\n",
            hop, std::chrono::duration<double>(kIdleWindow).count());
        status = simResult && (linuxResult || !hidrawDir) ? 0 : 1;
        if (status != 0) {
            std::fprintf(stderr, "a path lost reports or started no reader\n");
        }
    } else {
        std::fprintf(stderr, "duruz-sim did not start serving\n");
    }
    if (server > 0) {
        ::kill(server, SIGTERM);
        ::waitpid(server, nullptr, 0);
    }
    return status;
}
