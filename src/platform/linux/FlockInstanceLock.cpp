#include "platform/linux/FlockInstanceLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <cerrno>
#include <chrono>
#include <stdexcept>
#include <thread>
#include <utility>

#include "platform/posix/RuntimeDir.h"
#include "platform/posix/UniqueFd.h"

namespace duruz::platform {
namespace {

// The descriptor is the lock: closing it releases the lock.
class FlockHeld final : public InstanceLock::Held {
public:
    explicit FlockHeld(UniqueFd fd) : fd_(std::move(fd)) {}

private:
    UniqueFd fd_;
};

// Opens the lock file without waiting for a writer (a FIFO put in its place would block an open
// for reading); none when it is missing or anything but a regular file.
UniqueFd OpenLockFile(const std::filesystem::path& path, int flags) {
    UniqueFd fd(::open(path.c_str(), flags | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600));
    struct stat info {};
    if (!fd || ::fstat(fd.Get(), &info) != 0 || !S_ISREG(info.st_mode)) {
        return UniqueFd();
    }
    return fd;
}

int FlockRetryingSignals(int fd, int operation) {
    int result = 0;
    do {
        result = ::flock(fd, operation);
    } while (result != 0 && errno == EINTR);
    return result;
}

// A probe by Exists holds a shared lock for an instant; a few short retries tell such a probe
// from a real holder, so two starting instances never both lose the lock to each other's test.
constexpr int kCreateAttempts = 5;
constexpr std::chrono::milliseconds kCreateRetryPause{1};

}  // namespace

FlockInstanceLock::FlockInstanceLock() : FlockInstanceLock(RuntimeDir()) {}

FlockInstanceLock::FlockInstanceLock(std::filesystem::path lockDir) : dir_(std::move(lockDir)) {}

std::filesystem::path FlockInstanceLock::LockPath(const std::string& name) const {
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos ||
        name.find('\0') != std::string::npos || name.size() > 200) {
        throw std::invalid_argument("invalid instance lock name: '" + name + "'");
    }
    return dir_ / (name + ".lock");
}

bool FlockInstanceLock::Exists(const std::string& name) {
    const auto path = LockPath(name);
    // A separate open file description: our own Create's lock is seen as held, like the mutex.
    const UniqueFd fd = OpenLockFile(path, O_RDONLY);
    if (!fd) {
        return false;  // never created, so never held
    }
    // Shared, so that two processes testing at the same moment do not see each other's test.
    if (FlockRetryingSignals(fd.Get(), LOCK_SH | LOCK_NB) != 0) {
        return errno == EWOULDBLOCK;
    }
    return false;  // closing the descriptor drops the probe's lock
}

std::unique_ptr<InstanceLock::Held> FlockInstanceLock::Create(const std::string& name) {
    const auto path = LockPath(name);
    UniqueFd fd = OpenLockFile(path, O_RDWR | O_CREAT);
    if (!fd) {
        return nullptr;
    }
    for (int attempt = 1; attempt <= kCreateAttempts; ++attempt) {
        if (FlockRetryingSignals(fd.Get(), LOCK_EX | LOCK_NB) == 0) {
            return std::make_unique<FlockHeld>(std::move(fd));
        }
        if (errno != EWOULDBLOCK) {
            return nullptr;
        }
        if (attempt < kCreateAttempts) {
            std::this_thread::sleep_for(kCreateRetryPause);
        }
    }
    return nullptr;
}

}  // namespace duruz::platform
