#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>

#include "platform/AudioEndpoint.h"
#include "platform/Mixer.h"
#include "platform/sim/SimProtocol.h"

namespace duruz::platform::sim {

// What the duruz-sim server says of its virtual microphone.
struct SimMicState {
    bool Present = false;
    bool Muted = false;
    std::uint32_t Generation = 0;
};

// Asks the server at socketPath; none when no server answers sensibly.
[[nodiscard]] std::optional<SimMicState> DescribeSimMic(const std::filesystem::path& socketPath);

// The audio endpoints of the simulated world: its virtual microphone is the one recording
// device, present or not. An endpoint belongs to the microphone it was obtained for: once that
// one is taken away every read and write fails, also after another one comes. Its notifications
// come from a thread of its own, one per registering endpoint.
class SimAudioEndpoints final : public AudioEndpoints {
public:
    // The server at SimSocketPath(), looked up at every call.
    SimAudioEndpoints() = default;
    explicit SimAudioEndpoints(std::filesystem::path socketPath) : socketPath_(std::move(socketPath)) {}

    [[nodiscard]] std::unique_ptr<AudioEndpoint> DefaultCaptureEndpoint() override;

private:
    std::optional<std::filesystem::path> socketPath_;
};

// The mixer of the simulated world: one mixer device while the virtual microphone is present
// (none without it or without a server), with a microphone line whose mute control is the
// microphone's mute state; no other line. An open device belongs to its microphone as an
// endpoint does: afterwards, reads and writes of its control fail with MMSYSERR_ERROR.
class SimMixer final : public Mixer {
public:
    SimMixer() = default;
    explicit SimMixer(std::filesystem::path socketPath) : socketPath_(std::move(socketPath)) {}

    [[nodiscard]] std::uint32_t GetNumDevs() override;
    Opened Open(std::uint32_t deviceId) override;

private:
    std::optional<std::filesystem::path> socketPath_;
};

}  // namespace duruz::platform::sim
