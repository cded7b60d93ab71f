#include "app/MonitorEntry.h"

#include <string>

#include "app/config/SharedConstants.h"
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
    {
        VODUROZIZO main(platform, DM, makeSeams ? makeSeams(platform) : TMonitorSeams{});
        form = &main;
        platform.loop->Run();
        form = nullptr;
    }
    return 0;
}

}  // namespace duruz
