#pragma once

#include <string>
#include <string_view>

#include "platform/Locales.h"

namespace duruz {

// The native name of the language whose identifier text ("0804", any case) is the
// LOCALE_ILANGUAGE value of a system locale: that locale's LOCALE_SNATIVELANGNAME, from the first
// such locale in the system's order. Empty for any other identifier ("CH", "US"), for one no
// system locale has, and when the locale has no native name. Never fails.
[[nodiscard]] std::string NativeLanguageName(const platform::Locales& locales, std::string_view languageId);

}  // namespace duruz
