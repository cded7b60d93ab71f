#pragma once

#include "app/VODUROZIZO.h"
#include "platform/DebugOutput.h"
#include "platform/TrayIcon.h"

namespace duruz {

// The platform's tray icon as the form's tray: the popup menu Config, About (hidden), Exit, shown
// from the start with the built-in icon. Menu items carry the form's item numbers as their Ids.
//
// Lives on the loop's thread, longer than the form it serves. While it lives the icon's events run
// the actions the form handed over; destroying it hides the icon and lets go of the actions, so an
// event that arrives after the form is gone does nothing. Nothing here throws but std::bad_alloc.
class TMonitorTrayIcon {
public:
    TMonitorTrayIcon(platform::TrayIcon& tray, platform::DebugOutput& debug);
    ~TMonitorTrayIcon();
    TMonitorTrayIcon(const TMonitorTrayIcon&) = delete;
    TMonitorTrayIcon& operator=(const TMonitorTrayIcon&) = delete;

    // Fills the members of seams that are empty; those set already stay as they are.
    void Serve(TMonitorTray& seams);

private:
    void SetActions(TMonitorTrayActions actions);
    void SetIcon(const std::string& iconFile);
    void ChooseItem(int item) const;

    platform::TrayIcon& tray_;
    platform::DebugOutput& debug_;
    TMonitorTrayActions actions_;
};

}  // namespace duruz
