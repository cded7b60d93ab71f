#pragma once

// What the monitor's end-to-end tests share: the programs of build/bin, and the check of one
// re-initialisation of the mouse in the simulator's log.

#include <gtest/gtest.h>

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "support/ChildProcess.h"
#include "support/SimLog.h"
#include "support/TestEnvironment.h"
#include "support/Wait.h"

namespace duruz::test {

inline ProgramResult Sim(const std::vector<std::string>& args) {
    return RunProgram(BinDir() / "duruz-sim", args);
}

inline ProgramResult Ctl(const std::vector<std::string>& args) {
    return RunProgram(BinDir() / "duruzctl", args);
}

// A client verb of duruz-sim that must succeed.
inline void SimScript(const std::vector<std::string>& args) {
    const ProgramResult result = Sim(args);
    ASSERT_EQ(result.status, 0) << result.err;
}

// The monitor of the given folder (by default the build's).
inline ChildProcess StartMonitor(const std::filesystem::path& folder = BinDir()) {
    return ChildProcess::Spawn(folder / "duruz", {});
}

// The simulated world (`duruz-sim serve`) and the configuration program's side
// (`duruzctl msg listen`), once its window is there.
inline void StartWorldAndListener(std::optional<ChildProcess>& server, std::optional<ChildProcess>& listener) {
    server.emplace(ChildProcess::Spawn(BinDir() / "duruz-sim", {"serve"}));
    ASSERT_TRUE(server->WaitForOutput("serving at")) << server->Errors();
    listener.emplace(ChildProcess::Spawn(BinDir() / "duruzctl", {"msg", "listen"}));
    ASSERT_TRUE(WaitUntil([] { return Ctl({"msg", "find", "TQVCFGMAIN"}).status == 0; })) << listener->Errors();
}

// The CPI state request that switches the driver's CPI processing on (NeedApplyNewCPI 1), and
// the one of the exit (0).
inline constexpr const char* kCpiStateOn = "0x80008004 5d3a0100";
inline constexpr const char* kCpiStateOff = "0x80008004 5d3a0000";

// Waits for the CPI state request of a re-initialisation at or after log line `from`, and checks
// that the reading of the active CPI level came before it, in order: command 0x0B with 0, the
// 44-byte read at 64, the answer in feature report 3, command 0x0B with 1. Returns the line of
// the request; none (the failure recorded) when the log does not show all of it.
inline std::optional<std::size_t> ExpectReinitialisation(std::size_t from = 0) {
    if (!WaitForSimLogLine("ioctl", kCpiStateOn, from)) {
        ADD_FAILURE() << "no CPI state request with NeedApplyNewCPI 1";
        return std::nullopt;
    }
    const auto log = SimLog();
    const auto first = FindSimLogLine(log, "set-feature", "020b00", from);
    const auto read = first ? FindSimLogLine(log, "set-feature", "020840002c00fafa", *first + 1) : std::nullopt;
    const auto answer = read ? FindSimLogLine(log, "get-feature", "03 ", *read + 1) : std::nullopt;
    const auto last = answer ? FindSimLogLine(log, "set-feature", "020b01", *answer + 1) : std::nullopt;
    const auto unit = last ? FindSimLogLine(log, "ioctl", kCpiStateOn, *last + 1) : std::nullopt;
    EXPECT_TRUE(first && read && answer && last && unit) << "the CPI level reading, then the CPI state";
    return unit;
}

// The reader that a re-initialisation starts opens the mouse on a thread of its own, so a report
// sent right after the initialisation may come before it reads. This waits until a report reaches
// the monitor: device event 7 with value 238, sent again every half second until the
// configuration program's listener prints what the monitor posts on ("7044 238 0"). False after
// a generous limit.
inline bool WaitUntilReading(ChildProcess& listener) {
    for (int attempt = 0; attempt < 20; ++attempt) {
        if (Sim({"report", "0807ee0000000000"}).status != 0) {
            return false;
        }
        if (listener.WaitForOutput("7044 238 0\n", std::chrono::milliseconds(500))) {
            return true;
        }
    }
    return false;
}

}  // namespace duruz::test
