// The About box in a GTK window. A display is needed: the test runs itself again under
// `xvfb-run -a`, and that run shows the window, leaves its picture in build/about-box.png and
// clicks its buttons as the display would.
#include "ui/gtk/GtkSceneWindow.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "app/AboutBox.h"
#include "i18n/LanguageRuntime.h"
#include "platform/sim/CapturedDebugOutput.h"
#include "support/ChildProcess.h"
#include "support/TestEnvironment.h"

namespace duruz::ui::gtk {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using Lines = std::vector<std::string>;

// Set in the run under xvfb-run.
constexpr const char* kOnDisplay = "DURUZ_TEST_ON_XVFB";

std::uint32_t BigEndian32(const std::string& bytes, std::size_t at) {
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < 4; ++i) {
        value = (value << 8U) | static_cast<unsigned char>(bytes[at + i]);
    }
    return value;
}

fs::path Picture() {
    return test::BinDir().parent_path() / "about-box.png";
}

class GtkSceneWindowTest : public ::testing::Test {
protected:
    // Runs the loop until the condition holds; false after a generous bound against hanging.
    bool RunUntil(const std::function<bool()>& condition) {
        const auto end = std::chrono::steady_clock::now() + 10s;
        while (!condition()) {
            if (std::chrono::steady_clock::now() >= end) {
                return false;
            }
            loop_->RunFor(platform::Milliseconds{10});
        }
        return true;
    }

    std::unique_ptr<platform::MessageLoop> loop_ = platform::CreateMessageLoop(platform::CreateSystemClock());
    platform::CapturedDebugOutput debug_;
    i18n::TLanguageRuntime runtime_;
    std::unique_ptr<TVisualScene> scene_ = CreateAboutScene(runtime_);
};

TEST_F(GtkSceneWindowTest, WithoutADisplayNothingShowsAndThatIsSaidOnce) {
    const test::ScopedEnv x11("DISPLAY", "");
    const test::ScopedEnv wayland("WAYLAND_DISPLAY", "");
    GtkSceneWindow window(*loop_, debug_, "About");
    EXPECT_FALSE(window.Show(*scene_));
    EXPECT_FALSE(window.Show(*scene_));
    window.BringToFront();
    window.Hide();
    EXPECT_FALSE(window.Visible());
    EXPECT_EQ(debug_.Lines(),
              Lines{"About: no display (neither DISPLAY nor WAYLAND_DISPLAY is set); the window is not shown"});
}

TEST_F(GtkSceneWindowTest, TheAboutBoxShowsOnADisplayAndItsButtonsTakeClicks) {
    const std::string self = ::testing::UnitTest::GetInstance()->current_test_info()->test_suite_name() +
                             std::string(".") + ::testing::UnitTest::GetInstance()->current_test_info()->name();
    if (std::getenv(kOnDisplay) == nullptr) {
        if (test::kThreadSanitizer) {
            GTEST_SKIP() << "GTK under ThreadSanitizer reports its own libraries' threads";
        }
        const auto xvfbRun = test::FindOnPath("xvfb-run");
        if (!xvfbRun) {
            GTEST_SKIP() << "xvfb-run is not installed";
        }
        fs::remove(Picture());
        const test::ScopedEnv onDisplay(kOnDisplay, "1");
        const test::ScopedEnv accessibility("NO_AT_BRIDGE", "1");
        const test::ScopedEnv asan("ASAN_OPTIONS", test::AsanOptionsWithoutLeakCheck());
        const test::ProgramResult result =
            test::RunProgram(*xvfbRun, {"-a", fs::read_symlink("/proc/self/exe").string(), "--gtest_filter=" + self});
        ASSERT_EQ(result.status, 0) << result.out << result.err;
        EXPECT_NE(result.out.find("[  PASSED  ] 1 test"), std::string::npos) << result.out;

        // A PNG of the box's size.
        const std::string png = test::ReadTextFile(Picture());
        ASSERT_GE(png.size(), 24U);
        EXPECT_EQ(png.substr(1, 3), "PNG");
        EXPECT_EQ(BigEndian32(png, 16), 504U);
        EXPECT_EQ(BigEndian32(png, 20), 400U);
        return;
    }

    GtkSceneWindow window(*loop_, debug_, "About");
    Lines clicks;
    scene_->SetOnClick("BtnGoWeb", [&clicks] { clicks.emplace_back("web"); });
    scene_->SetOnClick("BtnOK", [&clicks, &window] {
        clicks.emplace_back("ok");
        window.Hide();
    });
    ASSERT_TRUE(window.Show(*scene_)) << ::testing::PrintToString(debug_.Lines());
    window.BringToFront();
    ASSERT_TRUE(RunUntil([&] { return window.Paints() > 0; }));
    EXPECT_TRUE(window.Visible());
    ASSERT_TRUE(window.WritePicture(Picture())) << ::testing::PrintToString(debug_.Lines());

    // A changed text is drawn anew.
    const auto paints = window.Paints();
    scene_->Retranslate();
    EXPECT_TRUE(RunUntil([&] { return window.Paints() > paints; }));

    const auto centre = [this](const char* element) {
        const auto bounds = scene_->SceneBounds(element);
        return std::pair{bounds->Left + bounds->Width / 2, bounds->Top + bounds->Height / 2};
    };
    const auto [labelX, labelY] = centre("Label1");
    ASSERT_TRUE(window.SimulateClick(labelX, labelY));
    const auto [webX, webY] = centre("BtnGoWeb");
    ASSERT_TRUE(window.SimulateClick(webX, webY));
    EXPECT_TRUE(RunUntil([&] { return clicks.size() == 1; }));
    const auto [okX, okY] = centre("BtnOK");
    ASSERT_TRUE(window.SimulateClick(okX, okY));
    EXPECT_TRUE(RunUntil([&] { return !window.Visible(); }));
    EXPECT_EQ(clicks, (Lines{"web", "ok"})) << "the label took no click";
    EXPECT_FALSE(window.SimulateClick(okX, okY)) << "a hidden window takes no clicks";
    EXPECT_TRUE(debug_.Lines().empty()) << ::testing::PrintToString(debug_.Lines());
}

}  // namespace
}  // namespace duruz::ui::gtk
