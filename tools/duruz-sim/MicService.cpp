#include "MicService.h"

#include "ClientVerbs.h"
#include "platform/WinError.h"

namespace duruz::sim {

using platform::sim::PayloadReader;
using platform::sim::PayloadWriter;

namespace {

enum class MicAction : std::uint8_t { Unmute = 0, Mute = 1, TakeAway = 2, Bring = 3 };

}  // namespace

MicService::MicService(SimServer& server, SimLog& log, bool present) : server_(server), log_(log), present_(present) {
    server_.RegisterVerb(SimVerb::MicDescribe, [this](PeerId peer, const SimFrame& f) { Describe(peer, f); });
    server_.RegisterVerb(SimVerb::MicGetMute, [this](PeerId peer, const SimFrame& f) { GetMute(peer, f); });
    server_.RegisterVerb(SimVerb::MicSetMute, [this](PeerId peer, const SimFrame& f) { SetMute(peer, f); });
    server_.RegisterVerb(SimVerb::MicWatch, [this](PeerId peer, const SimFrame& f) { Watch(peer, f); });
    server_.RegisterVerb(SimVerb::MicScript, [this](PeerId peer, const SimFrame& f) { Script(peer, f); });
    server_.AddPeerClosedListener([this](PeerId peer) { watchers_.erase(peer); });
}

SimFrame MicService::StateFrame(SimVerb verb) const {
    return SimFrame{verb, 0, PayloadWriter().U8(present_ ? 1 : 0).U8(muted_ ? 1 : 0).U32(generation_).Take()};
}

bool MicService::IsPresent(std::uint32_t generation) const {
    return present_ && generation == generation_;
}

void MicService::Describe(PeerId peer, const SimFrame& request) {
    if (!request.Payload.empty()) {
        server_.Drop(peer, "bad mic describe");
        return;
    }
    server_.Reply(peer, StateFrame(SimVerb::MicDescribe));
}

void MicService::GetMute(PeerId peer, const SimFrame& request) {
    PayloadReader reader(request.Payload);
    const auto generation = reader.U32();
    if (!generation || !reader.AtEnd()) {
        server_.Drop(peer, "bad mic get-mute");
        return;
    }
    if (!IsPresent(*generation)) {
        server_.Reply(peer, SimFrame{SimVerb::MicGetMute, platform::ERROR_DEVICE_NOT_CONNECTED, {}});
        return;
    }
    server_.Reply(peer, SimFrame{SimVerb::MicGetMute, 0, {static_cast<std::uint8_t>(muted_ ? 1 : 0)}});
}

void MicService::SetMute(PeerId peer, const SimFrame& request) {
    PayloadReader reader(request.Payload);
    const auto generation = reader.U32();
    const auto mute = reader.U8();
    if (!mute || !reader.AtEnd() || *mute > 1) {
        server_.Drop(peer, "bad mic set-mute");
        return;
    }
    if (!IsPresent(*generation)) {
        server_.Reply(peer, SimFrame{SimVerb::MicSetMute, platform::ERROR_DEVICE_NOT_CONNECTED, {}});
        return;
    }
    ChangeMute(*mute != 0);
    server_.Reply(peer, SimFrame{SimVerb::MicSetMute, 0, {}});
}

void MicService::Watch(PeerId peer, const SimFrame& request) {
    PayloadReader reader(request.Payload);
    const auto generation = reader.U32();
    if (!generation || !reader.AtEnd()) {
        server_.Drop(peer, "bad mic watch");
        return;
    }
    if (!IsPresent(*generation)) {
        server_.Reply(peer, SimFrame{SimVerb::MicWatch, platform::ERROR_DEVICE_NOT_CONNECTED, {}});
        return;
    }
    watchers_.insert(peer);
    server_.Reply(peer, SimFrame{SimVerb::MicWatch, 0, {}});
}

void MicService::Script(PeerId peer, const SimFrame& request) {
    PayloadReader reader(request.Payload);
    const auto action = reader.U8();
    if (!action || !reader.AtEnd() || *action > static_cast<std::uint8_t>(MicAction::Bring)) {
        server_.Drop(peer, "bad mic script");
        return;
    }
    switch (static_cast<MicAction>(*action)) {
        case MicAction::Unmute:
        case MicAction::Mute:
            if (!present_) {
                server_.Reply(peer, SimFrame{SimVerb::MicScript, platform::ERROR_DEVICE_NOT_CONNECTED, {}});
                return;
            }
            ChangeMute(static_cast<MicAction>(*action) == MicAction::Mute);
            break;
        case MicAction::TakeAway:
            TakeAway();
            break;
        case MicAction::Bring:
            Bring();
            break;
    }
    server_.Reply(peer, StateFrame(SimVerb::MicScript));
}

void MicService::ChangeMute(bool mute) {
    muted_ = mute;
    log_.Append("mic-mute", mute ? "1" : "0");
    const SimFrame changed{SimVerb::MicChanged, 0, {static_cast<std::uint8_t>(mute ? 1 : 0)}};
    // A watcher that does not keep up loses the event, not the world its pace.
    for (const PeerId watcher : std::set<PeerId>(watchers_)) {
        server_.Push(watcher, changed);
    }
}

void MicService::TakeAway() {
    if (!present_) {
        return;
    }
    present_ = false;
    log_.Append("mic-absent", "");
    for (const PeerId watcher : std::set<PeerId>(watchers_)) {
        server_.Push(watcher, SimFrame{SimVerb::MicGone, 0, {}});
    }
    watchers_.clear();
}

void MicService::Bring() {
    if (present_) {
        return;
    }
    // Another device: a new generation, unmuted as a device that was just plugged in.
    present_ = true;
    muted_ = false;
    ++generation_;
    log_.Append("mic-present", "generation=" + std::to_string(generation_));
}

SimFrame MicVerbRequest(std::span<const std::string> args) {
    if (args.empty()) {
        return SimFrame{SimVerb::MicDescribe, 0, {}};
    }
    if (args.size() == 2 && args[0] == "--mute" && (args[1] == "0" || args[1] == "1")) {
        const auto action = args[1] == "1" ? MicAction::Mute : MicAction::Unmute;
        return SimFrame{SimVerb::MicScript, 0, {static_cast<std::uint8_t>(action)}};
    }
    if (args.size() == 1 && (args[0] == "--absent" || args[0] == "--present")) {
        const auto action = args[0] == "--absent" ? MicAction::TakeAway : MicAction::Bring;
        return SimFrame{SimVerb::MicScript, 0, {static_cast<std::uint8_t>(action)}};
    }
    throw UsageError("mic takes no argument, --mute 0|1, --absent or --present");
}

std::string MicVerbOutput(const SimFrame& reply) {
    PayloadReader reader(reply.Payload);
    const auto present = reader.U8();
    const auto muted = reader.U8();
    const auto generation = reader.U32();
    if (!generation || !reader.AtEnd()) {
        return {};
    }
    if (*present == 0) {
        return "absent";
    }
    return "present muted=" + std::to_string(*muted) + " generation=" + std::to_string(*generation);
}

}  // namespace duruz::sim
