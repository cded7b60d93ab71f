#include "HookService.h"

#include <chrono>
#include <cstring>
#include <sstream>

#include "ClientVerbs.h"
#include "hooks/ZoHookAbi.h"
#include "platform/HexText.h"
#include "platform/KeyboardState.h"
#include "platform/VirtualKeys.h"
#include "platform/WinError.h"
#include "platform/linux/EvdevKeyCodes.h"  // the scan codes hook-key gives a key by default

namespace duruz::sim {

using platform::sim::PayloadReader;
using platform::sim::PayloadWriter;

namespace {

constexpr std::uint8_t kKeyboard = 0;
constexpr std::uint8_t kMouse = 1;
constexpr std::size_t kTimeOffset[2] = {offsetof(TKBDLLHOOKSTRUCT, time), offsetof(MSLLHOOKSTRUCT, time)};

std::size_t RecordSize(std::uint8_t kind) {
    return kind == kKeyboard ? sizeof(TKBDLLHOOKSTRUCT) : sizeof(MSLLHOOKSTRUCT);
}

std::string Hex(std::uint32_t value) {
    std::ostringstream text;
    text << "0x" << std::hex << value;
    return text.str();
}

template <typename Record>
Record RecordOf(std::span<const std::uint8_t> bytes) {
    Record record{};
    std::memcpy(&record, bytes.data(), sizeof(record));
    return record;
}

std::uint32_t Tick() {
    return static_cast<std::uint32_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count());
}

}  // namespace

HookService::HookService(SimServer& server, platform::MessageLoop& loop, SimLog& log)
    : server_(server), loop_(loop), log_(log) {
    server_.RegisterVerb(SimVerb::HookRegister, [this](PeerId peer, const SimFrame& f) { Register(peer, f); });
    server_.RegisterVerb(SimVerb::HookVerdict, [this](PeerId peer, const SimFrame& f) { Verdict(peer, f); });
    server_.RegisterVerb(SimVerb::HookKey, [this](PeerId peer, const SimFrame& f) { Script(peer, f); });
    server_.RegisterVerb(SimVerb::HookMouse, [this](PeerId peer, const SimFrame& f) { Script(peer, f); });
    server_.RegisterVerb(SimVerb::HookKeyState, [this](PeerId peer, const SimFrame& f) { KeyState(peer, f); });
    server_.RegisterVerb(SimVerb::HookKeyboardState,
                         [this](PeerId peer, const SimFrame& f) { KeyboardStates(peer, f); });
    server_.AddPeerClosedListener([this](PeerId peer) { ForgetPeer(peer); });
}

HookService::~HookService() = default;

void HookService::Register(PeerId peer, const SimFrame& request) {
    PayloadReader reader(request.Payload);
    const auto kinds = reader.U8();
    if (!kinds || !reader.AtEnd() || *kinds > 3) {
        server_.Drop(peer, "bad hook register");
        return;
    }
    libraries_[peer] = Library{*kinds, nextOrder_++};
    server_.Reply(peer, SimFrame{SimVerb::HookRegister, 0, {}});
}

SimServer::PeerId HookService::LibraryFor(std::uint8_t kind) const {
    PeerId newest = 0;
    std::uint64_t order = 0;
    for (const auto& [peer, library] : libraries_) {
        if ((library.Kinds & (1U << kind)) != 0 && library.Order > order) {
            newest = peer;
            order = library.Order;
        }
    }
    return newest;
}

void HookService::Script(PeerId peer, const SimFrame& request) {
    const std::uint8_t kind = request.Verb == SimVerb::HookKey ? kKeyboard : kMouse;
    PayloadReader reader(request.Payload);
    const auto message = reader.U32();
    const auto timeGiven = reader.U8();
    std::vector<std::uint8_t> record(reader.Rest().begin(), reader.Rest().end());
    if (!timeGiven || record.size() != RecordSize(kind)) {
        server_.Drop(peer, "bad hook event");
        return;
    }
    if (*timeGiven == 0) {
        const std::uint32_t now = Tick();
        std::memcpy(record.data() + kTimeOffset[kind], &now, sizeof(now));
    }
    const PeerId library = LibraryFor(kind);
    if (library == 0) {
        Answer(peer, kind, *message, record, Outcome::NoHook, {});
        return;
    }
    const std::uint32_t id = nextEvent_++;
    if (!server_.Push(library, SimFrame{SimVerb::HookEvent, 0,
                                        PayloadWriter().U32(id).U8(kind).U32(*message).Bytes(record).Take()})) {
        Answer(peer, kind, *message, record, Outcome::Passed, "library-unreachable");
        return;
    }
    Pending& pending = pending_[id];
    pending = Pending{peer, library, kind, *message, std::move(record), nullptr};
    pending.Timeout = loop_.CreateTimer(kVerdictWait, [this, id] { Finish(id, Outcome::Passed, "no-answer"); });
    pending.Timeout->SetEnabled(true);
}

void HookService::Verdict(PeerId peer, const SimFrame& request) {
    PayloadReader reader(request.Payload);
    const auto id = reader.U32();
    const auto blocked = reader.U8();
    if (!blocked || !reader.AtEnd()) {
        server_.Drop(peer, "bad hook verdict");
        return;
    }
    const auto found = pending_.find(*id);
    if (found == pending_.end() || found->second.Library != peer) {
        return;  // answered too late: the event passed already
    }
    Finish(*id, *blocked != 0 ? Outcome::Swallowed : Outcome::Passed);
}

void HookService::Finish(std::uint32_t id, Outcome outcome, std::string_view note) {
    const auto found = pending_.find(id);
    if (found == pending_.end()) {
        return;
    }
    Pending pending = std::move(found->second);
    pending_.erase(found);
    Answer(pending.Client, pending.Kind, pending.Message, pending.Record, outcome, note);
}

void HookService::Answer(PeerId client, std::uint8_t kind, std::uint32_t message, std::span<const std::uint8_t> record,
                         Outcome outcome, std::string_view note) {
    std::string args;
    if (kind == kKeyboard) {
        const auto key = RecordOf<TKBDLLHOOKSTRUCT>(record);
        args = Hex(key.vkCode) + ((key.flags & LLKHF_UP) != 0 ? " up" : "");
        if (outcome != Outcome::Swallowed) {
            PressOrRelease(record);  // a swallowed key never reached the system's key states
        }
    } else {
        args = Hex(message);
    }
    args += outcome == Outcome::NoHook ? " no-hook" : outcome == Outcome::Swallowed ? " swallowed=1" : " swallowed=0";
    if (!note.empty()) {
        args += " " + std::string(note);
    }
    log_.Append(kind == kKeyboard ? "hook-key" : "hook-mouse", args);
    server_.Reply(
        client,
        SimFrame{kind == kKeyboard ? SimVerb::HookKey : SimVerb::HookMouse, 0, {static_cast<std::uint8_t>(outcome)}});
}

void HookService::PressOrRelease(std::span<const std::uint8_t> keyRecord) {
    const auto key = RecordOf<TKBDLLHOOKSTRUCT>(keyRecord);
    if (key.vkCode >= down_.size()) {
        return;
    }
    const bool press = (key.flags & LLKHF_UP) == 0;
    if (press && !down_[key.vkCode] && platform::IsLockKey(static_cast<std::int32_t>(key.vkCode))) {
        toggled_[key.vkCode] = !toggled_[key.vkCode];
    }
    down_[key.vkCode] = press;
}

std::uint8_t HookService::StateOf(std::uint32_t vk) const {
    if (vk >= down_.size()) {
        return 0;
    }
    bool down = down_[vk];
    for (std::uint32_t side = 0; side < down_.size(); ++side) {
        const auto neutral = platform::SideNeutralVirtualKey(static_cast<std::int32_t>(side));
        down = down || (neutral && static_cast<std::uint32_t>(*neutral) == vk && down_[side]);
    }
    return static_cast<std::uint8_t>((down ? platform::KeyboardState::kDownBit : 0U) |
                                     (toggled_[vk] ? platform::KeyboardState::kToggledBit : 0U));
}

void HookService::KeyState(PeerId peer, const SimFrame& request) {
    PayloadReader reader(request.Payload);
    const auto vk = reader.U32();
    if (!vk || !reader.AtEnd()) {
        server_.Drop(peer, "bad key state request");
        return;
    }
    const auto state = static_cast<std::uint16_t>(platform::KeyStateOf(StateOf(*vk)));
    server_.Reply(peer, SimFrame{SimVerb::HookKeyState, 0, PayloadWriter().U16(state).Take()});
}

void HookService::KeyboardStates(PeerId peer, const SimFrame& request) {
    if (!request.Payload.empty()) {
        server_.Drop(peer, "bad keyboard state request");
        return;
    }
    std::vector<std::uint8_t> states(down_.size());
    for (std::uint32_t vk = 0; vk < states.size(); ++vk) {
        states[vk] = StateOf(vk);
    }
    server_.Reply(peer, SimFrame{SimVerb::HookKeyboardState, 0, std::move(states)});
}

void HookService::ForgetPeer(PeerId peer) {
    libraries_.erase(peer);
    std::vector<std::uint32_t> orphaned;
    for (const auto& [id, pending] : pending_) {
        if (pending.Library == peer) {
            orphaned.push_back(id);
        }
    }
    for (const std::uint32_t id : orphaned) {
        Finish(id, Outcome::Passed, "library-gone");
    }
    std::erase_if(pending_, [peer](const auto& entry) { return entry.second.Client == peer; });
}

namespace {

long long Number(std::span<const std::string> args, std::size_t& i, const std::string& verb, long long minimum,
                 long long maximum) {
    const std::string& option = args[i];
    if (i + 1 >= args.size()) {
        throw UsageError(verb + ": " + option + " needs a number");
    }
    const std::string& text = args[++i];
    const auto value = platform::ParseDecimalOrHex(text);
    if (!value || *value < minimum || *value > maximum) {
        throw UsageError(verb + ": " + option + " '" + text + "' is not a number from " + std::to_string(minimum) +
                         " to " + std::to_string(maximum));
    }
    return *value;
}

std::uint32_t First(std::span<const std::string> args, const std::string& verb, long long minimum, long long maximum,
                    const char* what) {
    if (args.empty()) {
        throw UsageError(verb + " needs " + what);
    }
    const auto value = platform::ParseDecimalOrHex(args[0]);
    if (!value || *value < minimum || *value > maximum) {
        throw UsageError(verb + ": '" + args[0] + "' is not " + what);
    }
    return static_cast<std::uint32_t>(*value);
}

SimFrame KeyRequest(std::span<const std::string> args) {
    const std::string verb = "hook-key";
    TKBDLLHOOKSTRUCT key{};
    key.vkCode = First(args, verb, 1, 254, "a virtual-key code (1..254)");
    const auto known = platform::EvdevKeyFromVirtualKey(static_cast<std::int32_t>(key.vkCode));
    key.scanCode = known ? known->ScanCode : 0;
    bool timeGiven = false;
    for (std::size_t i = 1; i < args.size(); ++i) {
        if (args[i] == "--up") {
            key.flags |= LLKHF_UP;
        } else if (args[i] == "--ext") {
            key.flags |= LLKHF_EXTENDED;
        } else if (args[i] == "--scan") {
            key.scanCode = static_cast<std::uint32_t>(Number(args, i, verb, 0, 0xFFFF));
        } else if (args[i] == "--time") {
            key.time = static_cast<std::uint32_t>(Number(args, i, verb, 0, 0xFFFFFFFFLL));
            timeGiven = true;
        } else {
            throw UsageError(verb + ": unexpected argument '" + args[i] + "'");
        }
    }
    const std::uint32_t message = (key.flags & LLKHF_UP) != 0 ? WM_KEYUP : WM_KEYDOWN;
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(&key);
    return SimFrame{SimVerb::HookKey, 0,
                    PayloadWriter().U32(message).U8(timeGiven ? 1 : 0).Bytes({bytes, sizeof(key)}).Take()};
}

SimFrame MouseRequest(std::span<const std::string> args) {
    const std::string verb = "hook-mouse";
    const std::uint32_t message = First(args, verb, 0x200, 0x20E, "a mouse message (0x200..0x20E)");
    MSLLHOOKSTRUCT mouse{};
    bool timeGiven = false;
    for (std::size_t i = 1; i < args.size(); ++i) {
        if (args[i] == "--delta") {
            const auto delta = static_cast<std::int16_t>(Number(args, i, verb, -32768, 32767));
            mouse.mouseData = static_cast<std::uint32_t>(static_cast<std::uint16_t>(delta)) << 16U;
        } else if (args[i] == "--xbutton") {
            mouse.mouseData = static_cast<std::uint32_t>(Number(args, i, verb, 0, 0xFFFF)) << 16U;
        } else if (args[i] == "--x") {
            mouse.x = static_cast<std::int32_t>(Number(args, i, verb, INT32_MIN, INT32_MAX));
        } else if (args[i] == "--y") {
            mouse.y = static_cast<std::int32_t>(Number(args, i, verb, INT32_MIN, INT32_MAX));
        } else if (args[i] == "--injected") {
            mouse.flags |= LLMHF_INJECTED;
        } else if (args[i] == "--time") {
            mouse.time = static_cast<std::uint32_t>(Number(args, i, verb, 0, 0xFFFFFFFFLL));
            timeGiven = true;
        } else {
            throw UsageError(verb + ": unexpected argument '" + args[i] + "'");
        }
    }
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(&mouse);
    return SimFrame{SimVerb::HookMouse, 0,
                    PayloadWriter().U32(message).U8(timeGiven ? 1 : 0).Bytes({bytes, sizeof(mouse)}).Take()};
}

}  // namespace

SimFrame HookVerbRequest(const std::string& verb, std::span<const std::string> args) {
    return verb == "hook-key" ? KeyRequest(args) : MouseRequest(args);
}

std::string HookVerbOutcome(const SimFrame& reply) {
    if (reply.Payload.size() != 1) {
        return {};
    }
    switch (reply.Payload[0]) {
        case 0:
            return "passed";
        case 1:
            return "swallowed";
        case 2:
            return "no-hook";
        default:
            return {};
    }
}

}  // namespace duruz::sim
