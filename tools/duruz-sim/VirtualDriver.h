#pragma once

#include <cstdint>
#include <deque>
#include <filesystem>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "SimLog.h"
#include "SimServer.h"
#include "platform/MessageLoop.h"
#include "platform/posix/ControlFrame.h"
#include "platform/posix/UniqueFd.h"

namespace duruz::sim {

// The mouse's filter driver, simulated: a userspace driver serving the control device on its
// socket (`<DeviceName>.ctl` in the runtime folder) with the frames of ControlFrame.h. Every
// request goes to the log as `ioctl 0x<code> <input in hex>`. It answers
//   0x80008004 (CPI state, 238 input bytes) and 0x8000800C (CPI level, 2 bytes): status 0, or 87
//     for another length (logged with " failed 87");
//   kMonitorReadCode: stays pending until `duruz-sim driver feed HEX` hands it bytes (fed bytes
//     that come first wait for the next read); more bytes than the read can take give its first
//     bytes with ERROR_MORE_DATA; a cancel completes it with 995;
//   any other code: status 0 at once, no bytes.
// `duruz-sim driver off` takes the driver away (socket removed, open handles cut off), `on`
// brings it back. Everything runs on the server's loop thread.
class VirtualDriver {
public:
    static constexpr std::uint32_t kCpiUnitCode = 0x80008004;
    static constexpr std::size_t kCpiUnitLength = 238;
    static constexpr std::uint32_t kCurrentCpiCode = 0x8000800C;
    static constexpr std::size_t kCurrentCpiLength = 2;
    // The monitoring read: completes when the world feeds it.
    static constexpr std::uint32_t kMonitorReadCode = 0x80008008;
    // Bounds against a client or script that never stops.
    static constexpr std::size_t kMaxClients = 64;
    static constexpr std::size_t kMaxPendingReads = 256;
    static constexpr std::size_t kMaxQueuedFeeds = 256;

    // Serves at socketPath at once and registers the driver verbs. Throws std::runtime_error when
    // another driver answers there or the socket cannot be made.
    VirtualDriver(SimServer& server, platform::MessageLoop& loop, SimLog& log, std::filesystem::path socketPath);
    ~VirtualDriver();
    VirtualDriver(const VirtualDriver&) = delete;
    VirtualDriver& operator=(const VirtualDriver&) = delete;

private:
    using ClientId = std::uint64_t;
    struct Client {
        platform::UniqueFd Fd;
        std::unique_ptr<platform::MessageLoop::Watch> Watch;  // goes before the fd it watches
        bool Closing = false;
    };
    struct PendingRead {
        ClientId Client = 0;
        std::uint32_t Id = 0;
        std::uint32_t Capacity = 0;
    };

    void Listen();
    void StopListening();
    void AcceptClients();
    void ServeClient(ClientId client);
    void Take(ClientId client, const platform::ControlRequestFrame& request);
    void Take(ClientId client, const platform::ControlCancelFrame& cancel);
    std::uint32_t Feed(std::vector<std::uint8_t> bytes);
    void CompleteRead(const PendingRead& read, std::span<const std::uint8_t> bytes);
    void Answer(ClientId client, const platform::ControlReplyFrame& reply);
    void DropClient(ClientId client, std::string_view reason);
    void CloseClient(ClientId client);
    void Script(SimServer::PeerId peer, const SimFrame& request);

    SimServer& server_;
    platform::MessageLoop& loop_;
    SimLog& log_;
    const std::filesystem::path socketPath_;
    platform::UniqueFd listener_;
    std::unique_ptr<platform::MessageLoop::Watch> listenWatch_;
    std::map<ClientId, Client> clients_;
    ClientId nextClient_ = 1;
    std::deque<PendingRead> pendingReads_;  // oldest first
    std::deque<std::vector<std::uint8_t>> fed_;
    // Tasks posted to the loop hold it weakly: it expires with the driver, so they do nothing then.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// The request frame of `duruz-sim driver on|off|feed HEX`; throws UsageError for other arguments.
[[nodiscard]] SimFrame DriverVerbRequest(std::span<const std::string> args);
// What a refusal of a driver verb means, for the message on standard error.
[[nodiscard]] std::string DriverVerbRefusal(std::uint32_t status);

}  // namespace duruz::sim
