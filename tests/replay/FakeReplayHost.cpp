/*
 * Appends source lookups and events to two lists under one mutex, so a test can read while the
 * replay thread writes. Each new event wakes the waiters, and readers get copies taken under the
 * lock.
 */
#include "tests/replay/FakeReplayHost.h"

#include <algorithm>
#include <cctype>

namespace replaytest {

brisel::debug::FileCache FakeReplayHost::getFileInfo(std::string sourceName, bool) {
    {
        std::lock_guard<std::mutex> lock(mutex);
        // Logged before the check below, so names that fail to resolve also appear in lookups().
        looked.push_back(sourceName);
    }
    if (knownSources.count(sourceName) == 0) return brisel::debug::FileCache();
    std::string fileName = sourceName;
    // MAIN.QX becomes main.qx; taking unsigned char keeps negative char values out of tolower,
    // where they are undefined.
    std::transform(fileName.begin(), fileName.end(), fileName.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return brisel::debug::FileCache(fileName, "/workspace/src/" + fileName);
}

void FakeReplayHost::SendStoppedEventEvent(std::string threadId, std::string reason,
                                           std::string text) {
    {
        std::lock_guard<std::mutex> lock(mutex);
        recorded.push_back({"stopped", threadId, reason, text});
    }
    changed.notify_all();
}

void FakeReplayHost::SendTerminateEvent() {
    {
        std::lock_guard<std::mutex> lock(mutex);
        recorded.push_back({"terminated", "", "", ""});
    }
    changed.notify_all();
}

bool FakeReplayHost::waitForEvents(size_t count, std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> lock(mutex);
    // Counts events since construction, not since the call: with one already recorded, waiting for
    // 2 needs just one more.
    return changed.wait_for(lock, timeout, [&] { return recorded.size() >= count; });
}

std::vector<RecordedEvent> FakeReplayHost::events() const {
    std::lock_guard<std::mutex> lock(mutex);
    return recorded;
}

size_t FakeReplayHost::eventCount() const {
    std::lock_guard<std::mutex> lock(mutex);
    return recorded.size();
}

std::vector<std::string> FakeReplayHost::lookups() const {
    std::lock_guard<std::mutex> lock(mutex);
    return looked;
}

}  // namespace replaytest
