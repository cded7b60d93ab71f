// The virtual mouse as a hidraw node in a folder, served with FUSE: one file for the whole device
// (both collections), as the kernel makes one node per device. It answers the hidraw ioctls, read,
// poll and write the way the hidraw driver does, so the Linux HID bus runs its production code on it.
//
// Reads are answered asynchronously: a read with nothing queued is parked until the mouse sends a
// report, the device goes or the caller is interrupted. No request handler ever blocks, so one
// thread serves the session.
//
// As devtmpfs makes and removes device nodes through the file system, a plug and an unplug make
// and remove the node through the mount (mknod, unlink from a thread of its own), so inotify
// watchers of the folder see the node come and go.
#define FUSE_USE_VERSION 312

#include "FuseHidraw.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <fuse_lowlevel.h>
#include <linux/hidraw.h>
#include <poll.h>
#include <spawn.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/WinError.h"
#include "platform/sim/SimProtocol.h"

extern char** environ;

namespace duruz::sim {
namespace {

using platform::UniqueFd;
using platform::sim::VirtualMouse;
using platform::sim::VirtualMouseIdentity;
using Report = std::vector<std::uint8_t>;

constexpr fuse_ino_t kRootIno = FUSE_ROOT_ID;
constexpr fuse_ino_t kNodeIno = 2;
constexpr const char* kNodeName = "hidraw0";
// As many reports as the hidraw driver keeps per open file; newer ones are dropped when full.
constexpr std::size_t kMaxQueuedReports = 64;
constexpr const char* kDeviceName = "duruz-sim gaming mouse";
constexpr unsigned kSizeMask = _IOC_SIZEMASK << _IOC_SIZESHIFT;

unsigned WithoutSize(unsigned cmd) {
    return cmd & ~kSizeMask;
}

// The kernel's answer to a transfer the mouse failed, chosen so that the Linux bus maps it back
// (ErrnoMapping) to the number the simulated bus hands on unchanged: gone, a parameter the mouse
// refuses, or any other failure of the device.
int ErrnoOfTransfer(std::uint32_t status) {
    switch (status) {
        case platform::ERROR_DEVICE_NOT_CONNECTED:
            return ENODEV;
        case platform::ERROR_INVALID_PARAMETER:
            return EINVAL;
        default:
            return EIO;
    }
}

std::string UsbPhys() {
    return "usb-duruz-sim/input" + std::to_string(VirtualMouseIdentity::kInterfaceNumber);
}

// Runs a program to its end; true when it exits with 0.
bool RunProgram(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (const std::string& arg : args) {
        argv.push_back(const_cast<char*>(arg.c_str()));
    }
    argv.push_back(nullptr);
    // The server blocks its termination signals; the helper gets the usual ones back.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK);
    pid_t child = 0;
    const int error = ::posix_spawnp(&child, argv[0], nullptr, &attributes, argv.data(), environ);
    posix_spawnattr_destroy(&attributes);
    if (error != 0) {
        return false;
    }
    int status = 0;
    while (::waitpid(child, &status, 0) < 0) {
        if (errno != EINTR) {
            return false;
        }
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// A folder whose FUSE server was killed answers every access with ENOTCONN until it is unmounted.
void PrepareMountPoint(const std::string& dir) {
    struct stat status {};
    if (::stat(dir.c_str(), &status) != 0 && errno == ENOTCONN) {
        if (!RunProgram({"fusermount3", "-u", "-z", dir}) || ::stat(dir.c_str(), &status) != 0) {
            throw std::runtime_error("--hidraw-dir: cannot detach the stale mount at " + dir);
        }
    }
    std::error_code error;
    std::filesystem::create_directories(dir, error);
    if (error) {
        throw std::runtime_error("--hidraw-dir: cannot create " + dir + ": " + error.message());
    }
}

// Replies the server owes, sent once its lock is released.
struct Replies {
    std::vector<std::pair<fuse_req_t, Report>> Data;
    std::vector<std::pair<fuse_req_t, int>> Errors;
    std::vector<fuse_pollhandle*> Polls;

    void Send() {
        for (auto& [req, report] : Data) {
            fuse_reply_buf(req, reinterpret_cast<const char*>(report.data()), report.size());
        }
        for (auto& [req, error] : Errors) {
            fuse_reply_err(req, error);
        }
        for (fuse_pollhandle* handle : Polls) {
            fuse_lowlevel_notify_poll(handle);
            fuse_pollhandle_destroy(handle);
        }
    }
};

class FuseHidraw final : public HidrawFrontend {
public:
    FuseHidraw(VirtualMouse& mouse, const std::string& dir);
    ~FuseHidraw() override;
    FuseHidraw(const FuseHidraw&) = delete;
    FuseHidraw& operator=(const FuseHidraw&) = delete;

private:
    // An open file of the node: its own queue of input reports, like a hidraw reader.
    struct OpenFile {
        std::uint32_t Generation = 0;  // the plug-in it was opened in
        bool Dead = false;             // its device went: reads and transfers fail from now on
        std::deque<Report> Queued;
        std::deque<fuse_req_t> ParkedReads;
        fuse_pollhandle* Poll = nullptr;  // the latest poller to wake
    };
    // A read between its arrival and its answer. Registering: its interrupt callback is being
    // set up; an interrupt then only marks it. Parked: in its file's ParkedReads.
    enum class ReadState { Registering, Interrupted, Parked };
    struct ReadInFlight {
        std::uint64_t File = 0;
        std::size_t Size = 0;
        ReadState State = ReadState::Registering;
    };

    static FuseHidraw& Self(fuse_req_t req) { return *static_cast<FuseHidraw*>(fuse_req_userdata(req)); }
    static fuse_lowlevel_ops Operations();
    static void OnLookup(fuse_req_t req, fuse_ino_t parent, const char* name);
    static void OnGetAttr(fuse_req_t req, fuse_ino_t ino, fuse_file_info* fi);
    static void OnReadDir(fuse_req_t req, fuse_ino_t ino, std::size_t size, off_t offset, fuse_file_info* fi);
    static void OnOpen(fuse_req_t req, fuse_ino_t ino, fuse_file_info* fi);
    static void OnRelease(fuse_req_t req, fuse_ino_t ino, fuse_file_info* fi);
    static void OnRead(fuse_req_t req, fuse_ino_t ino, std::size_t size, off_t offset, fuse_file_info* fi);
    static void OnWrite(fuse_req_t req, fuse_ino_t ino, const char* data, std::size_t size, off_t offset,
                        fuse_file_info* fi);
    static void OnIoctl(fuse_req_t req, fuse_ino_t ino, unsigned int cmd, void* arg, fuse_file_info* fi, unsigned flags,
                        const void* inBuf, std::size_t inSize, std::size_t outSize);
    static void OnPoll(fuse_req_t req, fuse_ino_t ino, fuse_file_info* fi, fuse_pollhandle* ph);
    static void OnInterrupt(fuse_req_t req, void* data);
    static void OnMknod(fuse_req_t req, fuse_ino_t parent, const char* name, mode_t mode, dev_t rdev);
    static void OnUnlink(fuse_req_t req, fuse_ino_t parent, const char* name);
    // Whether the request comes from the thread that announces plugs through the mount.
    [[nodiscard]] bool FromAnnouncer(fuse_req_t req) const;
    // Under the lock: whether the node shows for the request's caller.
    [[nodiscard]] bool NodeShowsFor(fuse_req_t req) const;
    void StartAnnouncer();
    void StopAnnouncer();
    void Announce();

    void Serve();
    void Read(fuse_req_t req, std::uint64_t fileId, std::size_t size, bool nonBlocking);
    void Ioctl(fuse_req_t req, unsigned cmd, std::uint32_t generation, std::span<const std::uint8_t> in,
               std::size_t outSize);
    void Interrupt(fuse_req_t req);
    void QueueInput(std::span<const std::uint8_t> report);
    void PlugChanged(bool plugged, std::uint32_t generation);
    // Under the lock: the file's next report answers the read; false when none is queued.
    static bool AnswerFromQueue(OpenFile& file, fuse_req_t req, std::size_t size, Replies& replies);
    // Under the lock: the file's generation when it is alive.
    std::optional<std::uint32_t> LiveGeneration(std::uint64_t fileId);
    static void EndFile(OpenFile& file, int error, Replies& replies);
    [[nodiscard]] struct stat Attributes(fuse_ino_t ino) const;

    VirtualMouse& mouse_;
    const std::string dir_;
    std::mutex mutex_;
    bool plugged_ = false;
    bool plugEventSeen_ = false;
    // The node as the announcer made it so far: what its own lookups see, so that its mknod and
    // unlink reach this server even though everyone else sees the node as plugged_ says.
    bool listed_ = false;
    std::uint32_t generation_ = 0;
    std::uint64_t nextFile_ = 1;
    std::map<std::uint64_t, OpenFile> files_;
    std::map<fuse_req_t, ReadInFlight> reads_;
    int inputListener_ = 0;
    int plugListener_ = 0;
    fuse_session* session_ = nullptr;
    UniqueFd stop_;
    std::thread thread_;

    std::mutex announceMutex_;
    std::condition_variable announceWake_;
    std::deque<bool> announcements_;  // plugged or not, in order
    bool announcerStop_ = false;
    std::atomic<pid_t> announcerTid_{0};
    // Cleared when serving ends (unmounted from outside): the folder is then a plain one, where
    // the announcer must not make a file.
    std::atomic<bool> serving_{true};
    std::thread announcer_;
};

fuse_lowlevel_ops FuseHidraw::Operations() {
    fuse_lowlevel_ops ops{};
    ops.lookup = OnLookup;
    ops.getattr = OnGetAttr;
    ops.readdir = OnReadDir;
    ops.open = OnOpen;
    ops.release = OnRelease;
    ops.read = OnRead;
    ops.write = OnWrite;
    ops.ioctl = OnIoctl;
    ops.poll = OnPoll;
    ops.mknod = OnMknod;
    ops.unlink = OnUnlink;
    return ops;
}

FuseHidraw::FuseHidraw(VirtualMouse& mouse, const std::string& dir) : mouse_(mouse), dir_(dir) {
    PrepareMountPoint(dir_);
    // Listeners first, then the state they keep up to date, so no change falls in between.
    inputListener_ = mouse_.AddInputListener([this](std::span<const std::uint8_t> report) { QueueInput(report); });
    plugListener_ = mouse_.AddPlugListener([this](bool plugged) { PlugChanged(plugged, mouse_.Generation()); });
    const bool plugged = mouse_.Plugged();
    const std::uint32_t generation = mouse_.Generation();
    {
        std::lock_guard lock(mutex_);
        if (!plugEventSeen_) {
            plugged_ = plugged;
            generation_ = generation;
        }
        listed_ = plugged_;
    }

    std::vector<std::string> argStrings = {"duruz-sim", "-o", "fsname=duruz-sim,subtype=hidraw"};
    std::vector<char*> argv;
    for (std::string& arg : argStrings) {
        argv.push_back(arg.data());
    }
    fuse_args args = FUSE_ARGS_INIT(static_cast<int>(argv.size()), argv.data());
    const fuse_lowlevel_ops ops = Operations();
    session_ = fuse_session_new(&args, &ops, sizeof(ops), this);
    fuse_opt_free_args(&args);
    stop_ = UniqueFd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    if (session_ == nullptr || !stop_ || fuse_session_mount(session_, dir_.c_str()) != 0) {
        if (session_ != nullptr) {
            fuse_session_destroy(session_);
        }
        mouse_.RemoveInputListener(inputListener_);
        mouse_.RemovePlugListener(plugListener_);
        throw std::runtime_error("--hidraw-dir: cannot mount " + dir_);
    }
    // The loop polls the device together with the stop signal; a request that vanished between the
    // poll and the read (interrupted meanwhile) must not block it.
    const int fuseFd = fuse_session_fd(session_);
    ::fcntl(fuseFd, F_SETFL, ::fcntl(fuseFd, F_GETFL) | O_NONBLOCK);
    thread_ = std::thread([this] { Serve(); });
    StartAnnouncer();
}

void FuseHidraw::StartAnnouncer() {
    announcer_ = std::thread([this] {
        announcerTid_.store(::gettid());
        Announce();
    });
}

void FuseHidraw::StopAnnouncer() {
    {
        std::lock_guard lock(announceMutex_);
        announcerStop_ = true;
    }
    announceWake_.notify_all();
    announcer_.join();  // an mknod or unlink under way is answered: the session still runs
}

void FuseHidraw::Announce() {
    const std::string node = dir_ + "/" + kNodeName;
    std::unique_lock lock(announceMutex_);
    for (;;) {
        announceWake_.wait(lock, [this] { return announcerStop_ || !announcements_.empty(); });
        if (announcerStop_) {
            return;
        }
        const bool plugged = announcements_.front();
        announcements_.pop_front();
        lock.unlock();
        int result = -1;
        if (serving_.load()) {
            result = plugged ? ::mknod(node.c_str(), S_IFREG | 0600, 0) : ::unlink(node.c_str());
        }
        if (result != 0) {
            std::lock_guard state(mutex_);
            listed_ = plugged;  // the watchers miss this one; the node itself is right all the same
        }
        lock.lock();
    }
}

bool FuseHidraw::FromAnnouncer(fuse_req_t req) const {
    const fuse_ctx* context = fuse_req_ctx(req);
    return context != nullptr && context->pid == announcerTid_.load();
}

bool FuseHidraw::NodeShowsFor(fuse_req_t req) const {
    return FromAnnouncer(req) ? listed_ : plugged_;
}

void FuseHidraw::OnMknod(fuse_req_t req, fuse_ino_t parent, const char* name, mode_t, dev_t) {
    FuseHidraw& self = Self(req);
    if (!self.FromAnnouncer(req) || parent != kRootIno || std::strcmp(name, kNodeName) != 0) {
        fuse_reply_err(req, EPERM);
        return;
    }
    {
        std::lock_guard lock(self.mutex_);
        self.listed_ = true;
    }
    fuse_entry_param entry{};
    entry.ino = kNodeIno;
    entry.attr = self.Attributes(kNodeIno);
    fuse_reply_entry(req, &entry);
}

void FuseHidraw::OnUnlink(fuse_req_t req, fuse_ino_t parent, const char* name) {
    FuseHidraw& self = Self(req);
    if (!self.FromAnnouncer(req) || parent != kRootIno || std::strcmp(name, kNodeName) != 0) {
        fuse_reply_err(req, EPERM);
        return;
    }
    {
        std::lock_guard lock(self.mutex_);
        self.listed_ = false;
    }
    fuse_reply_err(req, 0);
}

FuseHidraw::~FuseHidraw() {
    // No listener runs after these return (the mouse calls them under its lock).
    mouse_.RemoveInputListener(inputListener_);
    mouse_.RemovePlugListener(plugListener_);
    StopAnnouncer();
    const std::uint64_t one = 1;
    [[maybe_unused]] const auto written = ::write(stop_.Get(), &one, sizeof(one));
    thread_.join();
    Replies replies;
    {
        std::lock_guard lock(mutex_);
        for (auto& [id, file] : files_) {
            EndFile(file, ENODEV, replies);
        }
        reads_.clear();
    }
    replies.Send();
    // Closes the session's device (ending every request still open) and detaches the mount.
    fuse_session_unmount(session_);
    fuse_session_destroy(session_);
}

void FuseHidraw::Serve() {
    fuse_buf buffer{};
    const int fuseFd = fuse_session_fd(session_);
    while (!fuse_session_exited(session_)) {
        pollfd entries[2] = {{fuseFd, POLLIN, 0}, {stop_.Get(), POLLIN, 0}};
        if (::poll(entries, 2, -1) < 0) {
            if (errno == EINTR) {
                continue;
            }
            break;
        }
        if (entries[1].revents != 0) {
            break;
        }
        const int received = fuse_session_receive_buf(session_, &buffer);
        if (received == -EINTR || received == -EAGAIN) {
            continue;
        }
        if (received <= 0) {
            break;  // unmounted from outside, or the device failed
        }
        fuse_session_process_buf(session_, &buffer);
    }
    serving_.store(false);
    std::free(buffer.mem);
}

struct stat FuseHidraw::Attributes(fuse_ino_t ino) const {
    struct stat attributes {};
    attributes.st_ino = ino;
    attributes.st_uid = ::getuid();
    attributes.st_gid = ::getgid();
    if (ino == kRootIno) {
        attributes.st_mode = S_IFDIR | 0755;
        attributes.st_nlink = 2;
    } else {
        attributes.st_mode = S_IFREG | 0600;
        attributes.st_nlink = 1;
    }
    return attributes;
}

void FuseHidraw::OnLookup(fuse_req_t req, fuse_ino_t parent, const char* name) {
    FuseHidraw& self = Self(req);
    bool present = false;
    {
        std::lock_guard lock(self.mutex_);
        present = self.NodeShowsFor(req);
    }
    // Not cached (time-outs 0): an unplug removes the node at once, a plug brings it back.
    if (parent != kRootIno || std::strcmp(name, kNodeName) != 0 || !present) {
        fuse_reply_err(req, ENOENT);
        return;
    }
    fuse_entry_param entry{};
    entry.ino = kNodeIno;
    entry.attr = self.Attributes(kNodeIno);
    fuse_reply_entry(req, &entry);
}

void FuseHidraw::OnGetAttr(fuse_req_t req, fuse_ino_t ino, fuse_file_info*) {
    if (ino != kRootIno && ino != kNodeIno) {
        fuse_reply_err(req, ENOENT);
        return;
    }
    const struct stat attributes = Self(req).Attributes(ino);
    fuse_reply_attr(req, &attributes, 0);
}

void FuseHidraw::OnReadDir(fuse_req_t req, fuse_ino_t ino, std::size_t size, off_t offset, fuse_file_info*) {
    if (ino != kRootIno) {
        fuse_reply_err(req, ENOTDIR);
        return;
    }
    FuseHidraw& self = Self(req);
    std::vector<std::pair<const char*, struct stat>> entries = {{".", self.Attributes(kRootIno)},
                                                                {"..", self.Attributes(kRootIno)}};
    {
        std::lock_guard lock(self.mutex_);
        if (self.NodeShowsFor(req)) {
            entries.emplace_back(kNodeName, self.Attributes(kNodeIno));
        }
    }
    std::vector<char> buffer(size);
    std::size_t used = 0;
    for (std::size_t i = static_cast<std::size_t>(std::max<off_t>(offset, 0)); i < entries.size(); ++i) {
        const std::size_t needed = fuse_add_direntry(req, buffer.data() + used, size - used, entries[i].first,
                                                     &entries[i].second, static_cast<off_t>(i + 1));
        if (needed > size - used) {
            break;
        }
        used += needed;
    }
    fuse_reply_buf(req, buffer.data(), used);
}

void FuseHidraw::OnOpen(fuse_req_t req, fuse_ino_t ino, fuse_file_info* fi) {
    FuseHidraw& self = Self(req);
    if (ino != kNodeIno) {
        fuse_reply_err(req, ino == kRootIno ? EISDIR : ENOENT);
        return;
    }
    std::uint64_t id = 0;
    {
        std::lock_guard lock(self.mutex_);
        if (!self.plugged_) {
            fuse_reply_err(req, ENODEV);
            return;
        }
        id = self.nextFile_++;
        self.files_[id].Generation = self.generation_;
    }
    fi->fh = id;
    fi->direct_io = 1;  // every read and write reaches the device, none is cached
    fi->nonseekable = 1;
    if (fuse_reply_open(req, fi) != 0) {
        std::lock_guard lock(self.mutex_);
        self.files_.erase(id);  // the open was interrupted: no release will come
    }
}

void FuseHidraw::OnRelease(fuse_req_t req, fuse_ino_t, fuse_file_info* fi) {
    FuseHidraw& self = Self(req);
    Replies replies;
    {
        std::lock_guard lock(self.mutex_);
        const auto found = self.files_.find(fi->fh);
        if (found != self.files_.end()) {
            EndFile(found->second, EBADF, replies);
            self.files_.erase(found);
        }
    }
    replies.Send();
    fuse_reply_err(req, 0);
}

void FuseHidraw::EndFile(OpenFile& file, int error, Replies& replies) {
    file.Dead = true;
    file.Queued.clear();
    for (fuse_req_t parked : file.ParkedReads) {
        replies.Errors.emplace_back(parked, error);
    }
    file.ParkedReads.clear();
    if (file.Poll != nullptr) {
        replies.Polls.push_back(std::exchange(file.Poll, nullptr));
    }
}

bool FuseHidraw::AnswerFromQueue(OpenFile& file, fuse_req_t req, std::size_t size, Replies& replies) {
    if (file.Queued.empty()) {
        return false;
    }
    Report report = std::move(file.Queued.front());
    file.Queued.pop_front();
    report.resize(std::min(report.size(), size));  // the rest of a report is lost, as with hidraw
    replies.Data.emplace_back(req, std::move(report));
    return true;
}

void FuseHidraw::OnRead(fuse_req_t req, fuse_ino_t, std::size_t size, off_t, fuse_file_info* fi) {
    Self(req).Read(req, fi->fh, size, (fi->flags & O_NONBLOCK) != 0);
}

void FuseHidraw::Read(fuse_req_t req, std::uint64_t fileId, std::size_t size, bool nonBlocking) {
    Replies replies;
    {
        std::lock_guard lock(mutex_);
        const auto found = files_.find(fileId);
        if (found == files_.end() || found->second.Dead) {
            replies.Errors.emplace_back(req, found == files_.end() ? EBADF : ENODEV);
        } else if (!AnswerFromQueue(found->second, req, size, replies)) {
            if (nonBlocking) {
                replies.Errors.emplace_back(req, EAGAIN);
            } else {
                reads_[req] = ReadInFlight{fileId, size, ReadState::Registering};
            }
        }
    }
    if (!replies.Data.empty() || !replies.Errors.empty()) {
        replies.Send();
        return;
    }
    // Until this returns no other thread can answer the read: it is not parked yet. An interrupt
    // that came first calls back at once and only marks it.
    fuse_req_interrupt_func(req, OnInterrupt, this);
    {
        std::lock_guard lock(mutex_);
        const auto read = reads_.find(req);
        const auto found = files_.find(fileId);
        OpenFile* file = found == files_.end() ? nullptr : &found->second;
        if (read->second.State == ReadState::Interrupted) {
            reads_.erase(req);
            replies.Errors.emplace_back(req, EINTR);
        } else if (file == nullptr || file->Dead) {
            reads_.erase(req);
            replies.Errors.emplace_back(req, ENODEV);
        } else if (AnswerFromQueue(*file, req, size, replies)) {
            reads_.erase(req);
        } else {
            read->second.State = ReadState::Parked;
            file->ParkedReads.push_back(req);
        }
    }
    replies.Send();
}

void FuseHidraw::OnInterrupt(fuse_req_t req, void* data) {
    static_cast<FuseHidraw*>(data)->Interrupt(req);
}

void FuseHidraw::Interrupt(fuse_req_t req) {
    Replies replies;
    {
        std::lock_guard lock(mutex_);
        const auto found = reads_.find(req);
        if (found == reads_.end()) {
            return;  // answered already
        }
        if (found->second.State == ReadState::Registering) {
            found->second.State = ReadState::Interrupted;
            return;
        }
        const auto file = files_.find(found->second.File);
        if (file != files_.end()) {
            std::erase(file->second.ParkedReads, req);
        }
        reads_.erase(found);
        replies.Errors.emplace_back(req, EINTR);
    }
    replies.Send();
}

void FuseHidraw::QueueInput(std::span<const std::uint8_t> report) {
    // hidraw hands a device's report without the ID byte when the device uses no report IDs.
    if (!mouse_.UsesReportIDs() && !report.empty()) {
        report = report.subspan(1);
    }
    Replies replies;
    {
        std::lock_guard lock(mutex_);
        for (auto& [id, file] : files_) {
            if (file.Dead || file.Generation != generation_) {
                continue;
            }
            if (file.Queued.size() < kMaxQueuedReports) {
                file.Queued.emplace_back(report.begin(), report.end());
            }
            if (!file.ParkedReads.empty()) {
                const fuse_req_t parked = file.ParkedReads.front();
                file.ParkedReads.pop_front();
                const std::size_t size = reads_[parked].Size;
                reads_.erase(parked);
                AnswerFromQueue(file, parked, size, replies);
            }
            if (file.Poll != nullptr) {
                replies.Polls.push_back(std::exchange(file.Poll, nullptr));
            }
        }
    }
    replies.Send();
}

void FuseHidraw::PlugChanged(bool plugged, std::uint32_t generation) {
    Replies replies;
    {
        std::lock_guard lock(mutex_);
        plugEventSeen_ = true;
        plugged_ = plugged;
        generation_ = generation;
        {
            std::lock_guard announce(announceMutex_);
            announcements_.push_back(plugged);
        }
        announceWake_.notify_all();
        if (!plugged) {
            // The device is gone for every file opened so far, also after the next plug.
            for (auto& [id, file] : files_) {
                EndFile(file, ENODEV, replies);
            }
            for (auto read = reads_.begin(); read != reads_.end();) {
                read = read->second.State == ReadState::Parked ? reads_.erase(read) : std::next(read);
            }
        }
    }
    replies.Send();
}

std::optional<std::uint32_t> FuseHidraw::LiveGeneration(std::uint64_t fileId) {
    const auto found = files_.find(fileId);
    if (found == files_.end() || found->second.Dead) {
        return std::nullopt;
    }
    return found->second.Generation;
}

void FuseHidraw::OnWrite(fuse_req_t req, fuse_ino_t, const char* data, std::size_t size, off_t, fuse_file_info* fi) {
    FuseHidraw& self = Self(req);
    std::optional<std::uint32_t> generation;
    {
        std::lock_guard lock(self.mutex_);
        generation = self.LiveGeneration(fi->fh);
    }
    if (!generation) {
        fuse_reply_err(req, ENODEV);
        return;
    }
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(data);
    const std::uint32_t status = self.mouse_.WriteOutput(std::span<const std::uint8_t>(bytes, size), *generation);
    if (status != platform::ERROR_SUCCESS) {
        fuse_reply_err(req, ErrnoOfTransfer(status));
        return;
    }
    fuse_reply_write(req, size);
}

void FuseHidraw::OnIoctl(fuse_req_t req, fuse_ino_t, unsigned int cmd, void*, fuse_file_info* fi, unsigned,
                         const void* inBuf, std::size_t inSize, std::size_t outSize) {
    FuseHidraw& self = Self(req);
    std::optional<std::uint32_t> generation;
    {
        std::lock_guard lock(self.mutex_);
        generation = self.LiveGeneration(fi->fh);
    }
    if (!generation) {
        fuse_reply_err(req, ENODEV);  // as hidraw answers every request of a removed device
        return;
    }
    const auto* in = static_cast<const std::uint8_t*>(inBuf);
    self.Ioctl(req, cmd, *generation, std::span<const std::uint8_t>(in, in == nullptr ? 0 : inSize), outSize);
}

// A text request: as much of the text and its terminator as the caller's buffer takes.
void ReplyText(fuse_req_t req, const std::string& text, std::size_t outSize) {
    const std::size_t length = std::min(text.size() + 1, outSize);
    fuse_reply_ioctl(req, static_cast<int>(length), text.c_str(), length);
}

void FuseHidraw::Ioctl(fuse_req_t req, unsigned cmd, std::uint32_t generation, std::span<const std::uint8_t> in,
                       std::size_t outSize) {
    const std::span<const std::uint8_t> descriptor = mouse_.ReportDescriptor();
    if (cmd == HIDIOCGRDESCSIZE) {
        const int size = static_cast<int>(descriptor.size());
        fuse_reply_ioctl(req, 0, &size, sizeof(size));
    } else if (cmd == HIDIOCGRDESC) {
        auto answer = std::make_unique<hidraw_report_descriptor>();
        answer->size = static_cast<__u32>(std::min<std::size_t>(descriptor.size(), HID_MAX_DESCRIPTOR_SIZE));
        std::copy_n(descriptor.begin(), answer->size, answer->value);
        fuse_reply_ioctl(req, 0, answer.get(), sizeof(*answer));
    } else if (cmd == HIDIOCGRAWINFO) {
        hidraw_devinfo info{};
        info.bustype = VirtualMouseIdentity::kBusUsb;
        info.vendor = static_cast<__s16>(VirtualMouseIdentity::kVendorId);
        info.product = static_cast<__s16>(VirtualMouseIdentity::kProductId);
        fuse_reply_ioctl(req, 0, &info, sizeof(info));
    } else if (WithoutSize(cmd) == HIDIOCGRAWNAME(0)) {
        ReplyText(req, kDeviceName, outSize);
    } else if (WithoutSize(cmd) == HIDIOCGRAWPHYS(0)) {
        ReplyText(req, UsbPhys(), outSize);
    } else if (WithoutSize(cmd) == HIDIOCGRAWUNIQ(0)) {
        ReplyText(req, "", outSize);
    } else if (WithoutSize(cmd) == HIDIOCGFEATURE(0) || WithoutSize(cmd) == HIDIOCSFEATURE(0)) {
        if (in.empty() || in.size() != _IOC_SIZE(cmd)) {
            fuse_reply_err(req, EINVAL);
            return;
        }
        Report report(in.begin(), in.end());
        const bool get = WithoutSize(cmd) == HIDIOCGFEATURE(0);
        const std::uint32_t status =
            get ? mouse_.GetFeature(report, generation) : mouse_.SetFeature(report, generation);
        if (status != platform::ERROR_SUCCESS) {
            fuse_reply_err(req, ErrnoOfTransfer(status));
            return;
        }
        // The number of bytes transferred, as the driver returns it.
        fuse_reply_ioctl(req, static_cast<int>(report.size()), get ? report.data() : nullptr, get ? report.size() : 0);
    } else {
        fuse_reply_err(req, ENOTTY);
    }
}

void FuseHidraw::OnPoll(fuse_req_t req, fuse_ino_t, fuse_file_info* fi, fuse_pollhandle* ph) {
    FuseHidraw& self = Self(req);
    unsigned events = POLLOUT | POLLWRNORM;  // hidraw is always writable
    fuse_pollhandle* unused = ph;
    {
        std::lock_guard lock(self.mutex_);
        const auto found = self.files_.find(fi->fh);
        if (found == self.files_.end() || found->second.Dead) {
            events |= POLLERR | POLLHUP;
        } else {
            OpenFile& file = found->second;
            if (!file.Queued.empty()) {
                events |= POLLIN | POLLRDNORM;
            }
            if (ph != nullptr) {
                unused = std::exchange(file.Poll, ph);
            }
        }
    }
    if (unused != nullptr) {
        fuse_pollhandle_destroy(unused);
    }
    fuse_reply_poll(req, events);
}

}  // namespace

std::unique_ptr<HidrawFrontend> StartFuseHidraw(VirtualMouse& mouse, const std::string& dir) {
    return std::make_unique<FuseHidraw>(mouse, dir);
}

}  // namespace duruz::sim
