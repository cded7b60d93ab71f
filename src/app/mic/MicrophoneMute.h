#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/AudioEndpoint.h"
#include "platform/Dialogs.h"
#include "platform/Mixer.h"
#include "platform/SystemInfo.h"

namespace duruz::app {

using HRESULT = std::int32_t;
inline constexpr HRESULT S_OK = 0;

// The volume notification sink. The audio system calls it on a thread of its own, so it touches
// nothing but the flag it was given.
class TMyEndpointVolumeCallback {
public:
    explicit TMyEndpointVolumeCallback(std::shared_ptr<std::atomic<bool>> volumeUpdating)
        : volumeUpdating_(std::move(volumeUpdating)) {}
    // Sets the flag and clears it again; the notification data is not read. Always S_OK.
    HRESULT OnNotify(const void* pNotify);

private:
    std::shared_ptr<std::atomic<bool>> volumeUpdating_;
};

// What the microphone mute runs on.
struct MicrophoneMuteServices {
    const platform::SystemInfo& systemInfo;
    platform::AudioEndpoints& audioEndpoints;
    platform::Mixer& mixer;
    platform::Dialogs& dialogs;
    // The application's title at the moment a message is shown (it follows the language).
    std::function<std::string()> applicationTitle;
};

// The main form's microphone mute: each press toggles the mute state of the default recording
// device, through the endpoint volume on NT 6 and later and through the mixer before. Everything
// but the sink's notification runs on the main thread.
class TMicrophoneMute {
public:
    explicit TMicrophoneMute(MicrophoneMuteServices services);
    // Releases the endpoint, which ends its notifications before the flag they set goes.
    ~TMicrophoneMute();
    TMicrophoneMute(const TMicrophoneMute&) = delete;
    TMicrophoneMute& operator=(const TMicrophoneMute&) = delete;

    // Toggles the microphone's mute state. Never fails towards the caller: what cannot be done is
    // left undone (the mixer path may show its messages).
    void MicrophoneMute();
    // Obtains the default capture endpoint and registers the sink. Without an endpoint FEndpoint
    // stays empty; never fails towards the caller.
    void InitEndpointVolume();
    // The mute state of the mixer line of the selector (0 speakers, 1 microphone, 2 wave out,
    // 3 synthesizer); false whenever it cannot be read.
    bool GetMixerMute(std::uint8_t selector);
    // Sets the mute state of the selector's line: -1 without mixer devices, else the error of the
    // first step that failed (open, line, control, write), or the result of closing the mixer.
    std::int32_t SetMixerMute(std::uint8_t selector, std::uint8_t value);

    [[nodiscard]] bool HasEndpoint() const { return FEndpoint != nullptr; }
    // The flag the sink sets while it handles a notification.
    [[nodiscard]] bool VolumeUpdating() const { return FVolumeUpdating->load(); }

private:
    [[nodiscard]] bool UsesMixer() const;
    // The mute control of the selector's line on an open mixer; "GetLineInfo Error" when the line
    // has none. The lookup's result code.
    platform::MMRESULT FindMuteControl(platform::MixerDevice& device, std::uint8_t selector,
                                       platform::MixerControlInfo& control);
    void ShowMessage(const std::string& text);

    MicrophoneMuteServices services_;
    // Before the endpoint: the sink's callbacks are over by the time the flag goes.
    std::shared_ptr<std::atomic<bool>> FVolumeUpdating = std::make_shared<std::atomic<bool>>(false);
    std::unique_ptr<platform::AudioEndpoint> FEndpoint;
};

}  // namespace duruz::app
