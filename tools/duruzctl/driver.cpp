// duruzctl driver: the mouse's filter driver through the command component, as the monitor and
// the driver package use it.
#include <iostream>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "VerbGroup.h"
#include "app/config/IniFile.h"
#include "app/config/UdevRule.h"
#include "devcmd/CpiRequests.h"
#include "devcmd/DriverInstaller.h"
#include "devcmd/TzoSTDCommand.h"
#include "platform/Platform.h"
#include "platform/WinError.h"
#include "profiles/TDM.h"

namespace duruz::ctl {
namespace {

constexpr std::string_view kUsage =
    "  driver send-cpi [--game N] [--level I]\n"
    "                                send the CPI state of game profile N (0..4; default: the active\n"
    "                                one) with level I as the current one (default: the profile's)\n"
    "  driver level N                tell the driver that CPI level N is active\n"
    "  driver status                 whether the control device and a listed device are present\n"
    "  driver install                put the filter driver on the listed devices\n"
    "  driver uninstall              take it off them\n"
    "  driver udev-rule              print the udev rules that give the user at the seat access to\n"
    "                                the hidraw nodes of the devices listed in config.ini\n";

// The platform and the command component on it. The component, declared last, goes first.
struct Session {
    std::unique_ptr<platform::Platform> platform = platform::CreatePlatform(platform::PlatformKindFromEnvironment());
    std::unique_ptr<TzoSTDCommand> command;

    Session() {
        platform::Platform& p = *platform;
        command = std::make_unique<TzoSTDCommand>(TzoSTDCommandServices{*p.controlDevices, *p.deviceSetup,
                                                                        *p.deviceNotifier, *p.loop, *p.clock,
                                                                        *p.systemInfo, *p.files, *p.debug});
    }
};

// A status other than 0, in words.
void RequireSent(TzoSTDCommand& command, std::uint32_t status, std::string_view what) {
    if (status == platform::ERROR_NOT_READY) {
        throw Failure("the control device " + command.DevicePath() + " cannot be opened (21): is the driver there?");
    }
    if (status != 0) {
        throw Failure(std::string(what) + ": the driver refused it (status " + std::to_string(status) + ")");
    }
}

// The stored game profile as the monitor would load it; a record that could not be loaded is
// not sent.
std::unique_ptr<TMouseProfileInfo> StoredProfile(Session& session, std::optional<std::uint32_t> game,
                                                 std::uint32_t& index) {
    platform::Platform& p = *session.platform;
    TDM dm(TDMServices{*p.registry, *p.files, *p.debug, LocalDateTimeSource(*p.clock), {}});
    index = game.value_or(static_cast<std::uint32_t>(dm.ProfileIndex()));
    for (TzoProfile* record : {&dm.zoProfileSettingGroup(), &dm.zoProfileGame(index)}) {
        if (const auto fault = dm.CreationFaultOf(*record)) {
            throw Failure("game profile " + std::to_string(index) + " cannot be used: " + *fault);
        }
    }
    auto profile = std::make_unique<TMouseProfileInfo>();
    dm.ReadProfileInfo(*profile, index);
    return profile;
}

int SendCpi(std::vector<std::string>& args) {
    std::optional<std::uint32_t> game;
    if (const auto text = TakeOption(args, "--game")) {
        const long long value = ParseInteger(*text, "--game");
        if (value < 0 || value >= kGameProfileCount) {
            throw UsageError("--game: profile index must be 0..4, not " + *text);
        }
        game = static_cast<std::uint32_t>(value);
    }
    std::optional<std::int32_t> level;
    if (const auto text = TakeOption(args, "--level")) {
        const long long value = ParseInteger(*text, "--level");
        if (value < 0 || value > 10) {
            throw UsageError("--level: a CPI level is 0..10, not " + *text);
        }
        level = static_cast<std::int32_t>(value);
    }
    RequireNoMoreArguments(args);

    Session session;
    std::uint32_t index = 0;
    const auto profile = StoredProfile(session, game, index);
    const std::int32_t current = level.value_or(profile->ConfigInfo.CurrentCPIIndex);
    CPI_UNIT unit{};
    BuildCpiUnit(unit, profile->ConfigInfo.CPIState, current);
    RequireSent(*session.command, SendCpiUnit(*session.command, unit), "the CPI state");
    std::cout << "sent the CPI state of game profile " << index << " with level " << unit.CurrentCpi << "\n";
    return 0;
}

int Level(std::vector<std::string>& args) {
    if (args.empty()) {
        throw UsageError("level: a level is needed");
    }
    const long long value = ParseInteger(args.front(), "level");
    if (value < 0 || value > 0xFFFF) {
        throw UsageError("level: must be 0..65535, not " + args.front());
    }
    args.erase(args.begin());
    RequireNoMoreArguments(args);
    Session session;
    RequireSent(*session.command, SendCurrentCpi(*session.command, static_cast<std::uint16_t>(value)), "the level");
    std::cout << "sent level " << value << "\n";
    return 0;
}

int Status(std::vector<std::string>& args) {
    RequireNoMoreArguments(args);
    Session session;
    TzoSTDCommand& command = *session.command;
    const auto presence = [](bool present) { return present ? "present" : "absent"; };
    std::cout << "control device " << command.DevicePath() << ": " << presence(command.IsDeviceExist()) << "\n";
    std::cout << "device of the HID list: " << presence(command.IsHIDDeviceExist()) << "\n";
    return 0;
}

// Every listed node, one line each; a step that failed makes the exit status 1.
int Install(std::vector<std::string>& args, bool install) {
    RequireNoMoreArguments(args);
    Session session;
    const auto outcomes = session.command->HidInstallDriver(install);
    if (outcomes.empty()) {
        std::cout << "no present device is in the USB list of config.ini\n";
        return 0;
    }
    bool failed = false;
    for (const auto& outcome : outcomes) {
        std::cout << DriverOutcomeLine(outcome) << "\n";
        failed = failed || outcome.FailedStep != DriverStep::None;
    }
    if (failed) {
        throw Failure(std::string(install ? "installation" : "removal") +
                      " failed on a device (administrative rights are needed)");
    }
    return 0;
}

// Reads config.ini beside the program, so an installation describes its own devices.
int UdevRule(std::vector<std::string>& args) {
    RequireNoMoreArguments(args);
    const auto platform = platform::CreatePlatform(platform::PlatformKindFromEnvironment());
    const std::vector<TDeviceIds> devices = ListedDevices(LoadConfigIni(*platform->files));
    if (devices.empty()) {
        throw Failure("config.ini beside the program lists no device with a vendor and a product (VID_ and PID_)");
    }
    std::cout << UdevRulesFor(devices);
    return 0;
}

int Run(std::span<const std::string> args) {
    return DispatchVerb(args, {{"send-cpi", SendCpi},
                               {"udev-rule", UdevRule},
                               {"level", Level},
                               {"status", Status},
                               {"install", [](std::vector<std::string>& a) { return Install(a, true); }},
                               {"uninstall", [](std::vector<std::string>& a) { return Install(a, false); }}});
}

const RegisterVerbGroup kRegistration({"driver", kUsage, Run});

}  // namespace
}  // namespace duruz::ctl
