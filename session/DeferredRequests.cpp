/*
 * Puts a queue between the dispatcher and the command handlers: a gated handler passes its request
 * to handle(), which runs the inner handler on the calling thread or stores a copy of the request
 * for answerInTurn(). loadStarts() holds the queue back and loadEnds() releases it, waking the
 * answering thread through the condition variable. queueMutex is let go before handlerMutex is
 * taken, so requests can still arrive while a handler runs. stop() ends the thread first and then
 * refuses what is left.
 */
#include "session/DeferredRequests.h"

#include <exception>
#include <utility>
#include <vector>

namespace brisel::debug {

namespace dap = vscode_debug;
using nlohmann::json;

namespace {

// Charged on top of a value's text, so a request made of many numbers or empty values still counts
// towards the byte bound.
constexpr std::size_t kValueOverhead = 16;

// A command's handler whose requests go through the queue first.
class GatedHandler : public dap::Handler {
  public:
    GatedHandler(DeferredRequests& queue, std::unique_ptr<dap::Handler> inner,
                 DeferredRequests::Order order)
        : queue(queue), inner(std::move(inner)), order(order) {}
    void handleMethod(const json& request) override { queue.handle(request, *inner, order); }

  private:
    DeferredRequests& queue;
    // Queued entries point at this handler without owning it, so it must outlive them.
    std::unique_ptr<dap::Handler> inner;
    DeferredRequests::Order order;
};

}  // namespace

// Walked with a stack of its own: a hostile request may nest deeper than
// the thread's stack would take.
std::size_t approximateSize(const json& request) {
    // {"seq":1,"command":"next"} comes to 62: 16 for the object, 3 + 7 for the keys, 16 for the
    // number and 16 + 4 for the string.
    std::size_t size = 0;
    std::vector<const json*> left{&request};
    while (!left.empty()) {
        const json* value = left.back();
        left.pop_back();
        size += kValueOverhead;
        if (value->is_string()) size += value->get_ref<const std::string&>().size();
        if (value->is_object()) {
            for (auto it = value->begin(); it != value->end(); ++it) {
                size += it.key().size();
                left.push_back(&*it);
            }
        } else if (value->is_array()) {
            for (const json& element : *value) left.push_back(&element);
        }
    }
    return size;
}

// The thread starts in the initializer list and uses the mutexes, the queue and the flags at once:
// answerer has to stay the last member declared, so that they exist by then.
DeferredRequests::DeferredRequests(dap::MessageChannel& channel)
    : channel(channel), answerer(&DeferredRequests::answerInTurn, this) {}

DeferredRequests::~DeferredRequests() { stop(); }

std::unique_ptr<dap::Handler> DeferredRequests::gated(std::unique_ptr<dap::Handler> handler,
                                                      Order order) {
    return std::make_unique<GatedHandler>(*this, std::move(handler), order);
}

void DeferredRequests::handle(const json& request, dap::Handler& handler, Order order) {
    if (order == Order::InTurn) {
        std::unique_lock<std::mutex> lock(queueMutex);
        // The queue is already empty while its last request is being answered; without the
        // answering flag a new request could reach handlerMutex before that one.
        if (loading || answering || !waiting.empty()) {
            const std::size_t size = approximateSize(request);
            const std::string beyond = beyondBounds(size);
            if (!beyond.empty()) {
                lock.unlock();
                refuse(request, beyond);
                return;
            }
            waiting.push_back(Waiting{request, &handler, size});
            // Added under the same hold of the lock as the push; answerInTurn() subtracts the
            // stored size, so the sum matches the queue.
            waitingBytes += size;
            lock.unlock();
            changed.notify_all();
            return;
        }
    }
    // An AtOnce request comes straight here and passes the queue, but still waits for a handler
    // that is running.
    runLocked(handler, request);
}

std::string DeferredRequests::beyondBounds(std::size_t size) const {
    if (waiting.size() >= kMostWaitingRequests)
        return std::to_string(waiting.size()) + " requests wait for the recording's load already";
    // A total of exactly 268435456 bytes still fits. A single larger request is refused even when
    // nothing else waits.
    if (waitingBytes + size > kMostWaitingBytes)
        return "the requests waiting for the recording's load would hold more than " +
               std::to_string(kMostWaitingBytes) + " bytes";
    return {};
}

void DeferredRequests::runLocked(dap::Handler& handler, const json& request) {
    const std::lock_guard<std::mutex> lock(handlerMutex);
    handler.handleMethod(request);
}

void DeferredRequests::refuse(const json& request, const std::string& why) {
    try {
        // Parsing the header is inside the try too: a std::exception from one refusal is logged,
        // and dropWaiting() goes on to the next request.
        const dap::Request header = dap::MessageChannel::headerOf(request);
        channel.send(channel.failedResponse(header, header.command + ": " + why));
    } catch (const std::exception& e) {
        channel.output().log(std::string("A waiting request could not be refused: ") + e.what() +
                             "\n");
    }
}

void DeferredRequests::loadStarts() {
    const std::lock_guard<std::mutex> lock(queueMutex);
    // No notify is needed, since raising the flag can only make the answering thread's condition
    // false.
    loading = true;
}

void DeferredRequests::loadEnds() {
    {
        const std::lock_guard<std::mutex> lock(queueMutex);
        loading = false;
    }
    changed.notify_all();
}

bool DeferredRequests::loadRunning() const {
    const std::lock_guard<std::mutex> lock(queueMutex);
    return loading;
}

void DeferredRequests::answerInTurn() {
    std::unique_lock<std::mutex> lock(queueMutex);
    for (;;) {
        // stopping is tested first, so a load that never ends cannot keep the thread alive; the
        // requests left over are for stop() to refuse. A load that starts between two answers
        // holds back the rest.
        changed.wait(lock, [this] { return stopping || (!waiting.empty() && !loading); });
        if (stopping) return;
        Waiting next = std::move(waiting.front());
        waiting.pop_front();
        waitingBytes -= next.size;
        // The requests behind it, and new ones, wait until it is answered.
        answering = true;
        lock.unlock();
        // Nothing escapes the thread: the handler answers its own faults,
        // and what its after-response step throws is logged.
        try {
            runLocked(*next.handler, next.request);
        } catch (const std::exception& e) {
            channel.output().log(std::string("Request handling failed: ") + e.what() + "\n");
        } catch (...) {
            channel.output().log("Request handling failed\n");
        }
        lock.lock();
        // The lock is kept from here until the next request is taken, so no new one slips in
        // between two waiting ones.
        answering = false;
    }
}

void DeferredRequests::dropWaiting(const std::string& why) {
    std::deque<Waiting> dropped;
    {
        const std::lock_guard<std::mutex> lock(queueMutex);
        // Swapped out so that the refusals are sent without queueMutex held.
        dropped.swap(waiting);
        waitingBytes = 0;
    }
    for (const Waiting& w : dropped) refuse(w.request, why);
}

void DeferredRequests::stop() {
    {
        const std::lock_guard<std::mutex> lock(queueMutex);
        if (stopping) return;
        stopping = true;
    }
    changed.notify_all();
    // Waits for a request being answered, which needs handlerMutex: calling stop() from inside a
    // handler could deadlock. After the join nothing else takes from the queue, so no request is
    // both answered and refused.
    if (answerer.joinable()) answerer.join();
    dropWaiting("the session ended before it was answered");
}

}  // namespace brisel::debug
