#include "FakeDriver.h"

#include <algorithm>

#include "platform/Event.h"
#include "platform/WinError.h"

namespace duruz::test {

using platform::ControlResult;

struct FakeDriver::PendingState {
    std::span<std::uint8_t> Output;
    bool Done = false;  // guarded by the driver's mutex; nothing is written into Output after it
    ControlResult Result;
    platform::ManualResetEvent Completed;
};

class FakeDriver::Pending final : public platform::PendingControlRequest {
public:
    Pending(FakeDriver& driver, std::shared_ptr<PendingState> state) : driver_(driver), state_(std::move(state)) {}
    ~Pending() override { Cancel(); }

    platform::ManualResetEvent& Completed() override { return state_->Completed; }

    void Cancel() override {
        {
            std::lock_guard lock(driver_.mutex_);
            if (state_->Done) {
                return;
            }
            state_->Done = true;
            state_->Result = {platform::ERROR_OPERATION_ABORTED, 0};
            auto& pending = driver_.pending_;
            pending.erase(std::find(pending.begin(), pending.end(), state_));
            ++driver_.cancelled_;
        }
        driver_.changed_.notify_all();
        state_->Completed.Set();
    }

    ControlResult Result() override {
        std::lock_guard lock(driver_.mutex_);
        return state_->Done ? state_->Result : ControlResult{platform::ERROR_IO_INCOMPLETE, 0};
    }

private:
    FakeDriver& driver_;
    std::shared_ptr<PendingState> state_;
};

class FakeDriver::Handle final : public platform::ControlHandle {
public:
    explicit Handle(FakeDriver& driver) : driver_(driver) {}
    ~Handle() override { driver_.HandleClosed(); }

    ControlResult Request(std::uint32_t code, std::span<const std::uint8_t> input,
                          std::span<std::uint8_t> output) override {
        return driver_.Answer(code, input, output);
    }
    Started StartRequest(std::uint32_t code, std::span<const std::uint8_t> input,
                         std::span<std::uint8_t> output) override {
        return driver_.Start(code, input, output);
    }

private:
    FakeDriver& driver_;
};

void FakeDriver::SetPresent(bool present) {
    std::lock_guard lock(mutex_);
    present_ = present;
}

void FakeDriver::SetResponder(Responder responder) {
    std::lock_guard lock(mutex_);
    responder_ = std::move(responder);
}

void FakeDriver::SetImmediateReads(std::optional<ControlResult> result) {
    std::lock_guard lock(mutex_);
    immediateReads_ = result;
}

platform::ControlDevices::Opened FakeDriver::Open(const std::string& deviceName) {
    std::lock_guard lock(mutex_);
    openedNames_.push_back(deviceName);
    if (!present_) {
        return {nullptr, platform::ERROR_FILE_NOT_FOUND};
    }
    ++openHandles_;
    return {std::make_unique<Handle>(*this), 0};
}

void FakeDriver::HandleClosed() {
    {
        std::lock_guard lock(mutex_);
        --openHandles_;
    }
    changed_.notify_all();
}

ControlResult FakeDriver::Answer(std::uint32_t code, std::span<const std::uint8_t> input,
                                 std::span<std::uint8_t> output) {
    Responder responder;
    {
        std::lock_guard lock(mutex_);
        requests_.push_back({false, code, {input.begin(), input.end()}, output.size(), std::this_thread::get_id()});
        responder = responder_;
    }
    changed_.notify_all();
    return responder ? responder(code, output) : ControlResult{};
}

platform::ControlHandle::Started FakeDriver::Start(std::uint32_t code, std::span<const std::uint8_t> input,
                                                   std::span<std::uint8_t> output) {
    platform::ControlHandle::Started started;
    {
        std::lock_guard lock(mutex_);
        requests_.push_back({true, code, {input.begin(), input.end()}, output.size(), std::this_thread::get_id()});
        if (immediateReads_) {
            started.immediate = *immediateReads_;
        } else {
            auto state = std::make_shared<PendingState>();
            state->Output = output;
            pending_.push_back(state);
            started.pending = std::make_unique<Pending>(*this, std::move(state));
        }
    }
    changed_.notify_all();
    return started;
}

bool FakeDriver::Finish(std::uint32_t status, const std::vector<std::uint8_t>& data) {
    std::shared_ptr<PendingState> state;
    {
        std::lock_guard lock(mutex_);
        if (pending_.empty()) {
            return false;
        }
        state = pending_.front();
        pending_.pop_front();
        const std::size_t copied = std::min(data.size(), state->Output.size());
        std::copy_n(data.begin(), copied, state->Output.begin());
        state->Result = {status, static_cast<std::uint32_t>(copied)};
        state->Done = true;
    }
    changed_.notify_all();
    state->Completed.Set();
    return true;
}

bool FakeDriver::CompleteRead(const std::vector<std::uint8_t>& data) {
    return Finish(0, data);
}

bool FakeDriver::FailRead(std::uint32_t status, const std::vector<std::uint8_t>& data) {
    return Finish(status, data);
}

std::vector<std::string> FakeDriver::OpenedNames() const {
    std::lock_guard lock(mutex_);
    return openedNames_;
}

int FakeDriver::OpenHandles() const {
    std::lock_guard lock(mutex_);
    return openHandles_;
}

std::vector<FakeDriver::Request> FakeDriver::Requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

std::vector<FakeDriver::Request> FakeDriver::Reads() const {
    std::vector<Request> reads;
    for (const Request& request : Requests()) {
        if (request.Overlapped) {
            reads.push_back(request);
        }
    }
    return reads;
}

std::size_t FakeDriver::PendingCount() const {
    std::lock_guard lock(mutex_);
    return pending_.size();
}

int FakeDriver::CancelledCount() const {
    std::lock_guard lock(mutex_);
    return cancelled_;
}

bool FakeDriver::WaitForReads(std::size_t count) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, kWait, [&] {
        return static_cast<std::size_t>(std::count_if(requests_.begin(), requests_.end(),
                                                      [](const Request& r) { return r.Overlapped; })) >= count;
    });
}

bool FakeDriver::WaitForNoHandle() {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, kWait, [&] { return openHandles_ == 0; });
}

std::optional<std::vector<std::string>> FakeDeviceSetup::EnumerateNodes(const std::string& classGuid) {
    enumeratedClasses_.push_back(classGuid);
    if (enumerationFails_) {
        return std::nullopt;
    }
    std::vector<std::string> nodes;
    for (const auto& [node, ids] : nodes_) {
        nodes.push_back(node);
    }
    return nodes;
}

std::optional<std::vector<std::string>> FakeDeviceSetup::GetProperty(const std::string& node,
                                                                     platform::DeviceProperty property) {
    if (property != platform::DeviceProperty::HardwareID) {
        return std::nullopt;
    }
    for (const auto& [name, ids] : nodes_) {
        if (name == node) {
            return ids;
        }
    }
    return std::nullopt;
}

}  // namespace duruz::test
