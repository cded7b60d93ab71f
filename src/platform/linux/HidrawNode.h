#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/linux/HidrawInterfaces.h"

namespace duruz::platform {

// Asks an open hidraw node for its bus, IDs, physical path and report descriptor, and udev for
// the USB device above it (release and interface count). None when the node answers no hidraw
// request (it is not a hidraw node, or its device is gone).
[[nodiscard]] std::optional<HidrawNodeFacts> DescribeHidrawNode(int fd, const std::string& nodePath);

// The hidraw device nodes udev lists, in its order; none when udev cannot be asked.
[[nodiscard]] std::optional<std::vector<std::string>> ListUdevHidrawNodes();

// Whether a file name is that of a hidraw node ("hidrawN").
[[nodiscard]] bool IsHidrawNodeName(std::string_view name);

// The hidraw nodes of a folder ("hidrawN", by number); none when the folder cannot be read.
[[nodiscard]] std::optional<std::vector<std::string>> ListFolderHidrawNodes(const std::filesystem::path& folder);

}  // namespace duruz::platform
