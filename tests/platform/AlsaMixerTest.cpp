// The ALSA mixer's devices as the machine has them: with no sound card (as on a build machine)
// every path below the device count is the no-device one.
#include "platform/linux/AlsaMixer.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace duruz::platform {
namespace {

std::uint32_t SoundCards() {
    std::uint32_t cards = 0;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/asound", error)) {
        const std::string name = entry.path().filename().string();
        cards +=
            name.size() > 4 && name.starts_with("card") && std::isdigit(static_cast<unsigned char>(name[4])) ? 1 : 0;
    }
    return cards;
}

TEST(AlsaMixerTest, TheDevicesAreTheSoundCardsAndNoneLiesBeyondThem) {
    AlsaMixer mixer;
    const std::uint32_t devices = mixer.GetNumDevs();
    EXPECT_EQ(devices, SoundCards());

    const Mixer::Opened beyond = mixer.Open(devices);
    EXPECT_EQ(beyond.result, MMSYSERR_BADDEVICEID);
    EXPECT_FALSE(beyond.device);
}

TEST(AlsaMixerTest, AnOpenCardAnswersForItsMicrophoneLineAndClosesOnce) {
    AlsaMixer mixer;
    if (mixer.GetNumDevs() == 0) {
        GTEST_SKIP() << "no sound card";
    }
    Mixer::Opened opened = mixer.Open(0);
    ASSERT_EQ(opened.result, MMSYSERR_NOERROR);
    MixerLineInfo line;
    const MMRESULT found = opened.device->GetLineInfo(MIXERLINE_COMPONENTTYPE_SRC_MICROPHONE, line);
    EXPECT_TRUE(found == MMSYSERR_NOERROR || found == MIXERR_INVALLINE);
    EXPECT_EQ(opened.device->GetLineInfo(0x9999, line), MIXERR_INVALLINE);
    EXPECT_EQ(opened.device->Close(), MMSYSERR_NOERROR);
    EXPECT_EQ(opened.device->Close(), MMSYSERR_INVALHANDLE);
}

}  // namespace
}  // namespace duruz::platform
