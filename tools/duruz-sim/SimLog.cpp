#include "SimLog.h"

#include <algorithm>

namespace duruz::sim {

SimLog::SimLog() : start_(std::chrono::steady_clock::now()) {}

void SimLog::Append(std::string_view event, std::string_view args) {
    const auto elapsed =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start_);
    std::string line = std::to_string(elapsed.count());
    line += ' ';
    line += event;
    if (!args.empty()) {
        line += ' ';
        line += args;
    }
    if (line.size() > kMaxLineBytes - 1) {
        line.resize(kMaxLineBytes - 4);
        line += "...";
    }
    line += '\n';
    std::lock_guard lock(mutex_);
    if (lines_.size() >= kMaxLines) {
        const std::size_t drop = kMaxLines / 10;
        lines_.erase(lines_.begin(), lines_.begin() + static_cast<std::ptrdiff_t>(drop));
        dropped_ += static_cast<std::uint32_t>(drop);
    }
    lines_.push_back(std::move(line));
}

SimLog::Chunk SimLog::Read(std::uint32_t first, std::size_t maxBytes) const {
    std::lock_guard lock(mutex_);
    Chunk chunk;
    chunk.End = dropped_ + static_cast<std::uint32_t>(lines_.size());
    chunk.First = std::clamp(first, dropped_, chunk.End);
    for (std::size_t index = chunk.First - dropped_; index < lines_.size(); ++index) {
        const std::string& line = lines_[index];
        if (!chunk.Text.empty() && chunk.Text.size() + line.size() > maxBytes) {
            break;
        }
        chunk.Text += line;
    }
    return chunk;
}

}  // namespace duruz::sim
