#include "platform/posix/SocketControlDevices.h"

#include <poll.h>
#include <sys/socket.h>
#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>
#include <utility>
#include <variant>
#include <vector>

#include "platform/WinError.h"
#include "platform/posix/ControlFrame.h"
#include "platform/posix/RuntimeDir.h"
#include "platform/posix/UniqueFd.h"
#include "platform/posix/UnixSocket.h"

namespace duruz::platform {
namespace {

// One request from its start to its completion. The output span is written only under the
// connection's lock and only while the request is not done, so once a cancel has marked it done
// the caller's buffer is left alone.
struct RequestSlot {
    std::uint32_t Id = 0;
    std::span<std::uint8_t> Output;
    bool Done = false;
    ControlResult Result{ERROR_IO_INCOMPLETE, 0};
    ManualResetEvent Completed;
};

using SlotPtr = std::shared_ptr<RequestSlot>;

std::uint32_t OpenError(int error) {
    switch (error) {
        case ENOENT:
        case ECONNREFUSED:  // a socket left by a driver that is not running
        case ENOTDIR:
            return ERROR_FILE_NOT_FOUND;
        case EACCES:
        case EPERM:
            return ERROR_ACCESS_DENIED;
        case ENAMETOOLONG:
            return ERROR_INVALID_PARAMETER;
        default:
            return ERROR_GEN_FAILURE;
    }
}

std::uint32_t SendError(int error) {
    return error == EPIPE || error == ECONNRESET || error == ENOTCONN ? ERROR_DEVICE_NOT_CONNECTED : ERROR_GEN_FAILURE;
}

// The connection of one handle, shared with the pending requests made on it: they may outlive
// the handle, and the socket stays open (shut down) until the last of them goes.
class ControlConnection : public std::enable_shared_from_this<ControlConnection> {
public:
    explicit ControlConnection(UniqueFd fd) : fd_(std::move(fd)) {}
    ~ControlConnection() {
        if (reader_.joinable()) {
            reader_.detach();  // only when the reader itself let go last (see Close)
        }
    }

    void StartReader() {
        reader_ = std::thread([self = shared_from_this()] { self->ReadLoop(); });
    }

    // The handle closes: requests still in flight complete with ERROR_OPERATION_ABORTED.
    void Close() {
        std::vector<SlotPtr> completed;
        {
            std::lock_guard lock(mutex_);
            closing_ = true;
            completed = TakeAllLocked(ERROR_OPERATION_ABORTED);
            ::shutdown(fd_.Get(), SHUT_RDWR);  // wakes the reader with an end of file
        }
        Announce(completed);
        if (reader_.joinable()) {
            if (reader_.get_id() == std::this_thread::get_id()) {
                reader_.detach();  // a completion handler closed the handle: the thread ends by itself
            } else {
                reader_.join();
            }
        }
    }

    // Registers and sends a request: the slot to wait on, or the result when it failed at once.
    std::variant<ControlResult, SlotPtr> Begin(std::uint32_t code, std::span<const std::uint8_t> input,
                                               std::span<std::uint8_t> output) {
        if (input.size() > kControlMaxBufferBytes || output.size() > kControlMaxBufferBytes) {
            return ControlResult{ERROR_INVALID_PARAMETER, 0};
        }
        auto slot = std::make_shared<RequestSlot>();
        slot->Output = output;
        {
            std::lock_guard lock(mutex_);
            if (broken_) {
                return ControlResult{*broken_, 0};
            }
            slot->Id = NextIdLocked();
            inFlight_.emplace(slot->Id, slot);
        }
        const ControlRequestFrame frame{slot->Id, code, static_cast<std::uint32_t>(output.size()),
                                        std::vector<std::uint8_t>(input.begin(), input.end())};
        const auto packet = EncodeControlFrame(frame);
        const int error = packet ? SendControlPacket(fd_.Get(), *packet, false) : EINVAL;
        if (error != 0) {
            Fail(SendError(error));
            std::lock_guard lock(mutex_);
            return slot->Result;  // completed by Fail, or by a close that came first
        }
        return slot;
    }

    ControlResult Wait(const SlotPtr& slot) {
        std::unique_lock lock(mutex_);
        completedCv_.wait(lock, [&] { return slot->Done; });
        return slot->Result;
    }

    ControlResult Result(const SlotPtr& slot) {
        std::lock_guard lock(mutex_);
        return slot->Result;
    }

    void Cancel(const SlotPtr& slot) {
        {
            std::lock_guard lock(mutex_);
            if (slot->Done) {
                return;
            }
            inFlight_.erase(slot->Id);
            cancelled_.insert(slot->Id);  // its reply may still come: dropped then
            MarkDoneLocked(*slot, ControlResult{ERROR_OPERATION_ABORTED, 0});
            // Without waiting: a driver that does not read must not hold the canceller up. The
            // request is over for us either way.
            if (const auto packet = EncodeControlFrame(ControlCancelFrame{slot->Id})) {
                SendControlPacket(fd_.Get(), *packet, true);
            }
        }
        Announce({slot});
    }

private:
    void ReadLoop() {
        for (;;) {
            pollfd entry{fd_.Get(), POLLIN, 0};
            if (::poll(&entry, 1, -1) < 0 && errno != EINTR) {
                Fail(ERROR_GEN_FAILURE);
                return;
            }
            const ControlReceived received = ReceiveControlPacket(fd_.Get());
            switch (received.What) {
                case ControlReceiveKind::WouldBlock:
                    continue;
                case ControlReceiveKind::Packet:
                    if (!Deliver(received.Packet)) {
                        Fail(ERROR_GEN_FAILURE);
                        return;
                    }
                    continue;
                case ControlReceiveKind::Closed:
                    Fail(ERROR_DEVICE_NOT_CONNECTED);
                    return;
                case ControlReceiveKind::TooLarge:
                case ControlReceiveKind::Failed:
                    Fail(ERROR_GEN_FAILURE);
                    return;
            }
        }
    }

    // Hands a reply to its request; false for anything out of protocol.
    bool Deliver(std::span<const std::uint8_t> packet) {
        const auto frame = DecodeControlFrame(packet);
        const auto* reply = frame ? std::get_if<ControlReplyFrame>(&*frame) : nullptr;
        if (reply == nullptr) {
            return false;
        }
        SlotPtr slot;
        {
            std::lock_guard lock(mutex_);
            if (cancelled_.erase(reply->Id) != 0) {
                return true;  // the late answer to a request already cancelled
            }
            const auto found = inFlight_.find(reply->Id);
            if (found == inFlight_.end() || reply->Output.size() > found->second->Output.size()) {
                return false;
            }
            slot = found->second;
            inFlight_.erase(found);
            std::copy(reply->Output.begin(), reply->Output.end(), slot->Output.begin());
            MarkDoneLocked(*slot, ControlResult{reply->Status, static_cast<std::uint32_t>(reply->Output.size())});
        }
        Announce({slot});
        return true;
    }

    // The connection is over: every request in flight and every later one gets the status (a
    // close that came first keeps its ERROR_OPERATION_ABORTED).
    void Fail(std::uint32_t status) {
        std::vector<SlotPtr> completed;
        {
            std::lock_guard lock(mutex_);
            if (!broken_) {
                broken_ = closing_ ? ERROR_OPERATION_ABORTED : status;
            }
            completed = TakeAllLocked(*broken_);
            ::shutdown(fd_.Get(), SHUT_RDWR);
        }
        Announce(completed);
    }

    std::vector<SlotPtr> TakeAllLocked(std::uint32_t status) {
        if (!broken_) {
            broken_ = status;
        }
        std::vector<SlotPtr> taken;
        for (auto& [id, slot] : inFlight_) {
            MarkDoneLocked(*slot, ControlResult{status, 0});
            taken.push_back(slot);
        }
        inFlight_.clear();
        return taken;
    }

    void MarkDoneLocked(RequestSlot& slot, ControlResult result) {
        slot.Result = result;
        slot.Done = true;
        completedCv_.notify_all();
    }

    // Outside the lock: a handler subscribed to the event may call back into the connection.
    static void Announce(const std::vector<SlotPtr>& slots) {
        for (const SlotPtr& slot : slots) {
            slot->Completed.Set();
        }
    }

    std::uint32_t NextIdLocked() {
        while (inFlight_.contains(nextId_) || cancelled_.contains(nextId_)) {
            ++nextId_;
        }
        return nextId_++;
    }

    UniqueFd fd_;
    std::mutex mutex_;
    std::condition_variable completedCv_;
    std::map<std::uint32_t, SlotPtr> inFlight_;
    std::set<std::uint32_t> cancelled_;
    std::uint32_t nextId_ = 1;
    std::optional<std::uint32_t> broken_;
    bool closing_ = false;
    std::thread reader_;
};

class SocketPendingRequest : public PendingControlRequest {
public:
    SocketPendingRequest(std::shared_ptr<ControlConnection> connection, SlotPtr slot)
        : connection_(std::move(connection)), slot_(std::move(slot)) {}
    ~SocketPendingRequest() override { connection_->Cancel(slot_); }
    SocketPendingRequest(const SocketPendingRequest&) = delete;
    SocketPendingRequest& operator=(const SocketPendingRequest&) = delete;

    ManualResetEvent& Completed() override { return slot_->Completed; }
    void Cancel() override { connection_->Cancel(slot_); }
    ControlResult Result() override { return connection_->Result(slot_); }

private:
    std::shared_ptr<ControlConnection> connection_;
    SlotPtr slot_;
};

class SocketControlHandle : public ControlHandle {
public:
    explicit SocketControlHandle(std::shared_ptr<ControlConnection> connection) : connection_(std::move(connection)) {}
    ~SocketControlHandle() override { connection_->Close(); }
    SocketControlHandle(const SocketControlHandle&) = delete;
    SocketControlHandle& operator=(const SocketControlHandle&) = delete;

    ControlResult Request(std::uint32_t code, std::span<const std::uint8_t> input,
                          std::span<std::uint8_t> output) override {
        auto begun = connection_->Begin(code, input, output);
        if (const auto* failed = std::get_if<ControlResult>(&begun)) {
            return *failed;
        }
        return connection_->Wait(std::get<SlotPtr>(begun));
    }

    Started StartRequest(std::uint32_t code, std::span<const std::uint8_t> input,
                         std::span<std::uint8_t> output) override {
        auto begun = connection_->Begin(code, input, output);
        if (const auto* failed = std::get_if<ControlResult>(&begun)) {
            return Started{*failed, nullptr};
        }
        return Started{ControlResult{ERROR_IO_PENDING, 0},
                       std::make_unique<SocketPendingRequest>(connection_, std::get<SlotPtr>(begun))};
    }

private:
    std::shared_ptr<ControlConnection> connection_;
};

}  // namespace

ControlDevices::Opened SocketControlDevices::Open(const std::string& deviceName) {
    if (!IsControlDeviceName(deviceName)) {
        return Opened{nullptr, ERROR_INVALID_PARAMETER};
    }
    std::filesystem::path folder;
    try {
        folder = folder_ ? *folder_ : RuntimeDir();
    } catch (const std::exception&) {
        return Opened{nullptr, ERROR_ACCESS_DENIED};
    }
    return OpenSocket(ControlSocketPath(folder, deviceName));
}

ControlDevices::Opened SocketControlDevices::OpenSocket(const std::filesystem::path& socketPath) {
    if (!UnixSocketAddress(socketPath)) {
        return Opened{nullptr, ERROR_INVALID_PARAMETER};
    }
    UniqueFd fd(::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0));
    if (!fd) {
        return Opened{nullptr, ERROR_GEN_FAILURE};
    }
    if (ConnectUnixSocket(fd.Get(), socketPath) != 0) {
        return Opened{nullptr, OpenError(errno)};
    }
    if (!PeerIsSameUser(fd.Get())) {
        return Opened{nullptr, ERROR_ACCESS_DENIED};
    }
    try {
        auto connection = std::make_shared<ControlConnection>(std::move(fd));
        connection->StartReader();
        return Opened{std::make_unique<SocketControlHandle>(std::move(connection)), ERROR_SUCCESS};
    } catch (const std::exception&) {
        return Opened{nullptr, ERROR_NOT_ENOUGH_MEMORY};  // no thread could be had
    }
}

}  // namespace duruz::platform
