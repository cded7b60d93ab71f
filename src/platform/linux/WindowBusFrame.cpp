#include "platform/linux/WindowBusFrame.h"

namespace duruz::platform {
namespace {

template <typename T>
void Put(BusFrameBytes& out, std::size_t offset, T value) {
    const auto bits = static_cast<std::uint64_t>(value);
    for (std::size_t i = 0; i < sizeof(T); ++i) {
        out[offset + i] = static_cast<std::uint8_t>(bits >> (8 * i));
    }
}

template <typename T>
T Get(std::span<const std::uint8_t> in, std::size_t offset) {
    std::uint64_t bits = 0;
    for (std::size_t i = 0; i < sizeof(T); ++i) {
        bits |= static_cast<std::uint64_t>(in[offset + i]) << (8 * i);
    }
    return static_cast<T>(bits);
}

bool IsKnownKind(std::uint32_t kind) {
    return kind >= static_cast<std::uint32_t>(BusFrameKind::Post) &&
           kind <= static_cast<std::uint32_t>(BusFrameKind::Foreground);
}

}  // namespace

BusFrameBytes EncodeBusFrame(const BusFrame& frame) {
    BusFrameBytes out{};
    Put<std::uint32_t>(out, 0, kBusFrameMagic);
    Put<std::uint32_t>(out, 4, static_cast<std::uint32_t>(frame.Kind));
    Put<std::uint32_t>(out, 8, frame.Sequence);
    Put<std::uint32_t>(out, 12, frame.Message.Msg);
    Put<std::uint64_t>(out, 16, frame.Message.WParam);
    Put<std::int64_t>(out, 24, frame.Message.LParam);
    return out;
}

std::optional<BusFrame> DecodeBusFrame(std::span<const std::uint8_t> bytes) {
    if (bytes.size() != kBusFrameSize || Get<std::uint32_t>(bytes, 0) != kBusFrameMagic) {
        return std::nullopt;
    }
    const auto kind = Get<std::uint32_t>(bytes, 4);
    if (!IsKnownKind(kind)) {
        return std::nullopt;
    }
    BusFrame frame;
    frame.Kind = static_cast<BusFrameKind>(kind);
    frame.Sequence = Get<std::uint32_t>(bytes, 8);
    frame.Message.Msg = Get<std::uint32_t>(bytes, 12);
    frame.Message.WParam = Get<std::uint64_t>(bytes, 16);
    frame.Message.LParam = Get<std::int64_t>(bytes, 24);
    return frame;
}

bool IsBusRequest(BusFrameKind kind) {
    return kind != BusFrameKind::Reply;
}

}  // namespace duruz::platform
