#include "platform/linux/StderrLine.h"

#include <unistd.h>
#include <cerrno>

namespace duruz::platform {

std::string FormatStderrLine(std::string_view kind, std::string_view text) {
    std::string line = "duruz: ";
    line += kind;
    line += ": ";
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        line += (byte < 0x20 && c != '\t') || byte == 0x7F ? ' ' : c;
    }
    line += '\n';
    return line;
}

void WriteStderrLine(std::string_view line) {
    while (!line.empty()) {
        const ssize_t written = ::write(STDERR_FILENO, line.data(), line.size());
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            return;
        }
        line.remove_prefix(static_cast<std::size_t>(written));
    }
}

}  // namespace duruz::platform
