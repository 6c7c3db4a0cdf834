#pragma once
// The adapter's output as the fuzz targets see it. Every frame the session
// writes must be "Content-Length: N\r\n\r\n" followed by N bytes of JSON
// holding an object with a "type" (a malformed frame is a finding), and the
// responses and the replay thread's stop and end events are kept, so that a
// harness can read answers and wait for the replay thread on a condition
// variable instead of polling.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <fstream>
#include <functional>
#include <mutex>
#include <nlohmann/json.hpp>
#include <streambuf>
#include <string>
#include <vector>

namespace qxfuzz {

class OutputWatcher : public std::streambuf {
  public:
    // With QX_FUZZ_TRANSCRIPT set, every byte is also appended to that file.
    OutputWatcher();

    struct Counts {
        int stops = 0;         // "stopped" events
        int terminations = 0;  // "terminated" events
        int responses = 0;
    };

    Counts counts() const;
    // Waits until the counts satisfy the predicate, at most timeout; false
    // when it timed out.
    bool waitUntil(const std::function<bool(const Counts&)>& reached,
                   std::chrono::milliseconds timeout);
    // The responses written since the first-th (from 0), oldest first; those
    // forgotten are left out.
    std::vector<nlohmann::json> responsesSince(int first) const;
    // The command and the outcome of each response written since the
    // first-th (from 0), oldest first; those forgotten are left out. Read
    // as each frame is checked, so that looking costs no parsing.
    struct Answer {
        std::string command;
        bool success = false;
    };
    std::vector<Answer> answersSince(int first) const;
    // Drops the responses kept so far (the counts stay): a watcher that
    // serves many inputs holds only the current one's.
    void forgetResponses();

  protected:
    int overflow(int c) override;
    std::streamsize xsputn(const char* text, std::streamsize n) override;

  private:
    // Checks and records every whole frame in pending; keeps the rest.
    void takeFrames();
    void record(const std::string& type, const std::string& event, Answer answer,
                const std::string& body);

    // The output channel serialises writes, so pending is touched by one
    // writer at a time; what readers see is guarded by mutex.
    std::string pending;
    std::ofstream transcript;
    mutable std::mutex mutex;
    std::condition_variable changed;
    Counts seen;                       // under mutex
    std::vector<std::string> answers;  // under mutex, as written since forgotten
    int forgotten = 0;                 // under mutex: responses no longer in answers
    std::vector<Answer> outcomes;      // under mutex, one per element of answers
};

}  // namespace qxfuzz
