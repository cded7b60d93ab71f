#include "support/ChildProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <stdexcept>
#include <utility>

extern char** environ;

namespace duruz::test {
namespace {

struct Pipe {
    int read = -1;
    int write = -1;
};

Pipe MakePipe() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        throw std::runtime_error("pipe2 failed");
    }
    return {fds[0], fds[1]};
}

int DecodeStatus(int raw) {
    if (WIFEXITED(raw)) {
        return WEXITSTATUS(raw);
    }
    return 128 + WTERMSIG(raw);
}

}  // namespace

ChildProcess ChildProcess::Spawn(const std::filesystem::path& program, const std::vector<std::string>& args) {
    const Pipe out = MakePipe();
    const Pipe err = MakePipe();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out.write, STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, err.write, STDERR_FILENO);
    std::vector<std::string> argvStrings{program.string()};
    argvStrings.insert(argvStrings.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& arg : argvStrings) {
        argv.push_back(arg.data());
    }
    argv.push_back(nullptr);
    pid_t pid = -1;
    const int result = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out.write);
    ::close(err.write);
    if (result != 0) {
        ::close(out.read);
        ::close(err.read);
        throw std::runtime_error("cannot start " + program.string());
    }
    return ChildProcess(pid, out.read, err.read);
}

ChildProcess ChildProcess::Fork(const std::function<int()>& body) {
    const Pipe out = MakePipe();
    const Pipe err = MakePipe();
    const pid_t pid = ::fork();
    if (pid < 0) {
        throw std::runtime_error("fork failed");
    }
    if (pid == 0) {
        ::dup2(out.write, STDOUT_FILENO);
        ::dup2(err.write, STDERR_FILENO);
        int code = 99;
        try {
            code = body();
        } catch (...) {
        }
        ::fflush(stdout);
        ::_exit(code);
    }
    ::close(out.write);
    ::close(err.write);
    return ChildProcess(pid, out.read, err.read);
}

ChildProcess::ChildProcess(ChildProcess&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)),
      outFd_(std::exchange(other.outFd_, -1)),
      errFd_(std::exchange(other.errFd_, -1)),
      status_(std::exchange(other.status_, std::nullopt)),
      out_(std::move(other.out_)),
      err_(std::move(other.err_)) {}

ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept {
    if (this != &other) {
        Release();
        pid_ = std::exchange(other.pid_, -1);
        outFd_ = std::exchange(other.outFd_, -1);
        errFd_ = std::exchange(other.errFd_, -1);
        status_ = std::exchange(other.status_, std::nullopt);
        out_ = std::move(other.out_);
        err_ = std::move(other.err_);
    }
    return *this;
}

ChildProcess::~ChildProcess() {
    Release();
}

void ChildProcess::Release() {
    if (pid_ > 0 && !status_) {
        ::kill(pid_, SIGKILL);
        Wait();
    }
    for (int* fd : {&outFd_, &errFd_}) {
        if (*fd >= 0) {
            ::close(*fd);
            *fd = -1;
        }
    }
    pid_ = -1;
}

void ChildProcess::Signal(int signal) const {
    if (pid_ > 0 && !status_) {
        ::kill(pid_, signal);
    }
}

int ChildProcess::Wait() {
    while (!status_) {
        int raw = 0;
        const pid_t result = ::waitpid(pid_, &raw, 0);
        if (result == pid_) {
            status_ = DecodeStatus(raw);
        } else if (result < 0 && errno != EINTR) {
            throw std::runtime_error("waitpid failed");
        }
    }
    return *status_;
}

std::optional<int> ChildProcess::TryWait() {
    if (!status_) {
        int raw = 0;
        if (::waitpid(pid_, &raw, WNOHANG) == pid_) {
            status_ = DecodeStatus(raw);
        }
    }
    return status_;
}

bool ChildProcess::Drain(int fd, std::string& into) {
    if (fd < 0) {
        return false;
    }
    for (;;) {
        pollfd entry{fd, POLLIN, 0};
        if (::poll(&entry, 1, 0) <= 0) {
            return true;
        }
        char buffer[4096];
        const ssize_t n = ::read(fd, buffer, sizeof(buffer));
        if (n > 0) {
            into.append(buffer, static_cast<std::size_t>(n));
        } else if (n == 0 || errno != EINTR) {
            return false;
        }
    }
}

const std::string& ChildProcess::Output() {
    Drain(outFd_, out_);
    return out_;
}

const std::string& ChildProcess::Errors() {
    Drain(errFd_, err_);
    return err_;
}

bool ChildProcess::WaitForOutput(std::string_view text, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (Output().find(text) == std::string::npos) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            return false;
        }
        pollfd entry{outFd_, POLLIN, 0};
        if (::poll(&entry, 1, static_cast<int>(std::min<long long>(left.count(), 100))) > 0 &&
            (entry.revents & (POLLHUP | POLLERR)) != 0 && (entry.revents & POLLIN) == 0) {
            return Output().find(text) != std::string::npos;  // closed: nothing more will come
        }
    }
    return true;
}

int ChildProcess::WaitAndReadAll() {
    bool outOpen = true;
    bool errOpen = true;
    while (outOpen || errOpen) {
        pollfd entries[2] = {{outOpen ? outFd_ : -1, POLLIN, 0}, {errOpen ? errFd_ : -1, POLLIN, 0}};
        if (::poll(entries, 2, -1) < 0 && errno != EINTR) {
            break;
        }
        if (outOpen && entries[0].revents != 0) {
            outOpen = Drain(outFd_, out_);
        }
        if (errOpen && entries[1].revents != 0) {
            errOpen = Drain(errFd_, err_);
        }
    }
    return Wait();
}

ProgramResult RunProgram(const std::filesystem::path& program, const std::vector<std::string>& args) {
    ChildProcess child = ChildProcess::Spawn(program, args);
    ProgramResult result;
    result.status = child.WaitAndReadAll();
    result.out = child.Output();
    result.err = child.Errors();
    return result;
}

}  // namespace duruz::test
