#include "TrayService.h"

#include <algorithm>

#include "ClientVerbs.h"
#include "platform/WinError.h"
#include "platform/sim/SimProtocol.h"

namespace duruz::sim {

using platform::sim::PayloadWriter;
using platform::sim::SimTrayMenuText;
using platform::sim::SimTrayState;

namespace {

constexpr const char* kIconItem = "icon";

// A text as it goes into the log: a line break in a hint must not start a line of its own.
std::string OneLine(std::string text) {
    std::replace_if(
        text.begin(), text.end(), [](char c) { return c == '\n' || c == '\r'; }, ' ');
    return text;
}

}  // namespace

TrayService::TrayService(SimServer& server, SimLog& log) : server_(server), log_(log) {
    server_.RegisterVerb(SimVerb::TrayState, [this](PeerId peer, const SimFrame& f) { Report(peer, f); });
    server_.RegisterVerb(SimVerb::TrayDescribe, [this](PeerId peer, const SimFrame& f) { Describe(peer, f); });
    server_.RegisterVerb(SimVerb::TrayScriptClick, [this](PeerId peer, const SimFrame& f) { Click(peer, f); });
    server_.AddPeerClosedListener([this](PeerId peer) { ForgetPeer(peer); });
}

void TrayService::Report(PeerId peer, const SimFrame& request) {
    auto state = platform::sim::DecodeSimTrayState(request.Payload);
    if (!state) {
        server_.Drop(peer, "bad tray state");
        return;
    }
    const auto found = trays_.find(peer);
    LogChanges(found == trays_.end() ? nullptr : &found->second.State, *state);
    if (found == trays_.end()) {
        trays_.emplace(peer, Tray{std::move(*state), nextOrder_++});
    } else {
        found->second.State = std::move(*state);
    }
}

void TrayService::LogChanges(const SimTrayState* before, const SimTrayState& after) {
    if (before == nullptr || before->Visible != after.Visible) {
        log_.Append("tray-visible", after.Visible ? "1" : "0");
    }
    if (before == nullptr || before->Icon != after.Icon) {
        log_.Append("tray-icon", OneLine(after.Icon));
    }
    if (before == nullptr || before->Hint != after.Hint) {
        log_.Append("tray-hint", OneLine(after.Hint));
    }
    const std::string menu = SimTrayMenuText(after.Items);
    if (before == nullptr || SimTrayMenuText(before->Items) != menu) {
        log_.Append("tray-menu", OneLine(menu));
    }
}

std::map<SimServer::PeerId, TrayService::Tray>::iterator TrayService::Newest() {
    return std::max_element(trays_.begin(), trays_.end(),
                            [](const auto& a, const auto& b) { return a.second.Order < b.second.Order; });
}

void TrayService::Describe(PeerId peer, const SimFrame& request) {
    if (!request.Payload.empty()) {
        server_.Drop(peer, "bad tray request");
        return;
    }
    const auto tray = Newest();
    if (tray == trays_.end()) {
        server_.Reply(peer, SimFrame{SimVerb::TrayDescribe, platform::ERROR_FILE_NOT_FOUND, {}});
        return;
    }
    server_.Reply(peer, SimFrame{SimVerb::TrayDescribe, 0, platform::sim::EncodeSimTrayState(tray->second.State)});
}

void TrayService::Click(PeerId peer, const SimFrame& request) {
    const std::string item(request.Payload.begin(), request.Payload.end());
    const auto answer = [&](std::uint32_t status, std::string_view outcome) {
        log_.Append("tray-click", OneLine(item) + " " + std::string(outcome));
        server_.Reply(peer, SimFrame{SimVerb::TrayScriptClick, status, {}});
    };
    const auto tray = Newest();
    if (tray == trays_.end() || !tray->second.State.Visible) {
        answer(platform::ERROR_FILE_NOT_FOUND, "no-tray");
        return;
    }
    PayloadWriter event;
    if (item == kIconItem) {
        event.U8(platform::sim::kSimTrayIconClicked).U32(0);
    } else {
        const auto& items = tray->second.State.Items;
        const auto chosen = std::find_if(items.begin(), items.end(),
                                         [&](const platform::TrayMenuItem& i) { return i.Caption == item; });
        if (chosen == items.end()) {
            answer(platform::ERROR_INVALID_PARAMETER, "no-such-item");
            return;
        }
        if (!chosen->Visible || !chosen->Enabled) {
            answer(platform::ERROR_ACCESS_DENIED, "not-offered");
            return;
        }
        event.U8(platform::sim::kSimTrayItemChosen).U32(static_cast<std::uint32_t>(chosen->Id));
    }
    if (!server_.Push(tray->first, SimFrame{SimVerb::TrayClick, 0, event.Take()})) {
        answer(platform::ERROR_GEN_FAILURE, "tray-unreachable");
        return;
    }
    answer(platform::ERROR_SUCCESS, "delivered");
}

void TrayService::ForgetPeer(PeerId peer) {
    if (trays_.erase(peer) != 0) {
        log_.Append("tray-gone", "");
    }
}

SimFrame TrayVerbRequest(const std::string& verb, std::span<const std::string> args) {
    if (verb == "tray") {
        if (!args.empty()) {
            throw UsageError("tray takes no arguments");
        }
        return SimFrame{SimVerb::TrayDescribe, 0, {}};
    }
    if (args.size() != 1 || args[0].empty()) {
        throw UsageError("tray-click takes one item: a menu item's caption, or icon");
    }
    return SimFrame{SimVerb::TrayScriptClick, 0, PayloadWriter().Text(args[0]).Take()};
}

std::string TrayDescription(const SimFrame& reply) {
    const auto state = platform::sim::DecodeSimTrayState(reply.Payload);
    if (!state) {
        return {};
    }
    return "visible " + std::string(state->Visible ? "1" : "0") + "\nicon " + state->Icon + "\nhint " + state->Hint +
           "\nmenu " + SimTrayMenuText(state->Items) + "\n";
}

std::string TrayVerbRefusal(std::uint32_t status) {
    switch (status) {
        case platform::ERROR_FILE_NOT_FOUND:
            return "no program shows a tray icon";
        case platform::ERROR_INVALID_PARAMETER:
            return "the tray menu has no item with that caption";
        case platform::ERROR_ACCESS_DENIED:
            return "that menu item is hidden or disabled";
        default:
            return "the tray did not take the click (error " + std::to_string(status) + ")";
    }
}

}  // namespace duruz::sim
