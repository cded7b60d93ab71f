#include "platform/Locales.h"

#include "platform/HexText.h"

namespace duruz::platform {

std::string LanguageIdText(LangId id) {
    return HexNumber(id, 4);
}

}  // namespace duruz::platform
