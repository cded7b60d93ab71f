#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace duruz::platform {

// One item of the tray icon's popup menu. Id is the caller's name for it; captions are shown as
// written (an '&' or '_' is no hot-key marker).
struct TrayMenuItem {
    int Id = 0;
    std::string Caption;
    bool Visible = true;
    bool Enabled = true;
};

// The notification-area icon with its popup menu. One per process. It starts hidden with the
// built-in icon, no hint and no menu. Every call must be made on the loop's thread, and the
// events (OnClick for a single click on the icon, OnMenuItem with the chosen item's Id) are
// delivered there through the loop, never from inside a call of this class.
//
// Showing needs the desktop's notification area: where there is none (no session bus, no
// watcher, no simulated world) the icon is simply not shown and one line says so on the debug
// output; every setter still takes effect, so an area that appears later (a panel starting on the
// session bus the icon uses) shows the icon as it stands then. Without a session bus when the
// icon is first shown there is none for the icon's life. No method throws but std::bad_alloc.
class TrayIcon {
public:
    virtual ~TrayIcon() = default;

    // The icon from an .ico file; false, the icon unchanged, when the file cannot be read or holds
    // no image this reader takes.
    virtual bool SetIconFile(const std::filesystem::path& path) = 0;
    // The program's own icon. Never fails.
    virtual void SetBuiltinIcon() = 0;
    // The tool tip. Never fails.
    virtual void SetHint(const std::string& hint) = 0;
    // Replaces the menu. Never fails.
    virtual void SetMenu(std::vector<TrayMenuItem> items) = 0;
    // Changes one item; false, nothing changed, when no item has that Id.
    virtual bool SetMenuCaption(int id, const std::string& caption) = 0;
    virtual bool SetMenuItemVisible(int id, bool visible) = 0;
    virtual bool SetMenuItemEnabled(int id, bool enabled) = 0;
    // Shows or hides the icon. Never fails (see above for an area that is not there).
    virtual void SetVisible(bool visible) = 0;
    [[nodiscard]] virtual bool Visible() const = 0;

    virtual void SetOnClick(std::function<void()> handler) = 0;
    virtual void SetOnMenuItem(std::function<void(int id)> handler) = 0;
};

}  // namespace duruz::platform
