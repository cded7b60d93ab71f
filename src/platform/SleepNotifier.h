#pragma once

#include <functional>

namespace duruz::platform {

// Tells when the system has woken from sleep (suspend or hibernation), the moment a device may
// have lost the settings it was given. Every call must be made on the loop's thread; the
// callback runs there too, through the loop, never from inside a call of this class.
class SleepNotifier {
public:
    virtual ~SleepNotifier() = default;
    // From now on onResume runs after every wake-up; a later call replaces the callback, an empty
    // one stops the calls. False when the system's power events cannot be watched here (no
    // system bus): nothing is called then, and the caller runs as before. Never throws but
    // std::bad_alloc.
    virtual bool WatchResume(std::function<void()> onResume) = 0;
};

}  // namespace duruz::platform
