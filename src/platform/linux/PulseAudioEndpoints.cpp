#include "platform/linux/PulseAudioEndpoints.h"

#include <pulse/pulseaudio.h>

#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace duruz::platform {
namespace {

// One client connection with its own thread. Every call into the library holds the loop's lock;
// the library's callbacks run on its thread with that lock held.
class PulseConnection {
public:
    // None when no server answers.
    static std::unique_ptr<PulseConnection> Connect();
    ~PulseConnection();
    PulseConnection(const PulseConnection&) = delete;
    PulseConnection& operator=(const PulseConnection&) = delete;

    [[nodiscard]] pa_threaded_mainloop* Loop() const { return loop_; }
    [[nodiscard]] pa_context* Context() const { return context_; }
    [[nodiscard]] bool Ready() const { return pa_context_get_state(context_) == PA_CONTEXT_READY; }
    // Waits (lock held) until the operation is over or the connection broke; false for the latter.
    bool Finish(pa_operation* operation) const;
    // Starts an operation that answers with a success flag (start(callback, userdata)) and waits
    // for it, lock held: true when it finished and succeeded.
    template <typename Start>
    bool FinishWithSuccess(Start start) const {
        struct Outcome {
            const PulseConnection* Connection;
            bool Success = false;
        } outcome{this};
        pa_context_success_cb_t done = [](pa_context*, int success, void* userdata) {
            auto* o = static_cast<Outcome*>(userdata);
            o->Success = success != 0;
            o->Connection->Signal();
        };
        return Finish(start(done, &outcome)) && outcome.Success;
    }
    void Signal() const { pa_threaded_mainloop_signal(loop_, 0); }

private:
    PulseConnection() = default;
    bool Start();

    pa_threaded_mainloop* loop_ = nullptr;
    pa_context* context_ = nullptr;
};

class LoopLock {
public:
    explicit LoopLock(pa_threaded_mainloop* loop) : loop_(loop) { pa_threaded_mainloop_lock(loop_); }
    ~LoopLock() { pa_threaded_mainloop_unlock(loop_); }
    LoopLock(const LoopLock&) = delete;
    LoopLock& operator=(const LoopLock&) = delete;

private:
    pa_threaded_mainloop* loop_;
};

std::unique_ptr<PulseConnection> PulseConnection::Connect() {
    std::unique_ptr<PulseConnection> connection(new PulseConnection());
    if (!connection->Start()) {
        return nullptr;
    }
    return connection;
}

bool PulseConnection::Start() {
    loop_ = pa_threaded_mainloop_new();
    if (loop_ == nullptr) {
        return false;
    }
    context_ = pa_context_new(pa_threaded_mainloop_get_api(loop_), "duruz");
    if (context_ == nullptr) {
        return false;
    }
    pa_context_set_state_callback(
        context_, [](pa_context*, void* self) { static_cast<PulseConnection*>(self)->Signal(); }, this);
    // Never start a server of our own: a user without one has no microphone to mute.
    if (pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
        return false;
    }
    LoopLock lock(loop_);
    if (pa_threaded_mainloop_start(loop_) < 0) {
        return false;
    }
    for (;;) {
        const pa_context_state_t state = pa_context_get_state(context_);
        if (state == PA_CONTEXT_READY) {
            return true;
        }
        if (!PA_CONTEXT_IS_GOOD(state)) {
            return false;
        }
        pa_threaded_mainloop_wait(loop_);
    }
}

PulseConnection::~PulseConnection() {
    // Stopping joins the thread: no callback runs after this.
    if (loop_ != nullptr) {
        pa_threaded_mainloop_stop(loop_);
    }
    if (context_ != nullptr) {
        pa_context_set_state_callback(context_, nullptr, nullptr);
        pa_context_set_subscribe_callback(context_, nullptr, nullptr);
        pa_context_disconnect(context_);
        pa_context_unref(context_);
    }
    if (loop_ != nullptr) {
        pa_threaded_mainloop_free(loop_);
    }
}

bool PulseConnection::Finish(pa_operation* operation) const {
    if (operation == nullptr) {
        return false;
    }
    while (pa_operation_get_state(operation) == PA_OPERATION_RUNNING && Ready()) {
        pa_threaded_mainloop_wait(loop_);
    }
    const bool done = pa_operation_get_state(operation) == PA_OPERATION_DONE;
    pa_operation_unref(operation);
    return done;
}

// What a source query found.
struct SourceFacts {
    bool Found = false;
    std::uint32_t Index = PA_INVALID_INDEX;
    bool Muted = false;
};

struct SourceQuery {
    const PulseConnection* Connection = nullptr;
    SourceFacts Facts;
};

void TakeSourceInfo(pa_context* /*context*/, const pa_source_info* info, int eol, void* userdata) {
    auto* query = static_cast<SourceQuery*>(userdata);
    if (eol == 0 && info != nullptr) {
        query->Facts = SourceFacts{true, info->index, info->mute != 0};
    }
    if (eol != 0) {
        query->Connection->Signal();
    }
}

// The source's facts; none when the server could not be asked. Lock held.
std::optional<SourceFacts> QuerySource(const PulseConnection& connection, const std::string& name) {
    SourceQuery query{&connection, {}};
    if (!connection.Finish(
            pa_context_get_source_info_by_name(connection.Context(), name.c_str(), TakeSourceInfo, &query))) {
        return std::nullopt;
    }
    return query.Facts;
}

// The default source's name; none without one. Lock held.
std::optional<std::string> DefaultSourceName(const PulseConnection& connection) {
    struct Query {
        const PulseConnection* Connection;
        std::optional<std::string> Name;
    } query{&connection, std::nullopt};
    auto take = [](pa_context*, const pa_server_info* info, void* userdata) {
        auto* q = static_cast<Query*>(userdata);
        if (info != nullptr && info->default_source_name != nullptr && *info->default_source_name != '\0') {
            q->Name = info->default_source_name;
        }
        q->Connection->Signal();
    };
    if (!connection.Finish(pa_context_get_server_info(connection.Context(), take, &query))) {
        return std::nullopt;
    }
    return query.Name;
}

class PulseAudioEndpoint final : public AudioEndpoint {
public:
    PulseAudioEndpoint(std::unique_ptr<PulseConnection> connection, std::string name, std::uint32_t index)
        : connection_(std::move(connection)), name_(std::move(name)), index_(index) {}
    // The connection's thread ends first: no event reaches the callbacks while they go.
    ~PulseAudioEndpoint() override { connection_.reset(); }
    PulseAudioEndpoint(const PulseAudioEndpoint&) = delete;
    PulseAudioEndpoint& operator=(const PulseAudioEndpoint&) = delete;

    std::optional<bool> GetMute() override {
        LoopLock lock(connection_->Loop());
        const auto facts = QuerySource(*connection_, name_);
        if (!facts || !facts->Found) {
            return std::nullopt;
        }
        // A source removed and added again (a headset plugged back in) comes with a new index;
        // the notifications follow it from the next read on.
        index_ = facts->Index;
        return facts->Muted;
    }

    bool SetMute(bool mute) override {
        LoopLock lock(connection_->Loop());
        return connection_->FinishWithSuccess([this, mute](pa_context_success_cb_t done, void* userdata) {
            return pa_context_set_source_mute_by_name(connection_->Context(), name_.c_str(), mute ? 1 : 0, done,
                                                      userdata);
        });
    }

    bool RegisterControlChangeNotify(ControlChangeNotify callback) override {
        LoopLock lock(connection_->Loop());
        if (!subscribed_) {
            pa_context_set_subscribe_callback(connection_->Context(), OnEvent, this);
            const bool subscribed =
                connection_->FinishWithSuccess([this](pa_context_success_cb_t done, void* userdata) {
                    return pa_context_subscribe(connection_->Context(), PA_SUBSCRIPTION_MASK_SOURCE, done, userdata);
                });
            if (!subscribed) {
                return false;
            }
            subscribed_ = true;
        }
        callbacks_.push_back(std::move(callback));
        return true;
    }

private:
    // On the library's thread, lock held: so the callbacks cannot change meanwhile.
    static void OnEvent(pa_context* /*context*/, pa_subscription_event_type_t type, std::uint32_t index,
                        void* userdata) {
        auto* self = static_cast<PulseAudioEndpoint*>(userdata);
        const auto facility = type & PA_SUBSCRIPTION_EVENT_FACILITY_MASK;
        const auto kind = type & PA_SUBSCRIPTION_EVENT_TYPE_MASK;
        if (facility != PA_SUBSCRIPTION_EVENT_SOURCE || kind != PA_SUBSCRIPTION_EVENT_CHANGE || index != self->index_) {
            return;
        }
        for (const auto& callback : self->callbacks_) {
            callback();
        }
    }

    std::unique_ptr<PulseConnection> connection_;
    const std::string name_;
    // The source's index now, which the change events name it by; read and written with the
    // loop's lock held.
    std::uint32_t index_;
    bool subscribed_ = false;
    std::vector<ControlChangeNotify> callbacks_;
};

}  // namespace

std::unique_ptr<AudioEndpoint> PulseAudioEndpoints::DefaultCaptureEndpoint() {
    std::unique_ptr<PulseConnection> connection = PulseConnection::Connect();
    if (!connection) {
        return nullptr;
    }
    std::optional<std::string> name;
    std::optional<SourceFacts> facts;
    {
        LoopLock lock(connection->Loop());
        name = DefaultSourceName(*connection);
        if (name) {
            facts = QuerySource(*connection, *name);
        }
    }
    if (!facts || !facts->Found) {
        return nullptr;
    }
    return std::make_unique<PulseAudioEndpoint>(std::move(connection), std::move(*name), facts->Index);
}

}  // namespace duruz::platform
