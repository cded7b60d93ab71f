#pragma once

#include <memory>

#include "platform/AudioEndpoint.h"

namespace duruz::platform {

// The audio endpoints of the PulseAudio server of this user (PipeWire's pulse server serves as
// well), through the client library's threaded main loop. The default capture endpoint is the
// server's default source at the moment it is asked for, held by name from then on; its mute
// state is the source's, and its notifications are the server's change events of that source,
// delivered on the client library's thread. No server: no endpoint.
class PulseAudioEndpoints final : public AudioEndpoints {
public:
    [[nodiscard]] std::unique_ptr<AudioEndpoint> DefaultCaptureEndpoint() override;
};

}  // namespace duruz::platform
