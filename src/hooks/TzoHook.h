#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "hooks/HookLibrary.h"
#include "hooks/HookRecords.h"
#include "hooks/ZoHookAbi.h"
#include "platform/Clock.h"
#include "platform/DebugOutput.h"
#include "platform/Dialogs.h"
#include "platform/DynamicLibrary.h"
#include "platform/Event.h"
#include "platform/KeyboardState.h"
#include "platform/MessageLoop.h"
#include "platform/ThreadRule.h"

namespace duruz {

// Hook events. AState is 1 for a press (key down, button down, wheel step) and 0 for a release;
// leaving ABlocked true swallows the event.
using TOnHookKeyboardKey = std::function<void(std::int32_t Key, std::int32_t AState, std::int32_t AKeyExtended,
                                              bool& ABlocked, std::uint32_t AScanKey)>;
using TOnHookAllMouseButton =
    std::function<void(TMouseButtons AzoButton, std::int32_t AState, std::int16_t AExValue, bool& ABlocked)>;
using TOnHookMouseButton = std::function<void(TMouseButtons AzoButton, std::int32_t AState, bool& ABlocked)>;
// Time: the event's millisecond tick.
using TOnHookMouseMove = std::function<void(std::int32_t X, std::int32_t Y, double Time)>;

// Recording events. Time is the event's millisecond tick as a double.
using TOnRecordKeyboardSingleKey =
    std::function<void(std::int32_t Key, std::uint32_t ScanKey, std::int32_t AState, std::int32_t AKeyExtended,
                       const std::string& SingleKeyString, bool& ABlocked)>;
using TOnRecordKeyboardComboKey =
    std::function<void(std::int32_t Key1, std::int32_t Key1Extended, std::int32_t Key2, std::int32_t Key2Extended,
                       std::int32_t Modifier, const std::string& ComboKeyString)>;
using TOnRecordKeyboardComboKey2 = std::function<void(
    std::int32_t Key1, std::int32_t ScanKey1, std::int32_t Key1Extended, std::int32_t Key2, std::int32_t ScanKey2,
    std::int32_t Key2Extended, std::int32_t Modifier, const std::string& ComboKeyString)>;
using TOnRecordKeyboardMacroKey = std::function<void(
    std::int32_t MacroType, std::int32_t Key1, std::int32_t AState, std::int32_t Extended, double Time,
    const std::string& MacroKeyString, const std::string& MacroKeyStateString, const TMacroKeyList& KeyList)>;
using TOnRecordKeyboardMacroKeyEx =
    std::function<void(std::int32_t MacroType, std::int32_t Key1, std::int32_t AState, std::int32_t Extended,
                       double Time, std::uint32_t TotalTime, const std::string& MacroKeyString,
                       const std::string& MacroKeyStateString, const TMacroKeyList& KeyList)>;
using TOnRecordMouseMacroKey =
    std::function<void(std::int32_t MacroType, TMouseButtons AButton, std::int32_t AState, std::uint16_t X,
                       std::uint16_t Y, double Time, const std::string& MacroKeyString,
                       const std::string& MacroKeyStateString, const TMouseMacroKeyList& MouseRecordList)>;
// The handler may take the steps (KeyoboardRecordList.TakeAll()); the list is emptied after it
// returns, and steps left in it are destroyed then.
using TOnStopRecordKeyboardMacroKey = std::function<void(TMacroKeyList& KeyoboardRecordList)>;
// The steps stay in the component's list.
using TOnStopRecordMouseMacroKey = std::function<void(const TMouseMacroKeyList& MouseRecordList)>;

// What the component works on; everything must outlive it.
struct TzoHookServices {
    platform::DynamicLibrary& Library;
    platform::Dialogs& Dialogs;
    platform::KeyboardState& Keyboard;
    platform::MessageLoop& Loop;
    platform::Clock& Clock;
    platform::DebugOutput& Debug;
};

// Watches the system-wide keyboard and mouse input through the hook library (zoHook), which calls
// back for every event: it reports chosen or all keys and buttons and the mouse's movement to its
// owner, swallows what the owner (or a hook object) says, and records a single key, a key
// combination, a keyboard macro or a mouse macro.
//
// Each hook kind runs one callback at a time: every start or record operation of a kind replaces
// whatever that kind ran, every stop of a kind ends it. Without the library (a message box says so
// at construction) no hook ever runs and the operations only reset their state.
//
// Every operation, the constructor and the destructor included, belongs to the loop's thread
// (debug builds end the process otherwise); the callbacks and every event run on it too. An
// exception that escapes a handler is written to the debug output; the event is then treated as
// the blocked flag stood when it escaped.
class TzoHook {
public:
    // Only a gap strictly between these makes a delay step in a keyboard macro.
    static constexpr std::uint32_t kMacroDelayAbove = 10;
    static constexpr std::uint32_t kMacroDelayBelow = 2000;
    // Keys pressed at most this far apart make one combination. Gaps between tick stamps are
    // taken modulo 2^32, so the tick count's wrap-around is no gap.
    static constexpr std::uint32_t kComboKeyInterval = 100;
    // The extended macro recorder accepts events while its list holds at most this many steps.
    static constexpr std::size_t kMacroKeyExStepLimit = 500;
    // The longest delay a stored step holds.
    static constexpr std::uint32_t kStepTimeLimit = 65535;
    // What destruction gives the worker before it waits for it.
    static constexpr platform::Milliseconds kDestroyGrace{100};

    // Loads the hook library, or shares the process's; when the loader cannot find it, shows
    // "zoHook.dll can not be found!" (caption "Error") and goes on without it. A library that lacks
    // an entry point is released again without a message. Starts the idle worker; throws
    // std::system_error when the thread cannot be started. No hook is active afterwards.
    explicit TzoHook(const TzoHookServices& services);
    // Lets go of the library (the last component to go unloads it, which removes its hooks; one
    // that leaves while others stay stops the hooks it runs), then ends the worker and destroys
    // every object the lists still hold.
    ~TzoHook();
    TzoHook(const TzoHook&) = delete;
    TzoHook& operator=(const TzoHook&) = delete;

    // True once the library was loaded with its four entry points.
    [[nodiscard]] bool DLLLoaded() const { return FDLLLoaded; }

    // Hook services. Each does nothing while DLLLoaded is false; none fails.
    void StartHookKeyboard();
    void StopHookKeyboard();
    void StartHookMouse();
    void StopHookMouse();

    // Hook objects, matched in insertion order, also while a hook runs and without the library.
    // The component owns what it is given; a null object is ignored, and an object for a key or
    // button the list has already is kept behind it (the first one decides). Adding throws only
    // std::bad_alloc, and then the object is destroyed and the list is as it was. Removing
    // destroys every object of the list and never fails.
    void AddKeyboardHookObject(std::unique_ptr<TKeyBoardHookDetailObject> AObject);
    void RemoveAllKeyboardHookObject();
    void AddMouseHookObject(std::unique_ptr<TMouseHookDetailObject> AObject);
    void RemoveAllMouseHookObject();

    // Recorders. Without the library they reset their state and capture nothing, and the stops
    // raise nothing. None fails.
    void RecordKeyboardSingleKey();
    void StopRecordKeyboardSingleKey();
    void RecordKeyboardComboKey();
    void StopRecordKeyboardComboKey();
    // Destroys the steps of the keyboard list first.
    void RecordKeyboardMacroKey();
    void RecordKeyboardMacroKeyEx();
    // Raises OnStopRecordKeyboardMacroKey with the list, then empties it.
    void StopRecordKeyboardMacroKey();
    void StopRecordKeyboardMacroKeyEx();
    // Destroys the steps of the mouse list first.
    void RecordMouseMacro();
    // Raises OnStopRecordMouseMacroKey with the list, which keeps its steps.
    void StopRecordMouseMacro();

    // Raises OnRecordKeyboardMacroKey or OnRecordMouseMacroKey for every queued step, in queue
    // order, with the component's list of that kind. Never fails.
    void ProcessDataEvent();
    // From any thread: queues a copy of a step for ProcessDataEvent, which the worker then has
    // run on the loop's thread. The recorders raise their events directly and never queue.
    // Throws only std::bad_alloc (nothing is queued then). A step queued while the component is
    // being destroyed may never be raised.
    void QueueRecordData(const TMACROKEYHOOK& step);
    void QueueRecordData(const TMOUSEMACROKEY& step);

    // Hook events (each optional).
    TOnHookKeyboardKey OnHookKeyboardAllKey;
    TOnHookKeyboardKey OnHookKeyboardKey;
    TOnHookAllMouseButton OnHookMouseAllButton;
    TOnHookMouseButton OnHookMouseButton;
    TOnHookMouseMove OnHookMouseMove;
    // Recording events (each optional).
    TOnRecordKeyboardSingleKey OnRecordKeyboardSingleKey;
    TOnRecordKeyboardComboKey OnRecordKeyboardComboKey;
    TOnRecordKeyboardComboKey2 OnRecordKeyboardComboKey2;
    TOnRecordKeyboardMacroKey OnRecordKeyboardMacroKey;
    TOnRecordKeyboardMacroKeyEx OnRecordKeyboardMacroKeyEx;
    TOnRecordMouseMacroKey OnRecordMouseMacroKey;
    TOnStopRecordKeyboardMacroKey OnStopRecordKeyboardMacroKey;
    TOnStopRecordMouseMacroKey OnStopRecordMouseMacroKey;

    // The last combination; kept after its recorder stops.
    [[nodiscard]] const TCOMBOKEY& ComboKeyInfo() const { return FComboKeyInfo; }
    [[nodiscard]] const std::string& ComboKeyString() const { return FComboKeyString; }
    [[nodiscard]] const TMacroKeyList& MacroKeyList() const { return FMacroKeyList; }
    [[nodiscard]] const TMouseMacroKeyList& MouseMacroKeyList() const { return FMouseMacroKeyList; }
    [[nodiscard]] const TKeyboardHookObjectList& KeyboardHookObjectList() const { return FKeyboardHookObjectList; }
    [[nodiscard]] const TMouseHookObjectList& MouseHookObjectList() const { return FMouseHookObjectList; }
    // Whether the worker has ended (it runs from construction to destruction).
    [[nodiscard]] bool WorkerTerminated() const { return FWorkerTerminated.load(); }

private:
    friend struct TzoHookCallbacks;

    using TRecordData = std::variant<TMACROKEYHOOK, TMOUSEMACROKEY>;

    // The callbacks the hooks run, one per hook state.
    void KeyboardHookCallback(std::int32_t code, std::uint32_t message, const TKBDLLHOOKSTRUCT& event, bool& blocked);
    void MouseHookCallback(std::int32_t code, std::uint32_t message, const MSLLHOOKSTRUCT& event, bool& blocked);
    void RecordSingleKeyCallback(std::int32_t code, std::uint32_t message, const TKBDLLHOOKSTRUCT& event,
                                 bool& blocked);
    void RecordComboKeyCallback(std::int32_t code, std::uint32_t message, const TKBDLLHOOKSTRUCT& event, bool& blocked);
    void RecordMacroKeyCallback(std::int32_t code, std::uint32_t message, const TKBDLLHOOKSTRUCT& event, bool& blocked);
    void RecordMacroKeyExCallback(std::int32_t code, std::uint32_t message, const TKBDLLHOOKSTRUCT& event,
                                  bool& blocked);
    void RecordMouseMacroCallback(std::int32_t code, std::uint32_t message, const MSLLHOOKSTRUCT& event, bool& blocked);

    // Parts of the recorders.
    [[nodiscard]] std::uint16_t HeldModifiers();
    void UpdateComboKeys(const TKBDLLHOOKSTRUCT& event, bool secondVariant);
    void RaiseComboKey(bool secondVariant);
    void AddMacroStep(std::uint16_t type, std::uint16_t state, std::uint16_t value, std::uint16_t extended);
    void AddMouseMacroStep(std::uint16_t type, std::uint16_t state, TMouseButtons button, std::uint16_t x,
                           std::uint16_t y, std::uint16_t timeValue);

    void SwitchHook(THookKind kind, ZoHookCallback callback);
    void StopHook(THookKind kind);
    void EnqueueRecordData(TRecordData data);
    void WorkerRun();
    void ReportHandlerFailure(const char* what) noexcept;

    TzoHookServices FServices;
    platform::LoopThreadRule FLoopThread;
    bool FDLLLoaded = false;
    TCOMBOKEY FComboKeyInfo;
    std::string FComboKeyString;
    TMacroKeyList FMacroKeyList;
    TMouseMacroKeyList FMouseMacroKeyList;
    TKeyboardHookObjectList FKeyboardHookObjectList;
    TMouseHookObjectList FMouseHookObjectList;
    platform::ManualResetEvent FGlobalEvent;
    platform::ManualResetEvent FGlobalDataEvent;
    std::mutex FRecordDataLock;
    std::vector<TRecordData> FRecordDataToProcessList;
    std::uint32_t FLastTimeKeyboardMacro = 0;
    std::uint32_t FLastTimeKeyboardCombo = 0;
    std::uint32_t FLastTimeMouseMacro = 0;
    std::uint32_t FTotalMacroTime = 0;
    TKBDLLHOOKSTRUCT FLastMacroKey{};
    std::array<std::uint8_t, 256> FAllKeyState{};
    std::atomic<bool> FWorkerTerminated{false};
    std::thread FIdThreadComponentDataEvent;  // last: it starts once everything else is there
};

}  // namespace duruz
