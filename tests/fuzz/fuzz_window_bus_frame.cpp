// Arbitrary bytes as a datagram on a window socket: any process of the user may write there, so
// decoding must never crash or read past the datagram, and whatever it accepts is exactly the
// datagram its own encoding gives back (one reading per frame, nothing accepted that could not
// have been sent).

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "platform/linux/WindowBusFrame.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace duruz::platform;
    // A copy of exactly the input's size, so the sanitizer sees any read past its end.
    const std::vector<std::uint8_t> datagram(data, data + size);
    const auto frame = DecodeBusFrame(datagram);
    if (!frame) {
        return 0;
    }
    const BusFrameBytes encoded = EncodeBusFrame(*frame);
    if (size != kBusFrameSize || !std::equal(encoded.begin(), encoded.end(), datagram.begin())) {
        std::abort();
    }
    // Only a reply travels back to a sender; everything else is a request of the owner.
    if (IsBusRequest(frame->Kind) == (frame->Kind == BusFrameKind::Reply)) {
        std::abort();
    }
    return 0;
}
