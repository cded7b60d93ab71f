#pragma once

#include <memory>
#include <string_view>

#include "i18n/LanguageRuntime.h"
#include "ui/TVisualScene.h"

namespace duruz {

// Where the About box's web button leads: the downloads of the program's site.
inline constexpr std::string_view kAboutWebAddress = "https://duruz.example/downloads";

// The About box as a scene of 504 x 400: the background picture, the information rectangle with
// its four labels, the web address and the web button, and the OK button. Its texts follow the
// runtime's language. Clicks are not bound here. Never throws but std::bad_alloc.
[[nodiscard]] std::unique_ptr<ui::TVisualScene> CreateAboutScene(i18n::TLanguageRuntime& runtime);

// True for an http:// or https:// address with a host, the only texts the web button opens.
[[nodiscard]] bool IsWebAddress(std::string_view text);

}  // namespace duruz
