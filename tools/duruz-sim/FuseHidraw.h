#pragma once

#include <memory>
#include <string>

#include "platform/sim/VirtualMouse.h"

namespace duruz::sim {

// The virtual mouse served as hidraw device files in a folder (FUSE), for the Linux HID bus.
// Serving stops, and the folder is unmounted, when the object goes.
class HidrawFrontend {
public:
    virtual ~HidrawFrontend() = default;
};

// Starts serving the mouse in `dir` on threads of its own; the mouse must outlive the result.
// Throws std::runtime_error when the folder cannot be served.
std::unique_ptr<HidrawFrontend> StartFuseHidraw(platform::sim::VirtualMouse& mouse, const std::string& dir);

}  // namespace duruz::sim
