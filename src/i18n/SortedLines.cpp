#include "i18n/SortedLines.h"

#include <algorithm>
#include <utility>

namespace duruz::i18n {

int CodePointCompare(std::string_view a, std::string_view b) {
    // UTF-8 bytes compared unsigned sort as their code points do.
    const int c = a.compare(b);
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

std::string_view LineName(std::string_view line) {
    const std::size_t eq = line.find('=');
    return eq == std::string_view::npos ? std::string_view{} : line.substr(0, eq);
}

std::string_view LineValue(std::string_view line) {
    const std::size_t eq = line.find('=');
    return eq == std::string_view::npos ? std::string_view{} : line.substr(eq + 1);
}

TSortedLines::TSortedLines(TextCompare compare) : compare_(std::move(compare)) {}

std::vector<std::string>::const_iterator TSortedLines::LowerBound(std::string_view line) const {
    return std::lower_bound(lines_.begin(), lines_.end(), line,
                            [this](const std::string& a, std::string_view b) { return compare_(a, b) < 0; });
}

bool TSortedLines::Contains(std::string_view line) const {
    // Lines that collate alike sit together; only the same text counts as present.
    for (auto it = LowerBound(line); it != lines_.end() && compare_(*it, line) == 0; ++it) {
        if (*it == line) {
            return true;
        }
    }
    return false;
}

bool TSortedLines::Remove(std::string_view line) {
    for (auto it = LowerBound(line); it != lines_.end() && compare_(*it, line) == 0; ++it) {
        if (*it == line) {
            lines_.erase(it);
            return true;
        }
    }
    return false;
}

std::vector<std::string>::const_iterator TSortedLines::FindName(std::string_view name) const {
    // Lines sort by their whole text, so a name's line can sit anywhere: "a b=1" sorts before
    // "a=2" in code-point order.
    return std::ranges::find_if(lines_, [name](const std::string& line) {
        return line.find('=') != std::string::npos && LineName(line) == name;
    });
}

std::optional<std::string_view> TSortedLines::ValueOf(std::string_view name) const {
    const auto found = FindName(name);
    if (found == lines_.end()) {
        return std::nullopt;
    }
    return LineValue(*found);
}

void TSortedLines::SetValue(std::string_view name, std::string_view value) {
    const auto found = FindName(name);
    if (found != lines_.end()) {
        lines_.erase(found);
    }
    if (!value.empty()) {
        std::string line(name);
        line += '=';
        line += value;
        Add(std::move(line));
    }
}

bool TSortedLines::Add(std::string line) {
    if (Contains(line)) {
        return false;
    }
    auto at = LowerBound(line);
    while (at != lines_.end() && compare_(*at, line) == 0) {
        ++at;
    }
    lines_.insert(at, std::move(line));
    return true;
}

}  // namespace duruz::i18n
