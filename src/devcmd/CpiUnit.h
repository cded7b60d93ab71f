#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "profiles/ProfileRecords.h"

namespace duruz {

// The CPI state the filter driver receives. Packed and little-endian: it is the request's buffer
// byte for byte.
#pragma pack(push, 1)
struct CpiLevel {
    std::uint8_t Enabled;  // 1 = level in use
    std::uint32_t CpiX;
    std::uint32_t CpiY;
};

struct CpiRate {
    std::int16_t RateX;  // set CPI as a percentage of the hardware CPI, truncated
    std::int16_t RateY;
};

inline constexpr int kCpiUnitLevels = 10;

struct CPI_UNIT {
    std::uint16_t password;
    std::uint16_t NeedApplyNewCPI;  // 1 = apply this state; 0 = CPI processing off
    std::uint16_t ReportLength;     // bytes of the mouse's movement report
    std::uint8_t X_LowByte;         // positions of the movement bytes in that report
    std::uint8_t X_HighByte;
    std::uint8_t Y_LowByte;
    std::uint8_t Y_HighByte;
    std::int16_t X_Counter;  // never set here
    std::int16_t Y_Counter;
    std::uint16_t CpiCount;
    std::uint16_t CurrentCpi;  // index of the active level
    CpiLevel HWCpi[kCpiUnitLevels];
    CpiLevel STCpi[kCpiUnitLevels];
    CpiRate XYCpiRate[kCpiUnitLevels];
};
#pragma pack(pop)

static_assert(sizeof(CpiLevel) == 9);
static_assert(sizeof(CpiRate) == 4);
static_assert(sizeof(CPI_UNIT) == 238);
static_assert(offsetof(CPI_UNIT, X_Counter) == 10);
static_assert(offsetof(CPI_UNIT, CpiCount) == 14);
static_assert(offsetof(CPI_UNIT, CurrentCpi) == 16);
static_assert(offsetof(CPI_UNIT, HWCpi) == 18);
static_assert(offsetof(CPI_UNIT, STCpi) == 108);
static_assert(offsetof(CPI_UNIT, XYCpiRate) == 198);

// The driver's control requests and the key it expects in every CPI state.
inline constexpr std::uint32_t IOCTL_CPI_UNIT = (0x8000u << 16) | (0x2001u << 2);     // 0x80008004
inline constexpr std::uint32_t IOCTL_CURRENT_CPI = (0x8000u << 16) | (0x2003u << 2);  // 0x8000800C
static_assert(IOCTL_CPI_UNIT == 0x80008004u && IOCTL_CURRENT_CPI == 0x8000800Cu);
inline constexpr std::uint16_t kCpiUnitPassword = 0x3A5D;

// The sensor's hardware steps: 250, 500, ... 4000.
inline constexpr std::array<std::uint32_t, 16> CpiStepTable = {250,  500,  750,  1000, 1250, 1500, 1750, 2000,
                                                               2250, 2500, 2750, 3000, 3250, 3500, 3750, 4000};

// Whichever of low and high is nearer to value; a tie gives low. Never fails.
[[nodiscard]] std::uint32_t NearerCpiStep(std::uint32_t low, std::uint32_t high, std::uint32_t value);

// The hardware step nearest to value (250 below the table, 4000 above it). Never fails.
[[nodiscard]] std::uint32_t SnapToCpiStep(std::uint32_t value);

// Fills the rates of the first five levels from their hardware and set values; a level whose
// hardware values are not both set gets 0/0. Never fails.
void ComputeCpiRates(CPI_UNIT& unit);

// The levels ApplyCpiUnit takes from a profile.
inline constexpr int kAppliedCpiLevels = 5;

// Builds the state for a profile in place, as ApplyCpiUnit does before it sends it: the fixed
// header, CurrentCpi (an index outside 0..10 gives 0), the set and hardware values and rates of
// the first five levels. Counters and levels 5..9 keep what the unit held. Never fails.
void BuildCpiUnit(CPI_UNIT& unit, std::span<const TCPISTATE, kCPIStateCount> levels, std::int32_t currentCpiIndex);

// The unit as the request's bytes. Never fails.
[[nodiscard]] std::array<std::uint8_t, sizeof(CPI_UNIT)> CpiUnitBytes(const CPI_UNIT& unit);

}  // namespace duruz
