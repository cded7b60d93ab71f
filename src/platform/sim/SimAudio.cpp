#include "platform/sim/SimAudio.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>
#include <cerrno>
#include <exception>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "platform/WinError.h"
#include "platform/posix/UniqueFd.h"

namespace duruz::platform::sim {
namespace {

constexpr std::uint32_t kMicrophoneLine = 1;
constexpr std::uint32_t kMuteControl = 1;

std::optional<std::filesystem::path> ResolveSocket(const std::optional<std::filesystem::path>& given) {
    if (given) {
        return given;
    }
    try {
        return SimSocketPath();
    } catch (const std::exception&) {
        return std::nullopt;  // a runtime folder that cannot be trusted
    }
}

std::optional<SimMicState> ParseState(const SimFrame& reply) {
    PayloadReader reader(reply.Payload);
    const auto present = reader.U8();
    const auto muted = reader.U8();
    const auto generation = reader.U32();
    if (reply.Status != ERROR_SUCCESS || !generation || !reader.AtEnd()) {
        return std::nullopt;
    }
    return SimMicState{*present != 0, *muted != 0, *generation};
}

// Requests about one microphone, over one connection made again after a failure. Thread-safe.
class MicLink {
public:
    MicLink(std::filesystem::path socketPath, std::uint32_t generation)
        : socketPath_(std::move(socketPath)), generation_(generation) {}

    [[nodiscard]] const std::filesystem::path& SocketPath() const { return socketPath_; }
    [[nodiscard]] std::uint32_t Generation() const { return generation_; }

    std::optional<bool> GetMute() {
        const auto reply = Call(SimFrame{SimVerb::MicGetMute, 0, PayloadWriter().U32(generation_).Take()});
        if (!reply || reply->Status != ERROR_SUCCESS || reply->Payload.size() != 1) {
            return std::nullopt;
        }
        return reply->Payload[0] != 0;
    }

    bool SetMute(bool mute) {
        const auto reply =
            Call(SimFrame{SimVerb::MicSetMute, 0, PayloadWriter().U32(generation_).U8(mute ? 1 : 0).Take()});
        return reply && reply->Status == ERROR_SUCCESS;
    }

private:
    std::optional<SimFrame> Call(const SimFrame& request) {
        const std::lock_guard lock(mutex_);
        if (!connection_) {
            connection_ = SimConnection::Connect(socketPath_);
            if (!connection_) {
                return std::nullopt;
            }
        }
        auto reply = connection_->Call(request, kSimReplyTimeout);
        if (!reply) {
            connection_.reset();
        }
        return reply;
    }

    const std::filesystem::path socketPath_;
    const std::uint32_t generation_;
    std::mutex mutex_;
    std::optional<SimConnection> connection_;
};

class SimAudioEndpoint final : public AudioEndpoint {
public:
    SimAudioEndpoint(std::filesystem::path socketPath, std::uint32_t generation)
        : link_(std::move(socketPath), generation) {}

    ~SimAudioEndpoint() override {
        if (watcher_.joinable()) {
            const std::uint64_t one = 1;
            [[maybe_unused]] const auto written = ::write(stop_.Get(), &one, sizeof(one));
            watcher_.join();
        }
    }
    SimAudioEndpoint(const SimAudioEndpoint&) = delete;
    SimAudioEndpoint& operator=(const SimAudioEndpoint&) = delete;

    std::optional<bool> GetMute() override { return link_.GetMute(); }
    bool SetMute(bool mute) override { return link_.SetMute(mute); }

    bool RegisterControlChangeNotify(ControlChangeNotify callback) override {
        const std::lock_guard lock(mutex_);
        if (!watcher_.joinable() && !StartWatching()) {
            return false;
        }
        callbacks_.push_back(std::move(callback));
        return true;
    }

private:
    // mutex_ held.
    bool StartWatching() {
        stop_ = UniqueFd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
        auto connection = SimConnection::Connect(link_.SocketPath());
        if (!stop_ || !connection) {
            return false;
        }
        const auto watching = connection->Call(
            SimFrame{SimVerb::MicWatch, 0, PayloadWriter().U32(link_.Generation()).Take()}, kSimReplyTimeout);
        if (!watching || watching->Status != ERROR_SUCCESS) {
            return false;
        }
        watcher_ = std::thread([this, watch = std::move(*connection)] { Watch(watch); });
        return true;
    }

    // The watcher thread: until the microphone or the server goes, or the endpoint does.
    void Watch(const SimConnection& watch) {
        for (;;) {
            pollfd fds[2] = {{watch.Handle(), POLLIN, 0}, {stop_.Get(), POLLIN, 0}};
            if (::poll(fds, 2, -1) < 0) {
                if (errno == EINTR) {
                    continue;
                }
                return;
            }
            if ((fds[1].revents & POLLIN) != 0) {
                return;
            }
            const SimReceived received = ReceiveSimFrame(watch.Handle(), std::chrono::milliseconds(0));
            if (received.What == SimReceived::Kind::WouldBlock) {
                continue;
            }
            if (received.What != SimReceived::Kind::Frame || received.Frame.Verb != SimVerb::MicChanged) {
                return;
            }
            const std::lock_guard lock(mutex_);
            for (const auto& callback : callbacks_) {
                callback();
            }
        }
    }

    MicLink link_;
    std::mutex mutex_;
    std::vector<ControlChangeNotify> callbacks_;
    UniqueFd stop_;
    std::thread watcher_;  // last: joined before what it uses goes
};

class SimMixerDevice final : public MixerDevice {
public:
    SimMixerDevice(std::filesystem::path socketPath, std::uint32_t generation)
        : link_(std::move(socketPath), generation) {}

    MMRESULT GetLineInfo(std::uint32_t componentType, MixerLineInfo& line) override {
        if (closed_) {
            return MMSYSERR_INVALHANDLE;
        }
        if (componentType != MIXERLINE_COMPONENTTYPE_SRC_MICROPHONE) {
            return MIXERR_INVALLINE;
        }
        line = MixerLineInfo{kMicrophoneLine, componentType};
        return MMSYSERR_NOERROR;
    }

    MMRESULT GetLineControl(std::uint32_t lineId, std::uint32_t controlType, MixerControlInfo& control) override {
        if (closed_) {
            return MMSYSERR_INVALHANDLE;
        }
        if (lineId != kMicrophoneLine) {
            return MIXERR_INVALLINE;
        }
        if (controlType != MIXERCONTROL_CONTROLTYPE_MUTE) {
            return MIXERR_INVALCONTROL;
        }
        control = MixerControlInfo{kMuteControl, controlType};
        return MMSYSERR_NOERROR;
    }

    MMRESULT GetControlBoolean(std::uint32_t controlId, std::int32_t& value) override {
        if (closed_) {
            return MMSYSERR_INVALHANDLE;
        }
        if (controlId != kMuteControl) {
            return MIXERR_INVALCONTROL;
        }
        const auto muted = link_.GetMute();
        if (!muted) {
            return MMSYSERR_ERROR;
        }
        value = *muted ? 1 : 0;
        return MMSYSERR_NOERROR;
    }

    MMRESULT SetControlBoolean(std::uint32_t controlId, std::int32_t value) override {
        if (closed_) {
            return MMSYSERR_INVALHANDLE;
        }
        if (controlId != kMuteControl) {
            return MIXERR_INVALCONTROL;
        }
        return link_.SetMute(value != 0) ? MMSYSERR_NOERROR : MMSYSERR_ERROR;
    }

    MMRESULT Close() override {
        if (closed_) {
            return MMSYSERR_INVALHANDLE;
        }
        closed_ = true;
        return MMSYSERR_NOERROR;
    }

private:
    MicLink link_;
    bool closed_ = false;
};

}  // namespace

std::optional<SimMicState> DescribeSimMic(const std::filesystem::path& socketPath) {
    auto connection = SimConnection::Connect(socketPath);
    if (!connection) {
        return std::nullopt;
    }
    const auto reply = connection->Call(SimFrame{SimVerb::MicDescribe, 0, {}}, kSimReplyTimeout);
    return reply ? ParseState(*reply) : std::nullopt;
}

std::unique_ptr<AudioEndpoint> SimAudioEndpoints::DefaultCaptureEndpoint() {
    const auto socketPath = ResolveSocket(socketPath_);
    if (!socketPath) {
        return nullptr;
    }
    const auto state = DescribeSimMic(*socketPath);
    if (!state || !state->Present) {
        return nullptr;
    }
    return std::make_unique<SimAudioEndpoint>(*socketPath, state->Generation);
}

std::uint32_t SimMixer::GetNumDevs() {
    const auto socketPath = ResolveSocket(socketPath_);
    const auto state = socketPath ? DescribeSimMic(*socketPath) : std::nullopt;
    return state && state->Present ? 1 : 0;
}

Mixer::Opened SimMixer::Open(std::uint32_t deviceId) {
    const auto socketPath = ResolveSocket(socketPath_);
    const auto state = socketPath ? DescribeSimMic(*socketPath) : std::nullopt;
    if (deviceId != 0 || !state || !state->Present) {
        return {nullptr, MMSYSERR_BADDEVICEID};
    }
    return {std::make_unique<SimMixerDevice>(*socketPath, state->Generation), MMSYSERR_NOERROR};
}

}  // namespace duruz::platform::sim
