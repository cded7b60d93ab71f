#include "app/mic/MicrophoneMute.h"

#include <array>
#include <exception>
#include <optional>

namespace duruz::app {

using namespace platform;

namespace {

// Mixer line component types by selector.
constexpr std::array<std::uint32_t, 4> kLineTypes = {
    MIXERLINE_COMPONENTTYPE_DST_SPEAKERS,
    MIXERLINE_COMPONENTTYPE_SRC_MICROPHONE,
    MIXERLINE_COMPONENTTYPE_SRC_WAVEOUT,
    MIXERLINE_COMPONENTTYPE_SRC_SYNTHESIZER,
};
constexpr std::uint8_t kMicrophoneSelector = 1;
constexpr std::int32_t kNoMixerDevices = -1;

// The line of the selector; an unknown selector has no line, as a missing one.
MMRESULT GetLineOf(MixerDevice& device, std::uint8_t selector, MixerLineInfo& line) {
    if (selector >= kLineTypes.size()) {
        return MIXERR_INVALLINE;
    }
    return device.GetLineInfo(kLineTypes[selector], line);
}

}  // namespace

HRESULT TMyEndpointVolumeCallback::OnNotify(const void* /*pNotify*/) {
    volumeUpdating_->store(true);
    volumeUpdating_->store(false);
    return S_OK;
}

TMicrophoneMute::TMicrophoneMute(MicrophoneMuteServices services) : services_(std::move(services)) {}

TMicrophoneMute::~TMicrophoneMute() = default;

bool TMicrophoneMute::UsesMixer() const {
    return !services_.systemInfo.IsWindowsNT() || services_.systemInfo.MajorVersion() < 6;
}

void TMicrophoneMute::MicrophoneMute() {
    if (UsesMixer()) {
        const bool muted = GetMixerMute(kMicrophoneSelector);
        SetMixerMute(kMicrophoneSelector, muted ? 0 : 1);
        return;
    }
    if (!FEndpoint) {
        InitEndpointVolume();
        if (!FEndpoint) {
            return;
        }
    }
    try {
        // Without the current state there is nothing to invert: the press is left undone.
        const std::optional<bool> muted = FEndpoint->GetMute();
        if (muted) {
            FEndpoint->SetMute(!*muted);
        }
    } catch (const std::exception&) {
        // Nothing is shown for the endpoint path.
    }
}

void TMicrophoneMute::InitEndpointVolume() {
    try {
        FEndpoint.reset();
        std::unique_ptr<AudioEndpoint> endpoint = services_.audioEndpoints.DefaultCaptureEndpoint();
        if (!endpoint) {
            return;
        }
        FEndpoint = std::move(endpoint);
        // The endpoint holds the only lasting reference to the sink.
        auto sink = std::make_shared<TMyEndpointVolumeCallback>(FVolumeUpdating);
        FEndpoint->RegisterControlChangeNotify([sink] { sink->OnNotify(nullptr); });
    } catch (const std::exception&) {
        // A failed set-up leaves what was obtained; the next press tries again without one.
    }
}

MMRESULT TMicrophoneMute::FindMuteControl(MixerDevice& device, std::uint8_t selector, MixerControlInfo& control) {
    MixerLineInfo line;
    const MMRESULT lineResult = GetLineOf(device, selector, line);
    if (lineResult != MMSYSERR_NOERROR) {
        return lineResult;
    }
    const MMRESULT controlResult = device.GetLineControl(line.dwLineID, MIXERCONTROL_CONTROLTYPE_MUTE, control);
    if (controlResult != MMSYSERR_NOERROR) {
        ShowMessage("GetLineInfo Error");
    }
    return controlResult;
}

bool TMicrophoneMute::GetMixerMute(std::uint8_t selector) {
    if (services_.mixer.GetNumDevs() < 1) {
        return false;
    }
    Mixer::Opened opened = services_.mixer.Open(0);
    if (opened.result != MMSYSERR_NOERROR || !opened.device) {
        return false;
    }
    MixerDevice& device = *opened.device;
    bool result = false;
    MixerControlInfo control;
    if (FindMuteControl(device, selector, control) == MMSYSERR_NOERROR) {
        std::int32_t value = 0;
        if (device.GetControlBoolean(control.dwControlID, value) != MMSYSERR_NOERROR) {
            ShowMessage("SetControlDetails Error");
        } else {
            result = value != 0;
        }
    }
    device.Close();
    return result;
}

std::int32_t TMicrophoneMute::SetMixerMute(std::uint8_t selector, std::uint8_t value) {
    if (services_.mixer.GetNumDevs() < 1) {
        return kNoMixerDevices;
    }
    Mixer::Opened opened = services_.mixer.Open(0);
    if (opened.result != MMSYSERR_NOERROR || !opened.device) {
        return static_cast<std::int32_t>(opened.result != MMSYSERR_NOERROR ? opened.result : MMSYSERR_ERROR);
    }
    MixerDevice& device = *opened.device;
    // A step that fails gives its own code: only a write that happened may report the close's.
    MixerControlInfo control;
    MMRESULT failure = FindMuteControl(device, selector, control);
    if (failure == MMSYSERR_NOERROR) {
        failure = device.SetControlBoolean(control.dwControlID, value);
        if (failure != MMSYSERR_NOERROR) {
            ShowMessage("SetControlDetails Error");
        }
    }
    const MMRESULT closed = device.Close();
    return static_cast<std::int32_t>(failure != MMSYSERR_NOERROR ? failure : closed);
}

void TMicrophoneMute::ShowMessage(const std::string& text) {
    services_.dialogs.MessageBox(text, services_.applicationTitle ? services_.applicationTitle() : std::string());
}

}  // namespace duruz::app
