#pragma once
// The variable records of the change rows, found by the VARIABLE row a
// change joins rather than by hashing what it holds: a record is a VARIABLE
// row with the value kind and the parent of its change. The first kind and
// parent a row is met with (by whichever thread meets it first) make its
// own record, numbered by the row; a row met with another kind or parent
// (a variable whose kind changes, a rare thing) gets a further record,
// shared by every thread. The loader turns both into the cache's records
// once every change is read.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

namespace orvreplay::fastload {

class RecordClaims {
  public:
    // A claim: a VARIABLE row's own record, or kFurther | index of a further one.
    static constexpr std::uint32_t kFurther = 0x80000000U;

    struct Record {
        std::uint32_t variable;  // row of VARIABLE
        std::uint32_t type;      // in the value kinds' pool
        int parent;
    };

    // For a table of `variables` rows (fewer than kFurther).
    explicit RecordClaims(std::size_t variables);

    // What one thread has claimed lately, which spares it the lock on the
    // further records.
    class Cache {
      public:
        Cache() = default;

      private:
        friend class RecordClaims;
        struct Known {
            std::uint32_t index;
            int parent;
        };
        // The further record met last for each variable and kind.
        std::unordered_map<std::uint64_t, Known> further;
    };

    // The claim of a change of `variable` with this kind and parent; any thread.
    std::uint32_t claim(std::uint32_t variable, std::uint32_t type, int parent, Cache& cache) {
        const std::uint64_t wanted = packed(type, parent);
        std::uint64_t held = own[variable].load(std::memory_order_relaxed);
        if (held == wanted) return variable;
        if (held == kUnclaimed &&
            own[variable].compare_exchange_strong(held, wanted, std::memory_order_relaxed))
            return variable;
        if (held == wanted) return variable;
        return claimFurther(Record{variable, type, parent}, cache);
    }

    // Asks for a row's claim to be fetched into the cache, some rows before it is made.
    void prefetch(std::uint32_t variable) const { __builtin_prefetch(own.get() + variable); }

    // What a claim stands for; any thread, claims going on meanwhile.
    Record recordOf(std::uint32_t claim) const;
    // The number of the cache's record a claim stands for: a VARIABLE row's
    // own record is the row's number, a further one comes after all rows.
    std::uint32_t recordNumber(std::uint32_t claim) const {
        return (claim & kFurther) == 0 ? claim : variables + (claim & ~kFurther);
    }
    // Once every claim is made: whether the row was claimed, and its own
    // record then; the further records.
    bool ownRecord(std::uint32_t variable, Record& record) const;
    std::size_t furtherCount() const;

  private:
    static constexpr std::uint64_t kUnclaimed = ~std::uint64_t{0};
    static std::uint64_t packed(std::uint32_t type, int parent) {
        return std::uint64_t{type} << 32 | static_cast<std::uint32_t>(parent);
    }
    std::uint32_t claimFurther(const Record& record, Cache& cache);

    std::uint32_t variables;
    std::unique_ptr<std::atomic<std::uint64_t>[]> own;  // kind and parent of each row's own record
    // Guarded by mutex: the further records, and their look-up by what they hold.
    mutable std::mutex mutex;
    std::vector<Record> further;
    std::unordered_map<std::uint64_t, std::vector<std::uint32_t>> furtherByVariableAndType;
};

}  // namespace orvreplay::fastload
