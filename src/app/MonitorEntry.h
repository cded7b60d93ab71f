#pragma once

#include <functional>
#include <memory>

#include "app/VODUROZIZO.h"
#include "platform/Platform.h"

namespace duruz {

// Installs the handling of the termination signals: onSignal is to run on the loop's thread
// when one arrives, for as long as the returned object lives. Called before any thread starts.
using TTerminationInstaller = std::function<std::shared_ptr<void>(std::function<void()> onSignal)>;

// Makes the seams of the form once the platform exists (the tray, the microphone).
using TSeamsFactory = std::function<TMonitorSeams(platform::Platform&)>;

// The monitor's program entry on the given platform: a second instance ends at once with 0;
// otherwise it takes the single-instance mutex "VODUROZIZO", installs the termination signals
// (which take the path of Exit), creates the profile manager, the microphone steps and the
// platform's tray icon (which serve the seams makeSeams leaves empty), then the main form, runs the loop
// until Exit, destroys the form and the manager, and lets the mutex go last. Returns 0; passes
// on what the profile manager's or the form's creation throws (the mutex is let go then too).
int RunMonitor(platform::Platform& platform, const TTerminationInstaller& installTerminationSignals = {},
               const TSeamsFactory& makeSeams = {});

}  // namespace duruz
