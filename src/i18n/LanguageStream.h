#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace duruz::i18n {

// The byte format of a language table, shared by language files ("zo.local", *.Local) and the
// table embedded in the main form. Integers are int32 little-endian; a text field is a count of
// UTF-16 code units followed by that many UTF-16LE units:
//   text   the original texts, one line each
//   int32  L, the number of languages
//   L x    text (short identifier), text (the language's "original=translation" lines)
// Lines are kept in stream order here; sorting belongs to the table.

struct StreamLanguage {
    std::string ShortID;
    std::vector<std::string> Lines;

    friend bool operator==(const StreamLanguage&, const StreamLanguage&) = default;
};

struct LanguageStreamContent {
    std::vector<std::string> Originals;
    std::vector<StreamLanguage> Languages;

    friend bool operator==(const LanguageStreamContent&, const LanguageStreamContent&) = default;
};

// What a read gave. A damaged stream is read as far as it is whole and never past its end: the
// languages read completely are kept, the rest dropped.
struct LanguageStreamRead {
    LanguageStreamContent Content;
    // False when the original-text field itself was not whole; the caller then keeps its own.
    bool OriginalsRead = false;
    // Bytes taken from the input (never more than its size); trailing bytes are left alone.
    std::size_t Consumed = 0;
    // One line describing what was wrong (a field cut short, a negative length, unpaired
    // surrogates replaced by U+FFFD); empty for a sound stream.
    std::string Fault;
};

// Splits text into lines at CR LF or at any single LF, VT, FF, CR, U+2028 or U+2029. Text after
// the last separator is a last line; a separator at the very end adds no empty line; empty lines
// inside remain. Never fails; unpaired surrogates become U+FFFD in the UTF-8 lines.
[[nodiscard]] std::vector<std::string> SplitLanguageLines(std::u16string_view text);

// Never fails and never throws for any input (see LanguageStreamRead for damaged streams).
[[nodiscard]] LanguageStreamRead ReadLanguageStream(std::span<const std::uint8_t> bytes);

// Every line followed by CR LF. Throws std::length_error only for a text field of more than
// 2^31-1 code units. A line holding a separator of its own reads back as more than one line.
[[nodiscard]] std::vector<std::uint8_t> WriteLanguageStream(const LanguageStreamContent& content);

}  // namespace duruz::i18n
