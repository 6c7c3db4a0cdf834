/*
 * Packs a run's checkpoints into flat sections and rebuilds single checkpoints from them. Writing
 * works upwards: distinct parts get numbers, each source copy is packed with its parts named by
 * number, distinct copies get numbers in turn, and a checkpoint record names a stretch of copy
 * numbers. Reading follows that chain back down, checking offsets and numbers against the section
 * they point into before using them. The packing in of() and the unpacking in
 * FileCheckpoints::copy must therefore keep the same field order.
 */
#include "replay/state/CheckpointSections.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <mutex>
#include <stdexcept>
#include <string_view>
#include <unordered_map>

#include "replay/timeline/TravelSectionIds.h"

namespace orvreplay {

namespace {

using namespace travelsections;

// Past this many entries (and twice as many as the last purge kept), the
// look-ups of parts and copies still shared forget the ones nothing uses
// any more: a purge costs the entries, once per as many misses.
constexpr std::size_t kSharedPurgeAt = 4096;

// Writes seven bits per byte, lowest first, with the top bit set while more bytes follow. 300
// becomes 0xAC 0x02: its low seven bits are 44, marked with 0x80, and 2 remains. Zero still takes
// one byte.
void putNumber(std::string& out, std::uint64_t value) {
    while (value >= 0x80) {
        out.push_back(static_cast<char>((value & 0x7f) | 0x80));
        value >>= 7;
    }
    out.push_back(static_cast<char>(value));
}

void putText(std::string& out, const std::string& text) {
    putNumber(out, text.size());
    out.append(text);
}

// Reads what putNumber and putText wrote; throws at the end of the bytes.
class Cursor {
  public:
    explicit Cursor(std::string_view bytes) : bytes(bytes) {}
    std::uint64_t number() {
        std::uint64_t value = 0;
        // Ten bytes are enough for 64 bits, so a number that has not ended by then is refused. For
        // 0xAC 0x02 the sum is 44 plus 2 shifted by 7, which is 300.
        for (int shift = 0; shift < 64; shift += 7) {
            if (at >= bytes.size()) throw std::runtime_error("checkpoint copy: past the end");
            const auto b = static_cast<std::uint8_t>(bytes[at++]);
            value |= static_cast<std::uint64_t>(b & 0x7f) << shift;
            if ((b & 0x80) == 0) return value;
        }
        throw std::runtime_error("checkpoint copy: number too long");
    }
    std::string text() {
        const std::uint64_t length = number();
        // Compared with what is left rather than by adding length to at, because a huge length
        // would wrap the sum around and pass.
        if (length > bytes.size() - at) throw std::runtime_error("checkpoint copy: text too long");
        std::string value(bytes.substr(at, static_cast<std::size_t>(length)));
        at += static_cast<std::size_t>(length);
        return value;
    }
    bool done() const { return at == bytes.size(); }

  private:
    std::string_view bytes;
    std::size_t at = 0;
};

// Describes a vector as a section without copying it, so the vector must not grow or move
// afterwards. perElement groups values into one element: four 64-bit values with perElement 2 make
// two elements of 16 bytes.
template <typename T>
SectionSource sourceOf(SectionId id, const std::vector<T>& values, std::size_t perElement = 1) {
    const std::string_view bytes(reinterpret_cast<const char*>(values.data()),
                                 values.size() * sizeof(T));
    return SectionSource{id,
                         static_cast<std::uint32_t>(sizeof(T) * perElement),
                         values.size() / perElement,
                         {bytes}};
}

// Numbers distinct byte strings in order of first appearance.
class Numbering {
  public:
    // The number of the bytes, and whether they are new.
    std::pair<std::uint32_t, bool> add(std::string_view bytes) {
        // The size before the insertion is the next number, so the first bytes get 0. For bytes
        // already known, emplace keeps the old entry and its number.
        const auto [at, added] = numbers.emplace(bytes, static_cast<std::uint32_t>(numbers.size()));
        return {at->second, added};
    }

  private:
    // The keys are views, so the bytes passed to add() must stay in place as long as this object
    // is used.
    std::unordered_map<std::string_view, std::uint32_t> numbers;
};

// The checkpoints of a file, read from its image when asked for.
class FileCheckpoints : public CheckpointSource {
  public:
    // Finds the sections and checks how they fit, but reads no contents beyond the grid; single
    // records are checked when at() reaches them.
    FileCheckpoints(std::shared_ptr<const IndexImage> image,
                    const std::vector<SectionPlace>& places)
        : image(std::move(image)) {
        std::uint64_t gridCount = 0;
        const char* grid = sectionIn(*this->image, places, kCheckpointGrid, 8, gridCount);
        if (gridCount != 2) throw IndexFault("the checkpoints' grid is not two numbers");
        std::uint64_t values[2] = {};
        this->image->ensure(grid, sizeof(values));
        // Copied out instead of read through a cast pointer, which would need the bytes to be
        // aligned for 64-bit numbers.
        std::memcpy(values, grid, sizeof(values));
        partPlaces = places16(places, kPartPlaces, partCount);
        copyPlaces = places16(places, kCopyPlaces, copyCount);
        partBytes = sectionIn(*this->image, places, kPartBytes, 1, partByteCount);
        copyBytes = sectionIn(*this->image, places, kCopyBytes, 1, copyByteCount);
        records = sectionIn(*this->image, places, kCheckpoints, 24, checkpointCount);
        refs = sectionIn(*this->image, places, kCopyRefs, 4, refCount);
        // The interval has to fit the int it is kept in, and at least 1 is required for the slots
        // to fall on different moments.
        if (values[0] < 1 || values[0] > 0x7fffffff || values[1] != checkpointCount)
            throw IndexFault("the checkpoints' grid does not fit their records");
        every = static_cast<int>(values[0]);
    }

    int interval() const override { return every; }
    std::size_t count() const override { return static_cast<std::size_t>(checkpointCount); }

    std::shared_ptr<const StateCheckpoint> at(std::size_t slot) const override {
        if (slot >= checkpointCount) throw std::out_of_range("no checkpoint in that slot");
        const auto record = numbers<std::uint64_t, 3>(records, slot);
        auto checkpoint = std::make_shared<StateCheckpoint>();
        // The moment is stored although the slot implies it, which allows this check: with an
        // interval of 100, slot 3 must say 300.
        if (record[0] != static_cast<std::uint64_t>(slot) * static_cast<std::uint64_t>(every))
            throw std::runtime_error("a checkpoint off its grid");
        checkpoint->moment = static_cast<Moment>(record[0]);
        // The first ref is tested before the subtraction, which could otherwise wrap below zero
        // and let any count through.
        if (record[1] > refCount || record[2] > refCount - record[1])
            throw std::runtime_error("a checkpoint's copies lie outside the index");
        // Held for the whole loop because copy() and part() change the look-ups without locking.
        // They must not lock the mutex themselves, as it is not recursive.
        std::lock_guard<std::mutex> lock(mutex);
        for (std::uint64_t i = 0; i < record[2]; ++i) {
            const auto ref = numbers<std::uint32_t, 1>(refs, record[1] + i)[0];
            checkpoint->sources.push_back(copy(ref));
            const auto& sources = checkpoint->sources;
            // Names must strictly increase, so a source listed twice is refused as well.
            if (sources.size() > 1 && !(sources[sources.size() - 2]->name < sources.back()->name))
                throw std::runtime_error("a checkpoint's sources out of order");
        }
        return checkpoint;
    }

  private:
    const char* places16(const std::vector<SectionPlace>& places, SectionId id,
                         std::uint64_t& count) const {
        return sectionIn(*image, places, id, 16, count);
    }

    // Reads one element of N numbers, where an element spans N times the size of T. The element
    // number is not checked here: callers compare it with the section's count first.
    template <typename T, std::size_t N>
    std::array<T, N> numbers(const char* section, std::uint64_t element) const {
        std::array<T, N> values{};
        const char* at = section + element * sizeof(values);
        image->ensure(at, sizeof(values));
        std::memcpy(values.data(), at, sizeof(values));
        return values;
    }

    // The bytes a place names in a section of `size` bytes.
    std::string_view bytesAt(const char* section, std::uint64_t size,
                             const std::array<std::uint64_t, 2>& place) const {
        if (place[0] > size || place[1] > size - place[0])
            throw std::runtime_error("a checkpoint part lies outside the index");
        image->ensure(section + place[0], static_cast<std::size_t>(place[1]));
        return std::string_view(section + place[0], static_cast<std::size_t>(place[1]));
    }

    // Weak pointers, so that the look-up keeps nothing alive: a part lives as long as some
    // checkpoint holds it, and its entry stays behind, expired, until a purge.
    template <typename T>
    struct Shared {
        std::unordered_map<std::uint64_t, std::weak_ptr<const T>> entries;
        std::size_t purgeAt = kSharedPurgeAt;
    };

    template <typename T>
    static void purge(Shared<T>& shared) {
        if (shared.entries.size() < shared.purgeAt) return;
        for (auto it = shared.entries.begin(); it != shared.entries.end();)
            it = it->second.expired() ? shared.entries.erase(it) : std::next(it);
        // With 3000 entries left the next purge waits for 6000; with 1000 left it waits for 4096.
        // Doubling keeps a large set in use from being walked again at nearly each miss.
        shared.purgeAt = std::max(kSharedPurgeAt, 2 * shared.entries.size());
    }

    std::shared_ptr<const SourcePart> part(std::uint64_t number) const {  // under mutex
        if (number >= partCount) throw std::runtime_error("no such checkpoint part");
        // The subscript adds an empty entry for a number not seen before. purge() may erase that
        // entry again, which is why the result is stored below by a fresh look-up and not through
        // a kept reference.
        if (auto held = parts.entries[number].lock()) return held;
        purge(parts);
        auto made = std::make_shared<SourcePart>();
        made->bytes = std::string(
            bytesAt(partBytes, partByteCount, numbers<std::uint64_t, 2>(partPlaces, number)));
        parts.entries[number] = made;
        return made;
    }

    std::shared_ptr<const SourceCopy> copy(std::uint64_t number) const {  // under mutex
        if (number >= copyCount) throw std::runtime_error("no such checkpoint copy");
        if (auto held = copies.entries[number].lock()) return held;
        purge(copies);
        Cursor cursor(
            bytesAt(copyBytes, copyByteCount, numbers<std::uint64_t, 2>(copyPlaces, number)));
        auto made = std::make_shared<SourceCopy>();
        made->name = cursor.text();
        made->own = part(cursor.number());
        const std::uint64_t functions = cursor.number();
        // Each function takes at least two bytes, one for the name's length and one for the part
        // number, so a count above the section's size cannot be true.
        if (functions > copyByteCount) throw std::runtime_error("a copy of too many functions");
        for (std::uint64_t i = 0; i < functions; ++i) {
            made->functionNames.push_back(cursor.text());
            made->functions.push_back(part(cursor.number()));
        }
        // Bytes left over mean that the length in copyPlaces and the packed contents disagree.
        if (!cursor.done()) throw std::runtime_error("a checkpoint copy too long");
        // Entered only once the copy is complete, so a throw while unpacking leaves no half-built
        // copy for a later checkpoint to share.
        copies.entries[number] = made;
        return made;
    }

    // Shared ownership keeps the image alive, and with it the raw section pointers below.
    const std::shared_ptr<const IndexImage> image;
    int every = 1;
    const char* partPlaces = nullptr;
    const char* copyPlaces = nullptr;
    const char* partBytes = nullptr;
    const char* copyBytes = nullptr;
    const char* records = nullptr;
    const char* refs = nullptr;
    std::uint64_t partCount = 0;
    std::uint64_t copyCount = 0;
    std::uint64_t partByteCount = 0;
    std::uint64_t copyByteCount = 0;
    std::uint64_t checkpointCount = 0;
    std::uint64_t refCount = 0;
    mutable std::mutex mutex;  // guards the two look-ups below
    // The parts and copies read and still in use, by number: shared again.
    mutable Shared<SourcePart> parts;
    mutable Shared<SourceCopy> copies;
};

}  // namespace

std::unique_ptr<CheckpointSections::Sources> CheckpointSections::of(
    const std::vector<std::shared_ptr<const StateCheckpoint>>& checkpoints, int interval) {
    auto out = std::make_unique<Sources>();
    out->grid[0] = static_cast<std::uint64_t>(interval);
    out->grid[1] = checkpoints.size();
    Numbering partNumbers;
    std::vector<std::string_view> partPieces;
    std::uint64_t partOffset = 0;
    std::string copy;
    // Only bytes not met before add a place and a piece. Parts of 10 and 5 bytes give the places
    // (0, 10) and (10, 5); meeting the first one again just returns 0.
    const auto numberPart = [&](const SourcePart& part) {
        const auto [number, added] = partNumbers.add(part.bytes);
        if (added) {
            partPieces.push_back(part.bytes);
            out->partPlaces.push_back(partOffset);
            out->partPlaces.push_back(part.bytes.size());
            partOffset += part.bytes.size();
        }
        return number;
    };
    // By their bytes (a view into copyBytes would move as it grows).
    std::unordered_map<std::string, std::uint32_t> copyNumberOf;
    for (std::size_t slot = 0; slot < checkpoints.size(); ++slot) {
        const StateCheckpoint& checkpoint = *checkpoints[slot];
        if (checkpoint.moment != static_cast<Moment>(slot) * interval)
            throw std::invalid_argument("checkpoints off their grid");
        out->checkpoints.push_back(static_cast<std::uint64_t>(checkpoint.moment));
        // The index of the first ref, taken before this checkpoint adds its own: after a
        // checkpoint with three sources, the next record starts at 3.
        out->checkpoints.push_back(out->copyRefs.size());
        out->checkpoints.push_back(checkpoint.sources.size());
        for (const auto& source : checkpoint.sources) {
            copy.clear();
            putText(copy, source->name);
            // The part's number stands for its contents, so two sources that are equal byte for
            // byte pack to the same string even when their parts are separate objects. Finding
            // equal copies below depends on this.
            putNumber(copy, numberPart(*source->own));
            putNumber(copy, source->functions.size());
            for (std::size_t i = 0; i < source->functions.size(); ++i) {
                putText(copy, source->functionNames[i]);
                putNumber(copy, numberPart(*source->functions[i]));
            }
            const auto [at, added] =
                copyNumberOf.emplace(copy, static_cast<std::uint32_t>(copyNumberOf.size()));
            if (added) {
                // The offset must be read before the append, while the size still marks where this
                // copy will begin.
                out->copyPlaces.push_back(out->copyBytes.size());
                out->copyPlaces.push_back(copy.size());
                out->copyBytes.append(copy);
            }
            out->copyRefs.push_back(at->second);
        }
    }
    // The sections are made last because they are views: any further growth of the vectors or of
    // copyBytes could move what they point to. The views stay valid when the result is returned,
    // since the Sources object itself does not move.
    const std::string_view grid(reinterpret_cast<const char*>(out->grid), sizeof(out->grid));
    out->sections.push_back(SectionSource{kCheckpointGrid, 8, 2, {grid}});
    out->sections.push_back(sourceOf(kPartPlaces, out->partPlaces, 2));
    // The parts are not gathered into one buffer. The pieces still point into the caller's
    // checkpoints and follow one another in the order of their offsets.
    out->sections.push_back(SectionSource{kPartBytes, 1, partOffset, std::move(partPieces)});
    out->sections.push_back(sourceOf(kCopyPlaces, out->copyPlaces, 2));
    out->sections.push_back(
        SectionSource{kCopyBytes, 1, out->copyBytes.size(), {std::string_view(out->copyBytes)}});
    out->sections.push_back(sourceOf(kCheckpoints, out->checkpoints, 3));
    out->sections.push_back(sourceOf(kCopyRefs, out->copyRefs));
    return out;
}

std::shared_ptr<const CheckpointSource> CheckpointSections::view(
    std::shared_ptr<const IndexImage> image, const std::vector<SectionPlace>& places) {
    return std::make_shared<const FileCheckpoints>(std::move(image), places);
}

}  // namespace orvreplay
