#include "MouseService.h"

#include "platform/WinError.h"

namespace duruz::sim {

using platform::sim::PayloadReader;
using platform::sim::PayloadWriter;
using platform::sim::VirtualMouse;
using platform::sim::VirtualMouseIdentity;

MouseService::MouseService(SimServer& server, platform::MessageLoop& loop, VirtualMouse& mouse, SimLog& log)
    : server_(server), loop_(loop), mouse_(mouse) {
    mouse_.SetLogListener([&log](const std::string& event, const std::string& args) { log.Append(event, args); });
    const std::weak_ptr<bool> alive = alive_;
    // Each event carries the plug-in it belongs to (asked while the mouse is locked for it).
    inputListener_ = mouse_.AddInputListener([this, alive](std::span<const std::uint8_t> report) {
        loop_.Post([this, alive, generation = mouse_.Generation(),
                    copy = std::vector<std::uint8_t>(report.begin(), report.end())] {
            if (alive.lock()) {
                DeliverInput(generation, copy);
            }
        });
    });
    plugListener_ = mouse_.AddPlugListener([this, alive](bool plugged) {
        loop_.Post([this, alive, plugged, generation = mouse_.Generation()] {
            if (alive.lock()) {
                DeliverPlug(plugged, generation);
            }
        });
    });

    server_.RegisterVerb(SimVerb::MouseDescribe,
                         [this](PeerId peer, const SimFrame& request) { Describe(peer, request); });
    for (const SimVerb verb : {SimVerb::MouseGetFeature, SimVerb::MouseSetFeature, SimVerb::MouseWrite}) {
        server_.RegisterVerb(verb, [this](PeerId peer, const SimFrame& request) { Transfer(peer, request); });
    }
    server_.RegisterVerb(SimVerb::MouseSubscribe,
                         [this](PeerId peer, const SimFrame& request) { Subscribe(peer, request); });
    server_.RegisterVerb(SimVerb::MouseWatch, [this](PeerId peer, const SimFrame& request) { Watch(peer, request); });
    for (const SimVerb verb : {SimVerb::MousePlug, SimVerb::MouseUnplug, SimVerb::MouseKey, SimVerb::MouseReport,
                               SimVerb::MouseProfile, SimVerb::MouseCpiLevel}) {
        server_.RegisterVerb(verb, [this](PeerId peer, const SimFrame& request) { Script(peer, request); });
    }
    server_.AddPeerClosedListener([this, alive](PeerId peer) {
        if (alive.lock()) {
            ForgetPeer(peer);
        }
    });
}

MouseService::~MouseService() {
    mouse_.RemoveInputListener(inputListener_);
    mouse_.RemovePlugListener(plugListener_);
    mouse_.SetLogListener({});
}

void MouseService::Describe(PeerId peer, const SimFrame& request) {
    if (!request.Payload.empty()) {
        server_.Drop(peer, "bad describe request");
        return;
    }
    const auto descriptor = mouse_.ReportDescriptor();
    PayloadWriter answer;
    answer.U8(mouse_.Plugged() ? 1 : 0)
        .U32(mouse_.Generation())
        .U32(VirtualMouseIdentity::kBusUsb)
        .U16(VirtualMouseIdentity::kVendorId)
        .U16(VirtualMouseIdentity::kProductId)
        .U16(VirtualMouseIdentity::kRelease)
        .U8(1)
        .U8(static_cast<std::uint8_t>(VirtualMouseIdentity::kInterfaceNumber))
        .Bytes(descriptor);
    server_.Reply(peer, SimFrame{request.Verb, 0, answer.Take()});
}

void MouseService::Transfer(PeerId peer, const SimFrame& request) {
    PayloadReader reader(request.Payload);
    const auto generation = reader.U32();
    if (!generation) {
        server_.Drop(peer, "bad transfer request");
        return;
    }
    std::vector<std::uint8_t> report(reader.Rest().begin(), reader.Rest().end());
    std::uint32_t status = platform::ERROR_SUCCESS;
    switch (request.Verb) {
        case SimVerb::MouseGetFeature:
            status = mouse_.GetFeature(report, *generation);
            break;
        case SimVerb::MouseSetFeature:
            status = mouse_.SetFeature(report, *generation);
            break;
        default:
            status = mouse_.WriteOutput(report, *generation);
            break;
    }
    const bool answersReport = request.Verb == SimVerb::MouseGetFeature && status == platform::ERROR_SUCCESS;
    server_.Reply(peer,
                  SimFrame{request.Verb, status, answersReport ? std::move(report) : std::vector<std::uint8_t>{}});
}

void MouseService::Subscribe(PeerId peer, const SimFrame& request) {
    PayloadReader reader(request.Payload);
    const auto generation = reader.U32();
    if (!generation) {
        server_.Drop(peer, "bad subscribe request");
        return;
    }
    const bool reachable = mouse_.Plugged() && *generation == mouse_.Generation();
    if (reachable) {
        Subscription& subscription = subscribers_[peer];
        subscription.Generation = *generation;
        subscription.ReportIDs.insert(reader.Rest().begin(), reader.Rest().end());
    }
    server_.Reply(
        peer, SimFrame{request.Verb, reachable ? platform::ERROR_SUCCESS : platform::ERROR_DEVICE_NOT_CONNECTED, {}});
}

void MouseService::Watch(PeerId peer, const SimFrame& request) {
    if (!request.Payload.empty()) {
        server_.Drop(peer, "bad watch request");
        return;
    }
    watchers_.insert(peer);
    server_.Reply(peer, SimFrame{request.Verb, 0, PayloadWriter().U8(mouse_.Plugged() ? 1 : 0).Take()});
}

void MouseService::Script(PeerId peer, const SimFrame& request) {
    PayloadReader reader(request.Payload);
    std::optional<std::uint32_t> status;
    switch (request.Verb) {
        case SimVerb::MousePlug:
        case SimVerb::MouseUnplug:
            if (reader.AtEnd()) {
                request.Verb == SimVerb::MousePlug ? mouse_.Plug() : mouse_.Unplug();
                status = platform::ERROR_SUCCESS;
            } else if (const auto count = reader.U16();
                       request.Verb == SimVerb::MouseUnplug && count && reader.AtEnd()) {
                status = mouse_.UnplugAfterFeatureTransfers(*count);
            }
            break;
        case SimVerb::MouseReport:
            status = mouse_.SendReport(reader.Rest());
            break;
        default: {
            const auto value = reader.U8();
            if (value && reader.AtEnd()) {
                status = request.Verb == SimVerb::MouseKey       ? mouse_.PressKey(*value)
                         : request.Verb == SimVerb::MouseProfile ? mouse_.SelectProfile(*value)
                                                                 : mouse_.SetCpiLevel(*value);
            }
            break;
        }
    }
    if (!status) {
        server_.Drop(peer, "bad mouse request");
        return;
    }
    server_.Reply(peer, SimFrame{request.Verb, *status, {}});
}

void MouseService::DeliverInput(std::uint32_t generation, const std::vector<std::uint8_t>& report) {
    if (report.empty()) {
        return;
    }
    // Copied: a failed push closes its peer, which takes it out of the map.
    const auto subscribers = subscribers_;
    for (const auto& [peer, subscription] : subscribers) {
        // A reader too slow to empty its queue loses the report, as a full device buffer would.
        if (subscription.Generation == generation && subscription.ReportIDs.contains(report[0])) {
            server_.Push(peer, SimFrame{SimVerb::MouseInput, 0, report});
        }
    }
}

void MouseService::DeliverPlug(bool plugged, std::uint32_t generation) {
    if (!plugged) {
        // The subscriptions of the plug-in that just ended are over (a newer one may have begun
        // meanwhile: its subscribers stay).
        std::vector<PeerId> ended;
        for (const auto& [peer, subscription] : subscribers_) {
            if (subscription.Generation <= generation) {
                ended.push_back(peer);
            }
        }
        for (const PeerId peer : ended) {
            subscribers_.erase(peer);
            server_.Push(peer, SimFrame{SimVerb::MouseGone, 0, {}});
            server_.Disconnect(peer);  // every reader of the handle sees the end
        }
    }
    const auto watchers = watchers_;
    for (const PeerId peer : watchers) {
        server_.Push(peer, SimFrame{SimVerb::MousePlugChanged, 0, PayloadWriter().U8(plugged ? 1 : 0).Take()});
    }
}

void MouseService::ForgetPeer(PeerId peer) {
    subscribers_.erase(peer);
    watchers_.erase(peer);
}

}  // namespace duruz::sim
