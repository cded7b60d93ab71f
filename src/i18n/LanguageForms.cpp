#include "i18n/LanguageForms.h"

#include <algorithm>

namespace duruz::i18n {

TLanguageForms::Registration::Registration(TLanguageForms& forms, TTranslatableComponent& form)
    : forms_(forms), form_(form) {
    forms_.forms_.push_back(&form_);
}

TLanguageForms::Registration::~Registration() {
    // A form with two language components is listed twice; each registration takes one entry.
    auto& forms = forms_.forms_;
    const auto found = std::find(forms.begin(), forms.end(), &form_);
    if (found != forms.end()) {
        forms.erase(found);
    }
}

std::unique_ptr<TLanguageForms::Registration> TLanguageForms::Register(TTranslatableComponent& form) {
    return std::make_unique<Registration>(*this, form);
}

}  // namespace duruz::i18n
