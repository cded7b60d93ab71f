#include "platform/sim/VirtualMouse.h"

#include <algorithm>
#include <array>
#include <map>
#include <mutex>
#include <stdexcept>

#include "platform/HexText.h"
#include "platform/WinError.h"
#include "platform/hidparse/ReportDescriptor.h"
#include "platform/hidparse/VirtualMouseDescriptor.h"

namespace duruz::platform::sim {
namespace {

using Memory = VirtualMouseMemory;

constexpr std::uint8_t kCodeByteCommand = 0x0B;
constexpr std::uint8_t kCodeMemoryRead = 0x08;
constexpr std::uint8_t kEventProfileSelected = 1;
constexpr std::uint8_t kEventCpiLevelChanged = 2;
constexpr int kKeyMaskBits = 24;
constexpr int kMaxCpiLevel = 255;
constexpr std::size_t kWireHeaderBytes = 8;  // report ID + header bytes 0..6
constexpr std::size_t kEventDataBytes = 2;   // sub-code and value

constexpr std::array<std::uint16_t, 11> kDefaultCpi = {400, 800, 1200, 1600, 2400, 3200, 4000, 0, 0, 0, 0};
constexpr std::uint16_t kDefaultLevelCount = 7;

std::string HexByte(std::uint8_t byte) {
    return HexBytes(std::span<const std::uint8_t>(&byte, 1));
}

using ReportLengths = std::map<std::uint8_t, std::uint16_t>;

// What the firmware knows of its own descriptor: the reports of every collection by ID.
struct ReportLayout {
    std::vector<std::uint8_t> Descriptor;
    bool UsesReportIDs = false;
    ReportLengths Input;
    ReportLengths Feature;
};

ReportLayout LayoutOf(std::span<const std::uint8_t> descriptor) {
    const hid::ParseResult parsed = hid::ParseReportDescriptor(descriptor);
    if (!parsed) {
        throw std::invalid_argument("the report descriptor does not parse: " + parsed.Error.Reason + " at byte " +
                                    std::to_string(parsed.Error.Offset));
    }
    ReportLayout layout;
    layout.Descriptor.assign(descriptor.begin(), descriptor.end());
    layout.UsesReportIDs = parsed.Descriptor->UsesReportIDs;
    for (const hid::TopLevelCollection& collection : parsed.Descriptor->Collections) {
        for (const hid::ReportInfo& report : collection.ReportsOf(hid::ReportType::Input)) {
            layout.Input.emplace(report.ReportID, report.ByteLength);
        }
        for (const hid::ReportInfo& report : collection.ReportsOf(hid::ReportType::Feature)) {
            layout.Feature.emplace(report.ReportID, report.ByteLength);
        }
    }
    return layout;
}

std::optional<std::uint16_t> LengthOf(const ReportLengths& reports, std::uint8_t reportID) {
    const auto found = reports.find(reportID);
    return found == reports.end() ? std::nullopt : std::optional(found->second);
}

// The shortest feature report that holds `total` bytes of header and data.
std::optional<hid::VirtualMouseReport> ReportFitting(const ReportLengths& features, std::size_t total) {
    std::optional<hid::VirtualMouseReport> best;
    for (const auto& [reportID, length] : features) {
        if (total <= length && (!best || length < best->ByteLength)) {
            best = hid::VirtualMouseReport{reportID, length};
        }
    }
    return best;
}

void PutU16(std::vector<std::uint8_t>& memory, std::size_t address, std::uint16_t value) {
    memory[address] = static_cast<std::uint8_t>(value & 0xFFU);
    memory[address + 1] = static_cast<std::uint8_t>(value >> 8U);
}

void FillSettingsBlock(std::vector<std::uint8_t>& memory, int profile) {
    const std::size_t base = Memory::ProfileBlockAddress(profile);
    memory[base] = static_cast<std::uint8_t>(profile);
    memory[base + 1] = 1;  // report rate code: 1000 Hz
    PutU16(memory, base + Memory::kCpiLevelOffset, static_cast<std::uint16_t>(1 + profile));
    PutU16(memory, base + 4, kDefaultLevelCount);
    for (std::size_t level = 0; level < kDefaultCpi.size(); ++level) {
        PutU16(memory, base + 6 + 2 * level, kDefaultCpi[level]);                           // X
        PutU16(memory, base + 6 + 2 * kDefaultCpi.size() + 2 * level, kDefaultCpi[level]);  // Y
    }
    const std::size_t buttons = base + 6 + 4 * kDefaultCpi.size();
    for (std::size_t button = 0; button < 16; ++button) {
        memory[buttons + 4 * button] = 0x01;  // a mouse button
        memory[buttons + 4 * button + 1] = static_cast<std::uint8_t>(button + 1);
    }
}

std::vector<std::uint8_t> FactoryMemory() {
    std::vector<std::uint8_t> memory(Memory::kSize, 0);
    PutU16(memory, 0, VirtualMouseIdentity::kVendorId);
    PutU16(memory, 2, VirtualMouseIdentity::kProductId);
    PutU16(memory, 4, VirtualMouseIdentity::kRelease);
    memory[6] = Memory::kProfiles;
    memory[7] = 0;  // active profile
    for (int profile = 0; profile < Memory::kProfiles; ++profile) {
        FillSettingsBlock(memory, profile);
    }
    std::copy_n(memory.begin() + Memory::ProfileBlockAddress(0), Memory::kBlockSize,
                memory.begin() + Memory::BlockAddress(0));
    return memory;
}

}  // namespace

struct VirtualMouse::State {
    explicit State(ReportLayout reportLayout) : layout(std::move(reportLayout)) {}

    const ReportLayout layout;
    // Recursive: listeners run under the lock and may call the mouse back.
    mutable std::recursive_mutex mutex;
    bool plugged = true;
    std::uint32_t generation = 1;
    std::vector<std::uint8_t> memory = FactoryMemory();
    // The firmware's single response buffer: the answer to the last command, ready for a get.
    std::vector<std::uint8_t> response;
    int nextListenerId = 1;
    std::map<int, InputListener> inputListeners;
    std::map<int, PlugListener> plugListeners;
    LogListener log;
    // Armed by UnplugAfterFeatureTransfers: the feature transfers still answered before it goes.
    std::optional<int> transfersBeforeUnplug;

    std::uint32_t GetFeature(std::span<std::uint8_t> report, std::optional<std::uint32_t> handle);
    std::uint32_t SetFeature(std::span<const std::uint8_t> report, std::optional<std::uint32_t> handle);

    void SetPlugged(bool value) {
        transfersBeforeUnplug.reset();
        if (plugged == value) {
            return;
        }
        plugged = value;
        if (plugged) {
            ++generation;
            response.clear();  // powered up afresh
        }
        NotifyPlug();
    }

    // A transfer that reached the device counts down an armed unplug.
    void CountTransfer() {
        if (transfersBeforeUnplug && --*transfersBeforeUnplug == 0) {
            SetPlugged(false);
        }
    }

    void Log(const std::string& event, const std::string& args) const {
        if (log) {
            log(event, args);
        }
    }

    std::uint32_t Failed(const std::string& event, const std::string& args, std::uint32_t status) const {
        Log(event, args + " failed " + std::to_string(status));
        return status;
    }

    void Send(const std::vector<std::uint8_t>& report) const {
        Log("input", HexBytes(report));
        Notify(inputListeners, std::span<const std::uint8_t>(report));
    }

    void NotifyPlug() const {
        Log(plugged ? "plug" : "unplug", "");
        Notify(plugListeners, plugged);
    }

    // A listener may remove itself or another while it runs: walk the ids as they were, and
    // skip the ones gone meanwhile.
    template <typename Listeners, typename Argument>
    static void Notify(const Listeners& listeners, const Argument& argument) {
        std::vector<int> ids;
        for (const auto& entry : listeners) {
            ids.push_back(entry.first);
        }
        for (const int id : ids) {
            const auto found = listeners.find(id);
            if (found != listeners.end() && found->second) {
                const auto listener = found->second;  // survives its own removal
                listener(argument);
            }
        }
    }

    bool Reachable(std::optional<std::uint32_t> handle) const { return plugged && (!handle || *handle == generation); }

    std::uint32_t RunCommand(std::span<const std::uint8_t> report) {
        const std::uint8_t code = report[1] & 0x7FU;
        if (code == kCodeByteCommand) {
            return ERROR_SUCCESS;
        }
        if (code != kCodeMemoryRead) {
            return ERROR_GEN_FAILURE;
        }
        const std::size_t address = report[2] | (report[3] << 8U);
        const std::size_t length = report[4] | (report[5] << 8U);
        const auto answerReport = ReportFitting(layout.Feature, kWireHeaderBytes + length);
        if (!answerReport) {
            return ERROR_INVALID_PARAMETER;
        }
        if (address + length > memory.size()) {
            return ERROR_GEN_FAILURE;
        }
        response.assign(answerReport->ByteLength, 0);
        response[0] = answerReport->ReportID;
        std::copy_n(report.begin() + 1, kWireHeaderBytes - 1, response.begin() + 1);
        std::copy_n(memory.begin() + static_cast<std::ptrdiff_t>(address), length, response.begin() + kWireHeaderBytes);
        return ERROR_SUCCESS;
    }

    // A zeroed input report of the ID, or none when the descriptor declares no such report or
    // one too short to hold `dataBytes` after the ID.
    std::optional<std::vector<std::uint8_t>> EmptyInputReport(std::uint8_t reportID, std::size_t dataBytes) const {
        const auto length = LengthOf(layout.Input, reportID);
        if (!length || *length < 1 + dataBytes) {
            return std::nullopt;
        }
        std::vector<std::uint8_t> report(*length, 0);
        report[0] = reportID;
        return report;
    }

    // Report 8 with a device event; none when the descriptor has no room for it.
    std::optional<std::vector<std::uint8_t>> EventReport(std::uint8_t subCode, std::uint8_t value) const {
        auto report = EmptyInputReport(hid::kVirtualMouseEventReport.ReportID, kEventDataBytes);
        if (report) {
            (*report)[1] = subCode;
            (*report)[2] = value;
        }
        return report;
    }
};

VirtualMouse::VirtualMouse(bool plugged) : VirtualMouse(hid::VirtualMouseReportDescriptor(), plugged) {}

VirtualMouse::VirtualMouse(std::span<const std::uint8_t> descriptor, bool plugged)
    : state_(std::make_unique<State>(LayoutOf(descriptor))) {
    state_->plugged = plugged;
}

VirtualMouse::~VirtualMouse() = default;

std::span<const std::uint8_t> VirtualMouse::ReportDescriptor() const {
    return state_->layout.Descriptor;
}

bool VirtualMouse::UsesReportIDs() const {
    return state_->layout.UsesReportIDs;
}

bool VirtualMouse::Plugged() const {
    std::lock_guard lock(state_->mutex);
    return state_->plugged;
}

void VirtualMouse::Plug() {
    std::lock_guard lock(state_->mutex);
    state_->SetPlugged(true);
}

void VirtualMouse::Unplug() {
    std::lock_guard lock(state_->mutex);
    state_->SetPlugged(false);
}

std::uint32_t VirtualMouse::Generation() const {
    std::lock_guard lock(state_->mutex);
    return state_->generation;
}

std::uint32_t VirtualMouse::State::GetFeature(std::span<std::uint8_t> report, std::optional<std::uint32_t> handle) {
    if (report.empty()) {
        return Failed("get-feature", "", ERROR_INVALID_PARAMETER);
    }
    const std::uint8_t reportID = report[0];
    const std::string args = HexByte(reportID) + " " + std::to_string(report.size());
    if (!Reachable(handle)) {
        return Failed("get-feature", args, ERROR_DEVICE_NOT_CONNECTED);
    }
    const auto length = LengthOf(layout.Feature, reportID);
    if (!length || *length != report.size()) {
        return Failed("get-feature", args, ERROR_INVALID_PARAMETER);
    }
    if (!response.empty() && response[0] == reportID) {
        std::copy(response.begin(), response.end(), report.begin());
    } else {
        std::fill(report.begin() + 1, report.end(), std::uint8_t{0});
    }
    Log("get-feature", args + " " + HexBytes(report));
    return ERROR_SUCCESS;
}

std::uint32_t VirtualMouse::State::SetFeature(std::span<const std::uint8_t> report,
                                              std::optional<std::uint32_t> handle) {
    const std::string args = HexBytes(report);
    if (!Reachable(handle)) {
        return Failed("set-feature", args, ERROR_DEVICE_NOT_CONNECTED);
    }
    const auto length = report.empty() ? std::nullopt : LengthOf(layout.Feature, report[0]);
    if (!length || *length != report.size()) {
        return Failed("set-feature", args, ERROR_INVALID_PARAMETER);
    }
    const std::uint32_t status = RunCommand(report);
    if (status != ERROR_SUCCESS) {
        return Failed("set-feature", args, status);
    }
    Log("set-feature", args);
    return ERROR_SUCCESS;
}

std::uint32_t VirtualMouse::GetFeature(std::span<std::uint8_t> report, std::optional<std::uint32_t> handle) {
    std::lock_guard lock(state_->mutex);
    const bool reachable = state_->Reachable(handle);
    const std::uint32_t status = state_->GetFeature(report, handle);
    if (reachable) {
        state_->CountTransfer();
    }
    return status;
}

std::uint32_t VirtualMouse::SetFeature(std::span<const std::uint8_t> report, std::optional<std::uint32_t> handle) {
    std::lock_guard lock(state_->mutex);
    const bool reachable = state_->Reachable(handle);
    const std::uint32_t status = state_->SetFeature(report, handle);
    if (reachable) {
        state_->CountTransfer();
    }
    return status;
}

std::uint32_t VirtualMouse::UnplugAfterFeatureTransfers(int count) {
    std::lock_guard lock(state_->mutex);
    if (count < 1) {
        return ERROR_INVALID_PARAMETER;
    }
    if (!state_->plugged) {
        return ERROR_DEVICE_NOT_CONNECTED;
    }
    state_->transfersBeforeUnplug = count;
    return ERROR_SUCCESS;
}

std::uint32_t VirtualMouse::WriteOutput(std::span<const std::uint8_t> report, std::optional<std::uint32_t> handle) {
    std::lock_guard lock(state_->mutex);
    const std::uint32_t status = state_->Reachable(handle) ? ERROR_INVALID_PARAMETER : ERROR_DEVICE_NOT_CONNECTED;
    return state_->Failed("write", HexBytes(report), status);
}

std::uint32_t VirtualMouse::PressKey(int bit) {
    std::lock_guard lock(state_->mutex);
    if (bit < 0 || bit >= kKeyMaskBits) {
        return ERROR_INVALID_PARAMETER;
    }
    if (!state_->plugged) {
        return ERROR_DEVICE_NOT_CONNECTED;
    }
    const std::size_t maskByte = 1 + static_cast<std::size_t>(bit / 8);
    auto report = state_->EmptyInputReport(hid::kVirtualMouseKeyReport.ReportID, maskByte);
    if (!report) {
        return ERROR_NOT_SUPPORTED;
    }
    (*report)[maskByte] = static_cast<std::uint8_t>(1U << static_cast<unsigned>(bit % 8));
    state_->Send(*report);
    std::fill(report->begin() + 1, report->end(), std::uint8_t{0});
    state_->Send(*report);
    return ERROR_SUCCESS;
}

std::uint32_t VirtualMouse::SelectProfile(int profile) {
    std::lock_guard lock(state_->mutex);
    if (profile < 0 || profile >= Memory::kProfiles) {
        return ERROR_INVALID_PARAMETER;
    }
    if (!state_->plugged) {
        return ERROR_DEVICE_NOT_CONNECTED;
    }
    const auto report = state_->EventReport(kEventProfileSelected, static_cast<std::uint8_t>(profile));
    if (!report) {
        return ERROR_NOT_SUPPORTED;
    }
    auto& memory = state_->memory;
    memory[7] = static_cast<std::uint8_t>(profile);
    std::copy_n(memory.begin() + Memory::ProfileBlockAddress(profile), Memory::kBlockSize,
                memory.begin() + Memory::BlockAddress(0));
    state_->Send(*report);
    return ERROR_SUCCESS;
}

std::uint32_t VirtualMouse::SetCpiLevel(int level) {
    std::lock_guard lock(state_->mutex);
    if (level < 0 || level > kMaxCpiLevel) {
        return ERROR_INVALID_PARAMETER;
    }
    if (!state_->plugged) {
        return ERROR_DEVICE_NOT_CONNECTED;
    }
    const auto report = state_->EventReport(kEventCpiLevelChanged, static_cast<std::uint8_t>(level));
    if (!report) {
        return ERROR_NOT_SUPPORTED;
    }
    auto& memory = state_->memory;
    const int profile = memory[7];
    PutU16(memory, Memory::BlockAddress(0) + Memory::kCpiLevelOffset, static_cast<std::uint16_t>(level));
    PutU16(memory, Memory::ProfileBlockAddress(profile) + Memory::kCpiLevelOffset, static_cast<std::uint16_t>(level));
    state_->Send(*report);
    return ERROR_SUCCESS;
}

std::uint32_t VirtualMouse::SendReport(std::span<const std::uint8_t> report) {
    std::lock_guard lock(state_->mutex);
    const auto length = report.empty() ? std::nullopt : LengthOf(state_->layout.Input, report[0]);
    if (!length || report.size() > *length) {
        return ERROR_INVALID_PARAMETER;
    }
    if (!state_->plugged) {
        return ERROR_DEVICE_NOT_CONNECTED;
    }
    std::vector<std::uint8_t> padded(*length, 0);
    std::copy(report.begin(), report.end(), padded.begin());
    state_->Send(padded);
    return ERROR_SUCCESS;
}

int VirtualMouse::AddInputListener(InputListener listener) {
    std::lock_guard lock(state_->mutex);
    const int id = state_->nextListenerId++;
    state_->inputListeners.emplace(id, std::move(listener));
    return id;
}

void VirtualMouse::RemoveInputListener(int id) {
    std::lock_guard lock(state_->mutex);
    state_->inputListeners.erase(id);
}

int VirtualMouse::AddPlugListener(PlugListener listener) {
    std::lock_guard lock(state_->mutex);
    const int id = state_->nextListenerId++;
    state_->plugListeners.emplace(id, std::move(listener));
    return id;
}

void VirtualMouse::RemovePlugListener(int id) {
    std::lock_guard lock(state_->mutex);
    state_->plugListeners.erase(id);
}

void VirtualMouse::SetLogListener(LogListener listener) {
    std::lock_guard lock(state_->mutex);
    state_->log = std::move(listener);
}

std::optional<std::vector<std::uint8_t>> VirtualMouse::ReadMemory(std::uint16_t address, std::uint16_t length) const {
    std::lock_guard lock(state_->mutex);
    const auto& memory = state_->memory;
    if (static_cast<std::size_t>(address) + length > memory.size()) {
        return std::nullopt;
    }
    return std::vector<std::uint8_t>(memory.begin() + address, memory.begin() + address + length);
}

}  // namespace duruz::platform::sim
