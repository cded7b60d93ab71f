#include "i18n/LanguageRuntime.h"

#include <algorithm>
#include <utility>

namespace duruz::i18n {

TLanguageRuntime::TLanguageRuntime(TextCompare compare) : compare_(std::move(compare)) {}

TLanguageRuntime::SceneRegistration::SceneRegistration(TLanguageRuntime& runtime, TTranslatedScene& scene)
    : runtime_(runtime), scene_(scene) {
    runtime_.scenes_.push_back(&scene_);
}

TLanguageRuntime::SceneRegistration::~SceneRegistration() {
    auto& scenes = runtime_.scenes_;
    scenes.erase(std::find(scenes.begin(), scenes.end(), &scene_));
}

std::unique_ptr<TLanguageRuntime::SceneRegistration> TLanguageRuntime::RegisterScene(TTranslatedScene& scene) {
    return std::make_unique<SceneRegistration>(*this, scene);
}

std::string TLanguageRuntime::TranslateText(std::string_view text) {
    if (text.empty()) {
        return {};
    }
    if (collected_) {
        collected_->Add(std::string(text));
    }
    if (!current_) {
        return std::string(text);
    }
    // Linear on purpose: the table is small and a sorted search by the whole line would not find
    // a name.
    for (const std::string& line : current_->Lines()) {
        const std::string_view key = reverse_ ? LineValue(line) : LineName(line);
        if (key == text) {
            const std::string_view found = reverse_ ? LineName(line) : LineValue(line);
            return std::string(found.empty() ? text : found);
        }
    }
    return std::string(text);
}

void TLanguageRuntime::SelectTable(const TSortedLines* list) {
    if (list == nullptr) {
        return;
    }
    TSortedLines copy(compare_);
    for (const std::string& line : list->Lines()) {
        copy.Add(line);
    }
    DropTable();
    current_ = std::move(copy);
    NotifyScenes();
}

void TLanguageRuntime::DropTable() {
    if (!current_) {
        return;
    }
    struct ReverseGuard {
        TLanguageRuntime& runtime;
        ~ReverseGuard() {
            runtime.reverse_ = false;
            runtime.current_.reset();
        }
    } guard{*this};
    reverse_ = true;
    NotifyScenes();
}

void TLanguageRuntime::StartCollecting() {
    collected_.emplace(compare_);
}

std::vector<std::string> TLanguageRuntime::StopCollecting() {
    std::vector<std::string> texts = collected_ ? collected_->Lines() : std::vector<std::string>{};
    collected_.reset();
    return texts;
}

void TLanguageRuntime::NotifyScenes() {
    // A scene may register or leave while being told; tell those registered when it began.
    const std::vector<TTranslatedScene*> scenes = scenes_;
    for (TTranslatedScene* scene : scenes) {
        if (std::find(scenes_.begin(), scenes_.end(), scene) != scenes_.end()) {
            scene->Retranslate();
        }
    }
}

}  // namespace duruz::i18n
