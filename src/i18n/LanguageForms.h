#pragma once

#include <memory>
#include <vector>

#include "i18n/TranslatableComponent.h"

namespace duruz::i18n {

// The forms that own a language component, in the order their components were created. A
// language selection re-translates all of them. The program owns one; main thread only.
class TLanguageForms {
public:
    // Keeps the form registered while the returned object lives; the form must outlive it.
    class Registration {
    public:
        Registration(TLanguageForms& forms, TTranslatableComponent& form);
        ~Registration();
        Registration(const Registration&) = delete;
        Registration& operator=(const Registration&) = delete;

    private:
        TLanguageForms& forms_;
        TTranslatableComponent& form_;
    };
    [[nodiscard]] std::unique_ptr<Registration> Register(TTranslatableComponent& form);

    // A copy, so a walk may run while components come and go. Never fails.
    [[nodiscard]] std::vector<TTranslatableComponent*> Forms() const { return forms_; }
    // The number of live language components whose owner is a form.
    [[nodiscard]] int zoParentFormCount() const { return static_cast<int>(forms_.size()); }

private:
    std::vector<TTranslatableComponent*> forms_;  // not owned: registrations keep them
};

}  // namespace duruz::i18n
