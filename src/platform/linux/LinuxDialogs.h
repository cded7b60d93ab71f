#pragma once

#include <string>

#include "platform/Dialogs.h"

namespace duruz::platform {

// Sends a desktop notification (org.freedesktop.Notifications.Notify) on the session bus; false
// when there is no bus or the message could not be handed to it. Does not wait for the answer.
bool SendDesktopNotification(const std::string& summary, const std::string& body);

// A message box is a line "duruz: message: CAPTION: TEXT" on standard error, always, plus a
// desktop notification when a session bus exists. Neither waits for the user.
class LinuxDialogs final : public Dialogs {
public:
    void MessageBox(const std::string& text, const std::string& caption) override;
};

}  // namespace duruz::platform
