#pragma once

// The calling interface between the hook component and the hook library (zoHook), which owns the
// system's low-level keyboard and mouse hooks. Plain C, so that any build of the library serves.
#include <cstdint>

extern "C" {

// A keyboard event. flags: 0x01 extended key, 0x80 released. time: the system's millisecond tick.
struct TKBDLLHOOKSTRUCT {
    std::uint32_t vkCode;
    std::uint32_t scanCode;
    std::uint32_t flags;
    std::uint32_t time;
    std::uint32_t dwExtraInfo;
};

// A mouse event. flags: 0x01 injected by software. The high 16 bits of mouseData are the signed
// wheel delta (0x20A, 0x20E) or the X-button number (0x20B..0x20D).
struct MSLLHOOKSTRUCT {
    std::int32_t x;
    std::int32_t y;
    std::uint32_t mouseData;
    std::uint32_t flags;
    std::uint32_t time;
    std::uint32_t dwExtraInfo;
};

static_assert(sizeof(TKBDLLHOOKSTRUCT) == 20);
static_assert(sizeof(MSLLHOOKSTRUCT) == 24);

inline constexpr std::uint32_t LLKHF_EXTENDED = 0x01;
inline constexpr std::uint32_t LLKHF_UP = 0x80;
inline constexpr std::uint32_t LLMHF_INJECTED = 0x01;

// The messages a callback is given. Keyboard: a key's press and release.
inline constexpr std::uint32_t WM_KEYDOWN = 0x0100;
inline constexpr std::uint32_t WM_KEYUP = 0x0101;
// Mouse.
inline constexpr std::uint32_t WM_MOUSEMOVE = 0x0200;
inline constexpr std::uint32_t WM_LBUTTONDOWN = 0x0201;
inline constexpr std::uint32_t WM_LBUTTONUP = 0x0202;
inline constexpr std::uint32_t WM_RBUTTONDOWN = 0x0204;
inline constexpr std::uint32_t WM_RBUTTONUP = 0x0205;
inline constexpr std::uint32_t WM_MBUTTONDOWN = 0x0207;
inline constexpr std::uint32_t WM_MBUTTONUP = 0x0208;
inline constexpr std::uint32_t WM_MOUSEWHEEL = 0x020A;
inline constexpr std::uint32_t WM_XBUTTONDOWN = 0x020B;
inline constexpr std::uint32_t WM_XBUTTONUP = 0x020C;
inline constexpr std::uint32_t WM_MOUSEHWHEEL = 0x020E;

// Called for every event of a hooked kind: the context given to the enable call, the hook code
// (0 = an event to look at), the message (mouse: 0x200..0x20E; keyboard: WM_KEYDOWN and friends,
// not consulted), the event record, and the blocked flag (false on entry; left true, the event is
// swallowed).
typedef void (*ZoHookCallback)(void* context, std::int32_t code, std::uint32_t message, const void* record,
                               std::uint8_t* blocked);

// EnableKeyboardHook / EnableMouseHook(callback, context, 0): installs the hook of that kind with
// this callback, replacing any callback it had. Nonzero on success (the component ignores it).
typedef std::int32_t (*ZoEnableHook)(ZoHookCallback callback, void* context, std::int32_t reserved);
// DisableKeyboardHook / DisableMouseHook(): removes the hook of that kind.
typedef std::int32_t (*ZoDisableHook)();

// How the library reaches the thread that enabled a hook: post(hostContext, run, argument) has
// run(argument) called once on that thread's message loop, in posting order, and never fails.
// The library calls every callback that way, one event at a time. run is the library's code: a
// call still queued when the host unloads the library must be dropped, never run (the library
// frees nothing the dropped call owned that matters; the events it carried have passed).
struct ZoHookHost {
    void* hostContext;
    void (*post)(void* hostContext, void (*run)(void* argument), void* argument);
};

// zoHookSetHost(host): the component's loop, given right after loading and before any enable call.
// The component disables both hooks before it unloads the library, and the host stays valid for
// the rest of the process: a library that stays mapped may still post, and those calls are dropped.
typedef void (*ZoSetHookHost)(const ZoHookHost* host);

}  // extern "C"

// Entry point names.
inline constexpr const char* kEnableKeyboardHook = "EnableKeyboardHook";
inline constexpr const char* kDisableKeyboardHook = "DisableKeyboardHook";
inline constexpr const char* kEnableMouseHook = "EnableMouseHook";
inline constexpr const char* kDisableMouseHook = "DisableMouseHook";
inline constexpr const char* kSetHookHost = "zoHookSetHost";
