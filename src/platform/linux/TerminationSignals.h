#pragma once

#include <functional>
#include <memory>

#include "platform/MessageLoop.h"
#include "platform/posix/UniqueFd.h"

namespace duruz::platform {

// SIGINT and SIGTERM delivered through the loop: onSignal runs on the loop's thread, like any
// other event, so a program ends the same way whether the user quits it or a signal asks it to.
// The watch is urgent: a signal is taken also while a handler waits for a window that does not
// answer.
// Create it before any thread starts: the signals are blocked in the creating thread and every
// thread started after it. A signal left ignored (a shell ignores SIGINT for a background job)
// would never reach the loop, so both are set back to their default first.
class TerminationSignals {
public:
    TerminationSignals(MessageLoop& loop, std::function<void()> onSignal);
    TerminationSignals(const TerminationSignals&) = delete;
    TerminationSignals& operator=(const TerminationSignals&) = delete;

private:
    UniqueFd fd_;
    std::unique_ptr<MessageLoop::Watch> watch_;
};

}  // namespace duruz::platform
