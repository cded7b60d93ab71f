#include "ClientVerbs.h"

#include <iostream>
#include <optional>
#include <utility>
#include <vector>

#include "HookService.h"
#include "MicService.h"
#include "TrayService.h"
#include "VirtualDriver.h"
#include "platform/HexText.h"
#include "platform/WinError.h"
#include "platform/sim/SimProtocol.h"

namespace duruz::sim {
namespace {

using platform::sim::PayloadReader;
using platform::sim::PayloadWriter;
using platform::sim::SimConnection;
using platform::sim::SimFrame;
using platform::sim::SimVerb;

std::uint8_t ParseNumber(std::span<const std::string> args, const std::string& verb, long maximum) {
    if (args.size() != 1) {
        throw UsageError(verb + " takes one number");
    }
    const std::string& text = args[0];
    const auto value = platform::ParseDecimalOrHex(text);
    if (!value || *value < 0 || *value > maximum) {
        throw UsageError(verb + ": '" + text + "' is not a number from 0 to " + std::to_string(maximum));
    }
    return static_cast<std::uint8_t>(*value);
}

// Hex bytes; the arguments are taken together, blanks, colons and dashes allowed between bytes.
// Every argument holds whole bytes: "07 1 1" is refused rather than read as 07 11.
std::vector<std::uint8_t> ParseHex(std::span<const std::string> args) {
    constexpr std::string_view kSeparators = " :-";
    std::string text;
    for (const std::string& arg : args) {
        text += arg;
        text += ' ';
    }
    if (const auto stray = platform::FirstNonHexCharacter(text, kSeparators)) {
        throw UsageError(std::string("report: '") + *stray + "' is not a hex digit");
    }
    auto bytes = platform::ParseHexBytes(text, kSeparators);
    if (!bytes) {
        throw UsageError("report: give whole bytes in hex, report ID first");
    }
    return std::move(*bytes);
}

SimFrame RequestFor(const std::string& verb, std::span<const std::string> args) {
    auto noArguments = [&](SimVerb simVerb) {
        if (!args.empty()) {
            throw UsageError(verb + " takes no arguments");
        }
        return SimFrame{simVerb, 0, {}};
    };
    if (verb == "plug") {
        return noArguments(SimVerb::MousePlug);
    }
    if (verb == "unplug") {
        if (args.empty()) {
            return SimFrame{SimVerb::MouseUnplug, 0, {}};
        }
        if (args.size() != 2 || args[0] != "--after-transfers") {
            throw UsageError("unplug takes no arguments but --after-transfers N");
        }
        const auto count = platform::ParseDecimalOrHex(args[1]);
        if (!count || *count < 1 || *count > 0xFFFF) {
            throw UsageError("unplug: '" + args[1] + "' is not a number from 1 to 65535");
        }
        return SimFrame{SimVerb::MouseUnplug, 0, PayloadWriter().U16(static_cast<std::uint16_t>(*count)).Take()};
    }
    if (verb == "key") {
        return SimFrame{SimVerb::MouseKey, 0, {ParseNumber(args, verb, 23)}};
    }
    if (verb == "profile") {
        return SimFrame{SimVerb::MouseProfile, 0, {ParseNumber(args, verb, 4)}};
    }
    if (verb == "cpi-level") {
        return SimFrame{SimVerb::MouseCpiLevel, 0, {ParseNumber(args, verb, 255)}};
    }
    if (verb == "report") {
        return SimFrame{SimVerb::MouseReport, 0, ParseHex(args)};
    }
    if (verb == "driver") {
        return DriverVerbRequest(args);
    }
    if (verb == "hook-key" || verb == "hook-mouse") {
        return HookVerbRequest(verb, args);
    }
    if (verb == "mic") {
        return MicVerbRequest(args);
    }
    if (verb == "tray" || verb == "tray-click") {
        return TrayVerbRequest(verb, args);
    }
    if (verb == "log") {
        noArguments(SimVerb::Log);
        return SimFrame{SimVerb::Log, 0, PayloadWriter().U32(0).Take()};
    }
    throw UsageError("unknown verb '" + verb + "'");
}

std::string Refusal(const std::string& verb, std::uint32_t status) {
    switch (status) {
        case platform::ERROR_DEVICE_NOT_CONNECTED:
            return verb == "mic" ? "the microphone is absent" : "the mouse is unplugged";
        case platform::ERROR_INVALID_PARAMETER:
            return "the mouse has no such report, or it is too long (error 87)";
        case platform::ERROR_NOT_SUPPORTED:
            return "the mouse's report descriptor declares no report for that (error 50)";
        default:
            return "the world refused (error " + std::to_string(status) + ")";
    }
}

std::string RefusalFor(const std::string& verb, std::uint32_t status) {
    if (verb == "driver") {
        return DriverVerbRefusal(status);
    }
    if (verb == "tray" || verb == "tray-click") {
        return TrayVerbRefusal(status);
    }
    return Refusal(verb, status);
}

int PrintLog(SimConnection& connection) {
    std::uint32_t next = 0;
    for (;;) {
        const auto reply = connection.Call(SimFrame{SimVerb::Log, 0, PayloadWriter().U32(next).Take()},
                                           platform::sim::kSimReplyTimeout);
        if (!reply) {
            std::cerr << "duruz-sim: the server broke off\n";
            return 1;
        }
        PayloadReader reader(reply->Payload);
        const auto end = reader.U32();
        const auto first = reader.U32();
        if (!first) {
            std::cerr << "duruz-sim: the server answered nonsense\n";
            return 1;
        }
        const auto text = reader.Rest();
        std::cout.write(reinterpret_cast<const char*>(text.data()), static_cast<std::streamsize>(text.size()));
        std::uint32_t lines = 0;
        for (const std::uint8_t c : text) {
            lines += c == '\n' ? 1 : 0;
        }
        next = *first + lines;
        if (lines == 0 || next >= *end) {
            return 0;
        }
    }
}

}  // namespace

int RunClientVerb(const std::string& verb, std::span<const std::string> args) {
    const SimFrame request = RequestFor(verb, args);
    const auto socketPath = platform::sim::SimSocketPath();
    auto connection = SimConnection::Connect(socketPath);
    if (!connection) {
        std::cerr << "duruz-sim: no server runs at " << socketPath.string() << " (start one with: duruz-sim serve)\n";
        return 1;
    }
    if (request.Verb == SimVerb::Log) {
        return PrintLog(*connection);
    }
    const auto reply = connection->Call(request, platform::sim::kSimReplyTimeout);
    if (!reply) {
        std::cerr << "duruz-sim: the server broke off\n";
        return 1;
    }
    if (reply->Status != platform::ERROR_SUCCESS) {
        std::cerr << "duruz-sim: " << verb << ": " << RefusalFor(verb, reply->Status) << "\n";
        return 1;
    }
    if (request.Verb == SimVerb::HookKey || request.Verb == SimVerb::HookMouse) {
        const std::string outcome = HookVerbOutcome(*reply);
        if (outcome.empty()) {
            std::cerr << "duruz-sim: the server answered nonsense\n";
            return 1;
        }
        std::cout << outcome << "\n";
    }
    if (request.Verb == SimVerb::MicDescribe || request.Verb == SimVerb::MicScript) {
        const std::string state = MicVerbOutput(*reply);
        if (state.empty()) {
            std::cerr << "duruz-sim: the server answered nonsense\n";
            return 1;
        }
        std::cout << state << "\n";
    }
    if (request.Verb == SimVerb::TrayDescribe) {
        const std::string description = TrayDescription(*reply);
        if (description.empty()) {
            std::cerr << "duruz-sim: the server answered nonsense\n";
            return 1;
        }
        std::cout << description;
    }
    return 0;
}

}  // namespace duruz::sim
