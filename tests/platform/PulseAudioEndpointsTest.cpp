// The PulseAudio endpoints against a real server of the test's own, with a null source as the
// recording device, checked from outside with pactl.
#include "platform/linux/PulseAudioEndpoints.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/ChildProcess.h"
#include "support/TestEnvironment.h"
#include "support/Wait.h"

namespace duruz::platform {
namespace {

namespace fs = std::filesystem;
using test::ChildProcess;

std::optional<fs::path> FindProgram(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::istringstream folders(path != nullptr ? path : "/usr/bin:/bin");
    std::string folder;
    while (std::getline(folders, folder, ':')) {
        const fs::path candidate = fs::path(folder) / name;
        if (!folder.empty() && ::access(candidate.c_str(), X_OK) == 0) {
            return candidate;
        }
    }
    return std::nullopt;
}

class PulseAudioEndpointsTest : public ::testing::Test {
protected:
    void SetUp() override {
        const auto pulseaudio = FindProgram("pulseaudio");
        pactl_ = FindProgram("pactl");
        if (!pulseaudio || !pactl_) {
            GTEST_SKIP() << "pulseaudio or pactl is not installed";
        }
        // In the foreground as a child of the test, so that it goes with the test (also as root,
        // where it would refuse to daemonise without --system).
        server_.emplace(ChildProcess::Spawn(
            *pulseaudio, {"-n", "--daemonize=no", "--exit-idle-time=-1", "--use-pid-file=no", "--disallow-exit",
                          "--log-target=stderr", "--log-level=error", "-L", "module-null-sink", "-L",
                          "module-null-source", "-L", "module-native-protocol-unix"}));
        const bool started = test::WaitUntil(
            [this] { return server_->TryWait().has_value() || Pactl({"get-default-source"}).status == 0; });
        if (!started || server_->TryWait().has_value()) {
            GTEST_SKIP() << "pulseaudio does not start here: " << server_->Errors();
        }
        source_ = Pactl({"get-default-source"}).out;
        while (!source_.empty() && source_.back() == '\n') {
            source_.pop_back();
        }
        ASSERT_FALSE(source_.empty());
    }

    test::ProgramResult Pactl(const std::vector<std::string>& args) const { return test::RunProgram(*pactl_, args); }

    // pactl's view of a source's mute state.
    std::string MuteOf(const std::string& source) const {
        const test::ProgramResult result = Pactl({"get-source-mute", source});
        EXPECT_EQ(result.status, 0) << result.err;
        return result.out;
    }

    test::IsolatedUser user_;
    // The client library looks for the server in the isolated runtime folder only.
    test::ScopedEnv server_address_{"PULSE_SERVER", "unix:" + (user_.RuntimeDir() / "pulse" / "native").string()};
    std::optional<fs::path> pactl_;
    std::optional<ChildProcess> server_;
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
    server_->Signal(SIGKILL);
    server_->Wait();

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
