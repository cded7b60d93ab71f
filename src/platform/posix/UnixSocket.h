#pragma once

#include <sys/un.h>
#include <filesystem>
#include <optional>

namespace duruz::platform {

// The address of a Unix-domain socket file; none when the path is empty or does not fit.
[[nodiscard]] std::optional<sockaddr_un> UnixSocketAddress(const std::filesystem::path& path);

// connect() to the socket file, retried when a signal interrupts it; 0 or -1 with errno set.
int ConnectUnixSocket(int fd, const std::filesystem::path& path);

// The peer of a connected socket runs as the same user as this process.
[[nodiscard]] bool PeerIsSameUser(int fd);

}  // namespace duruz::platform
