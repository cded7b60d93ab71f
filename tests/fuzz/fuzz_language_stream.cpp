// Language files come from beside the executable and may be anything: the stream reader must
// never crash or read past its input, and whatever it reads must write back to a stream that
// reads the same, whole and without a fault.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "i18n/LanguageStream.h"
#include "platform/Text.h"

namespace {

using namespace duruz::i18n;

void Require(bool condition) {
    if (!condition) {
        __builtin_trap();
    }
}

void RequireCleanLines(const std::vector<std::string>& lines) {
    for (const std::string& line : lines) {
        // Valid UTF-8 that holds no line separator of its own.
        Require(duruz::platform::Utf16ToUtf8(duruz::platform::Utf8ToUtf16(line)) == line);
        Require(SplitLanguageLines(duruz::platform::Utf8ToUtf16(line)).size() <= 1);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // A copy of exactly the input's size, so the sanitizer sees any read past its end.
    const std::vector<std::uint8_t> input(data, data + size);
    const LanguageStreamRead read = ReadLanguageStream(input);
    Require(read.Consumed <= size);
    Require(read.OriginalsRead || read.Content.Languages.empty());
    RequireCleanLines(read.Content.Originals);
    for (const StreamLanguage& language : read.Content.Languages) {
        RequireCleanLines(language.Lines);
    }

    const std::vector<std::uint8_t> written = WriteLanguageStream(read.Content);
    const LanguageStreamRead again = ReadLanguageStream(written);
    Require(again.Fault.empty());
    Require(again.Consumed == written.size());
    Require(again.Content == read.Content);
    // A stream the reader took whole and clean is the same bytes when written back, as long as
    // its lines ended in CR LF; then writing is a fixed point.
    Require(WriteLanguageStream(again.Content) == written);
    return 0;
}
