// Arbitrary bytes as a packet from a peer of duruz-sim: the frame decoder must never crash or
// read past the packet, a frame it accepts is exactly the packet its encoding gives back, and a
// tray state in the payload (the one structured payload the server keeps from a peer) reads back
// the same once written again.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "platform/sim/SimProtocol.h"
#include "platform/sim/SimTrayState.h"

namespace {

using namespace duruz::platform::sim;

void Check(bool condition) {
    if (!condition) {
        std::abort();
    }
}

void CheckTrayState(std::span<const std::uint8_t> payload) {
    const auto state = DecodeSimTrayState(payload);
    if (!state) {
        return;
    }
    const std::vector<std::uint8_t> encoded = EncodeSimTrayState(*state);
    Check(std::equal(encoded.begin(), encoded.end(), payload.begin(), payload.end()));
}

// Reads the payload as a verb handler does, field by field: every read stays inside it and a read
// past the end yields none and leaves nothing.
void CheckReader(std::span<const std::uint8_t> payload) {
    PayloadReader reader(payload);
    std::size_t consumed = 0;
    for (std::size_t i = 0; !reader.AtEnd(); ++i) {
        const std::size_t width = std::size_t{1} << (i % 3);
        const bool read =
            width == 1 ? reader.U8().has_value() : (width == 2 ? reader.U16().has_value() : reader.U32().has_value());
        if (!read) {
            Check(payload.size() - consumed < width && reader.AtEnd());
            break;
        }
        consumed += width;
        Check(reader.Rest().data() == payload.data() + consumed);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // A copy of exactly the input's size, so the sanitizer sees any read past its end.
    const std::vector<std::uint8_t> packet(data, data + size);
    const auto frame = DecodeSimFrame(packet);
    if (!frame) {
        return 0;
    }
    Check(frame->Payload.size() <= kSimMaxPayloadBytes);
    Check(EncodeSimFrame(*frame) == packet);
    CheckTrayState(frame->Payload);
    CheckReader(frame->Payload);
    return 0;
}
