#pragma once
// The requests that wait for the recording's load. While the replay loads
// its recording (with time travel: the other mode's requests never read
// it), a request that needs it, and every request behind it, waits
// here in its order and is answered on this class's own thread once the load
// is over (loaded or failed), while the request thread goes on reading and
// answering the requests that need no recording (threads, pause,
// disconnect): no request holds the request thread for the length of a
// load. DAP matches responses to requests by request_seq, so an answer that
// overtakes waiting ones is well formed; the waiting ones keep their order,
// and the step after each response (which may start a run) comes after it.
//
// Threads: the request thread hands every request to handle(); waiting ones
// are answered by the answering thread. Every handler runs under
// handlerMutex, so the session's handlers never run two at a time whichever
// thread runs them. The queue, the load flag and the busy flag are guarded
// by queueMutex, which is never held while a handler runs.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>

#include "dap/Handler.h"
#include "dap/MessageChannel.h"

namespace brisel::debug {

// At most this many requests wait for a load, and at most about this many
// bytes of them; a request past either bound is refused at once.
constexpr std::size_t kMostWaitingRequests = 10000;
constexpr std::size_t kMostWaitingBytes = 256u * 1024 * 1024;

// About how many bytes a parsed request holds: its texts and 16 a value.
std::size_t approximateSize(const nlohmann::json& request);

class DeferredRequests {
  public:
    // Whether a command's requests may overtake the waiting ones.
    enum class Order { InTurn, AtOnce };

    explicit DeferredRequests(vscode_debug::MessageChannel& channel);
    // Stops the answering thread (stop).
    ~DeferredRequests();
    DeferredRequests(const DeferredRequests&) = delete;
    DeferredRequests& operator=(const DeferredRequests&) = delete;

    // The command's handler, its requests going through handle().
    std::unique_ptr<vscode_debug::Handler> gated(std::unique_ptr<vscode_debug::Handler> handler,
                                                 Order order);
    // Runs the handler on the request now, or queues it while a load runs
    // or other requests wait (InTurn only). Request thread.
    void handle(const nlohmann::json& request, vscode_debug::Handler& handler, Order order);

    // A load starts (request thread, before the replay thread starts) or is
    // over (any thread; again and again is harmless).
    void loadStarts();
    void loadEnds();
    bool loadRunning() const;

    // Answers every waiting request with a failure saying why; a request
    // being answered ends first. Request thread.
    void dropWaiting(const std::string& why);
    // Ends the answering thread; requests still waiting are answered with a
    // failure. Later calls do nothing.
    void stop();

  private:
    struct Waiting {
        nlohmann::json request;
        vscode_debug::Handler* handler = nullptr;  // owned by the dispatcher
        std::size_t size = 0;
    };
    // The answering thread's loop.
    void answerInTurn();
    void runLocked(vscode_debug::Handler& handler, const nlohmann::json& request);
    void refuse(const nlohmann::json& request, const std::string& why);
    // Why the request cannot wait (a bound), or empty. Under queueMutex.
    std::string beyondBounds(std::size_t size) const;

    vscode_debug::MessageChannel& channel;
    // Held while any handler runs, on either thread.
    std::mutex handlerMutex;

    mutable std::mutex queueMutex;
    std::condition_variable changed;
    std::deque<Waiting> waiting;   // under queueMutex
    std::size_t waitingBytes = 0;  // under queueMutex
    bool loading = false;          // under queueMutex
    bool answering = false;        // under queueMutex: a waiting request runs
    bool stopping = false;         // under queueMutex
    std::thread answerer;          // started at construction, joined by stop
};

}  // namespace brisel::debug
