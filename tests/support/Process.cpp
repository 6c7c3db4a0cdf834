/*
 * Forks and executes a program whose three standard streams lead to descriptors the parent holds,
 * then gathers its output and exit status. The constructor starts the child, the read and write
 * methods move bytes, and wait() reaps it, keeping the raw status. The reaped_ flag stops wait()
 * and the destructor from signalling a pid the system may have reused. runProgram does the whole
 * round: one thread feeds stdin while the caller polls both outputs, and the wait for the exit
 * gets what is left of the same deadline.
 */
#include "tests/support/Process.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace testsupport {
namespace {

void setNonBlocking(int fd) { fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK); }

// Resetting the caller's variable to -1 makes a second close do nothing, rather than close an
// unrelated file that has since received the same number.
void closeFd(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

bool closeOnExec(int fd) { return fcntl(fd, F_SETFD, FD_CLOEXEC) == 0; }

}  // namespace

ChildProcess::ChildProcess(const std::vector<std::string>& args,
                           const std::vector<std::string>& extraEnv, ChildStdin stdinKind) {
    // Writing to a child that closed its stdin now fails with EPIPE, which write() handles,
    // instead of killing the tests. The setting covers the whole process, and the child inherits
    // it through execve.
    signal(SIGPIPE, SIG_IGN);
    // inPipe[0] is the child's stdin, inPipe[1] the parent's end: the two
    // ends of a pipe, or a terminal's far end and its master. All close on
    // exec: a program started later must not hold this one's ends open, or
    // closing its stdin would never reach it (dup2 clears the flag on the
    // copies the child keeps as 0, 1 and 2).
    int inPipe[2], outPipe[2], errPipe[2];
    // openpty gives the master first, so the arguments are swapped to keep index 0 the child's
    // end. It takes no close-on-exec flag, hence the separate calls.
    const bool inReady = stdinKind == ChildStdin::Terminal
                             ? openpty(&inPipe[1], &inPipe[0], nullptr, nullptr, nullptr) == 0 &&
                                   closeOnExec(inPipe[0]) && closeOnExec(inPipe[1])
                             : pipe2(inPipe, O_CLOEXEC) == 0;
    if (!inReady || pipe2(outPipe, O_CLOEXEC) != 0 || pipe2(errPipe, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe failed");
    pid_ = fork();
    if (pid_ < 0) throw std::runtime_error("fork failed");
    if (pid_ == 0) {
        dup2(inPipe[0], 0);
        dup2(outPipe[1], 1);
        dup2(errPipe[1], 2);
        for (int fd : {inPipe[0], inPipe[1], outPipe[0], outPipe[1], errPipe[0], errPipe[1]})
            ::close(fd);
        // putenv keeps the pointer itself, which is enough here because the strings live until
        // execve. This runs after the fork, so the parent's environment stays as it was.
        for (const auto& e : extraEnv) putenv(const_cast<char*>(e.c_str()));
        std::vector<char*> argv;
        for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        // There is no PATH search: args[0] must be a path to the program.
        execve(argv[0], argv.data(), environ);
        // Reached only when execve fails, which the parent sees as exit status 127. _exit skips
        // the exit handlers and stdio buffers copied from the parent.
        _exit(127);
    }
    ::close(inPipe[0]);
    ::close(outPipe[1]);
    ::close(errPipe[1]);
    in_ = inPipe[1];
    out_ = outPipe[0];
    err_ = errPipe[0];
    // Non-blocking reads let drainStderr stop once the pipe is empty. Stdin stays blocking, so
    // write() waits for a slow child.
    setNonBlocking(out_);
    setNonBlocking(err_);
}

ChildProcess::~ChildProcess() {
    closeFd(in_);
    if (!reaped_ && pid_ > 0) {
        kill(pid_, SIGKILL);
        waitpid(pid_, &status_, 0);
    }
    closeFd(out_);
    closeFd(err_);
}

void ChildProcess::write(const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size() && in_ >= 0) {
        ssize_t n = ::write(in_, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return;  // the child closed its stdin
        }
        done += static_cast<size_t>(n);
    }
}

void ChildProcess::closeStdin() { closeFd(in_); }
void ChildProcess::closeStdout() { closeFd(out_); }

bool ChildProcess::readSome(std::string& into, std::chrono::milliseconds timeout) {
    if (out_ < 0) return false;
    pollfd p{out_, POLLIN, 0};
    int r = poll(&p, 1, static_cast<int>(timeout.count()));
    if (r <= 0) return false;
    char buf[65536];
    ssize_t n = ::read(out_, buf, sizeof buf);
    if (n <= 0) return false;
    into.append(buf, static_cast<size_t>(n));
    return true;
}

// Stops at the end of the stream or when a read would block, so each call returns only what
// arrived since the last one.
std::string ChildProcess::drainStderr() {
    std::string s;
    char buf[65536];
    while (err_ >= 0) {
        ssize_t n = ::read(err_, buf, sizeof buf);
        if (n <= 0) break;
        s.append(buf, static_cast<size_t>(n));
    }
    return s;
}

// waitpid has no timeout, so this asks every 5 ms and kills the child after the deadline. A later
// call skips the loop and decodes the saved status. Nothing is read here: a child blocked on a
// full output pipe runs into the timeout.
int ChildProcess::wait(std::chrono::milliseconds timeout, int* signalOut) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!reaped_) {
        pid_t r = waitpid(pid_, &status_, WNOHANG);
        if (r == pid_) {
            reaped_ = true;
            break;
        }
        if (std::chrono::steady_clock::now() > deadline) {
            kill(pid_, SIGKILL);
            waitpid(pid_, &status_, 0);
            reaped_ = true;
            if (signalOut) *signalOut = SIGKILL;
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (WIFEXITED(status_)) {
        if (signalOut) *signalOut = 0;
        return WEXITSTATUS(status_);
    }
    if (signalOut) *signalOut = WIFSIGNALED(status_) ? WTERMSIG(status_) : 0;
    return -1;
}

ProcessResult runProgram(const std::vector<std::string>& args, const std::string& input,
                         std::chrono::milliseconds timeout,
                         const std::vector<std::string>& extraEnv) {
    ProcessResult result;
    ChildProcess child(args, extraEnv);
    // Feed stdin from a thread so a child that writes a lot never deadlocks us.
    std::thread feeder([&] {
        child.write(input);
        child.closeStdin();
    });
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    bool outOpen = true, errOpen = true;
    while ((outOpen || errOpen) && std::chrono::steady_clock::now() < deadline) {
        // poll skips entries with a negative descriptor, so a stream that has ended no longer
        // wakes the loop.
        pollfd fds[2] = {{outOpen ? child.outFd() : -1, POLLIN, 0},
                         {errOpen ? child.errFd() : -1, POLLIN, 0}};
        // The 50 ms cap brings the loop back to its deadline check while the child is silent.
        if (poll(fds, 2, 50) <= 0) continue;
        char buf[65536];
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || fds[i].revents == 0) continue;
            ssize_t n = ::read(fds[i].fd, buf, sizeof buf);
            if (n > 0) {
                (i == 0 ? result.out : result.err).append(buf, static_cast<size_t>(n));
            } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
                (i == 0 ? outOpen : errOpen) = false;
            }
        }
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    int sig = 0;
    result.exitStatus = child.wait(left.count() > 0 ? left : std::chrono::milliseconds(1), &sig);
    result.signal = sig;
    // A SIGKILL from elsewhere counts as a timeout too, as does an output still open at the
    // deadline, even if the child then exits normally.
    result.timedOut = outOpen || errOpen || (result.exitStatus == -1 && sig == SIGKILL);
    // Joined only after the wait, because a child that never reads its stdin could block the
    // feeder until it is killed.
    feeder.join();
    return result;
}

}  // namespace testsupport
