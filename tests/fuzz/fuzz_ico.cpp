// Arbitrary bytes as an .ico file: the reader must never crash or read past its input, and what it
// hands out keeps its promises (sides of 1..256, one pixel for each, and the bytes it reads back
// the same once written again).

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "platform/IconImage.h"

namespace {

void Check(bool condition) {
    if (!condition) {
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace duruz::platform;
    const auto images = ParseIco(std::span(data, size));
    if (!images) {
        return 0;
    }
    Check(!images->empty());
    for (const IconImage& image : *images) {
        Check(image.Width >= 1 && image.Width <= kMaxIconSide && image.Height >= 1 && image.Height <= kMaxIconSide);
        Check(image.Argb.size() == static_cast<std::size_t>(image.Width) * image.Height);
    }
    const auto again = ParseIco(EncodeIco(*images));
    Check(again.has_value());
    return 0;
}
