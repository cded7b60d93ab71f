#pragma once

#include <sys/types.h>
#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace duruz::test {

// A child process whose standard output and error the test reads through pipes. The child
// inherits the environment (so an IsolatedUser reaches it). Killed and reaped when the object
// goes, if it still runs.
class ChildProcess {
public:
    // Starts the program with the arguments (argv[0] is the program's path).
    static ChildProcess Spawn(const std::filesystem::path& program, const std::vector<std::string>& args);
    // Runs body in a forked child that ends with body's return value (99 when it throws). Only
    // for a test process without threads of its own at that moment.
    static ChildProcess Fork(const std::function<int()>& body);

    ChildProcess(ChildProcess&& other) noexcept;
    ChildProcess& operator=(ChildProcess&& other) noexcept;
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    ~ChildProcess();

    [[nodiscard]] pid_t Pid() const { return pid_; }
    void Signal(int signal) const;
    // The exit status, or 128 + the signal that ended it.
    int Wait();
    // The same without blocking; none while the child runs.
    std::optional<int> TryWait();
    // Reads what is there now without blocking, and returns everything read so far.
    const std::string& Output();
    const std::string& Errors();
    // Polls the output until it contains the text; false after the limit.
    bool WaitForOutput(std::string_view text, std::chrono::milliseconds limit = std::chrono::seconds(10));
    // Reads both pipes until the child closes them (it ended), then reaps it.
    int WaitAndReadAll();

private:
    ChildProcess(pid_t pid, int outFd, int errFd) : pid_(pid), outFd_(outFd), errFd_(errFd) {}
    void Release();
    static bool Drain(int fd, std::string& into);  // false once the pipe is closed

    pid_t pid_ = -1;
    int outFd_ = -1;
    int errFd_ = -1;
    std::optional<int> status_;
    std::string out_;
    std::string err_;
};

struct ProgramResult {
    int status = -1;
    std::string out;
    std::string err;
};

// Runs the program to its end.
ProgramResult RunProgram(const std::filesystem::path& program, const std::vector<std::string>& args);

}  // namespace duruz::test
