#pragma once

#include "platform/Mixer.h"

namespace duruz::platform {

// The mixer devices are the sound cards, in ALSA's order. A card's lines are simple mixer
// elements: the microphone line is "Capture" (its capture switch is the mute control, with the
// sense turned round: switch on means not muted), the speakers "Master", wave out "PCM", the
// synthesizer "Synth" (their playback switches, the same way round). A line without such a switch
// has no mute control.
class AlsaMixer final : public Mixer {
public:
    [[nodiscard]] std::uint32_t GetNumDevs() override;
    Opened Open(std::uint32_t deviceId) override;
};

}  // namespace duruz::platform
