// duruz-sim: the simulated world's server and the verbs that script it.
#include <iostream>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>


#include "ClientVerbs.h"
#include "FuseHidraw.h"
#include "MouseService.h"
#include "SimLog.h"
#include "SimServer.h"
#include "platform/Clock.h"
#include "platform/MessageLoop.h"
#include "platform/linux/TerminationSignals.h"
#include "platform/sim/SimProtocol.h"
#include "platform/sim/VirtualMouse.h"

namespace duruz::sim {

namespace {

constexpr std::string_view kUsage =
    "usage: duruz-sim serve [--hidraw-dir DIR] [--unplugged]\n"
    "       duruz-sim plug | unplug\n"
    "       duruz-sim key N          report 7 with key bit N (0..23) set, then the release\n"
    "       duruz-sim report HEX     an input report, report ID first (padded to its length)\n"
    "       duruz-sim profile N      the mouse selects profile N (0..4): report 8, sub-code 1\n"
    "       duruz-sim cpi-level N    the mouse changes to CPI level N (0..255): report 8, sub-code 2\n"
    "       duruz-sim log            every transfer the world saw: MS EVENT ARGS\n"
    "The server listens at $XDG_RUNTIME_DIR/duruz/sim.sock, or where DURUZ_SIM says.\n";

struct ServeOptions {
    std::optional<std::string> HidrawDir;
    bool Unplugged = false;
};

ServeOptions ParseServeOptions(std::span<const std::string> args) {
    ServeOptions options;
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--unplugged") {
            options.Unplugged = true;
        } else if (args[i] == "--hidraw-dir" && i + 1 < args.size()) {
            options.HidrawDir = args[++i];
        } else {
            throw UsageError("serve: unexpected argument '" + args[i] + "'");
        }
    }
    return options;
}

int Serve(std::span<const std::string> args) {
    const ServeOptions options = ParseServeOptions(args);
    auto loop = platform::CreateMessageLoop(platform::CreateSystemClock());
    // Before the FUSE threads start, so they inherit the blocked signals.
    const platform::TerminationSignals signals(*loop, [&loop] { loop->Quit(); });
    SimLog log;
    platform::sim::VirtualMouse mouse(!options.Unplugged);
    SimServer server(*loop, log, platform::sim::SimSocketPath());
    MouseService mouseService(server, *loop, mouse, log);
    std::unique_ptr<HidrawFrontend> hidraw;
    if (options.HidrawDir) {
        hidraw = StartFuseHidraw(mouse, *options.HidrawDir);
    }
    std::cout << "duruz-sim: serving at " << server.SocketPath().string() << std::endl;
    loop->Run();
    return 0;
}

}  // namespace
}  // namespace duruz::sim

int main(int argc, char** argv) {
    using namespace duruz::sim;
    const std::vector<std::string> args(argv + 1, argv + argc);
    if (args.empty() || args[0] == "help" || args[0] == "--help" || args[0] == "-h") {
        (args.empty() ? std::cerr : std::cout) << kUsage;
        return args.empty() ? 2 : 0;
    }
    try {
        const std::span<const std::string> rest = std::span<const std::string>(args).subspan(1);
        return args[0] == "serve" ? Serve(rest) : RunClientVerb(args[0], rest);
    } catch (const UsageError& e) {
        std::cerr << "duruz-sim: " << e.what() << "\n" << kUsage;
        return 2;
    } catch (const std::exception& e) {
        std::cerr << "duruz-sim: " << e.what() << "\n";
        return 1;
    }
}
