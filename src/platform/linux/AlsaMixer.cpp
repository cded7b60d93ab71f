#include "platform/linux/AlsaMixer.h"

#include <alsa/asoundlib.h>

#include <array>
#include <optional>
#include <string>

namespace duruz::platform {
namespace {

struct LineElement {
    std::uint32_t ComponentType;
    const char* Name;
    bool Capture;
};

// Line IDs are the positions in this table.
constexpr std::array<LineElement, 4> kLines = {{
    {MIXERLINE_COMPONENTTYPE_DST_SPEAKERS, "Master", false},
    {MIXERLINE_COMPONENTTYPE_SRC_MICROPHONE, "Capture", true},
    {MIXERLINE_COMPONENTTYPE_SRC_WAVEOUT, "PCM", false},
    {MIXERLINE_COMPONENTTYPE_SRC_SYNTHESIZER, "Synth", false},
}};
// A line's mute control has the line's ID.

// The card numbers in ALSA's order.
std::optional<int> CardAt(std::uint32_t position) {
    int card = -1;
    std::uint32_t seen = 0;
    while (snd_card_next(&card) == 0 && card >= 0) {
        if (seen++ == position) {
            return card;
        }
    }
    return std::nullopt;
}

class AlsaMixerDevice final : public MixerDevice {
public:
    explicit AlsaMixerDevice(snd_mixer_t* handle) : handle_(handle) {}
    ~AlsaMixerDevice() override { Close(); }
    AlsaMixerDevice(const AlsaMixerDevice&) = delete;
    AlsaMixerDevice& operator=(const AlsaMixerDevice&) = delete;

    MMRESULT GetLineInfo(std::uint32_t componentType, MixerLineInfo& line) override {
        if (handle_ == nullptr) {
            return MMSYSERR_INVALHANDLE;
        }
        for (std::uint32_t id = 0; id < kLines.size(); ++id) {
            if (kLines[id].ComponentType == componentType && Element(id) != nullptr) {
                line = MixerLineInfo{id, componentType};
                return MMSYSERR_NOERROR;
            }
        }
        return MIXERR_INVALLINE;
    }

    MMRESULT GetLineControl(std::uint32_t lineId, std::uint32_t controlType, MixerControlInfo& control) override {
        if (handle_ == nullptr) {
            return MMSYSERR_INVALHANDLE;
        }
        if (lineId >= kLines.size() || Element(lineId) == nullptr) {
            return MIXERR_INVALLINE;
        }
        if (controlType != MIXERCONTROL_CONTROLTYPE_MUTE || !HasSwitch(lineId)) {
            return MIXERR_INVALCONTROL;
        }
        control = MixerControlInfo{lineId, controlType};
        return MMSYSERR_NOERROR;
    }

    MMRESULT GetControlBoolean(std::uint32_t controlId, std::int32_t& value) override {
        if (handle_ == nullptr) {
            return MMSYSERR_INVALHANDLE;
        }
        if (controlId >= kLines.size() || !HasSwitch(controlId)) {
            return MIXERR_INVALCONTROL;
        }
        snd_mixer_elem_t* element = Element(controlId);
        int on = 0;
        const int result = kLines[controlId].Capture
                               ? snd_mixer_selem_get_capture_switch(element, SND_MIXER_SCHN_FRONT_LEFT, &on)
                               : snd_mixer_selem_get_playback_switch(element, SND_MIXER_SCHN_FRONT_LEFT, &on);
        if (result < 0) {
            return MMSYSERR_ERROR;
        }
        value = on != 0 ? 0 : 1;
        return MMSYSERR_NOERROR;
    }

    MMRESULT SetControlBoolean(std::uint32_t controlId, std::int32_t value) override {
        if (handle_ == nullptr) {
            return MMSYSERR_INVALHANDLE;
        }
        if (controlId >= kLines.size() || !HasSwitch(controlId)) {
            return MIXERR_INVALCONTROL;
        }
        snd_mixer_elem_t* element = Element(controlId);
        const int on = value != 0 ? 0 : 1;
        const int result = kLines[controlId].Capture ? snd_mixer_selem_set_capture_switch_all(element, on)
                                                     : snd_mixer_selem_set_playback_switch_all(element, on);
        return result < 0 ? MMSYSERR_ERROR : MMSYSERR_NOERROR;
    }

    MMRESULT Close() override {
        if (handle_ == nullptr) {
            return MMSYSERR_INVALHANDLE;
        }
        snd_mixer_close(handle_);
        handle_ = nullptr;
        return MMSYSERR_NOERROR;
    }

private:
    [[nodiscard]] snd_mixer_elem_t* Element(std::uint32_t lineId) const {
        snd_mixer_selem_id_t* id = nullptr;
        snd_mixer_selem_id_alloca(&id);
        snd_mixer_selem_id_set_index(id, 0);
        snd_mixer_selem_id_set_name(id, kLines[lineId].Name);
        return snd_mixer_find_selem(handle_, id);
    }

    [[nodiscard]] bool HasSwitch(std::uint32_t lineId) const {
        snd_mixer_elem_t* element = Element(lineId);
        if (element == nullptr) {
            return false;
        }
        return kLines[lineId].Capture ? snd_mixer_selem_has_capture_switch(element) != 0
                                      : snd_mixer_selem_has_playback_switch(element) != 0;
    }

    snd_mixer_t* handle_;
};

}  // namespace

std::uint32_t AlsaMixer::GetNumDevs() {
    std::uint32_t count = 0;
    int card = -1;
    while (snd_card_next(&card) == 0 && card >= 0) {
        ++count;
    }
    return count;
}

Mixer::Opened AlsaMixer::Open(std::uint32_t deviceId) {
    const auto card = CardAt(deviceId);
    if (!card) {
        return {nullptr, MMSYSERR_BADDEVICEID};
    }
    snd_mixer_t* handle = nullptr;
    if (snd_mixer_open(&handle, 0) < 0) {
        return {nullptr, MMSYSERR_ERROR};
    }
    const std::string name = "hw:" + std::to_string(*card);
    if (snd_mixer_attach(handle, name.c_str()) < 0 || snd_mixer_selem_register(handle, nullptr, nullptr) < 0 ||
        snd_mixer_load(handle) < 0) {
        snd_mixer_close(handle);
        return {nullptr, MMSYSERR_NODRIVER};
    }
    return {std::make_unique<AlsaMixerDevice>(handle), MMSYSERR_NOERROR};
}

}  // namespace duruz::platform
