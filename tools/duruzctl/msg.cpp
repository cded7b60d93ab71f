// duruzctl msg: the configuration program's side of the window-message protocol, and a way to
// reach any window class from a script.
#include <cstdint>
#include <iostream>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "VerbGroup.h"
#include "app/config/SharedConstants.h"
#include "platform/Platform.h"
#include "platform/linux/TerminationSignals.h"

namespace duruz::ctl {
namespace {

using platform::WindowBus;
using platform::WindowHandlers;
using platform::WindowMessage;
using platform::WindowRequest;

constexpr std::string_view kUsage =
    "  msg listen [--class CLASS] [--relay CLASS]\n"
    "                                own the window class (default TQVCFGMAIN) and print each message\n"
    "                                it receives as 'MSG WPARAM LPARAM'; sends are answered with 0;\n"
    "                                with --relay, a message with a WPARAM above 0 is first sent on to\n"
    "                                that class with WPARAM - 1 and answered with its answer + 1 (-1\n"
    "                                without one)\n"
    "  msg post MSG [WPARAM [LPARAM]] [--to CLASS]\n"
    "                                post a message to the window (default class VODUROZIZO)\n"
    "  msg send MSG [WPARAM [LPARAM]] [--to CLASS]\n"
    "                                send a message, wait for the answer and print it\n"
    "  msg find CLASS                exit status 0 when a window of the class exists, else 1\n";

// Declared in this order so the bus goes before the loop it watches from.
// Windows need no hardware: both platform kinds give the real window bus.
std::unique_ptr<platform::Platform> OpenServices() {
    return platform::CreatePlatform(platform::PlatformKindFromEnvironment());
}

void PrintLine(const std::string& line) {
    std::cout << line << std::endl;  // one flushed line each: a reader sees it at once
}

std::string FormatMessage(const WindowMessage& message) {
    return std::to_string(message.Msg) + ' ' + std::to_string(message.WParam) + ' ' + std::to_string(message.LParam);
}

std::string FormatRequest(WindowRequest request, int showCommand) {
    return request == WindowRequest::Show ? "show " + std::to_string(showCommand) : "foreground";
}

// Sends the message on to the class with WPARAM one less, from the handler: two listeners that
// relay to each other pass a send back and forth while each waits for the other.
std::int64_t Relay(WindowBus& bus, const std::string& className, WindowMessage message) {
    const auto window = bus.FindWindow(className);
    --message.WParam;
    const auto answer = window ? bus.SendMessage(*window, message) : std::nullopt;
    return answer ? *answer + 1 : -1;
}

int Listen(std::vector<std::string> args) {
    const std::string className = TakeOption(args, "--class").value_or(std::string(ConfigWindowClass));
    const std::optional<std::string> relay = TakeOption(args, "--relay");
    if (!args.empty()) {
        throw UsageError("listen: unexpected argument '" + args.front() + "'");
    }
    const auto services = OpenServices();
    const platform::TerminationSignals signals(*services->loop, [&services] { services->loop->Quit(); });
    WindowHandlers handlers;
    handlers.OnMessage = [&services, &relay](const WindowMessage& message) -> std::int64_t {
        PrintLine(FormatMessage(message));
        return relay && message.WParam > 0 ? Relay(*services->windowBus, *relay, message) : 0;
    };
    handlers.OnRequest = [](WindowRequest request, int showCommand) { PrintLine(FormatRequest(request, showCommand)); };
    const auto registration = services->windowBus->RegisterWindow(className, std::move(handlers));
    services->loop->Run();
    return 0;
}

WindowMessage ParseMessage(const std::vector<std::string>& args) {
    if (args.empty() || args.size() > 3) {
        throw UsageError("expected MSG [WPARAM [LPARAM]]");
    }
    const long long msg = ParseInteger(args[0], "MSG");
    if (msg < 0 || msg > std::numeric_limits<std::uint32_t>::max()) {
        throw UsageError("MSG out of range: " + args[0]);
    }
    WindowMessage message;
    message.Msg = static_cast<std::uint32_t>(msg);
    if (args.size() > 1) {
        // A negative WPARAM stands for its two's complement, as an unsigned WPARAM would hold it.
        message.WParam = static_cast<std::uint64_t>(ParseInteger(args[1], "WPARAM"));
    }
    if (args.size() > 2) {
        message.LParam = ParseInteger(args[2], "LPARAM");
    }
    return message;
}

int Deliver(std::vector<std::string> args, bool send) {
    const std::string className = TakeOption(args, "--to").value_or(std::string(MonitorWindowClass));
    const WindowMessage message = ParseMessage(args);
    const auto services = OpenServices();
    const auto window = services->windowBus->FindWindow(className);
    if (!window) {
        throw Failure("no window of class " + className);
    }
    if (!send) {
        if (!services->windowBus->PostMessage(*window, message)) {
            throw Failure("cannot post to the window of class " + className + " (queue full or gone)");
        }
        return 0;
    }
    const auto result = services->windowBus->SendMessage(*window, message);
    if (!result) {
        throw Failure("the window of class " + className + " went away before answering");
    }
    std::cout << *result << '\n';
    return 0;
}

int Find(const std::vector<std::string>& args) {
    if (args.size() != 1) {
        throw UsageError("find: expected CLASS");
    }
    const auto services = OpenServices();
    if (!services->windowBus->FindWindow(args[0])) {
        throw Failure("no window of class " + args[0]);
    }
    return 0;
}

int Run(std::span<const std::string> arguments) {
    return DispatchVerb(arguments, {{"listen", [](auto& args) { return Listen(std::move(args)); }},
                                    {"post", [](auto& args) { return Deliver(std::move(args), false); }},
                                    {"send", [](auto& args) { return Deliver(std::move(args), true); }},
                                    {"find", [](auto& args) { return Find(args); }}});
}

const RegisterVerbGroup registration{VerbGroup{"msg", kUsage, Run}};

}  // namespace
}  // namespace duruz::ctl
