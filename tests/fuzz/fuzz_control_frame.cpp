// Arbitrary bytes as a packet from a control-device peer: decoding must never crash or read past
// the packet, and whatever it accepts is exactly the packet its own encoding gives back (so no
// two readings of one packet, and nothing accepted that could not have been sent).

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "platform/posix/ControlFrame.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> packet(data, size);
    const auto frame = duruz::platform::DecodeControlFrame(packet);
    if (!frame) {
        return 0;
    }
    const auto encoded = duruz::platform::EncodeControlFrame(*frame);
    if (!encoded || encoded->size() != size || !std::equal(encoded->begin(), encoded->end(), packet.begin())) {
        std::abort();
    }
    return 0;
}
