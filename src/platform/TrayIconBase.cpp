#include "platform/TrayIconBase.h"

#include <algorithm>

namespace duruz::platform {

namespace {
constexpr const char* kRule = "TrayIcon: call on the loop's thread";
}

TrayIconBase::TrayIconBase(MessageLoop& loop) : loop_(loop), icon_(BuiltinIcon()), iconSource_("builtin") {}

bool TrayIconBase::SetIconFile(const std::filesystem::path& path) {
    thread_.Require(kRule);
    auto images = LoadIcoFile(path);
    if (!images) {
        return false;
    }
    icon_ = std::move(*images);
    iconSource_ = path.string();
    Changed(Part::Icon);
    return true;
}

void TrayIconBase::SetBuiltinIcon() {
    thread_.Require(kRule);
    if (iconSource_ == "builtin") {
        return;
    }
    icon_ = BuiltinIcon();
    iconSource_ = "builtin";
    Changed(Part::Icon);
}

void TrayIconBase::SetHint(const std::string& hint) {
    thread_.Require(kRule);
    if (hint_ != hint) {
        hint_ = hint;
        Changed(Part::Hint);
    }
}

void TrayIconBase::SetMenu(std::vector<TrayMenuItem> items) {
    thread_.Require(kRule);
    items_ = std::move(items);
    Changed(Part::Menu);
}

TrayMenuItem* TrayIconBase::Find(int id) {
    const auto found = std::find_if(items_.begin(), items_.end(), [id](const TrayMenuItem& i) { return i.Id == id; });
    return found == items_.end() ? nullptr : &*found;
}

bool TrayIconBase::SetMenuCaption(int id, const std::string& caption) {
    thread_.Require(kRule);
    TrayMenuItem* item = Find(id);
    if (item == nullptr) {
        return false;
    }
    if (item->Caption != caption) {
        item->Caption = caption;
        Changed(Part::Menu);
    }
    return true;
}

bool TrayIconBase::SetMenuItemVisible(int id, bool visible) {
    thread_.Require(kRule);
    TrayMenuItem* item = Find(id);
    if (item == nullptr) {
        return false;
    }
    if (item->Visible != visible) {
        item->Visible = visible;
        Changed(Part::Menu);
    }
    return true;
}

bool TrayIconBase::SetMenuItemEnabled(int id, bool enabled) {
    thread_.Require(kRule);
    TrayMenuItem* item = Find(id);
    if (item == nullptr) {
        return false;
    }
    if (item->Enabled != enabled) {
        item->Enabled = enabled;
        Changed(Part::Menu);
    }
    return true;
}

void TrayIconBase::SetVisible(bool visible) {
    thread_.Require(kRule);
    if (visible_ != visible) {
        visible_ = visible;
        Changed(Part::Visible);
    }
}

bool TrayIconBase::Visible() const {
    thread_.Require(kRule);
    return visible_;
}

void TrayIconBase::SetOnClick(std::function<void()> handler) {
    thread_.Require(kRule);
    onClick_ = std::move(handler);
}

void TrayIconBase::SetOnMenuItem(std::function<void(int id)> handler) {
    thread_.Require(kRule);
    onMenuItem_ = std::move(handler);
}

void TrayIconBase::RaiseClick() {
    loop_.Post([this, alive = std::weak_ptr<bool>(alive_)] {
        if (alive.lock() && onClick_) {
            onClick_();
        }
    });
}

void TrayIconBase::RaiseMenuItem(int id) {
    loop_.Post([this, id, alive = std::weak_ptr<bool>(alive_)] {
        if (!alive.lock()) {
            return;
        }
        // The menu may have changed since the user chose: only what is still offered counts.
        const TrayMenuItem* item = Find(id);
        if (item != nullptr && item->Visible && item->Enabled && onMenuItem_) {
            onMenuItem_(id);
        }
    });
}

}  // namespace duruz::platform
