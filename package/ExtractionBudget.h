#pragma once
// The bound on what unpacking one replay package may write: a byte limit
// shared by every archive of the package and the decrypted archive, the free
// space of the disk checked before each file, and the names already written,
// so that no entry is written twice or appended to another one.

#include <cstdint>
#include <functional>
#include <set>
#include <string>

namespace zip_util {

// Environment variable that replaces the default limit (a number of bytes).
extern const char* const extractLimitVariable;

// The default limit: 50 times the package's size, and never under 1 GiB.
constexpr std::uint64_t limitPerPackageByte = 50;
constexpr std::uint64_t smallestDefaultLimit = std::uint64_t{1} << 30;
std::uint64_t defaultExtractionLimit(std::uint64_t packageSize);

// The limit for a package of this size: the variable's value when it is set,
// the default otherwise. Returns an empty string and sets limit, or a
// sentence naming the variable when its value is no number of bytes.
std::string extractionLimit(std::uint64_t packageSize, std::uint64_t& limit);

// Free bytes for an unprivileged writer on the file system of directory;
// false when they cannot be told.
using FreeSpaceProbe = std::function<bool(const std::string& directory, std::uint64_t& bytes)>;
bool freeSpaceOf(const std::string& directory, std::uint64_t& bytes);

// Used by one unpacking on one thread; not shared between threads.
class ExtractionBudget {
  public:
    explicit ExtractionBudget(std::uint64_t limit, FreeSpaceProbe probe = freeSpaceOf);

    // Empty when a file of size bytes may be written into directory: within
    // the limit and the disk's free space. Otherwise a sentence saying which
    // bound it passes, with the figures, and the budget is exhausted.
    std::string checkRoom(const std::string& directory, std::uint64_t size);
    // Counts bytes written; false (nothing counted, the budget exhausted)
    // when they would pass the limit.
    bool record(std::uint64_t bytes);
    // True once something was refused for the limit or the free space.
    bool exhausted() const { return exhausted_; }
    enum class Claim { claimed, taken, reserved };
    // Claims a file name of the destination (compared without "." and empty
    // components): taken when this unpacking has claimed it already,
    // reserved when a later step of it is to write that name.
    Claim claim(const std::string& name);
    // Keeps name for a later step (the decrypted archive, the recording), so
    // that an earlier archive cannot plant a file under it; release() hands
    // it to that step.
    void reserve(const std::string& name);
    void release(const std::string& name);
    // Every name claimed so far, as compared.
    const std::set<std::string>& claimed() const { return claimed_; }

    std::uint64_t limit() const { return limit_; }
    std::uint64_t written() const { return written_; }

  private:
    std::uint64_t limit_;
    std::uint64_t written_ = 0;
    bool exhausted_ = false;
    FreeSpaceProbe probe_;
    std::set<std::string> claimed_;
    std::set<std::string> reserved_;
};

}  // namespace zip_util
