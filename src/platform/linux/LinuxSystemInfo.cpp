#include "platform/linux/LinuxSystemInfo.h"

#include <sys/utsname.h>

namespace duruz::platform {

std::uint16_t ProcessorArchitectureOfMachine(std::string_view machine) {
    if (machine == "x86_64") {
        return PROCESSOR_ARCHITECTURE_AMD64;
    }
    if (machine.size() == 4 && machine[0] == 'i' && machine.substr(2) == "86") {
        return PROCESSOR_ARCHITECTURE_INTEL;  // i386 ... i686
    }
    if (machine == "ia64") {
        return PROCESSOR_ARCHITECTURE_IA64;
    }
    if (machine == "aarch64" || machine == "arm64") {
        return PROCESSOR_ARCHITECTURE_ARM64;
    }
    if (machine.starts_with("arm")) {
        return PROCESSOR_ARCHITECTURE_ARM;
    }
    return PROCESSOR_ARCHITECTURE_UNKNOWN;
}

std::optional<std::uint16_t> LinuxSystemInfo::NativeProcessorArchitecture() const {
    struct utsname names {};
    if (::uname(&names) != 0) {
        return std::nullopt;
    }
    return ProcessorArchitectureOfMachine(names.machine);
}

}  // namespace duruz::platform
