#include "platform/sim/SimTrayState.h"

#include <algorithm>
#include <limits>

#include "platform/sim/SimProtocol.h"

namespace duruz::platform::sim {
namespace {

constexpr std::uint8_t kVisibleFlag = 1;
constexpr std::uint8_t kEnabledFlag = 2;

void PutText(PayloadWriter& writer, const std::string& text) {
    // Longer texts are cut: no caption or hint comes near this.
    const std::size_t length = std::min<std::size_t>(text.size(), std::numeric_limits<std::uint16_t>::max());
    writer.U16(static_cast<std::uint16_t>(length)).Text(std::string_view(text).substr(0, length));
}

std::optional<std::string> GetText(PayloadReader& reader) {
    const auto length = reader.U16();
    if (!length || reader.Rest().size() < *length) {
        return std::nullopt;
    }
    const auto bytes = reader.Rest().subspan(0, *length);
    std::string text(bytes.begin(), bytes.end());
    reader = PayloadReader(reader.Rest().subspan(*length));
    return text;
}

}  // namespace

std::vector<std::uint8_t> EncodeSimTrayState(const SimTrayState& state) {
    PayloadWriter writer;
    writer.U8(state.Visible ? 1 : 0);
    PutText(writer, state.Icon);
    PutText(writer, state.Hint);
    writer.U16(static_cast<std::uint16_t>(std::min(state.Items.size(), kSimTrayMaxItems)));
    for (std::size_t i = 0; i < state.Items.size() && i < kSimTrayMaxItems; ++i) {
        const TrayMenuItem& item = state.Items[i];
        writer.U32(static_cast<std::uint32_t>(item.Id));
        writer.U8(static_cast<std::uint8_t>((item.Visible ? kVisibleFlag : 0) | (item.Enabled ? kEnabledFlag : 0)));
        PutText(writer, item.Caption);
    }
    return writer.Take();
}

std::optional<SimTrayState> DecodeSimTrayState(std::span<const std::uint8_t> payload) {
    PayloadReader reader(payload);
    SimTrayState state;
    const auto visible = reader.U8();
    auto icon = GetText(reader);
    auto hint = GetText(reader);
    const auto count = reader.U16();
    if (!visible || *visible > 1 || !icon || !hint || !count || *count > kSimTrayMaxItems) {
        return std::nullopt;
    }
    state.Visible = *visible == 1;
    state.Icon = std::move(*icon);
    state.Hint = std::move(*hint);
    for (std::uint16_t i = 0; i < *count; ++i) {
        const auto id = reader.U32();
        const auto flags = reader.U8();
        auto caption = GetText(reader);
        if (!id || !flags || *flags > (kVisibleFlag | kEnabledFlag) || !caption) {
            return std::nullopt;
        }
        state.Items.push_back(TrayMenuItem{static_cast<int>(*id), std::move(*caption), (*flags & kVisibleFlag) != 0,
                                           (*flags & kEnabledFlag) != 0});
    }
    if (!reader.AtEnd()) {
        return std::nullopt;
    }
    return state;
}

std::string SimTrayMenuText(const std::vector<TrayMenuItem>& items) {
    std::string text;
    for (const TrayMenuItem& item : items) {
        if (!text.empty()) {
            text += '|';
        }
        text += item.Caption;
        if (!item.Visible || !item.Enabled) {
            text += !item.Visible && !item.Enabled ? "(hidden,disabled)" : (!item.Visible ? "(hidden)" : "(disabled)");
        }
    }
    return text;
}

}  // namespace duruz::platform::sim
