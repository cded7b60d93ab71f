#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/IconImage.h"
#include "platform/MessageLoop.h"
#include "platform/ThreadRule.h"
#include "platform/TrayIcon.h"

namespace duruz::platform {

// The part of a tray icon every backend shares: the state the setters keep, the thread rule, and
// the events posted to the loop. A backend shows the state when told that a part of it changed
// and raises the events it receives.
class TrayIconBase : public TrayIcon {
public:
    explicit TrayIconBase(MessageLoop& loop);

    bool SetIconFile(const std::filesystem::path& path) override;
    void SetBuiltinIcon() override;
    void SetHint(const std::string& hint) override;
    void SetMenu(std::vector<TrayMenuItem> items) override;
    bool SetMenuCaption(int id, const std::string& caption) override;
    bool SetMenuItemVisible(int id, bool visible) override;
    bool SetMenuItemEnabled(int id, bool enabled) override;
    void SetVisible(bool visible) override;
    [[nodiscard]] bool Visible() const override;
    void SetOnClick(std::function<void()> handler) override;
    void SetOnMenuItem(std::function<void(int id)> handler) override;

protected:
    enum class Part { Icon, Hint, Menu, Visible };
    // Called on the loop's thread after the part changed (only when it did).
    virtual void Changed(Part part) = 0;

    // Post the events to the loop; they are dropped when the icon is gone by then. RaiseMenuItem
    // drops an Id that is not in the menu, or hidden or disabled, when the event runs.
    void RaiseClick();
    void RaiseMenuItem(int id);

    [[nodiscard]] const std::vector<IconImage>& Icon() const { return icon_; }
    // "builtin", or the path of the icon file.
    [[nodiscard]] const std::string& IconSource() const { return iconSource_; }
    [[nodiscard]] const std::string& Hint() const { return hint_; }
    [[nodiscard]] const std::vector<TrayMenuItem>& Items() const { return items_; }
    [[nodiscard]] MessageLoop& Loop() { return loop_; }
    void RequireLoopThread(const char* rule) const { thread_.Require(rule); }

private:
    TrayMenuItem* Find(int id);

    MessageLoop& loop_;
    LoopThreadRule thread_;
    std::vector<IconImage> icon_;
    std::string iconSource_;
    std::string hint_;
    std::vector<TrayMenuItem> items_;
    bool visible_ = false;
    std::function<void()> onClick_;
    std::function<void(int)> onMenuItem_;
    // Events posted to the loop hold it weakly: they do nothing once the icon is gone.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace duruz::platform
