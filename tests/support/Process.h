#pragma once
// Runs the built program as a child process with pipes on its standard
// streams, for black-box tests. Every read has a timeout.

#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

namespace testsupport {

struct ProcessResult {
    int exitStatus = -1;  // exit code, or -1 when killed by a signal / timed out
    int signal = 0;       // terminating signal, 0 when it exited
    bool timedOut = false;
    std::string out;
    std::string err;
};

// Runs the program to completion with the given stdin text.
ProcessResult runProgram(const std::vector<std::string>& args, const std::string& input = "",
                         std::chrono::milliseconds timeout = std::chrono::seconds(60),
                         const std::vector<std::string>& extraEnv = {});

// What the child's stdin is: a pipe, or the far end of a pseudo-terminal,
// as when a person starts the program in a shell (write() then types, and
// "\x04" at the start of a line ends its input).
enum class ChildStdin { Pipe, Terminal };

// A running child with open pipes.
class ChildProcess {
  public:
    ChildProcess(const std::vector<std::string>& args,
                 const std::vector<std::string>& extraEnv = {},
                 ChildStdin stdinKind = ChildStdin::Pipe);
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    void write(const std::string& bytes);
    void closeStdin();
    void closeStdout();
    // Reads whatever stdout has, waiting up to timeout for at least one byte.
    // Returns false on timeout or end of stream.
    bool readSome(std::string& into, std::chrono::milliseconds timeout);
    // Stderr gathered so far (non-blocking).
    std::string drainStderr();
    // Waits for exit; returns the exit status, or -1 if it had to be killed.
    int wait(std::chrono::milliseconds timeout, int* signalOut = nullptr);
    pid_t pid() const { return pid_; }
    int outFd() const { return out_; }
    int errFd() const { return err_; }

  private:
    pid_t pid_ = -1;
    int in_ = -1, out_ = -1, err_ = -1;
    bool reaped_ = false;
    int status_ = 0;
};

}  // namespace testsupport
