#pragma once

// What the owner's and the sender's side of the window bus share: reaching a class's socket and
// moving one frame over a connection.

#include <filesystem>
#include <functional>
#include <vector>

#include "platform/linux/WindowBusFrame.h"
#include "platform/posix/UniqueFd.h"

namespace duruz::platform::windowbus {

enum class Reach { Connected, Busy, Absent };

struct Connection {
    Reach reach = Reach::Absent;
    UniqueFd fd;
};

// A non-blocking connection to a class's owner. Busy: the owner lives but its backlog is full.
// Absent: no socket, a dead one (ECONNREFUSED), or an owner of another user.
Connection ConnectNonBlocking(const std::filesystem::path& socketPath);

// Writes the frame as one packet; false (errno set) when it did not go whole.
bool SendFrame(int fd, const BusFrame& frame, int flags);

// What one read of a packet gave.
struct Received {
    enum class Outcome {
        Frame,    // one well-formed frame
        Nothing,  // a non-blocking read found nothing yet
        End,      // hang-up, error, or a packet that is no frame: the connection is over
    };
    Outcome outcome = Outcome::End;
    BusFrame frame;
};

// Reads one packet (flags as for recv, e.g. MSG_DONTWAIT, MSG_PEEK); retried when a signal
// interrupts it.
Received ReceiveFrame(int fd, int flags);

// A handle that a waiting send watches besides its own connection, and what serves it when it is
// readable.
struct WaitHandle {
    int fd = -1;
    std::function<void()> serve;
};

// Gives, each time a waiting send is about to wait again, the handles it serves meanwhile.
using HandlesToServe = std::function<std::vector<WaitHandle>()>;

}  // namespace duruz::platform::windowbus
