// duruz-sim: the simulated world's server and the verbs that script it.
#include <iostream>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "ClientVerbs.h"
#include "FuseHidraw.h"
#include "HookService.h"
#include "MicService.h"
#include "MouseService.h"
#include "SimLog.h"
#include "SimServer.h"
#include "TrayService.h"
#include "VirtualDriver.h"
#include "app/config/IniFile.h"
#include "devcmd/TDriverInfo.h"
#include "platform/Clock.h"
#include "platform/HexText.h"
#include "platform/MessageLoop.h"
#include "platform/linux/AtomicFile.h"
#include "platform/linux/LinuxFiles.h"
#include "platform/linux/TerminationSignals.h"
#include "platform/posix/ControlFrame.h"
#include "platform/posix/RuntimeDir.h"
#include "platform/sim/SimProtocol.h"
#include "platform/sim/VirtualMouse.h"

namespace duruz::sim {

namespace {

constexpr std::string_view kUsage =
    "usage: duruz-sim serve [--hidraw-dir DIR] [--unplugged] [--no-mic] [--descriptor FILE]\n"
    "       duruz-sim plug | unplug [--after-transfers N]\n"
    "       duruz-sim key N          report 7 with key bit N (0..23) set, then the release\n"
    "       duruz-sim report HEX     an input report, report ID first (padded to its length)\n"
    "       duruz-sim profile N      the mouse selects profile N (0..4): report 8, sub-code 1\n"
    "       duruz-sim cpi-level N    the mouse changes to CPI level N (0..255): report 8, sub-code 2\n"
    "       duruz-sim driver on|off  the filter driver's control device comes or goes\n"
    "       duruz-sim driver feed HEX\n"
    "                                bytes for the oldest pending monitoring read (code 0x80008008),\n"
    "                                or for the next one when none is pending\n"
    "       duruz-sim hook-key VK [--up] [--ext] [--scan N] [--time MS]\n"
    "                                a key event for the keyboard hook (pressed and held, or released\n"
    "                                with --up; the scan code defaults to the key's)\n"
    "       duruz-sim hook-mouse MSG [--delta N] [--xbutton N] [--x X --y Y] [--injected] [--time MS]\n"
    "                                a mouse event (message 0x200..0x20E) for the mouse hook\n"
    "                                Both print passed, swallowed or no-hook, and log it.\n"
    "       duruz-sim mic [--mute 0|1 | --absent | --present]\n"
    "                                the virtual microphone: sets its mute state, takes it away or\n"
    "                                brings a new one, and prints `present muted=M generation=G` or\n"
    "                                `absent`; every mute change is logged as mic-mute 0|1\n"
    "       duruz-sim tray           the tray icon shown now: visible, icon, hint and menu\n"
    "       duruz-sim tray-click ITEM\n"
    "                                a click on the tray icon (ITEM 'icon') or on the menu item with\n"
    "                                that caption, for the program whose tray icon is newest\n"
    "       duruz-sim log            every transfer the world saw: MS EVENT ARGS\n"
    "--no-mic starts the world without a microphone.\n"
    "--descriptor FILE serves the mouse with the report descriptor in FILE (bytes in hex, as\n"
    "duruzctl takes them; line breaks allowed).\n"
    "The server listens at $XDG_RUNTIME_DIR/duruz/sim.sock, or where DURUZ_SIM says; the filter\n"
    "driver at $XDG_RUNTIME_DIR/duruz/<DeviceName>.ctl (DeviceName from config.ini beside duruz-sim).\n";

// As long a descriptor as the kernel hands out (HID_MAX_DESCRIPTOR_SIZE).
constexpr std::size_t kMaxDescriptorBytes = 4096;

struct ServeOptions {
    std::optional<std::string> HidrawDir;
    std::optional<std::string> DescriptorFile;
    bool Unplugged = false;
    bool NoMic = false;
};

ServeOptions ParseServeOptions(std::span<const std::string> args) {
    ServeOptions options;
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--unplugged") {
            options.Unplugged = true;
        } else if (args[i] == "--no-mic") {
            options.NoMic = true;
        } else if (args[i] == "--hidraw-dir" && i + 1 < args.size()) {
            options.HidrawDir = args[++i];
        } else if (args[i] == "--descriptor" && i + 1 < args.size()) {
            options.DescriptorFile = args[++i];
        } else {
            throw UsageError("serve: unexpected argument '" + args[i] + "'");
        }
    }
    return options;
}

// The bytes of a descriptor file: hex byte pairs, separated as duruzctl allows, over any lines.
std::vector<std::uint8_t> ReadDescriptorFile(const std::string& path) {
    // Room for every byte of the largest descriptor with separators and line breaks around it.
    const std::vector<std::uint8_t> content = platform::ReadWholeFile(path, kMaxDescriptorBytes * 8);
    const std::string text(content.begin(), content.end());
    constexpr std::string_view kSeparators = " \t\r\n:-";
    if (const auto stray = platform::FirstNonHexCharacter(text, kSeparators)) {
        throw std::runtime_error("--descriptor: " + path + " holds '" + std::string(1, *stray) +
                                 "', which is no hex digit");
    }
    auto bytes = platform::ParseHexBytes(text, kSeparators);
    if (!bytes) {
        throw std::runtime_error("--descriptor: " + path + " needs whole bytes of two hex digits each");
    }
    if (bytes->size() > kMaxDescriptorBytes) {
        throw std::runtime_error("--descriptor: a report descriptor has at most " +
                                 std::to_string(kMaxDescriptorBytes) + " bytes");
    }
    return std::move(*bytes);
}

std::unique_ptr<platform::sim::VirtualMouse> MakeMouse(const ServeOptions& options) {
    if (!options.DescriptorFile) {
        return std::make_unique<platform::sim::VirtualMouse>(!options.Unplugged);
    }
    const std::vector<std::uint8_t> descriptor = ReadDescriptorFile(*options.DescriptorFile);
    try {
        return std::make_unique<platform::sim::VirtualMouse>(descriptor, !options.Unplugged);
    } catch (const std::invalid_argument& e) {
        throw std::runtime_error("--descriptor: " + std::string(e.what()));
    }
}

// The control device's name as the installation's config.ini beside this program gives it.
std::string DriverDeviceName() {
    platform::LinuxFiles files;
    return ReadDriverInfo(LoadConfigIni(files)).DeviceName;
}

// The virtual filter driver; none, with a line on standard error, when config.ini names a device
// that cannot be served or another driver answers at its socket already (another server of the
// same runtime folder): the rest of the world runs without it.
std::unique_ptr<VirtualDriver> StartDriver(SimServer& server, platform::MessageLoop& loop, SimLog& log) {
    const std::string name = DriverDeviceName();
    if (!platform::IsControlDeviceName(name)) {
        std::cerr << "duruz-sim: config.ini: DeviceName '" << name << "' cannot name a control device; no driver\n";
        return nullptr;
    }
    try {
        return std::make_unique<VirtualDriver>(server, loop, log,
                                               platform::ControlSocketPath(platform::RuntimeDir(), name));
    } catch (const std::runtime_error& e) {
        std::cerr << "duruz-sim: " << e.what() << "; no driver\n";
        return nullptr;
    }
}

int Serve(std::span<const std::string> args) {
    const ServeOptions options = ParseServeOptions(args);
    const std::unique_ptr<platform::sim::VirtualMouse> mouse = MakeMouse(options);
    auto loop = platform::CreateMessageLoop(platform::CreateSystemClock());
    // Before the FUSE threads start, so they inherit the blocked signals.
    const platform::TerminationSignals signals(*loop, [&loop] { loop->Quit(); });
    SimLog log;
    SimServer server(*loop, log, platform::sim::SimSocketPath());
    MouseService mouseService(server, *loop, *mouse, log);
    HookService hookService(server, *loop, log);
    MicService micService(server, log, !options.NoMic);
    TrayService trayService(server, log);
    const std::unique_ptr<VirtualDriver> driver = StartDriver(server, *loop, log);
    std::unique_ptr<HidrawFrontend> hidraw;
    if (options.HidrawDir) {
        hidraw = StartFuseHidraw(*mouse, *options.HidrawDir);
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
