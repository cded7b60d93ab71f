#pragma once

#include <functional>
#include <memory>
#include <optional>

namespace duruz::platform {

// IAudioEndpointVolume of one capture endpoint: its mute state and the notification of its
// changes. The endpoint stays bound to the device it was obtained for, also when the user later
// chooses another default recording device. Calls may come from any thread.
class AudioEndpoint {
public:
    // IAudioEndpointVolumeCallback::OnNotify: runs on the audio system's own thread, never on
    // the caller's; it must not block and must not call back into the endpoint.
    using ControlChangeNotify = std::function<void()>;

    // Unregisters every callback and waits until none runs any more.
    virtual ~AudioEndpoint() = default;
    // GetMute: none when the state cannot be read (the device is gone, the audio system does not
    // answer).
    [[nodiscard]] virtual std::optional<bool> GetMute() = 0;
    // SetMute: false when the state could not be set (the device is gone, the audio system does
    // not answer or refused).
    virtual bool SetMute(bool mute) = 0;
    // RegisterControlChangeNotify: from now on every change of the endpoint's volume or mute
    // state, by this process or another, calls the callback. False when the audio system takes no
    // registration; the callback is then never called.
    virtual bool RegisterControlChangeNotify(ControlChangeNotify callback) = 0;
};

// IMMDeviceEnumerator: the audio system's endpoints.
class AudioEndpoints {
public:
    virtual ~AudioEndpoints() = default;
    // GetDefaultAudioEndpoint(eCapture, eMultimedia) activated for IAudioEndpointVolume: the
    // recording device that is the default now. None when there is no recording device, no audio
    // system to ask, or the endpoint cannot be activated.
    [[nodiscard]] virtual std::unique_ptr<AudioEndpoint> DefaultCaptureEndpoint() = 0;
};

}  // namespace duruz::platform
