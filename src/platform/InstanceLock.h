#pragma once

#include <memory>
#include <string>

namespace duruz::platform {

// Named mutexes that mark a running instance; the system releases one when its process dies.
class InstanceLock {
public:
    class Held {
    public:
        virtual ~Held() = default;
    };

    virtual ~InstanceLock() = default;
    // True when a live process holds the named mutex (the open test); false also when the test
    // cannot be made. Throws std::invalid_argument for a name that cannot name a mutex.
    [[nodiscard]] virtual bool Exists(const std::string& name) = 0;
    // Takes the named mutex, held until the returned object is destroyed; none when another
    // process holds it or it cannot be made. Throws std::invalid_argument as Exists does.
    [[nodiscard]] virtual std::unique_ptr<Held> Create(const std::string& name) = 0;
};

}  // namespace duruz::platform
