#include "app/MonitorTray.h"

#include <utility>

namespace duruz {
namespace {

// The form's menu items by number, with their design-time captions.
constexpr int kConfigItem = 0;
constexpr int kAboutItem = 1;
constexpr int kExitItem = 2;

void Run(const std::function<void()>& action) {
    if (action) {
        action();
    }
}

}  // namespace

TMonitorTrayIcon::TMonitorTrayIcon(platform::TrayIcon& tray, platform::DebugOutput& debug)
    : tray_(tray), debug_(debug) {
    tray_.SetMenu({{kConfigItem, "Config", true, true},
                   {kAboutItem, "About", false, true},  // the About box is not offered to users
                   {kExitItem, "Exit", true, true}});
    tray_.SetVisible(true);
}

TMonitorTrayIcon::~TMonitorTrayIcon() {
    tray_.SetOnClick({});
    tray_.SetOnMenuItem({});
    tray_.SetVisible(false);
}

void TMonitorTrayIcon::Serve(TMonitorTray& seams) {
    if (!seams.SetActions) {
        seams.SetActions = [this](TMonitorTrayActions actions) { SetActions(std::move(actions)); };
    }
    if (!seams.SetIcon) {
        seams.SetIcon = [this](const std::string& iconFile) { SetIcon(iconFile); };
    }
    if (!seams.SetHint) {
        seams.SetHint = [this](const std::string& hint) { tray_.SetHint(hint); };
    }
    if (!seams.SetMenuCaption) {
        seams.SetMenuCaption = [this](int item, const std::string& caption) {
            static_cast<void>(tray_.SetMenuCaption(item, caption));
        };
    }
}

void TMonitorTrayIcon::SetActions(TMonitorTrayActions actions) {
    actions_ = std::move(actions);
    tray_.SetOnClick([this] { Run(actions_.Click); });
    tray_.SetOnMenuItem([this](int item) { ChooseItem(item); });
}

void TMonitorTrayIcon::SetIcon(const std::string& iconFile) {
    if (iconFile.empty()) {
        tray_.SetBuiltinIcon();
        return;
    }
    if (!tray_.SetIconFile(iconFile)) {
        // A damaged file is no reason to show nothing: the program's own icon stays.
        debug_.Write("tray: " + iconFile + " holds no icon that can be shown; the built-in icon stays");
        tray_.SetBuiltinIcon();
    }
}

void TMonitorTrayIcon::ChooseItem(int item) const {
    switch (item) {
        case kConfigItem:
            Run(actions_.Config);
            break;
        case kAboutItem:
            Run(actions_.About);
            break;
        case kExitItem:
            Run(actions_.Exit);
            break;
        default:
            break;
    }
}

}  // namespace duruz
