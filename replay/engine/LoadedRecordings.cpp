/*
 * Keeps a short queue of finished loads, each stamped with the state of its file, and attaches the
 * indexes made later to the entry that holds the same timeline object. A load has to be kept
 * before its indexes can be, because they are matched by timeline pointer and not by path. The
 * file is examined outside the lock, and the entries are touched only under it.
 */
#include "replay/engine/LoadedRecordings.h"

#include <sys/stat.h>

#include <algorithm>

namespace brisel::debug {

namespace {

// A timeline of a small recording is a few kilobytes; a few of them cover a
// harness's recordings without growing with the recordings it is shown.
constexpr std::size_t kMostRecordings = 4;

// The entry holding the timeline; null when none does.
template <typename Entries>
auto* entryHolding(Entries& entries, const std::shared_ptr<const orvreplay::Timeline>& timeline) {
    // The type follows the constness of the container, and front() is not run here, so an empty
    // container does no harm. The pointer leads into the container and may be used only while the
    // caller holds the lock.
    decltype(&entries.front()) found = nullptr;
    for (auto& entry : entries)
        if (timeline && entry.load.timeline == timeline) found = &entry;
    return found;
}

}  // namespace

LoadedRecordings::Entry LoadedRecordings::identify(const std::string& databasePath,
                                                   const std::string& executionId) {
    Entry entry;
    entry.databasePath = databasePath;
    entry.executionId = executionId;
    struct stat status {};
    if (::stat(databasePath.c_str(), &status) == 0) {
        entry.fileSize = static_cast<std::int64_t>(status.st_size);
        // Widened to 64 bits before multiplying: 2 s and 5 ns become 2000000005.
        entry.modifiedNanoseconds =
            static_cast<std::int64_t>(status.st_mtim.tv_sec) * 1000000000 + status.st_mtim.tv_nsec;
    }
    return entry;
}

std::optional<orvreplay::RecordingLoad> LoadedRecordings::find(
    const std::string& databasePath, const std::string& executionId) const {
    // Stamps the file as it is now; an entry matches only if its size and time are both still the
    // same.
    const Entry wanted = identify(databasePath, executionId);
    // A file that cannot be read is never taken for an earlier one.
    if (wanted.fileSize < 0) return std::nullopt;
    std::lock_guard<std::mutex> lock(mutex);
    for (const Entry& entry : entries) {
        if (entry.databasePath == wanted.databasePath && entry.executionId == wanted.executionId &&
            entry.fileSize == wanted.fileSize &&
            entry.modifiedNanoseconds == wanted.modifiedNanoseconds)
            return entry.load;
    }
    return std::nullopt;
}

void LoadedRecordings::keep(const std::string& databasePath, const std::string& executionId,
                            orvreplay::RecordingLoad load) {
    Entry entry = identify(databasePath, executionId);
    // A file that cannot be examined could never be found again, and a load without a timeline has
    // nothing to share.
    if (entry.fileSize < 0 || !load.timeline) return;
    entry.load = std::move(load);
    std::lock_guard<std::mutex> lock(mutex);
    // Replaces an earlier load of the same recording, whatever its stamp, and drops that load's
    // indexes with it.
    entries.erase(std::remove_if(entries.begin(), entries.end(),
                                 [&](const Entry& kept) {
                                     return kept.databasePath == entry.databasePath &&
                                            kept.executionId == entry.executionId;
                                 }),
                  entries.end());
    entries.push_back(std::move(entry));
    // One entry is added per call, so removing one is enough: a fifth recording pushes out the
    // first. Finding an entry does not renew its place.
    if (entries.size() > kMostRecordings) entries.pop_front();
}

LoadedRecordings::TravelIndexes LoadedRecordings::travelIndexesOf(
    const std::shared_ptr<const orvreplay::Timeline>& timeline) const {
    std::lock_guard<std::mutex> lock(mutex);
    const auto* entry = entryHolding(entries, timeline);
    return entry ? entry->indexes : TravelIndexes{};
}

void LoadedRecordings::keepCheckpoints(const std::shared_ptr<const orvreplay::Timeline>& timeline,
                                       std::shared_ptr<orvreplay::CheckpointStore> checkpoints) {
    // An unfinished store is dropped, not remembered for later, so the caller has to offer it
    // again once it is complete.
    if (!checkpoints || !checkpoints->complete()) return;
    std::lock_guard<std::mutex> lock(mutex);
    if (auto* entry = entryHolding(entries, timeline))
        entry->indexes.checkpoints = std::move(checkpoints);
}

void LoadedRecordings::keepValueChanges(
    const std::shared_ptr<const orvreplay::Timeline>& timeline,
    std::shared_ptr<const orvreplay::ValueChanges> valueChanges) {
    std::lock_guard<std::mutex> lock(mutex);
    // When the timeline has left the shelf meanwhile, the index is simply not kept.
    if (auto* entry = entryHolding(entries, timeline))
        entry->indexes.valueChanges = std::move(valueChanges);
}

}  // namespace brisel::debug
