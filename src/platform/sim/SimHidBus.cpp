#include "platform/sim/SimHidBus.h"

#include <poll.h>
#include <unistd.h>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <exception>
#include <mutex>

#include "platform/HidCollections.h"
#include "platform/HidHardwareIds.h"
#include "platform/Text.h"
#include "platform/WinError.h"
#include "platform/posix/StopSignal.h"
#include "platform/sim/SimProtocol.h"

namespace duruz::platform::sim {
namespace {

constexpr std::string_view kPathPrefix = "sim:hid";
const std::string kDeviceName = "the simulated mouse";

// The mouse as the server describes it.
struct DeviceDescription {
    std::uint32_t Generation = 0;
    HidHardwareIdParts Identity;
    HidAttributes Attributes;
    std::vector<HidCollectionInterface> Collections;
};

// One interface of the device: its collection and what device setup lists for it.
struct SimInterface {
    std::string Path;
    std::vector<std::string> HardwareIds;
    HidCollectionInterface Collection;
};

// The mouse as the server describes it, plugged in or not.
struct DescribeReply {
    bool Plugged = false;
    DeviceDescription Device;
};

// None when the server does not answer sensibly or the descriptor does not parse.
std::optional<DescribeReply> DescribeMouse(SimConnection& connection, HidDescriptorNotes& notes) {
    const auto reply = connection.Call(SimFrame{SimVerb::MouseDescribe, 0, {}}, kSimReplyTimeout);
    if (!reply || reply->Status != ERROR_SUCCESS) {
        return std::nullopt;
    }
    PayloadReader reader(reply->Payload);
    const auto plugged = reader.U8();
    const auto generation = reader.U32();
    const auto bus = reader.U32();
    const auto vendor = reader.U16();
    const auto product = reader.U16();
    const auto release = reader.U16();
    const auto hasInterface = reader.U8();
    const auto interfaceNumber = reader.U8();
    if (!interfaceNumber) {
        return std::nullopt;  // short answer (every field before is there too)
    }
    auto collections =
        DescribeHidCollections(reader.Rest(), [&notes](std::string_view line) { notes.Write(kDeviceName, line); });
    if (!collections) {
        return std::nullopt;  // a descriptor that does not parse leaves no usable interface
    }
    DescribeReply answer;
    answer.Plugged = *plugged != 0;
    DeviceDescription& description = answer.Device;
    description.Generation = *generation;
    description.Identity.Bus = *bus;
    description.Identity.VendorID = *vendor;
    description.Identity.ProductID = *product;
    description.Identity.Release = *release;
    if (*hasInterface != 0) {
        description.Identity.InterfaceNumber = *interfaceNumber;
    }
    description.Attributes = HidAttributes{*vendor, *product, *release};
    description.Collections = std::move(*collections);
    return answer;
}

// None when the server does not answer sensibly or the mouse is unplugged.
std::optional<DeviceDescription> Describe(SimConnection& connection, HidDescriptorNotes& notes) {
    auto answer = DescribeMouse(connection, notes);
    if (!answer || !answer->Plugged) {
        return std::nullopt;
    }
    return std::move(answer->Device);
}

std::vector<SimInterface> InterfacesOf(const DeviceDescription& device) {
    std::vector<SimInterface> interfaces;
    const std::size_t count = device.Collections.size();
    for (const HidCollectionInterface& collection : device.Collections) {
        HidHardwareIdParts parts = device.Identity;
        if (count > 1) {
            parts.CollectionNumber = collection.Number;
        }
        parts.UsagePage = collection.Caps.UsagePage;
        parts.Usage = collection.Caps.Usage;
        interfaces.push_back(
            {HidInterfacePath(kPathPrefix, collection, count), BuildHidHardwareIds(parts), collection});
    }
    return interfaces;
}

std::vector<std::uint8_t> TransferPayload(std::uint32_t generation, std::span<const std::uint8_t> report) {
    return PayloadWriter().U32(generation).Bytes(report).Take();
}

// A connection on which the server pushes the collection's input reports of that plug-in.
std::optional<SimConnection> Subscribe(const std::filesystem::path& socketPath, std::uint32_t generation,
                                       const HidCollectionInterface& collection) {
    auto connection = SimConnection::Connect(socketPath);
    if (!connection) {
        return std::nullopt;
    }
    PayloadWriter request;
    request.U32(generation);
    for (const auto& [reportID, length] : collection.InputReports) {
        request.U8(reportID);
    }
    const auto reply = connection->Call(SimFrame{SimVerb::MouseSubscribe, 0, request.Take()}, kSimReplyTimeout);
    if (!reply || reply->Status != ERROR_SUCCESS) {
        return std::nullopt;
    }
    return connection;
}

class SimHidDevice final : public HidDevice {
public:
    SimHidDevice(SimConnection control, SimConnection input, std::uint32_t generation, HidAttributes attributes,
                 HidCollectionInterface collection)
        : control_(std::move(control)),
          input_(std::move(input)),
          generation_(generation),
          attributes_(attributes),
          collection_(std::move(collection)) {}

    [[nodiscard]] std::optional<HidAttributes> GetAttributes() override { return attributes_; }

    [[nodiscard]] std::shared_ptr<const HidPreparsedData> GetPreparsedData() override {
        return collection_.PreparsedData;
    }

    std::uint32_t GetFeature(std::span<std::uint8_t> report) override {
        if (!Fits(report) || !IsFeatureTransferOf(collection_, report)) {
            return ERROR_INVALID_PARAMETER;
        }
        const auto reply = Transfer(SimVerb::MouseGetFeature, report);
        if (!reply) {
            return ERROR_DEVICE_NOT_CONNECTED;
        }
        if (reply->Status == ERROR_SUCCESS) {
            if (reply->Payload.size() != report.size()) {
                return ERROR_GEN_FAILURE;
            }
            std::copy(reply->Payload.begin(), reply->Payload.end(), report.begin());
        }
        return reply->Status;
    }

    std::uint32_t SetFeature(std::span<const std::uint8_t> report) override {
        if (!Fits(report) || !IsFeatureTransferOf(collection_, report)) {
            return ERROR_INVALID_PARAMETER;
        }
        const auto reply = Transfer(SimVerb::MouseSetFeature, report);
        return reply ? reply->Status : ERROR_DEVICE_NOT_CONNECTED;
    }

    std::uint32_t Write(std::span<const std::uint8_t> report) override {
        if (!OwnsReport(collection_.OutputReports, report)) {
            return ERROR_INVALID_PARAMETER;
        }
        const auto reply = Transfer(SimVerb::MouseWrite, report);
        return reply ? reply->Status : ERROR_DEVICE_NOT_CONNECTED;
    }

    HidReadResult Read(std::span<std::uint8_t> buffer, ManualResetEvent& stop) override {
        StopSignal signal(stop);
        if (!signal.Valid()) {
            return {ERROR_NOT_ENOUGH_MEMORY, 0};
        }
        if (inputEnded_.load()) {
            return {ERROR_DEVICE_NOT_CONNECTED, 0};
        }
        const int socket = input_.Handle();
        for (;;) {
            pollfd entries[2] = {{signal.Handle(), POLLIN, 0}, {socket, POLLIN, 0}};
            if (::poll(entries, 2, -1) < 0) {
                if (errno == EINTR) {
                    continue;
                }
                return {ERROR_GEN_FAILURE, 0};
            }
            if (entries[0].revents != 0) {
                return {ERROR_OPERATION_ABORTED, 0};
            }
            if (entries[1].revents == 0) {
                continue;
            }
            const auto result = TakeInput(socket, buffer);
            if (result) {
                return *result;
            }
        }
    }

private:
    // Whether the report fits one transfer frame (after the generation).
    static bool Fits(std::span<const std::uint8_t> report) { return report.size() <= kSimMaxPayloadBytes - 4; }

    static bool OwnsReport(const std::map<std::uint8_t, std::uint16_t>& reports, std::span<const std::uint8_t> report) {
        return !report.empty() && Fits(report) && reports.contains(report[0]);
    }

    // One request on the control connection; none once the server is gone.
    std::optional<SimFrame> Transfer(SimVerb verb, std::span<const std::uint8_t> report) {
        std::lock_guard lock(controlMutex_);
        if (!control_) {
            return std::nullopt;
        }
        auto reply = control_->Call(SimFrame{verb, 0, TransferPayload(generation_, report)}, kSimReplyTimeout);
        if (!reply) {
            control_.reset();
        }
        return reply;
    }

    // Takes the next frame off the input connection: a report, or the end of the device. None
    // when another reader of this handle took the frame first.
    std::optional<HidReadResult> TakeInput(int socket, std::span<std::uint8_t> buffer) {
        SimReceived received = ReceiveSimFrame(socket, std::chrono::milliseconds(0));
        if (received.What == SimReceived::Kind::WouldBlock) {
            return std::nullopt;
        }
        if (received.What == SimReceived::Kind::Frame && received.Frame.Verb == SimVerb::MouseInput) {
            const auto& report = received.Frame.Payload;
            const std::size_t count = std::min(report.size(), buffer.size());
            std::copy_n(report.begin(), count, buffer.begin());
            return HidReadResult{ERROR_SUCCESS, DeliveredInputLength(buffer, count, collection_)};
        }
        // The device is gone, or so is the server: this handle reads nothing any more.
        inputEnded_.store(true);
        return HidReadResult{ERROR_DEVICE_NOT_CONNECTED, 0};
    }

    std::mutex controlMutex_;
    std::optional<SimConnection> control_;
    // Subscribed to the collection's input reports since the handle was opened, so reports queue
    // for the handle until read, as the class driver's buffer keeps them.
    const SimConnection input_;
    std::atomic<bool> inputEnded_{false};
    const std::uint32_t generation_;
    const HidAttributes attributes_;
    const HidCollectionInterface collection_;
};

}  // namespace

std::optional<std::vector<std::string>> SimInterfacePaths(SimConnection& connection) {
    HidDescriptorNotes silent;
    const auto answer = DescribeMouse(connection, silent);
    if (!answer) {
        return std::nullopt;
    }
    std::vector<std::string> paths;
    for (SimInterface& iface : InterfacesOf(answer->Device)) {
        paths.push_back(std::move(iface.Path));
    }
    return paths;
}

std::optional<std::filesystem::path> SimHidBus::SocketPath() const {
    if (socketPath_) {
        return socketPath_;
    }
    try {
        return SimSocketPath();
    } catch (const std::exception&) {
        return std::nullopt;  // a runtime folder that cannot be trusted
    }
}

std::optional<std::vector<HidInterfaceInfo>> SimHidBus::EnumerateInterfaces() {
    const auto socketPath = SocketPath();
    if (!socketPath) {
        return std::nullopt;
    }
    std::vector<HidInterfaceInfo> present;
    auto connection = SimConnection::Connect(*socketPath);
    if (!connection) {
        return present;  // no simulated world: no device
    }
    const auto device = Describe(*connection, notes_);
    if (!device) {
        return present;
    }
    for (SimInterface& iface : InterfacesOf(*device)) {
        present.push_back({std::move(iface.Path), std::move(iface.HardwareIds)});
    }
    return present;
}

std::unique_ptr<HidDevice> SimHidBus::Open(const std::string& path) {
    const auto socketPath = SocketPath();
    if (!socketPath) {
        return nullptr;
    }
    auto control = SimConnection::Connect(*socketPath);
    if (!control) {
        return nullptr;
    }
    const auto device = Describe(*control, notes_);
    if (!device) {
        return nullptr;
    }
    for (SimInterface& iface : InterfacesOf(*device)) {
        if (!EqualsNoCase(iface.Path, path)) {
            continue;
        }
        auto input = Subscribe(*socketPath, device->Generation, iface.Collection);
        if (!input) {
            return nullptr;  // unplugged meanwhile
        }
        return std::make_unique<SimHidDevice>(std::move(*control), std::move(*input), device->Generation,
                                              device->Attributes, std::move(iface.Collection));
    }
    return nullptr;
}

}  // namespace duruz::platform::sim
