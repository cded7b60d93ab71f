#include "platform/posix/UnixSocket.h"

#include <sys/socket.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>
#include <string>

namespace duruz::platform {

std::optional<sockaddr_un> UnixSocketAddress(const std::filesystem::path& path) {
    const std::string text = path.string();
    sockaddr_un address{};
    if (text.empty() || text.size() >= sizeof(address.sun_path)) {
        return std::nullopt;
    }
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, text.c_str(), text.size() + 1);
    return address;
}

int ConnectUnixSocket(int fd, const std::filesystem::path& path) {
    const auto address = UnixSocketAddress(path);
    if (!address) {
        errno = ENAMETOOLONG;
        return -1;
    }
    int result = 0;
    do {
        result = ::connect(fd, reinterpret_cast<const sockaddr*>(&*address), sizeof(*address));
    } while (result != 0 && errno == EINTR);
    return result;
}

bool PeerIsSameUser(int fd) {
    ucred credentials{};
    socklen_t length = sizeof(credentials);
    return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &length) == 0 && credentials.uid == ::geteuid();
}

}  // namespace duruz::platform
