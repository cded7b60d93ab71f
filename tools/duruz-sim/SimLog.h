#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace duruz::sim {

// Everything the simulated world saw, one line each: "MS EVENT ARGS", MS the milliseconds since
// the log was made, on the monotonic clock. Lines are numbered from 0 for as long as the server
// runs; beyond kMaxLines the oldest are let go (their numbers are not reused). Thread-safe.
class SimLog {
public:
    static constexpr std::size_t kMaxLines = 100000;
    static constexpr std::size_t kMaxLineBytes = 16384;

    SimLog();

    void Append(std::string_view event, std::string_view args);

    struct Chunk {
        std::uint32_t End = 0;    // number of the line after the newest
        std::uint32_t First = 0;  // number of the first line in Text
        std::string Text;         // whole lines, each ending in '\n'
    };
    // The lines from `first` on (from the oldest kept, if that is later) as far as they fit in
    // maxBytes; at least one line when there is one.
    [[nodiscard]] Chunk Read(std::uint32_t first, std::size_t maxBytes) const;

private:
    const std::chrono::steady_clock::time_point start_;
    mutable std::mutex mutex_;
    std::vector<std::string> lines_;
    std::uint32_t dropped_ = 0;  // lines let go from the front
};

}  // namespace duruz::sim
