// The virtual microphone of duruz-sim serve, reached as the monitor reaches it: through the
// simulated audio endpoints and mixer, with duruz-sim's mic verb scripting it from outside.
#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/mic/MicrophoneMute.h"
#include "platform/WinError.h"
#include "platform/sim/ConfigurableSystemInfo.h"
#include "platform/sim/RecordingDialogs.h"
#include "platform/sim/SimAudio.h"
#include "platform/sim/SimProtocol.h"
#include "support/ChildProcess.h"
#include "support/TestEnvironment.h"
#include "support/Wait.h"

namespace duruz::platform {
namespace {

using test::ChildProcess;
using test::ProgramResult;

class VirtualMicrophoneTest : public ::testing::Test {
protected:
    void SetUp() override { Serve({"serve"}); }

    void Serve(const std::vector<std::string>& args) {
        server_.emplace(ChildProcess::Spawn(test::BinDir() / "duruz-sim", args));
        ASSERT_TRUE(server_->WaitForOutput("serving at")) << server_->Errors();
    }

    static ProgramResult Sim(const std::vector<std::string>& args) {
        return test::RunProgram(test::BinDir() / "duruz-sim", args);
    }

    // The mic verb's one line.
    static std::string Mic(const std::vector<std::string>& args = {}) {
        std::vector<std::string> all = {"mic"};
        all.insert(all.end(), args.begin(), args.end());
        const ProgramResult result = Sim(all);
        EXPECT_EQ(result.status, 0) << result.err;
        return result.out;
    }

    // The mic lines of the log, without their time stamps.
    static std::vector<std::string> MicLog() {
        const ProgramResult log = Sim({"log"});
        EXPECT_EQ(log.status, 0) << log.err;
        std::vector<std::string> lines;
        for (const std::string& line : test::SplitLines(log.out)) {
            const auto space = line.find(' ');
            if (space != std::string::npos && line.compare(space + 1, 4, "mic-") == 0) {
                lines.push_back(line.substr(space + 1));
            }
        }
        return lines;
    }

    test::IsolatedUser user_;
    std::optional<ChildProcess> server_;
    sim::SimAudioEndpoints endpoints_;
    sim::SimMixer mixer_;
};

TEST_F(VirtualMicrophoneTest, TheMicVerbSetsTheStateTakesTheMicrophoneAwayAndBringsANewOne) {
    EXPECT_EQ(Mic(), "present muted=0 generation=1\n");
    EXPECT_EQ(Mic({"--mute", "1"}), "present muted=1 generation=1\n");
    EXPECT_EQ(Mic({"--absent"}), "absent\n");

    const ProgramResult absent = Sim({"mic", "--mute", "0"});
    EXPECT_EQ(absent.status, 1);
    EXPECT_NE(absent.err.find("the microphone is absent"), std::string::npos) << absent.err;

    EXPECT_EQ(Mic({"--present"}), "present muted=0 generation=2\n");
    EXPECT_EQ(MicLog(), (std::vector<std::string>{"mic-mute 1", "mic-absent", "mic-present generation=2"}));

    for (const std::vector<std::string>& bad :
         {std::vector<std::string>{"mic", "--mute"}, {"mic", "--mute", "2"}, {"mic", "--loud"}}) {
        EXPECT_EQ(Sim(bad).status, 2);
    }
}

TEST_F(VirtualMicrophoneTest, TheEndpointTogglesTheMicrophoneAndEveryChangeIsLogged) {
    const auto endpoint = endpoints_.DefaultCaptureEndpoint();
    ASSERT_TRUE(endpoint);
    EXPECT_EQ(endpoint->GetMute(), false);
    EXPECT_TRUE(endpoint->SetMute(true));
    EXPECT_EQ(Mic(), "present muted=1 generation=1\n");
    EXPECT_EQ(endpoint->GetMute(), true);
    EXPECT_TRUE(endpoint->SetMute(false));
    EXPECT_EQ(MicLog(), (std::vector<std::string>{"mic-mute 1", "mic-mute 0"}));
}

TEST_F(VirtualMicrophoneTest, AChangeMadeInTheWorldIsNotifiedOnAThreadOfTheEndpoint) {
    const auto endpoint = endpoints_.DefaultCaptureEndpoint();
    ASSERT_TRUE(endpoint);
    std::atomic<int> notified{0};
    std::atomic<bool> onCallerThread{false};
    const std::thread::id caller = std::this_thread::get_id();
    ASSERT_TRUE(endpoint->RegisterControlChangeNotify([&] {
        onCallerThread = onCallerThread || std::this_thread::get_id() == caller;
        ++notified;
    }));

    Mic({"--mute", "1"});
    EXPECT_TRUE(test::WaitUntil([&] { return notified == 1; }));
    EXPECT_TRUE(endpoint->SetMute(false));
    EXPECT_TRUE(test::WaitUntil([&] { return notified == 2; }));
    EXPECT_FALSE(onCallerThread);
}

TEST_F(VirtualMicrophoneTest, AnEndpointBelongsToItsMicrophoneAndNoneComesWithoutOne) {
    const auto endpoint = endpoints_.DefaultCaptureEndpoint();
    ASSERT_TRUE(endpoint);
    Mic({"--absent"});
    EXPECT_FALSE(endpoints_.DefaultCaptureEndpoint());
    EXPECT_EQ(mixer_.GetNumDevs(), 0U);
    EXPECT_EQ(mixer_.Open(0).result, MMSYSERR_BADDEVICEID);

    Mic({"--present"});
    EXPECT_EQ(endpoint->GetMute(), std::nullopt);
    EXPECT_FALSE(endpoint->SetMute(true));
    EXPECT_FALSE(endpoint->RegisterControlChangeNotify([] {}));
    const auto next = endpoints_.DefaultCaptureEndpoint();
    ASSERT_TRUE(next);
    EXPECT_TRUE(next->SetMute(true));
    EXPECT_EQ(Mic(), "present muted=1 generation=2\n");
}

// The monitor's steps on both paths, as the main form runs them.
TEST_F(VirtualMicrophoneTest, TwoPressesMuteAndUnmuteTheVirtualMicrophoneOnEitherPath) {
    for (const int major : {6, 5}) {
        SCOPED_TRACE(major);
        ConfigurableSystemInfo system;
        system.Major = major;
        RecordingDialogs dialogs;
        const auto before = MicLog().size();
        app::TMicrophoneMute mute({system, endpoints_, mixer_, dialogs, [] { return std::string("title"); }});
        mute.MicrophoneMute();
        EXPECT_EQ(Mic(), "present muted=1 generation=1\n");
        mute.MicrophoneMute();
        EXPECT_EQ(Mic(), "present muted=0 generation=1\n");

        const auto log = MicLog();
        EXPECT_EQ(std::vector<std::string>(log.begin() + static_cast<std::ptrdiff_t>(before), log.end()),
                  (std::vector<std::string>{"mic-mute 1", "mic-mute 0"}));
        EXPECT_TRUE(dialogs.Messages().empty());
    }
}

TEST_F(VirtualMicrophoneTest, MalformedRequestsDropTheirPeerAndAStaleMicrophoneIsRefused) {
    using sim::PayloadWriter;
    using sim::SimFrame;
    using sim::SimVerb;
    const struct {
        const char* what;
        SimFrame request;
    } cases[] = {
        {"a read without generation", SimFrame{SimVerb::MicGetMute, 0, {}}},
        {"a mute state that is no boolean", SimFrame{SimVerb::MicSetMute, 0, PayloadWriter().U32(1).U8(2).Take()}},
        {"a write with bytes left over", SimFrame{SimVerb::MicSetMute, 0, PayloadWriter().U32(1).U8(1).U8(0).Take()}},
        {"an action nobody knows", SimFrame{SimVerb::MicScript, 0, {9}}},
        {"a description with arguments", SimFrame{SimVerb::MicDescribe, 0, {0}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto peer = sim::SimConnection::Connect(sim::SimSocketPath());
        ASSERT_TRUE(peer.has_value());
        EXPECT_FALSE(peer->Call(c.request, sim::kSimReplyTimeout).has_value());
    }

    auto peer = sim::SimConnection::Connect(sim::SimSocketPath());
    ASSERT_TRUE(peer.has_value());
    const auto stale =
        peer->Call(SimFrame{SimVerb::MicSetMute, 0, PayloadWriter().U32(7).U8(1).Take()}, sim::kSimReplyTimeout);
    ASSERT_TRUE(stale.has_value());
    EXPECT_EQ(stale->Status, ERROR_DEVICE_NOT_CONNECTED);

    EXPECT_EQ(Mic(), "present muted=0 generation=1\n");
    EXPECT_TRUE(MicLog().empty());
    EXPECT_NE(Sim({"log"}).out.find("peer-dropped bad mic set-mute"), std::string::npos);
}

TEST(VirtualMicrophoneAbsentTest, AWorldStartedWithoutMicrophoneHasNoEndpointUntilOneComes) {
    test::IsolatedUser user;
    ChildProcess server = ChildProcess::Spawn(test::BinDir() / "duruz-sim", {"serve", "--no-mic"});
    ASSERT_TRUE(server.WaitForOutput("serving at")) << server.Errors();
    sim::SimAudioEndpoints endpoints;
    ConfigurableSystemInfo system;
    sim::SimMixer mixer;
    RecordingDialogs dialogs;
    app::TMicrophoneMute mute({system, endpoints, mixer, dialogs, [] { return std::string("title"); }});

    mute.InitEndpointVolume();
    mute.MicrophoneMute();
    EXPECT_FALSE(mute.HasEndpoint());

    ASSERT_EQ(test::RunProgram(test::BinDir() / "duruz-sim", {"mic", "--present"}).status, 0);
    mute.MicrophoneMute();
    EXPECT_TRUE(mute.HasEndpoint());
    EXPECT_EQ(test::RunProgram(test::BinDir() / "duruz-sim", {"mic"}).out, "present muted=1 generation=2\n");
}

}  // namespace
}  // namespace duruz::platform
