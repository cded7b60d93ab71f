#pragma once

#include <cstdint>
#include <memory>
#include <optional>

namespace duruz::platform {

// The multimedia mixer's result codes (MMRESULT).
using MMRESULT = std::uint32_t;
inline constexpr MMRESULT MMSYSERR_NOERROR = 0;
inline constexpr MMRESULT MMSYSERR_ERROR = 1;
inline constexpr MMRESULT MMSYSERR_BADDEVICEID = 2;
inline constexpr MMRESULT MMSYSERR_INVALHANDLE = 5;
inline constexpr MMRESULT MMSYSERR_NODRIVER = 6;
inline constexpr MMRESULT MMSYSERR_INVALPARAM = 11;
inline constexpr MMRESULT MIXERR_INVALLINE = 1024;
inline constexpr MMRESULT MIXERR_INVALCONTROL = 1025;

// Line component types (MIXERLINE_COMPONENTTYPE_*).
inline constexpr std::uint32_t MIXERLINE_COMPONENTTYPE_DST_SPEAKERS = 4;
inline constexpr std::uint32_t MIXERLINE_COMPONENTTYPE_SRC_MICROPHONE = 0x1003;
inline constexpr std::uint32_t MIXERLINE_COMPONENTTYPE_SRC_SYNTHESIZER = 0x1004;
inline constexpr std::uint32_t MIXERLINE_COMPONENTTYPE_SRC_WAVEOUT = 0x1008;
// Control types (MIXERCONTROL_CONTROLTYPE_*).
inline constexpr std::uint32_t MIXERCONTROL_CONTROLTYPE_MUTE = 0x20010002;

// A line of an open mixer device (MIXERLINEW) and one of its controls (MIXERCONTROLW).
struct MixerLineInfo {
    std::uint32_t dwLineID = 0;
    std::uint32_t dwComponentType = 0;
};
struct MixerControlInfo {
    std::uint32_t dwControlID = 0;
    std::uint32_t dwControlType = 0;
};

// An open mixer device (mixerOpen's handle); closed by Close or when destroyed.
class MixerDevice {
public:
    virtual ~MixerDevice() = default;
    // mixerGetLineInfoW with MIXER_GETLINEINFOF_COMPONENTTYPE: the line of that component type,
    // or MIXERR_INVALLINE when the device has none (another MMRESULT when the device fails).
    virtual MMRESULT GetLineInfo(std::uint32_t componentType, MixerLineInfo& line) = 0;
    // mixerGetLineControlsW with MIXER_GETLINECONTROLSF_ONEBYTYPE: the line's control of that
    // type, or MIXERR_INVALCONTROL when the line has none (MIXERR_INVALLINE for an unknown line).
    virtual MMRESULT GetLineControl(std::uint32_t lineId, std::uint32_t controlType, MixerControlInfo& control) = 0;
    // mixerGetControlDetailsW with MIXER_GETCONTROLDETAILSF_VALUE, one channel, a boolean
    // detail: its value. MIXERR_INVALCONTROL for an unknown control; another MMRESULT when the
    // device cannot be read.
    virtual MMRESULT GetControlBoolean(std::uint32_t controlId, std::int32_t& value) = 0;
    // mixerSetControlDetails with MIXER_SETCONTROLDETAILSF_VALUE, one channel, a boolean detail
    // (non-zero is true). Errors as GetControlBoolean.
    virtual MMRESULT SetControlBoolean(std::uint32_t controlId, std::int32_t value) = 0;
    // mixerClose: MMSYSERR_NOERROR; MMSYSERR_INVALHANDLE when the device was closed already.
    // Every other call on a closed device gives MMSYSERR_INVALHANDLE too.
    virtual MMRESULT Close() = 0;
};

// The winmm mixer functions.
class Mixer {
public:
    // mixerOpen's result: a device, or the MMRESULT of the failure.
    struct Opened {
        std::unique_ptr<MixerDevice> device;
        MMRESULT result = MMSYSERR_NOERROR;
    };

    virtual ~Mixer() = default;
    // mixerGetNumDevs: how many mixer devices there are now (0 when none or the system cannot
    // tell).
    [[nodiscard]] virtual std::uint32_t GetNumDevs() = 0;
    // mixerOpen without callback or flags: MMSYSERR_BADDEVICEID for a device that is not there,
    // another MMRESULT when it cannot be opened.
    virtual Opened Open(std::uint32_t deviceId) = 0;
};

}  // namespace duruz::platform
