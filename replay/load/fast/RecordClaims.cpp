/*
 * Handles the changes that do not fit a row's own slot, and turns claims back into records. Own
 * slots are atomics read without a lock, while the further records sit in a vector that may grow
 * at any claim, so reading it takes the mutex too. A further claim tries the thread's cache, then
 * the shared list, and appends only when both miss, so equal records share one claim.
 */
#include "replay/load/fast/RecordClaims.h"

#include "replay/load/fast/LoadValues.h"

namespace orvreplay::fastload {

namespace {

std::uint64_t key(std::uint32_t variable, std::uint32_t type) {
    return std::uint64_t{variable} << 32 | type;
}

}  // namespace

RecordClaims::RecordClaims(std::size_t variables)
    : variables(static_cast<std::uint32_t>(variables)),
      own(std::make_unique<std::atomic<std::uint64_t>[]>(variables)) {
    for (std::size_t i = 0; i < variables; ++i) own[i].store(kUnclaimed, std::memory_order_relaxed);
}

bool RecordClaims::ownRecord(std::uint32_t variable, Record& record) const {
    if (own[variable].load(std::memory_order_relaxed) == kUnclaimed) return false;
    record = recordOf(variable);
    return true;
}

std::size_t RecordClaims::furtherCount() const {
    const std::lock_guard<std::mutex> lock(mutex);
    return further.size();
}

std::uint32_t RecordClaims::claimFurther(const Record& record, Cache& cache) {
    // The cache keeps the last further record of each variable and kind,
    // with its parent: the common repeat is answered without the lock.
    const std::uint64_t wanted = key(record.variable, record.type);
    const auto cached = cache.further.find(wanted);
    if (cached != cache.further.end() && cached->second.parent == record.parent)
        return kFurther | cached->second.index;
    const std::lock_guard<std::mutex> lock(mutex);
    // Searched under the lock, as another thread may have added this parent already.
    std::vector<std::uint32_t>& alike = furtherByVariableAndType[wanted];
    for (const std::uint32_t index : alike) {
        if (further[index].parent == record.parent) {
            cache.further[wanted] = Cache::Known{index, record.parent};
            return kFurther | index;
        }
    }
    // An index that reached the flag bit would be lost in the claim.
    if (further.size() >= kFurther)
        throw UnhandledShape("the variable changes have too many kinds");
    const auto index = static_cast<std::uint32_t>(further.size());
    further.push_back(record);
    alike.push_back(index);
    cache.further[wanted] = Cache::Known{index, record.parent};
    return kFurther | index;
}

RecordClaims::Record RecordClaims::recordOf(std::uint32_t claim) const {
    if ((claim & kFurther) != 0) {
        const std::lock_guard<std::mutex> lock(mutex);
        // Returned by value: a later push_back may move the vector's elements.
        return further[claim & ~kFurther];
    }
    const std::uint64_t held = own[claim].load(std::memory_order_relaxed);
    // Kind 3 with parent -1 is held as 0x00000003ffffffff, and the low half casts back to -1.
    return Record{claim, static_cast<std::uint32_t>(held >> 32),
                  static_cast<int>(held & 0xffffffffU)};
}

}  // namespace orvreplay::fastload
