#include "devcmd/WindowsEdition.h"

namespace duruz {

using namespace platform;

bool Is64BitWindows(const SystemInfo& system) {
    // A native process on 64-bit Windows counts too: asking only for the emulation layer would
    // send a 64-bit build to the 32-bit driver.
    if (!system.IsWow64Process() && !system.Is64BitSystem()) {
        return false;
    }
    const auto architecture = system.NativeProcessorArchitecture();
    return architecture &&
           (*architecture == PROCESSOR_ARCHITECTURE_AMD64 || *architecture == PROCESSOR_ARCHITECTURE_IA64);
}

bool IsWindowsXPx64(const SystemInfo& system) {
    const auto architecture = system.NativeProcessorArchitecture();
    return system.IsWindowsNT() && system.MajorVersion() == 5 && system.MinorVersion() == 2 &&
           system.ServerR2Metric() == 0 && architecture && *architecture != PROCESSOR_ARCHITECTURE_INTEL &&
           system.ProductType() == VER_NT_WORKSTATION;
}

}  // namespace duruz
