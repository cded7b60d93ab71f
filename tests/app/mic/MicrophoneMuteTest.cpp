// The monitor's microphone mute on in-process stand-ins of the endpoint volume and the mixer.
#include "app/mic/MicrophoneMute.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/sim/ConfigurableSystemInfo.h"
#include "platform/sim/RecordingDialogs.h"

namespace duruz::app {
namespace {

using namespace platform;
using Message = RecordingDialogs::Message;

const std::string kTitle = "GAMING MOUSE MONITOR";

// A recording device as the audio system keeps it.
struct FakeDevice {
    bool Muted = false;
    bool ReadFails = false;
    bool WriteFails = false;
    int Writes = 0;
    std::vector<AudioEndpoint::ControlChangeNotify> Callbacks;
};

class FakeEndpoint final : public AudioEndpoint {
public:
    explicit FakeEndpoint(std::shared_ptr<FakeDevice> device) : device_(std::move(device)) {}
    std::optional<bool> GetMute() override {
        return device_->ReadFails ? std::nullopt : std::optional<bool>(device_->Muted);
    }
    bool SetMute(bool mute) override {
        ++device_->Writes;
        if (device_->WriteFails) {
            return false;
        }
        device_->Muted = mute;
        return true;
    }
    bool RegisterControlChangeNotify(ControlChangeNotify callback) override {
        device_->Callbacks.push_back(std::move(callback));
        return true;
    }

private:
    std::shared_ptr<FakeDevice> device_;
};

class FakeEndpoints final : public AudioEndpoints {
public:
    std::shared_ptr<FakeDevice> Default;  // none: no recording device
    int Asked = 0;
    std::unique_ptr<AudioEndpoint> DefaultCaptureEndpoint() override {
        ++Asked;
        return Default ? std::make_unique<FakeEndpoint>(Default) : nullptr;
    }
};

// Mixer device 0 with its microphone line, as the test sets it up.
struct MixerWorld {
    std::uint32_t Devices = 1;
    MMRESULT OpenResult = MMSYSERR_NOERROR;
    bool HasLine = true;
    bool HasMuteControl = true;
    MMRESULT ReadResult = MMSYSERR_NOERROR;
    MMRESULT WriteResult = MMSYSERR_NOERROR;
    std::int32_t Value = 0;
    int Opens = 0;
    int Closes = 0;
    std::vector<std::uint32_t> LinesAsked;
};

constexpr std::uint32_t kLineId = 7;
constexpr std::uint32_t kControlId = 9;

class FakeMixerDevice final : public MixerDevice {
public:
    explicit FakeMixerDevice(MixerWorld& world) : world_(world) {}
    MMRESULT GetLineInfo(std::uint32_t componentType, MixerLineInfo& line) override {
        world_.LinesAsked.push_back(componentType);
        if (!world_.HasLine || componentType != MIXERLINE_COMPONENTTYPE_SRC_MICROPHONE) {
            return MIXERR_INVALLINE;
        }
        line = MixerLineInfo{kLineId, componentType};
        return MMSYSERR_NOERROR;
    }
    MMRESULT GetLineControl(std::uint32_t lineId, std::uint32_t controlType, MixerControlInfo& control) override {
        if (lineId != kLineId || controlType != MIXERCONTROL_CONTROLTYPE_MUTE || !world_.HasMuteControl) {
            return MIXERR_INVALCONTROL;
        }
        control = MixerControlInfo{kControlId, controlType};
        return MMSYSERR_NOERROR;
    }
    MMRESULT GetControlBoolean(std::uint32_t controlId, std::int32_t& value) override {
        if (controlId != kControlId) {
            return MIXERR_INVALCONTROL;
        }
        if (world_.ReadResult == MMSYSERR_NOERROR) {
            value = world_.Value;
        }
        return world_.ReadResult;
    }
    MMRESULT SetControlBoolean(std::uint32_t controlId, std::int32_t value) override {
        if (controlId != kControlId) {
            return MIXERR_INVALCONTROL;
        }
        if (world_.WriteResult == MMSYSERR_NOERROR) {
            world_.Value = value;
        }
        return world_.WriteResult;
    }
    MMRESULT Close() override {
        ++world_.Closes;
        return MMSYSERR_NOERROR;
    }

private:
    MixerWorld& world_;
};

class FakeMixer final : public Mixer {
public:
    MixerWorld World;
    std::uint32_t GetNumDevs() override { return World.Devices; }
    Opened Open(std::uint32_t deviceId) override {
        EXPECT_EQ(deviceId, 0U);
        ++World.Opens;
        if (World.OpenResult != MMSYSERR_NOERROR) {
            return {nullptr, World.OpenResult};
        }
        return {std::make_unique<FakeMixerDevice>(World), MMSYSERR_NOERROR};
    }
};

class MicrophoneMuteTest : public ::testing::Test {
protected:
    void UseMixerPath() { system_.Major = 5; }
    std::vector<Message> Messages() const { return dialogs_.Messages(); }
    static std::vector<Message> Shown(std::initializer_list<const char*> texts) {
        std::vector<Message> messages;
        for (const char* text : texts) {
            messages.push_back({text, kTitle});
        }
        return messages;
    }

    ConfigurableSystemInfo system_;
    FakeEndpoints endpoints_;
    FakeMixer mixer_;
    RecordingDialogs dialogs_;
    TMicrophoneMute mute_{{system_, endpoints_, mixer_, dialogs_, [] { return kTitle; }}};
};

TEST_F(MicrophoneMuteTest, TwoPressesMuteTheDefaultMicrophoneAndUnmuteIt) {
    endpoints_.Default = std::make_shared<FakeDevice>();
    mute_.InitEndpointVolume();

    mute_.MicrophoneMute();
    EXPECT_TRUE(endpoints_.Default->Muted);
    mute_.MicrophoneMute();
    EXPECT_FALSE(endpoints_.Default->Muted);

    EXPECT_EQ(endpoints_.Asked, 1);  // obtained once and kept
    EXPECT_EQ(mixer_.World.Opens, 0);
    EXPECT_TRUE(Messages().empty());
}

TEST_F(MicrophoneMuteTest, WithoutMicrophoneAPressDoesNothingAndTheNextOneTriesAgain) {
    mute_.InitEndpointVolume();
    EXPECT_FALSE(mute_.HasEndpoint());

    mute_.MicrophoneMute();
    EXPECT_EQ(endpoints_.Asked, 2);
    EXPECT_FALSE(mute_.HasEndpoint());

    endpoints_.Default = std::make_shared<FakeDevice>();
    mute_.MicrophoneMute();
    EXPECT_EQ(endpoints_.Asked, 3);
    EXPECT_TRUE(endpoints_.Default->Muted);
    EXPECT_EQ(endpoints_.Default->Callbacks.size(), 1U);
    EXPECT_TRUE(Messages().empty());
}

TEST_F(MicrophoneMuteTest, TheEndpointStaysTheDeviceThatWasDefaultWhenItWasObtained) {
    const auto first = std::make_shared<FakeDevice>();
    endpoints_.Default = first;
    mute_.InitEndpointVolume();
    endpoints_.Default = std::make_shared<FakeDevice>();

    mute_.MicrophoneMute();
    EXPECT_TRUE(first->Muted);
    EXPECT_FALSE(endpoints_.Default->Muted);
}

TEST_F(MicrophoneMuteTest, AFailedReadOfTheMuteStateLeavesItAlone) {
    endpoints_.Default = std::make_shared<FakeDevice>();
    endpoints_.Default->Muted = true;
    endpoints_.Default->ReadFails = true;
    mute_.MicrophoneMute();
    EXPECT_EQ(endpoints_.Default->Writes, 0);
    EXPECT_TRUE(endpoints_.Default->Muted);
    EXPECT_TRUE(Messages().empty());
}

TEST_F(MicrophoneMuteTest, TheSinkRegisteredOnceLeavesTheFlagClearWhenNotifiedFromAnotherThread) {
    endpoints_.Default = std::make_shared<FakeDevice>();
    mute_.InitEndpointVolume();
    mute_.MicrophoneMute();
    mute_.MicrophoneMute();
    ASSERT_EQ(endpoints_.Default->Callbacks.size(), 1U);

    std::thread audioThread(endpoints_.Default->Callbacks[0]);
    audioThread.join();
    EXPECT_FALSE(mute_.VolumeUpdating());
    EXPECT_EQ(endpoints_.Default->Writes, 2);  // the notification itself changes nothing
}

TEST(MyEndpointVolumeCallbackTest, OnNotifyAnswersSOkAndClearsTheFlagAgain) {
    auto flag = std::make_shared<std::atomic<bool>>(false);
    TMyEndpointVolumeCallback sink(flag);
    EXPECT_EQ(sink.OnNotify(nullptr), S_OK);
    EXPECT_FALSE(flag->load());
}

TEST_F(MicrophoneMuteTest, TheSystemVersionChoosesThePath) {
    struct Case {
        bool Nt;
        int Major;
        bool Mixer;
    };
    for (const Case c : {Case{true, 6, false}, Case{true, 10, false}, Case{true, 5, true}, Case{false, 6, true},
                         Case{false, 4, true}}) {
        SCOPED_TRACE(testing::Message() << "NT " << c.Nt << " major " << c.Major);
        ConfigurableSystemInfo system;
        system.WindowsNT = c.Nt;
        system.Major = c.Major;
        FakeEndpoints endpoints;
        endpoints.Default = std::make_shared<FakeDevice>();
        FakeMixer mixer;
        TMicrophoneMute mute({system, endpoints, mixer, dialogs_, [] { return kTitle; }});

        mute.MicrophoneMute();
        EXPECT_EQ(endpoints.Default->Muted, !c.Mixer);
        EXPECT_EQ(mixer.World.Value, c.Mixer ? 1 : 0);
        EXPECT_EQ(endpoints.Asked, c.Mixer ? 0 : 1);
    }
}

TEST_F(MicrophoneMuteTest, OnTheMixerPathTwoPressesMuteAndUnmuteTheMicrophoneLine) {
    UseMixerPath();
    mute_.MicrophoneMute();
    EXPECT_EQ(mixer_.World.Value, 1);
    mute_.MicrophoneMute();
    EXPECT_EQ(mixer_.World.Value, 0);

    EXPECT_EQ(mixer_.World.Opens, 4);  // read and write each open the device
    EXPECT_EQ(mixer_.World.Closes, 4);
    EXPECT_EQ(mixer_.World.LinesAsked, std::vector<std::uint32_t>(4, MIXERLINE_COMPONENTTYPE_SRC_MICROPHONE));
    EXPECT_EQ(endpoints_.Asked, 0);
    EXPECT_TRUE(Messages().empty());
}

TEST_F(MicrophoneMuteTest, AMicrophoneLineWithoutMuteControlShowsItsErrorOnReadAndOnWrite) {
    UseMixerPath();
    mixer_.World.HasMuteControl = false;
    mute_.MicrophoneMute();
    EXPECT_EQ(Messages(), Shown({"GetLineInfo Error", "GetLineInfo Error"}));
    EXPECT_EQ(mixer_.World.Closes, 2);
}

TEST_F(MicrophoneMuteTest, FailedControlTransfersShowTheirError) {
    struct Case {
        MMRESULT Read;
        MMRESULT Write;
        std::vector<Message> Expected;
        std::int32_t ValueAfter;
    };
    const std::vector<Case> cases = {
        // An unreadable state counts as not muted, so the press mutes.
        {MMSYSERR_ERROR, MMSYSERR_NOERROR, Shown({"SetControlDetails Error"}), 1},
        {MMSYSERR_NOERROR, MMSYSERR_ERROR, Shown({"SetControlDetails Error"}), 0},
        {MMSYSERR_ERROR, MMSYSERR_ERROR, Shown({"SetControlDetails Error", "SetControlDetails Error"}), 0},
    };
    for (const Case& c : cases) {
        ConfigurableSystemInfo system;
        system.Major = 5;
        FakeMixer mixer;
        mixer.World.ReadResult = c.Read;
        mixer.World.WriteResult = c.Write;
        RecordingDialogs dialogs;
        TMicrophoneMute mute({system, endpoints_, mixer, dialogs, [] { return kTitle; }});
        mute.MicrophoneMute();
        EXPECT_EQ(dialogs.Messages(), c.Expected);
        EXPECT_EQ(mixer.World.Value, c.ValueAfter);
        EXPECT_EQ(mixer.World.Closes, 2);
    }
}

TEST_F(MicrophoneMuteTest, AFailedWriteIsReportedAsTheWritesErrorNotAsTheClosesSuccess) {
    mixer_.World.WriteResult = MMSYSERR_ERROR;
    EXPECT_EQ(mute_.SetMixerMute(1, 1), static_cast<std::int32_t>(MMSYSERR_ERROR));
    EXPECT_EQ(mixer_.World.Closes, 1);
    mixer_.World.HasMuteControl = false;
    EXPECT_NE(mute_.SetMixerMute(1, 1), static_cast<std::int32_t>(MMSYSERR_NOERROR));
}

TEST_F(MicrophoneMuteTest, MixerFailuresBeforeTheControlGiveTheirResultsWithoutMessage) {
    struct Case {
        const char* Name;
        std::uint32_t Devices;
        MMRESULT OpenResult;
        bool HasLine;
        std::int32_t SetResult;
        int Closes;  // of the read and the write together
    };
    const std::vector<Case> cases = {
        {"no device", 0, MMSYSERR_NOERROR, true, -1, 0},
        {"open error", 1, MMSYSERR_NODRIVER, true, static_cast<std::int32_t>(MMSYSERR_NODRIVER), 0},
        {"no microphone line", 1, MMSYSERR_NOERROR, false, static_cast<std::int32_t>(MIXERR_INVALLINE), 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        FakeMixer mixer;
        mixer.World.Devices = c.Devices;
        mixer.World.OpenResult = c.OpenResult;
        mixer.World.HasLine = c.HasLine;
        mixer.World.Value = 1;
        RecordingDialogs dialogs;
        TMicrophoneMute mute({system_, endpoints_, mixer, dialogs, [] { return kTitle; }});

        EXPECT_FALSE(mute.GetMixerMute(1));
        EXPECT_EQ(mute.SetMixerMute(1, 0), c.SetResult);
        EXPECT_EQ(mixer.World.Value, 1);
        EXPECT_EQ(mixer.World.Closes, c.Closes);
        EXPECT_TRUE(dialogs.Messages().empty());
    }
}

TEST_F(MicrophoneMuteTest, EachSelectorAsksForItsLineAndAnUnknownOneForNone) {
    const std::vector<std::uint32_t> expected = {
        MIXERLINE_COMPONENTTYPE_DST_SPEAKERS, MIXERLINE_COMPONENTTYPE_SRC_MICROPHONE,
        MIXERLINE_COMPONENTTYPE_SRC_WAVEOUT, MIXERLINE_COMPONENTTYPE_SRC_SYNTHESIZER};
    for (std::uint8_t selector = 0; selector < 5; ++selector) {
        mute_.GetMixerMute(selector);
    }
    EXPECT_EQ(mixer_.World.LinesAsked, expected);
    EXPECT_EQ(mixer_.World.Closes, 5);
    EXPECT_TRUE(Messages().empty());
}

}  // namespace
}  // namespace duruz::app
