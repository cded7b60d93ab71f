#pragma once

#include <memory>

#include "platform/AudioEndpoint.h"
#include "platform/Clock.h"
#include "platform/ControlDevice.h"
#include "platform/DebugOutput.h"
#include "platform/DeviceNotifier.h"
#include "platform/DeviceSetup.h"
#include "platform/Dialogs.h"
#include "platform/DynamicLibrary.h"
#include "platform/Files.h"
#include "platform/HidBus.h"
#include "platform/InstanceLock.h"
#include "platform/KeyboardState.h"
#include "platform/Locales.h"
#include "platform/MessageLoop.h"
#include "platform/Mixer.h"
#include "platform/Registry.h"
#include "platform/Shell.h"
#include "platform/SleepNotifier.h"
#include "platform/SystemInfo.h"
#include "platform/TrayIcon.h"
#include "platform/WindowBus.h"

namespace duruz::platform {

// The services the components run on, as one bundle that owns them. Members are declared in
// dependency order, so they are destroyed in reverse (the bus before the loop it watches from).
struct Platform {
    std::shared_ptr<Clock> clock;
    std::unique_ptr<DebugOutput> debug;  // the loop reports escaped exceptions to it
    std::unique_ptr<MessageLoop> loop;
    std::unique_ptr<Dialogs> dialogs;
    std::unique_ptr<Files> files;
    std::unique_ptr<Registry> registry;
    std::unique_ptr<Shell> shell;
    std::unique_ptr<SystemInfo> systemInfo;
    std::unique_ptr<InstanceLock> instanceLock;
    std::unique_ptr<WindowBus> windowBus;
    std::unique_ptr<HidBus> hidBus;
    std::unique_ptr<DeviceNotifier> deviceNotifier;
    std::unique_ptr<ControlDevices> controlDevices;
    std::unique_ptr<DeviceSetup> deviceSetup;
    std::unique_ptr<DynamicLibrary> dynamicLibrary;
    std::unique_ptr<KeyboardState> keyboardState;
    std::unique_ptr<Locales> locales;
    std::unique_ptr<AudioEndpoints> audioEndpoints;
    std::unique_ptr<Mixer> mixer;
    std::unique_ptr<TrayIcon> tray;
    std::unique_ptr<SleepNotifier> sleepNotifier;
};

enum class PlatformKind { Linux, Sim };

// DURUZ_PLATFORM=linux|sim (default linux); throws std::invalid_argument for another value.
PlatformKind PlatformKindFromEnvironment();

// Builds the bundle for the kind; throws std::runtime_error (or a std::system_error) when a service
// cannot be set up, such as the loop's wake-up handle. Both kinds use the real loop, window bus, registry, files,
// shell, instance lock and locales; the simulated one replaces what needs hardware or a desktop.
std::unique_ptr<Platform> CreatePlatform(PlatformKind kind);

}  // namespace duruz::platform
