#include "platform/Platform.h"

#include <unistd.h>
#include <cstdlib>
#include <stdexcept>
#include <string>

#include "platform/RegistryDeviceSetup.h"
#include "platform/linux/AlsaMixer.h"
#include "platform/linux/EvdevKeyboardState.h"
#include "platform/linux/FileRegistry.h"
#include "platform/linux/FlockInstanceLock.h"
#include "platform/linux/HidrawBus.h"
#include "platform/linux/HidrawDeviceNotifier.h"
#include "platform/linux/IcuLocales.h"
#include "platform/linux/LinuxControlDevices.h"
#include "platform/linux/LinuxDialogs.h"
#include "platform/linux/LinuxFiles.h"
#include "platform/linux/LinuxShell.h"
#include "platform/linux/LinuxSystemInfo.h"
#include "platform/linux/LogindSleepNotifier.h"
#include "platform/linux/PulseAudioEndpoints.h"
#include "platform/linux/SniTrayIcon.h"
#include "platform/linux/StderrDebugOutput.h"
#include "platform/linux/SysfsDeviceNodes.h"
#include "platform/linux/UnixWindowBus.h"
#include "platform/posix/DlopenLibrary.h"
#include "platform/posix/ExecutableFolder.h"
#include "platform/posix/SocketControlDevices.h"
#include "platform/sim/ConfigurableSystemInfo.h"
#include "platform/sim/SimAudio.h"
#include "platform/sim/SimDeviceNodes.h"
#include "platform/sim/SimDeviceNotifier.h"
#include "platform/sim/SimHidBus.h"
#include "platform/sim/SimKeyboardState.h"
#include "platform/sim/SimTrayIcon.h"

namespace duruz::platform {

PlatformKind PlatformKindFromEnvironment() {
    const char* value = std::getenv("DURUZ_PLATFORM");
    const std::string kind = value != nullptr ? value : "";
    if (kind.empty() || kind == "linux") {
        return PlatformKind::Linux;
    }
    if (kind == "sim") {
        return PlatformKind::Sim;
    }
    throw std::invalid_argument("DURUZ_PLATFORM must be 'linux' or 'sim', not '" + kind + "'");
}

std::unique_ptr<Platform> CreatePlatform(PlatformKind kind) {
    auto platform = std::make_unique<Platform>();
    platform->clock = CreateSystemClock();
    platform->debug = std::make_unique<StderrDebugOutput>();
    DebugOutput& debug = *platform->debug;
    platform->loop = CreateMessageLoop(platform->clock, [&debug](std::string_view error) { debug.Write(error); });
    platform->dialogs = std::make_unique<LinuxDialogs>();
    platform->files = std::make_unique<LinuxFiles>(FilesFolders{}, debug);
    platform->registry = std::make_unique<FileRegistry>();
    platform->shell = std::make_unique<LinuxShell>();
    platform->instanceLock = std::make_unique<FlockInstanceLock>();
    platform->windowBus = std::make_unique<UnixWindowBus>(*platform->loop);
    platform->locales = std::make_unique<IcuLocales>(LocaleEnvironment::FromProcess(), debug);
    // Wake-ups come from the system bus for both kinds: a test brings a private one.
    platform->sleepNotifier = std::make_unique<LogindSleepNotifier>(*platform->loop, debug);

    // What needs hardware or a desktop comes from the simulated world of duruz-sim.
    if (kind == PlatformKind::Sim) {
        platform->systemInfo = std::make_unique<ConfigurableSystemInfo>();
        platform->hidBus = std::make_unique<sim::SimHidBus>(debug);
        platform->deviceNotifier = std::make_unique<sim::SimDeviceNotifier>(*platform->loop);
        // The simulated mouse's filters and services stay the user's, also for root: a simulation
        // never changes the machine's device setup.
        platform->deviceSetup = std::make_unique<RegistryDeviceSetup>(
            std::make_unique<FileRegistry>(DefaultRegistryRoots(false)), std::make_unique<sim::SimDeviceNodes>(),
            DefaultSystemDriversFolder(false), RunProgramAndWait);
        // The virtual filter driver of duruz-sim serves its socket like any userspace driver.
        platform->controlDevices = std::make_unique<SocketControlDevices>();
        // The simulated world's stand-in of the hook library, libzoHook-sim.so beside the program.
        platform->dynamicLibrary = std::make_unique<DlopenLibrary>(RunningExecutableFolder(), "-sim", debug);
        platform->keyboardState = std::make_unique<sim::SimKeyboardState>();
        platform->audioEndpoints = std::make_unique<sim::SimAudioEndpoints>();
        platform->mixer = std::make_unique<sim::SimMixer>();
        platform->tray = std::make_unique<sim::SimTrayIcon>(*platform->loop, debug);
    } else {
        platform->systemInfo = std::make_unique<LinuxSystemInfo>();
        platform->hidBus = std::make_unique<HidrawBus>(debug);
        platform->deviceNotifier = std::make_unique<HidrawDeviceNotifier>(*platform->loop);
        platform->deviceSetup =
            std::make_unique<RegistryDeviceSetup>(*platform->registry, std::make_unique<SysfsDeviceNodes>(),
                                                  DefaultSystemDriversFolder(::geteuid() == 0), RunProgramAndWait);
        platform->controlDevices = std::make_unique<LinuxControlDevices>();
        platform->dynamicLibrary = std::make_unique<DlopenLibrary>(RunningExecutableFolder(), "", debug);
        platform->keyboardState = std::make_unique<EvdevKeyboardState>();
        platform->audioEndpoints = std::make_unique<PulseAudioEndpoints>();
        platform->mixer = std::make_unique<AlsaMixer>();
        platform->tray = std::make_unique<SniTrayIcon>(*platform->loop, debug);
    }
    return platform;
}

}  // namespace duruz::platform
