#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace duruz::i18n {

// A case-sensitive comparison of whole lines: negative, zero or positive as a sorts before, with
// or after b. The program passes the platform's locale-aware collation; CodePointCompare is the
// plain default.
using TextCompare = std::function<int(std::string_view, std::string_view)>;

// Unicode code-point order (the byte order of UTF-8). Never fails.
[[nodiscard]] int CodePointCompare(std::string_view a, std::string_view b);

// A line "original=translation": the name is the text before the first "=", the value the text
// after it. A line without "=" has an empty name and value, so it never matches a text.
[[nodiscard]] std::string_view LineName(std::string_view line);
[[nodiscard]] std::string_view LineValue(std::string_view line);

// A sorted, case-sensitive list of lines. Adding a line that is already present (same text
// exactly) has no effect; lines that only compare equal are both kept.
class TSortedLines {
public:
    explicit TSortedLines(TextCompare compare = CodePointCompare);

    // False when the line was already present. Never throws but for allocation.
    bool Add(std::string line);
    [[nodiscard]] bool Contains(std::string_view line) const;
    // Removes that line (same text exactly); false when it was not there.
    bool Remove(std::string_view line);
    void Clear() { lines_.clear(); }

    // The value of the first line whose name is that text exactly; none when no line has it.
    [[nodiscard]] std::optional<std::string_view> ValueOf(std::string_view name) const;
    // Sets the value of a name: the first line of that name is replaced by "name=value" in its
    // sorted place, or such a line is added; an empty value removes that line instead. A name
    // with "=" never matches a line, so each call adds one. Never throws but for allocation.
    void SetValue(std::string_view name, std::string_view value);

    [[nodiscard]] const std::vector<std::string>& Lines() const { return lines_; }
    [[nodiscard]] std::size_t Count() const { return lines_.size(); }

private:
    // The first position whose line does not sort before the given one.
    [[nodiscard]] std::vector<std::string>::const_iterator LowerBound(std::string_view line) const;
    // The first line whose name is that text exactly (a line without "=" has none).
    [[nodiscard]] std::vector<std::string>::const_iterator FindName(std::string_view name) const;

    TextCompare compare_;
    std::vector<std::string> lines_;
};

}  // namespace duruz::i18n
