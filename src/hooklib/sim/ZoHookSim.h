#pragma once

// The simulated hook library's own entry point for tests that drive it without a server.
#include <cstdint>

extern "C" {
// zoHookSimInject(kind, message, record): kind 0 keyboard (record: TKBDLLHOOKSTRUCT), 1 mouse
// (MSLLHOOKSTRUCT). Hands the event to the hook of that kind as the server's events are handed,
// on the enabling thread's loop, and waits for the callback. Call it from a thread other than
// that loop's. 1 swallowed, 0 passed (also when the wait ran out), -1 no hook of that kind or a
// bad kind.
typedef std::int32_t (*ZoHookSimInject)(std::int32_t kind, std::uint32_t message, const void* record);
}

inline constexpr const char* kHookSimInject = "zoHookSimInject";
