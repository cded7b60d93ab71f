#include "hooks/HookRecords.h"

#include "hooks/ZoHookAbi.h"

namespace duruz {

namespace {

std::int16_t HighWord(std::uint32_t value) {
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(value >> 16));
}

TMouseButtons WheelButton(std::int16_t delta) {
    if (delta > 0) {
        return TMouseButtons::WHEELUP;
    }
    return delta < 0 ? TMouseButtons::WHEELDOWN : TMouseButtons::BUTTON_NONE;
}

TMouseButtons XButton(std::int16_t number) {
    switch (number) {
        case 1:
            return TMouseButtons::XCLICK4;
        case 2:
            return TMouseButtons::XCLICK5;
        default:
            return TMouseButtons::BUTTON_NONE;
    }
}

}  // namespace

TMouseButtonEvent DecodeMouseButton(std::uint32_t message, std::uint32_t mouseData) {
    switch (message) {
        case WM_LBUTTONDOWN:
        case WM_LBUTTONUP:
            return {TMouseButtons::LCLICK, message == WM_LBUTTONDOWN ? 1 : 0, 0};
        case WM_RBUTTONDOWN:
        case WM_RBUTTONUP:
            return {TMouseButtons::RCLICK, message == WM_RBUTTONDOWN ? 1 : 0, 0};
        case WM_MBUTTONDOWN:
        case WM_MBUTTONUP:
            return {TMouseButtons::MCLICK, message == WM_MBUTTONDOWN ? 1 : 0, 0};
        case WM_MOUSEWHEEL:
            return {WheelButton(HighWord(mouseData)), 1, HighWord(mouseData)};
        case WM_XBUTTONDOWN:
        case WM_XBUTTONUP:
            return {XButton(HighWord(mouseData)), message == WM_XBUTTONDOWN ? 1 : 0, HighWord(mouseData)};
        default:
            return {TMouseButtons::BUTTON_NONE, 1, 0};
    }
}

std::string ButtonDescription(TMouseButtons button) {
    switch (button) {
        case TMouseButtons::LCLICK:
            return "Mouse Click";
        case TMouseButtons::RCLICK:
            return "Mouse Right Click";
        case TMouseButtons::MCLICK:
            return "Mouse Middle Click";
        case TMouseButtons::XCLICK4:
            return "Backward(Mouse)";
        case TMouseButtons::XCLICK5:
            return "Forward(Mouse)";
        case TMouseButtons::WHEELUP:
            return "Wheel up(Mouse)";
        case TMouseButtons::WHEELDOWN:
            return "Wheel Down(Mouse)";
        default:
            return {};
    }
}

}  // namespace duruz
