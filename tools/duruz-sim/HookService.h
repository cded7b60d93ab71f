#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "SimLog.h"
#include "SimServer.h"
#include "platform/MessageLoop.h"

namespace duruz::sim {

// The hook library's side of the world: libraries (libzoHook-sim.so in a process) register the
// kinds they hook; hook-key and hook-mouse hand an event to the newest library hooking its kind,
// wait for its verdict (bounded) and log it, as `hook-key 0x41 swallowed=1` or
// `hook-mouse 0x20a no-hook`. Keys pressed and let pass stay down until released, which is what
// the key states report. Everything runs on the loop's thread.
class HookService {
public:
    // Registers the hook verbs with the server and follows its peers. Loop and log must outlive the
    // service, and the service the server's serving (the server keeps its handlers). Throws only
    // std::bad_alloc; later, a request a peer gets wrong drops that peer and never fails the service.
    HookService(SimServer& server, platform::MessageLoop& loop, SimLog& log);
    ~HookService();
    HookService(const HookService&) = delete;
    HookService& operator=(const HookService&) = delete;

    // How long an event waits for the library's verdict before it passes.
    static constexpr platform::Milliseconds kVerdictWait{3000};

private:
    using PeerId = SimServer::PeerId;
    enum class Outcome : std::uint8_t { Passed = 0, Swallowed = 1, NoHook = 2 };

    struct Pending {
        PeerId Client = 0;
        PeerId Library = 0;
        std::uint8_t Kind = 0;
        std::uint32_t Message = 0;
        std::vector<std::uint8_t> Record;
        std::unique_ptr<platform::Timer> Timeout;
    };

    void Register(PeerId peer, const SimFrame& request);
    void Verdict(PeerId peer, const SimFrame& request);
    void Script(PeerId peer, const SimFrame& request);
    void KeyState(PeerId peer, const SimFrame& request);
    void KeyboardStates(PeerId peer, const SimFrame& request);
    [[nodiscard]] std::uint8_t StateOf(std::uint32_t vk) const;
    void ForgetPeer(PeerId peer);
    void Finish(std::uint32_t id, Outcome outcome, std::string_view note = {});
    void Answer(PeerId client, std::uint8_t kind, std::uint32_t message, std::span<const std::uint8_t> record,
                Outcome outcome, std::string_view note);
    void PressOrRelease(std::span<const std::uint8_t> keyRecord);
    [[nodiscard]] PeerId LibraryFor(std::uint8_t kind) const;

    SimServer& server_;
    platform::MessageLoop& loop_;
    SimLog& log_;
    struct Library {
        unsigned Kinds = 0;
        std::uint64_t Order = 0;  // later registrations win
    };
    std::map<PeerId, Library> libraries_;
    std::uint64_t nextOrder_ = 1;
    std::map<std::uint32_t, Pending> pending_;
    std::uint32_t nextEvent_ = 1;
    std::array<bool, 256> down_{};
    std::array<bool, 256> toggled_{};
};

// hook-key / hook-mouse as the client verbs take them; throws UsageError for bad arguments.
[[nodiscard]] SimFrame HookVerbRequest(const std::string& verb, std::span<const std::string> args);
// The reply's outcome as a word: "passed", "swallowed" or "no-hook"; empty for nonsense.
[[nodiscard]] std::string HookVerbOutcome(const SimFrame& reply);

}  // namespace duruz::sim
