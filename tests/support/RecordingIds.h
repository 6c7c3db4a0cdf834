#pragma once
// Where the generated recordings' tables take their row ids from: each
// table counting on its own, all tables drawing from one sequence (ids
// sparse in every table, and large), or a shuffle of a table's ids (its
// rows stored in an order unrelated to the order they were recorded in).

#include <cstdint>
#include <memory>

namespace testsupport {

class IdSource {
  public:
    // 1, 2, 3, ...
    static IdSource counting();
    // The next value of one counter that several sources share, from its
    // current value on.
    static IdSource sharing(std::shared_ptr<std::int64_t> counter);
    // Each id of 1..count exactly once, in an order fixed by seed. Asking
    // for more than count ids throws std::logic_error.
    static IdSource shuffled(std::int64_t count, std::uint64_t seed);

    std::int64_t next();

  private:
    enum class Kind { Counting, Sharing, Shuffled };
    explicit IdSource(Kind kind) : kind(kind) {}
    std::int64_t shuffledAt(std::int64_t index) const;

    Kind kind;
    std::int64_t taken = 0;                 // ids handed out so far
    std::shared_ptr<std::int64_t> counter;  // the next shared id (Sharing)
    std::int64_t count = 0;                 // Shuffled: the ids to shuffle
    int halfBits = 0;                       // Shuffled: half the width of the permuted domain
    std::uint64_t seed = 0;
};

// One source per table of a recording.
struct RecordingIds {
    IdSource source = IdSource::counting();
    IdSource frame = IdSource::counting();
    IdSource moment = IdSource::counting();
    IdSource timeline = IdSource::counting();
    IdSource variable = IdSource::counting();
    IdSource value = IdSource::counting();
    IdSource entity = IdSource::counting();
};

}  // namespace testsupport
