#pragma once

#include <gtest/gtest.h>

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <chrono>
#include <filesystem>
#include <optional>
#include <span>
#include <vector>

#include "platform/posix/ControlFrame.h"
#include "platform/posix/UniqueFd.h"
#include "platform/posix/UnixSocket.h"

namespace duruz::test {

using platform::ControlFrame;
using platform::ControlReceived;
using platform::ControlReceiveKind;
using platform::ControlReplyFrame;
using platform::ControlRequestFrame;
using platform::UniqueFd;

// A userspace driver played by the test itself: it listens at a socket path and takes one client,
// and the test reads each frame the client sends and writes each answer by hand, so every order
// of events is the test's choice and nothing depends on timing.
class ControlTestDriver {
public:
    static constexpr auto kLimit = std::chrono::seconds(10);  // a bound against hanging

    explicit ControlTestDriver(const std::filesystem::path& path) : path_(path) {
        listener_ = UniqueFd(::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0));
        const auto address = platform::UnixSocketAddress(path);
        EXPECT_TRUE(listener_ && address);
        EXPECT_EQ(::bind(listener_.Get(), reinterpret_cast<const sockaddr*>(&*address), sizeof(*address)), 0);
        EXPECT_EQ(::listen(listener_.Get(), 8), 0);
    }

    // Takes the client that connected (its connect completed already, through the backlog).
    void Accept() {
        ASSERT_TRUE(WaitReadable(listener_.Get()));
        client_ = UniqueFd(::accept4(listener_.Get(), nullptr, nullptr, SOCK_CLOEXEC));
        ASSERT_TRUE(client_);
    }

    // The next frame from the client; none when the client closed or sent nonsense.
    std::optional<ControlFrame> Receive() {
        if (!WaitReadable(client_.Get())) {
            ADD_FAILURE() << "the client sent nothing";
            return std::nullopt;
        }
        const ControlReceived received = platform::ReceiveControlPacket(client_.Get());
        if (received.What != ControlReceiveKind::Packet) {
            return std::nullopt;
        }
        return platform::DecodeControlFrame(received.Packet);
    }

    ControlRequestFrame ReceiveRequest() {
        const auto frame = Receive();
        const auto* request = frame ? std::get_if<ControlRequestFrame>(&*frame) : nullptr;
        EXPECT_NE(request, nullptr);
        return request != nullptr ? *request : ControlRequestFrame{};
    }

    // True once the client has closed its end (all it sent before was read and dropped).
    bool ClientClosed() {
        for (;;) {
            if (!WaitReadable(client_.Get())) {
                return false;
            }
            const ControlReceived received = platform::ReceiveControlPacket(client_.Get());
            if (received.What == ControlReceiveKind::Closed) {
                return true;
            }
        }
    }

    void Reply(const ControlReplyFrame& reply) {
        const auto packet = platform::EncodeControlFrame(reply);
        ASSERT_TRUE(packet);
        SendRaw(*packet);
    }

    void SendRaw(std::span<const std::uint8_t> packet) {
        ASSERT_EQ(platform::SendControlPacket(client_.Get(), packet, false), 0);
    }

    // The driver goes away: its connection and its socket.
    void Vanish() {
        client_.Reset();
        listener_.Reset();
        std::filesystem::remove(path_);
    }
    void DropClient() { client_.Reset(); }
    // Nobody answers at the socket any more, but its file stays.
    void StopListening() { listener_.Reset(); }

private:
    static bool WaitReadable(int fd) {
        pollfd entry{fd, POLLIN, 0};
        return ::poll(&entry, 1, static_cast<int>(std::chrono::milliseconds(kLimit).count())) == 1;
    }

    std::filesystem::path path_;
    UniqueFd listener_;
    UniqueFd client_;
};

}  // namespace duruz::test
