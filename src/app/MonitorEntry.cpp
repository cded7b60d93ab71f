#include "app/MonitorEntry.h"

#include <optional>
#include <string>
#include <utility>

#include "app/MonitorTray.h"
#include "app/config/SharedConstants.h"
#include "app/mic/MicrophoneMute.h"
#include "hid/HidTypes.h"
#include "profiles/ProfileDateTime.h"
#include "profiles/TDM.h"

namespace duruz {

int RunMonitor(platform::Platform& platform, const TTerminationInstaller& installTerminationSignals,
               const TSeamsFactory& makeSeams) {
    const std::string mutexName(MonitorWindowClass);
    if (platform.instanceLock->Exists(mutexName)) {
        return 0;
    }
    // Only the test above decides about a second instance; a create that loses a race changes nothing.
    const auto held = platform.instanceLock->Create(mutexName);

    // A signal before the form exists ends the loop as soon as it runs; after, it takes Exit's path.
    VODUROZIZO* form = nullptr;
    const auto signals = installTerminationSignals ? installTerminationSignals([&platform, &form] {
        if (form != nullptr) {
            form->Exit1Click();
        } else {
            platform.loop->Quit();
        }
    })
                                                   : nullptr;

    TDM DM(TDMServices{
        *platform.registry, *platform.files, *platform.debug, LocalDateTimeSource(*platform.clock),
        [](std::uint32_t usageAndPage) { SetDefaultUsageAndPage(USAGE_AND_PAGE::FromValue(usageAndPage)); }});
    // The form's microphone steps: made before the form and kept after it, as the seams that call
    // them are. A platform without audio services leaves the mute button without effect.
    std::optional<app::TMicrophoneMute> microphone;
    if (platform.audioEndpoints && platform.mixer) {
        microphone.emplace(app::MicrophoneMuteServices{
            *platform.systemInfo, *platform.audioEndpoints, *platform.mixer, *platform.dialogs,
            [&form] { return form != nullptr ? form->ApplicationTitle() : std::string(); }});
    }
    TMonitorSeams seams = makeSeams ? makeSeams(platform) : TMonitorSeams{};
    if (microphone && !seams.MicrophoneMute) {
        seams.MicrophoneMute = [&microphone] { microphone->MicrophoneMute(); };
    }
    if (microphone && !seams.SetupEndpointVolume) {
        seams.SetupEndpointVolume = [&microphone] { microphone->InitEndpointVolume(); };
    }
    // The tray icon outlives the form: hiding it at the end drops the clicks still on their way.
    std::optional<TMonitorTrayIcon> tray;
    const TMonitorTray& given = seams.Tray;
    if (platform.tray && !(given.SetActions && given.SetIcon && given.SetHint && given.SetMenuCaption)) {
        tray.emplace(*platform.tray, *platform.debug);
        tray->Serve(seams.Tray);
    }
    {
        VODUROZIZO main(platform, DM, std::move(seams));
        form = &main;
        platform.loop->Run();
        form = nullptr;
    }
    return 0;
}

}  // namespace duruz
