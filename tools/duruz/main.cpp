// duruz: the resident monitor of the gaming mouse. It reads no command line; SIGTERM and SIGINT
// end it the way Exit in its tray menu does.
#include <exception>
#include <iostream>
#include <memory>

#include "app/MonitorEntry.h"
#include "platform/Platform.h"
#include "platform/linux/TerminationSignals.h"
#ifdef DURUZ_SCENE_WINDOWS
#include "ui/gtk/GtkSceneWindow.h"
#endif

namespace {

// The About box's window on the desktop; without GTK, and in the simulated world (which needs no
// desktop), there is none, and About says so once.
duruz::TMonitorSeams MakeSeams([[maybe_unused]] duruz::platform::PlatformKind kind,
                               [[maybe_unused]] duruz::platform::Platform& platform) {
    duruz::TMonitorSeams seams;
#ifdef DURUZ_SCENE_WINDOWS
    if (kind == duruz::platform::PlatformKind::Linux) {
        seams.AboutWindow = std::make_shared<duruz::ui::gtk::GtkSceneWindow>(*platform.loop, *platform.debug, "About");
    }
#endif
    return seams;
}

}  // namespace

int main() {
    try {
        const auto kind = duruz::platform::PlatformKindFromEnvironment();
        const auto platform = duruz::platform::CreatePlatform(kind);
        return duruz::RunMonitor(
            *platform,
            [&platform](std::function<void()> onSignal) -> std::shared_ptr<void> {
                return std::make_shared<duruz::platform::TerminationSignals>(*platform->loop, std::move(onSignal));
            },
            [kind](duruz::platform::Platform& made) { return MakeSeams(kind, made); });
    } catch (const std::exception& error) {
        std::cerr << "duruz: " << error.what() << '\n';
        return 1;
    }
}
