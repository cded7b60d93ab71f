#include "i18n/LanguageStream.h"

#include <algorithm>
#include <limits>
#include <stdexcept>

#include "platform/Text.h"

namespace duruz::i18n {
namespace {

constexpr char16_t kCR = 0x0D;
constexpr char16_t kLF = 0x0A;

bool IsLineSeparator(char16_t unit) {
    return unit == kLF || unit == 0x0B || unit == 0x0C || unit == kCR || unit == 0x2028 || unit == 0x2029;
}

bool IsHighSurrogate(char16_t unit) {
    return unit >= 0xD800 && unit <= 0xDBFF;
}
bool IsLowSurrogate(char16_t unit) {
    return unit >= 0xDC00 && unit <= 0xDFFF;
}

std::size_t CountUnpaired(std::u16string_view text) {
    std::size_t unpaired = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (IsHighSurrogate(text[i]) && i + 1 < text.size() && IsLowSurrogate(text[i + 1])) {
            ++i;
        } else if (IsHighSurrogate(text[i]) || IsLowSurrogate(text[i])) {
            ++unpaired;
        }
    }
    return unpaired;
}

// Reads fields from the front of the input and never past its end.
class FieldReader {
public:
    explicit FieldReader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

    std::optional<std::int32_t> Int32() {
        if (bytes_.size() - pos_ < 4) {
            fault_ = "the stream ends inside a length";
            return std::nullopt;
        }
        const std::uint32_t raw =
            static_cast<std::uint32_t>(bytes_[pos_]) | (static_cast<std::uint32_t>(bytes_[pos_ + 1]) << 8) |
            (static_cast<std::uint32_t>(bytes_[pos_ + 2]) << 16) | (static_cast<std::uint32_t>(bytes_[pos_ + 3]) << 24);
        pos_ += 4;
        return static_cast<std::int32_t>(raw);
    }

    std::optional<std::u16string> Text() {
        const std::optional<std::int32_t> count = Int32();
        if (!count) {
            return std::nullopt;
        }
        if (*count < 0) {
            fault_ = "a text length is negative (" + std::to_string(*count) + ")";
            return std::nullopt;
        }
        const auto units = static_cast<std::size_t>(*count);
        if ((bytes_.size() - pos_) / 2 < units) {
            fault_ = "a text of " + std::to_string(units) + " units runs past the end of the stream";
            return std::nullopt;
        }
        std::u16string text(units, u'\0');
        for (char16_t& unit : text) {
            unit = static_cast<char16_t>(bytes_[pos_] | (bytes_[pos_ + 1] << 8));
            pos_ += 2;
        }
        unpaired_ += CountUnpaired(text);
        return text;
    }

    [[nodiscard]] std::size_t Position() const { return pos_; }
    [[nodiscard]] const std::string& Fault() const { return fault_; }
    [[nodiscard]] std::size_t Unpaired() const { return unpaired_; }

private:
    std::span<const std::uint8_t> bytes_;
    std::size_t pos_ = 0;
    std::string fault_;
    std::size_t unpaired_ = 0;
};

std::string DescribeFault(const FieldReader& reader, std::size_t languagesKept, bool truncated) {
    std::string line;
    if (truncated) {
        line = "language stream: " + reader.Fault() + " at byte " + std::to_string(reader.Position()) + "; kept " +
               std::to_string(languagesKept) + " whole language(s), dropped the rest";
    }
    if (reader.Unpaired() > 0) {
        line += line.empty() ? "language stream: " : "; ";
        line += std::to_string(reader.Unpaired()) + " unpaired surrogate(s) replaced by U+FFFD";
    }
    return line;
}

void AppendInt32(std::vector<std::uint8_t>& out, std::int32_t value) {
    const auto raw = static_cast<std::uint32_t>(value);
    for (int shift = 0; shift < 32; shift += 8) {
        out.push_back(static_cast<std::uint8_t>(raw >> shift));
    }
}

void AppendText(std::vector<std::uint8_t>& out, std::u16string_view text) {
    if (text.size() > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max())) {
        throw std::length_error("language stream: a text too long for its length field");
    }
    AppendInt32(out, static_cast<std::int32_t>(text.size()));
    for (const char16_t unit : text) {
        out.push_back(static_cast<std::uint8_t>(unit & 0xFF));
        out.push_back(static_cast<std::uint8_t>(unit >> 8));
    }
}

void AppendLines(std::vector<std::uint8_t>& out, const std::vector<std::string>& lines) {
    std::u16string text;
    for (const std::string& line : lines) {
        text += platform::Utf8ToUtf16(line);
        text += u"\r\n";
    }
    AppendText(out, text);
}

// Appends the languages that are whole; false when the stream ends or breaks before all count.
bool ReadLanguages(FieldReader& reader, std::int32_t count, LanguageStreamRead& result) {
    for (std::int32_t i = 0; i < count; ++i) {
        const std::optional<std::u16string> id = reader.Text();
        const std::optional<std::u16string> list = id ? reader.Text() : std::nullopt;
        if (!list) {
            return false;
        }
        result.Content.Languages.push_back({platform::Utf16ToUtf8(*id), SplitLanguageLines(*list)});
        result.Consumed = reader.Position();
    }
    return true;
}

}  // namespace

std::vector<std::string> SplitLanguageLines(std::u16string_view text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (!IsLineSeparator(text[i])) {
            continue;
        }
        lines.push_back(platform::Utf16ToUtf8(text.substr(start, i - start)));
        if (text[i] == kCR && i + 1 < text.size() && text[i + 1] == kLF) {
            ++i;
        }
        start = i + 1;
    }
    if (start < text.size()) {
        lines.push_back(platform::Utf16ToUtf8(text.substr(start)));
    }
    return lines;
}

LanguageStreamRead ReadLanguageStream(std::span<const std::uint8_t> bytes) {
    LanguageStreamRead result;
    FieldReader reader(bytes);
    bool whole = false;
    if (const std::optional<std::u16string> originals = reader.Text()) {
        result.Content.Originals = SplitLanguageLines(*originals);
        result.OriginalsRead = true;
        result.Consumed = reader.Position();
        if (const std::optional<std::int32_t> count = reader.Int32()) {
            result.Consumed = reader.Position();
            whole = ReadLanguages(reader, *count, result);
        }
    }
    result.Fault = DescribeFault(reader, result.Content.Languages.size(), !whole);
    return result;
}

std::vector<std::uint8_t> WriteLanguageStream(const LanguageStreamContent& content) {
    std::vector<std::uint8_t> out;
    AppendLines(out, content.Originals);
    AppendInt32(out, static_cast<std::int32_t>(content.Languages.size()));
    for (const StreamLanguage& language : content.Languages) {
        AppendText(out, platform::Utf8ToUtf16(language.ShortID));
        AppendLines(out, language.Lines);
    }
    return out;
}

}  // namespace duruz::i18n
