#pragma once

#include <cstdint>

#include "devcmd/CpiUnit.h"
#include "devcmd/TzoSTDCommand.h"

namespace duruz {

// Sends a copy of the whole unit (IOCTL_CPI_UNIT, 238 bytes): the unit itself never takes what
// the driver writes back. The status of DeviceRW: 0, ERROR_NOT_READY (21) without the driver, or
// the driver's refusal.
std::uint32_t SendCpiUnit(TzoSTDCommand& command, const CPI_UNIT& unit);

// Tells the driver the level now active on the mouse (IOCTL_CURRENT_CPI, u16 little-endian).
// The status of DeviceRW, which the monitor drops.
std::uint32_t SendCurrentCpi(TzoSTDCommand& command, std::uint16_t level);

}  // namespace duruz
