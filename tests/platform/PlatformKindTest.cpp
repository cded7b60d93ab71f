#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/Platform.h"
#include "platform/WinError.h"
#include "support/DeviceBroadcasts.h"
#include "support/TestEnvironment.h"

namespace duruz::platform {
namespace {

// The variable picks the backends of every program; a value it does not know must stop the
// program rather than quietly run it on the other backend.
TEST(PlatformKind, TheVariableChoosesTheBackendsAndAnUnknownValueIsRefused) {
    struct Case {
        std::optional<std::string> value;  // none: not set
        std::optional<PlatformKind> kind;  // none: refused
    };
    const std::vector<Case> cases = {
        {std::nullopt, PlatformKind::Linux}, {"", PlatformKind::Linux},   {"linux", PlatformKind::Linux},
        {"sim", PlatformKind::Sim},          {"simulated", std::nullopt}, {"sim ", std::nullopt},
        {"windows", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value ? "'" + *c.value + "'" : "unset");
        test::ScopedEnv variable("DURUZ_PLATFORM", c.value.value_or(""));
        if (!c.value) {
            ::unsetenv("DURUZ_PLATFORM");
        }
        if (c.kind) {
            EXPECT_EQ(PlatformKindFromEnvironment(), *c.kind);
            continue;
        }
        try {
            (void)PlatformKindFromEnvironment();
            ADD_FAILURE() << "accepted";
        } catch (const std::invalid_argument& error) {
            EXPECT_NE(std::string(error.what()).find("'" + *c.value + "'"), std::string::npos) << error.what();
        }
    }
}

// The simulated bundle has every service; with no simulated world running its bus lists no
// device (an empty list, not a failure) and opens nothing, no notifications can be had, no
// filter driver answers and no microphone is there.
TEST(PlatformKind, TheSimulatedBundleWithoutAWorldShowsNoDevice) {
    test::IsolatedUser user;
    const test::TempDir dir;
    test::ScopedEnv socket("DURUZ_SIM", (dir.Path() / "nobody-listens.sock").string());
    const auto platform = CreatePlatform(PlatformKind::Sim);
    ASSERT_TRUE(platform->clock && platform->debug && platform->loop && platform->dialogs && platform->files &&
                platform->registry && platform->shell && platform->systemInfo && platform->instanceLock &&
                platform->windowBus && platform->hidBus && platform->deviceNotifier && platform->controlDevices &&
                platform->locales);
    ASSERT_TRUE(platform->tray);
    const auto interfaces = platform->hidBus->EnumerateInterfaces();
    ASSERT_TRUE(interfaces.has_value());
    EXPECT_TRUE(interfaces->empty());
    EXPECT_EQ(platform->hidBus->Open("sim-mouse#col02"), nullptr);
    EXPECT_FALSE(test::BroadcastRecorder(*platform->deviceNotifier).Registered());
    EXPECT_EQ(platform->controlDevices->Open("usbhmfx00001").error, ERROR_FILE_NOT_FOUND);
    // No world, no microphone: neither an endpoint nor a mixer device.
    ASSERT_TRUE(platform->audioEndpoints && platform->mixer);
    EXPECT_EQ(platform->audioEndpoints->DefaultCaptureEndpoint(), nullptr);
    EXPECT_EQ(platform->mixer->GetNumDevs(), 0U);
    EXPECT_EQ(platform->mixer->Open(0).result, MMSYSERR_BADDEVICEID);
}

}  // namespace
}  // namespace duruz::platform
