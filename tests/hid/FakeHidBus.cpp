#include "FakeHidBus.h"

#include <algorithm>
#include <deque>
#include <set>
#include <stdexcept>

#include "platform/WinError.h"

namespace duruz::test {

using platform::HidReadResult;

struct FakeHidBus::Handle {
    std::string Path;
    struct Pending {
        std::vector<std::uint8_t> Report;
        std::uint32_t Status = 0;
        bool Throws = false;
    };
    std::deque<Pending> Queue;
};

struct FakeHidBus::State {
    mutable std::mutex mutex;
    mutable std::condition_variable changed;
    std::vector<Interface> interfaces;
    std::set<std::string> unplugged;
    bool enumerationFails = false;
    std::map<std::string, std::map<std::uint8_t, std::vector<std::uint8_t>>> featureAnswers;
    std::map<std::string, std::uint32_t> getStatus, setStatus, writeStatus;
    std::vector<Transfer> transfers;
    std::set<Handle*> handles;
    std::map<std::string, int> blockedReads;
    std::map<std::string, int> completedReads;

    const Interface* Find(const std::string& path) const {
        const auto found = std::ranges::find(interfaces, path, &Interface::Path);
        return found == interfaces.end() ? nullptr : &*found;
    }
    int CountHandles(const std::string& path) const {
        return static_cast<int>(std::ranges::count_if(handles, [&](const Handle* h) { return h->Path == path; }));
    }
    static std::uint32_t StatusOf(const std::map<std::string, std::uint32_t>& statuses, const std::string& path) {
        const auto found = statuses.find(path);
        return found == statuses.end() ? 0 : found->second;
    }
    template <typename Predicate>
    bool WaitFor(std::chrono::milliseconds timeout, Predicate predicate) const {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, timeout, predicate);
    }
};

namespace {

class FakePreparsedData final : public platform::HidPreparsedData {
public:
    FakePreparsedData(platform::HidCaps caps, std::uint32_t maxUsages) : caps_(caps), maxUsages_(maxUsages) {}

    [[nodiscard]] platform::HidCaps Caps() const override { return caps_; }
    [[nodiscard]] std::uint32_t MaxInputUsageListLength() const override { return maxUsages_; }

    std::uint32_t GetInputUsages(std::span<const std::uint8_t> report, std::uint32_t capacity,
                                 std::vector<platform::HidUsageAndPage>& usages) const override {
        usages.clear();
        for (std::uint32_t button = 0; button < maxUsages_; ++button) {
            const std::size_t byte = 1 + button / 8;
            if (byte < report.size() && (report[byte] >> (button % 8) & 1U) != 0) {
                if (usages.size() == capacity) {
                    return FakeHidBus::kUsageBufferTooSmall;
                }
                usages.push_back({static_cast<std::uint16_t>(button + 1), 0x0009});
            }
        }
        return platform::HIDP_STATUS_SUCCESS;
    }

private:
    platform::HidCaps caps_;
    std::uint32_t maxUsages_;
};

class FakeDevice final : public platform::HidDevice {
public:
    FakeDevice(std::shared_ptr<FakeHidBus::State> state, FakeHidBus::Interface iface)
        : state_(std::move(state)), iface_(std::move(iface)), handle_(std::make_unique<FakeHidBus::Handle>()) {
        handle_->Path = iface_.Path;
        std::lock_guard lock(state_->mutex);
        state_->handles.insert(handle_.get());
        state_->changed.notify_all();
    }

    ~FakeDevice() override {
        std::lock_guard lock(state_->mutex);
        state_->handles.erase(handle_.get());
        state_->changed.notify_all();
    }

    FakeDevice(const FakeDevice&) = delete;
    FakeDevice& operator=(const FakeDevice&) = delete;

    std::optional<platform::HidAttributes> GetAttributes() override {
        if (iface_.AttributesFail) {
            return std::nullopt;
        }
        return platform::HidAttributes{0x1234, 0x5678, 0x0100};
    }

    std::shared_ptr<const platform::HidPreparsedData> GetPreparsedData() override {
        if (iface_.PreparsedDataFails) {
            return nullptr;
        }
        return std::make_shared<FakePreparsedData>(iface_.Caps, iface_.MaxUsages);
    }

    std::uint32_t GetFeature(std::span<std::uint8_t> report) override {
        std::lock_guard lock(state_->mutex);
        state_->transfers.push_back({"get-feature", iface_.Path, {report.begin(), report.end()}});
        if (const std::uint32_t status = FailureLocked(state_->getStatus); status != 0) {
            return status;
        }
        const auto& answers = state_->featureAnswers[iface_.Path];
        const auto answer = answers.find(report[0]);
        if (answer == answers.end()) {
            return platform::ERROR_INVALID_PARAMETER;
        }
        std::ranges::fill(report, 0);
        std::copy_n(answer->second.begin(), std::min(answer->second.size(), report.size()), report.begin());
        return platform::ERROR_SUCCESS;
    }

    std::uint32_t SetFeature(std::span<const std::uint8_t> report) override {
        std::lock_guard lock(state_->mutex);
        state_->transfers.push_back({"set-feature", iface_.Path, {report.begin(), report.end()}});
        return FailureLocked(state_->setStatus);
    }

    std::uint32_t Write(std::span<const std::uint8_t> report) override {
        std::lock_guard lock(state_->mutex);
        state_->transfers.push_back({"write", iface_.Path, {report.begin(), report.end()}});
        return FailureLocked(state_->writeStatus);
    }

    HidReadResult Read(std::span<std::uint8_t> buffer, platform::ManualResetEvent& stop) override {
        // Shared with the subscription, which may still run after it was reset.
        auto stopped = std::make_shared<bool>(false);
        auto state = state_;
        auto subscription = stop.OnSet([state, stopped] {
            std::lock_guard lock(state->mutex);
            *stopped = true;
            state->changed.notify_all();
        });
        std::unique_lock lock(state_->mutex);
        ++state_->blockedReads[iface_.Path];
        state_->changed.notify_all();
        state_->changed.wait(lock, [&] { return *stopped || Unplugged() || !handle_->Queue.empty(); });
        --state_->blockedReads[iface_.Path];
        state_->changed.notify_all();
        if (*stopped) {
            return {platform::ERROR_OPERATION_ABORTED, 0};
        }
        if (Unplugged()) {
            return {platform::ERROR_DEVICE_NOT_CONNECTED, 0};
        }
        FakeHidBus::Handle::Pending pending = std::move(handle_->Queue.front());
        handle_->Queue.pop_front();
        ++state_->completedReads[iface_.Path];
        if (pending.Throws) {
            throw std::runtime_error("read of " + iface_.Path + " broke");
        }
        if (pending.Status != 0) {
            return {pending.Status, 0};
        }
        const std::size_t count = std::min(pending.Report.size(), buffer.size());
        std::copy_n(pending.Report.begin(), count, buffer.begin());
        return {platform::ERROR_SUCCESS, count};
    }

private:
    [[nodiscard]] bool Unplugged() const { return state_->unplugged.contains(iface_.Path); }

    std::uint32_t FailureLocked(const std::map<std::string, std::uint32_t>& statuses) const {
        if (Unplugged()) {
            return platform::ERROR_DEVICE_NOT_CONNECTED;
        }
        return FakeHidBus::State::StatusOf(statuses, iface_.Path);
    }

    std::shared_ptr<FakeHidBus::State> state_;
    FakeHidBus::Interface iface_;
    std::unique_ptr<FakeHidBus::Handle> handle_;
};

}  // namespace

void PrintTo(const FakeHidBus::Transfer& transfer, std::ostream* out) {
    static constexpr char kHex[] = "0123456789abcdef";
    *out << transfer.Kind << ' ' << transfer.Path << ' ';
    for (const std::uint8_t byte : transfer.Bytes) {
        *out << kHex[byte >> 4] << kHex[byte & 0xF];
    }
}

FakeHidBus::FakeHidBus() : state_(std::make_shared<State>()) {}
FakeHidBus::~FakeHidBus() = default;

void FakeHidBus::AddInterface(Interface iface) {
    std::lock_guard lock(state_->mutex);
    state_->interfaces.push_back(std::move(iface));
}

void FakeHidBus::SetEnumerationFails(bool fails) {
    std::lock_guard lock(state_->mutex);
    state_->enumerationFails = fails;
}

void FakeHidBus::SetFeatureAnswer(const std::string& path, std::vector<std::uint8_t> report) {
    std::lock_guard lock(state_->mutex);
    const std::uint8_t id = report.at(0);
    state_->featureAnswers[path][id] = std::move(report);
}

void FakeHidBus::SetGetFeatureStatus(const std::string& path, std::uint32_t status) {
    std::lock_guard lock(state_->mutex);
    state_->getStatus[path] = status;
}

void FakeHidBus::SetSetFeatureStatus(const std::string& path, std::uint32_t status) {
    std::lock_guard lock(state_->mutex);
    state_->setStatus[path] = status;
}

void FakeHidBus::SetWriteStatus(const std::string& path, std::uint32_t status) {
    std::lock_guard lock(state_->mutex);
    state_->writeStatus[path] = status;
}

void FakeHidBus::SendInputReport(const std::string& path, std::vector<std::uint8_t> report) {
    std::lock_guard lock(state_->mutex);
    for (Handle* handle : state_->handles) {
        if (handle->Path == path) {
            handle->Queue.push_back({report, 0});
        }
    }
    state_->changed.notify_all();
}

void FakeHidBus::SendReadError(const std::string& path, std::uint32_t status) {
    std::lock_guard lock(state_->mutex);
    for (Handle* handle : state_->handles) {
        if (handle->Path == path) {
            handle->Queue.push_back({{}, status});
        }
    }
    state_->changed.notify_all();
}

void FakeHidBus::SendReadException(const std::string& path) {
    std::lock_guard lock(state_->mutex);
    for (Handle* handle : state_->handles) {
        if (handle->Path == path) {
            handle->Queue.push_back({{}, 0, true});
        }
    }
    state_->changed.notify_all();
}

void FakeHidBus::Unplug(const std::string& path) {
    std::lock_guard lock(state_->mutex);
    state_->unplugged.insert(path);
    std::erase_if(state_->interfaces, [&](const Interface& i) { return i.Path == path; });
    state_->changed.notify_all();
}

std::vector<FakeHidBus::Transfer> FakeHidBus::Transfers() const {
    std::lock_guard lock(state_->mutex);
    return state_->transfers;
}

void FakeHidBus::ClearTransfers() {
    std::lock_guard lock(state_->mutex);
    state_->transfers.clear();
}

int FakeHidBus::OpenHandles(const std::string& path) const {
    std::lock_guard lock(state_->mutex);
    return state_->CountHandles(path);
}

bool FakeHidBus::WaitForOpenHandles(const std::string& path, int count, std::chrono::milliseconds timeout) const {
    return state_->WaitFor(timeout, [&] { return state_->CountHandles(path) == count; });
}

bool FakeHidBus::WaitForBlockedReads(const std::string& path, int count, std::chrono::milliseconds timeout) const {
    return state_->WaitFor(timeout, [&] { return state_->blockedReads[path] == count; });
}

int FakeHidBus::CompletedReads(const std::string& path) const {
    std::lock_guard lock(state_->mutex);
    const auto found = state_->completedReads.find(path);
    return found == state_->completedReads.end() ? 0 : found->second;
}

bool FakeHidBus::WaitForCompletedReads(const std::string& path, int count, std::chrono::milliseconds timeout) const {
    return state_->WaitFor(timeout, [&] { return state_->completedReads[path] >= count; });
}

std::optional<std::vector<platform::HidInterfaceInfo>> FakeHidBus::EnumerateInterfaces() {
    std::lock_guard lock(state_->mutex);
    if (state_->enumerationFails) {
        return std::nullopt;
    }
    std::vector<platform::HidInterfaceInfo> infos;
    for (const Interface& iface : state_->interfaces) {
        infos.push_back({iface.Path, iface.HardwareIds});
    }
    return infos;
}

std::unique_ptr<platform::HidDevice> FakeHidBus::Open(const std::string& path) {
    Interface iface;
    {
        std::lock_guard lock(state_->mutex);
        const Interface* found = state_->Find(path);
        if (found == nullptr || found->OpenFails || state_->unplugged.contains(path)) {
            return nullptr;
        }
        iface = *found;
    }
    return std::make_unique<FakeDevice>(state_, std::move(iface));
}

}  // namespace duruz::test
