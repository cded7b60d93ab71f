#pragma once

#include <cstdint>
#include <optional>

namespace duruz::platform {

// GetNativeSystemInfo's wProcessorArchitecture values.
inline constexpr std::uint16_t PROCESSOR_ARCHITECTURE_INTEL = 0;
inline constexpr std::uint16_t PROCESSOR_ARCHITECTURE_ARM = 5;
inline constexpr std::uint16_t PROCESSOR_ARCHITECTURE_IA64 = 6;
inline constexpr std::uint16_t PROCESSOR_ARCHITECTURE_AMD64 = 9;
inline constexpr std::uint16_t PROCESSOR_ARCHITECTURE_ARM64 = 12;
inline constexpr std::uint16_t PROCESSOR_ARCHITECTURE_UNKNOWN = 0xFFFF;

// OSVERSIONINFOEX's wProductType values.
inline constexpr std::uint8_t VER_NT_WORKSTATION = 1;
inline constexpr std::uint8_t VER_NT_DOMAIN_CONTROLLER = 2;
inline constexpr std::uint8_t VER_NT_SERVER = 3;

// What the components ask of the operating system's version and bitness.
// Every query answers; none fails.
class SystemInfo {
public:
    virtual ~SystemInfo() = default;
    [[nodiscard]] virtual bool IsWindowsNT() const = 0;
    [[nodiscard]] virtual int MajorVersion() const = 0;
    [[nodiscard]] virtual int MinorVersion() const = 0;
    // The operating system is 64-bit.
    [[nodiscard]] virtual bool Is64BitSystem() const = 0;
    // This process is a 32-bit process on a 64-bit system.
    [[nodiscard]] virtual bool IsWow64Process() const = 0;
    // GetNativeSystemInfo's processor architecture (PROCESSOR_ARCHITECTURE_*); none when the
    // system cannot tell.
    [[nodiscard]] virtual std::optional<std::uint16_t> NativeProcessorArchitecture() const = 0;
    // GetVersionExW's product type (VER_NT_*).
    [[nodiscard]] virtual std::uint8_t ProductType() const = 0;
    // GetSystemMetrics(SM_SERVERR2): the build number of Server 2003 R2, 0 on any other system.
    [[nodiscard]] virtual int ServerR2Metric() const = 0;
};

}  // namespace duruz::platform
