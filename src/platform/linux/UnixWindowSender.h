#pragma once

// The sender's side of the window bus: frames to a class owned by another process.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "platform/linux/UnixWindowSocket.h"
#include "platform/linux/WindowBusFrame.h"
#include "platform/posix/UniqueFd.h"

namespace duruz::platform::windowbus {

// One cached connection per class for the requests that expect no answer, so that the posts of
// this process arrive in order. Safe from any thread.
class PostConnections {
public:
    // True when an owner of the class is there; keeps the connection made to find out.
    bool Reaches(const std::string& key, const std::filesystem::path& socketPath);
    // Sends the frame without blocking; false when the owner is gone or its queue is full.
    bool Post(const std::string& key, const std::filesystem::path& socketPath, const BusFrame& frame);

private:
    std::mutex mutex_;
    std::map<std::string, UniqueFd> connections_;  // by upper-case class
};

// Sends the request on a connection of its own and waits for its reply without a time-out, like
// the window manager's; none when the owner goes away before answering. While it waits it serves
// the handles that serveMeanwhile gives (asked again before each wait), so that an owner whose
// handler sends back to this process is answered; without it the wait serves nothing. It gives
// up, with none, once giveUp says so (asked before each wait, so after each handle served).
std::optional<std::int64_t> SendAndWait(const std::filesystem::path& socketPath, const BusFrame& request,
                                        const HandlesToServe& serveMeanwhile = {},
                                        const std::function<bool()>& giveUp = {});

}  // namespace duruz::platform::windowbus
