// The PulseAudio endpoints against a real server of the test's own, with a null source as the
// recording device, checked from outside with pactl.
#include "platform/linux/PulseAudioEndpoints.h"

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/PrivatePulseAudio.h"
#include "support/TestEnvironment.h"
#include "support/Wait.h"

namespace duruz::platform {
namespace {

class PulseAudioEndpointsTest : public ::testing::Test {
protected:
    void SetUp() override {
        pulse_.emplace();
        if (pulse_->SkipReason()) {
            GTEST_SKIP() << *pulse_->SkipReason();
        }
        source_ = pulse_->DefaultSource();
        ASSERT_FALSE(source_.empty());
    }

    test::ProgramResult Pactl(const std::vector<std::string>& args) const { return pulse_->Pactl(args); }

    // pactl's view of a source's mute state.
    std::string MuteOf(const std::string& source) const {
        const test::ProgramResult result = Pactl({"get-source-mute", source});
        EXPECT_EQ(result.status, 0) << result.err;
        return result.out;
    }

    test::IsolatedUser user_;
    // The client library looks for the server in the isolated runtime folder only.
    test::ScopedEnv server_address_{"PULSE_SERVER", test::PrivatePulseAudio::ServerAddress(user_.RuntimeDir())};
    std::optional<test::PrivatePulseAudio> pulse_;
    std::string source_;
    PulseAudioEndpoints endpoints_;
};

TEST_F(PulseAudioEndpointsTest, TheDefaultSourceIsMutedAndUnmutedAsPactlSeesIt) {
    const auto endpoint = endpoints_.DefaultCaptureEndpoint();
    ASSERT_TRUE(endpoint);
    EXPECT_EQ(endpoint->GetMute(), false);

    EXPECT_TRUE(endpoint->SetMute(true));
    EXPECT_EQ(MuteOf(source_), "Mute: yes\n");
    EXPECT_EQ(endpoint->GetMute(), true);

    EXPECT_TRUE(endpoint->SetMute(false));
    EXPECT_EQ(MuteOf(source_), "Mute: no\n");
    EXPECT_EQ(endpoint->GetMute(), false);
}

TEST_F(PulseAudioEndpointsTest, AChangeFromAnotherProcessIsNotifiedOnTheAudioThread) {
    const auto endpoint = endpoints_.DefaultCaptureEndpoint();
    ASSERT_TRUE(endpoint);
    std::atomic<int> notified{0};
    std::atomic<bool> onCallerThread{false};
    const std::thread::id caller = std::this_thread::get_id();
    ASSERT_TRUE(endpoint->RegisterControlChangeNotify([&] {
        onCallerThread = onCallerThread || std::this_thread::get_id() == caller;
        ++notified;
    }));

    ASSERT_EQ(Pactl({"set-source-mute", source_, "1"}).status, 0);
    EXPECT_TRUE(test::WaitUntil([&] { return notified > 0; }));
    EXPECT_FALSE(onCallerThread);
    EXPECT_EQ(endpoint->GetMute(), true);
}

TEST_F(PulseAudioEndpointsTest, TheEndpointKeepsItsSourceWhenAnotherBecomesTheDefault) {
    const auto endpoint = endpoints_.DefaultCaptureEndpoint();
    ASSERT_TRUE(endpoint);
    ASSERT_EQ(Pactl({"load-module", "module-null-source", "source_name=second"}).status, 0);
    ASSERT_EQ(Pactl({"set-default-source", "second"}).status, 0);

    EXPECT_TRUE(endpoint->SetMute(true));
    EXPECT_EQ(MuteOf(source_), "Mute: yes\n");
    EXPECT_EQ(MuteOf("second"), "Mute: no\n");
}

TEST_F(PulseAudioEndpointsTest, OnceTheServerIsGoneReadsAndWritesFailAndNoEndpointComes) {
    const auto endpoint = endpoints_.DefaultCaptureEndpoint();
    ASSERT_TRUE(endpoint);
    pulse_->Server().Signal(SIGKILL);
    pulse_->Server().Wait();

    EXPECT_EQ(endpoint->GetMute(), std::nullopt);
    EXPECT_FALSE(endpoint->SetMute(true));
    EXPECT_FALSE(endpoint->RegisterControlChangeNotify([] {}));
    EXPECT_FALSE(endpoints_.DefaultCaptureEndpoint());
}

TEST(PulseAudioWithoutServerTest, NoServerGivesNoEndpoint) {
    test::IsolatedUser user;
    test::ScopedEnv address("PULSE_SERVER", "unix:" + (user.RuntimeDir() / "none").string());
    PulseAudioEndpoints endpoints;
    EXPECT_FALSE(endpoints.DefaultCaptureEndpoint());
}

}  // namespace
}  // namespace duruz::platform
