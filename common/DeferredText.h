#pragma once
// A value text kept where it was recorded and read only when asked for: a
// replay holds a long text (a document, a file's contents) as the place it
// lies, its length and, when its bytes were read, a hash of them, so that
// its memory does not grow with the texts of the run. Texts with the same
// length count as equal when they lie at one place, as different when their
// hashes differ, and are read and compared otherwise.

#include <cstdint>
#include <memory>
#include <string>

namespace textutil {

// Where deferred texts are read from; any thread.
class TextSource {
  public:
    virtual ~TextSource();
    // The text at `place`; what was recorded there when it was found to be
    // `length` bytes hashing to `hash` (the source says so when it is not).
    virtual std::string read(std::uint64_t place, std::uint32_t length,
                             std::uint64_t hash) const = 0;
};

struct DeferredText {
    std::shared_ptr<const TextSource> source;
    std::uint64_t place = 0;
    std::uint32_t length = 0;
    std::uint64_t hash = 0;

    std::string read() const { return source->read(place, length, hash); }
};

// The hash deferred texts are kept with; kUnknownHash for bytes not read
// (no text hashes to it: textHash gives 1 for a text that would).
constexpr std::uint64_t kUnknownHash = 0;
std::uint64_t textHash(const char* bytes, std::size_t length);

}  // namespace textutil
