#include "devcmd/WindowsEdition.h"

#include <gtest/gtest.h>

#include "platform/sim/ConfigurableSystemInfo.h"

namespace duruz {
namespace {

using namespace platform;

struct EditionCase {
    const char* Name;
    bool Wow64;
    std::optional<std::uint16_t> Architecture;
    int Major;
    int Minor;
    std::uint8_t Product;
    int ServerR2;
    bool Is64Bit;
    bool IsXPx64;
};

void PrintTo(const EditionCase& row, std::ostream* out) {
    *out << row.Name;
}

class WindowsEditionTest : public ::testing::TestWithParam<EditionCase> {};

TEST_P(WindowsEditionTest, TellsTheEditionFromTheSystemFacts) {
    const EditionCase& row = GetParam();
    ConfigurableSystemInfo system;
    system.Wow64Process = row.Wow64;
    system.System64Bit = row.Architecture != PROCESSOR_ARCHITECTURE_INTEL;
    system.NativeArchitecture = row.Architecture;
    system.Major = row.Major;
    system.Minor = row.Minor;
    system.Product = row.Product;
    system.ServerR2 = row.ServerR2;
    EXPECT_EQ(Is64BitWindows(system), row.Is64Bit);
    EXPECT_EQ(IsWindowsXPx64(system), row.IsXPx64);
}

constexpr std::uint16_t kX86 = PROCESSOR_ARCHITECTURE_INTEL;
constexpr std::uint16_t kX64 = PROCESSOR_ARCHITECTURE_AMD64;
constexpr std::uint16_t kItanium = PROCESSOR_ARCHITECTURE_IA64;
constexpr std::uint16_t kArm64 = PROCESSOR_ARCHITECTURE_ARM64;

INSTANTIATE_TEST_SUITE_P(
    Rows, WindowsEditionTest,
    ::testing::Values(
        // name, WOW64, architecture, version, product, R2 metric, 64-bit, XP x64
        EditionCase{"Windows7x86", false, kX86, 6, 1, VER_NT_WORKSTATION, 0, false, false},
        EditionCase{"Windows7x64", true, kX64, 6, 1, VER_NT_WORKSTATION, 0, true, false},
        EditionCase{"ItaniumServer", true, kItanium, 5, 2, VER_NT_SERVER, 0, true, false},
        EditionCase{"Arm64IsNot64BitWindows", true, kArm64, 10, 0, VER_NT_WORKSTATION, 0, false, false},
        EditionCase{"NativeProcessOn64BitWindows", false, kX64, 6, 1, VER_NT_WORKSTATION, 0, true, false},
        EditionCase{"UnknownArchitecture", true, std::nullopt, 5, 2, VER_NT_WORKSTATION, 0, false, false},
        EditionCase{"XPx64", true, kX64, 5, 2, VER_NT_WORKSTATION, 0, true, true},
        EditionCase{"XPx64NativeProcess", false, kX64, 5, 2, VER_NT_WORKSTATION, 0, true, true},
        EditionCase{"Server2003x64", true, kX64, 5, 2, VER_NT_SERVER, 0, true, false},
        EditionCase{"Server2003R2x64", true, kX64, 5, 2, VER_NT_WORKSTATION, 3790, true, false},
        EditionCase{"Server2003x86", false, kX86, 5, 2, VER_NT_WORKSTATION, 0, false, false},
        EditionCase{"VistaX64", true, kX64, 6, 0, VER_NT_WORKSTATION, 0, true, false}),
    [](const auto& param) { return std::string(param.param.Name); });

TEST(WindowsEditionTest, A32BitSystemOnA64BitProcessorIsNot64BitWindows) {
    ConfigurableSystemInfo system;
    system.System64Bit = false;
    system.Wow64Process = false;
    system.NativeArchitecture = PROCESSOR_ARCHITECTURE_AMD64;
    EXPECT_FALSE(Is64BitWindows(system));
}

TEST(WindowsEditionTest, TheSystemMustBeNT) {
    ConfigurableSystemInfo system;
    system.Wow64Process = true;
    system.Major = 5;
    system.Minor = 2;
    ASSERT_TRUE(IsWindowsXPx64(system));
    system.WindowsNT = false;
    EXPECT_FALSE(IsWindowsXPx64(system));
}

}  // namespace
}  // namespace duruz
