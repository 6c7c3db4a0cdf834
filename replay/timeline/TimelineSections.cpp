/*
 * Turns a timeline in memory into a list of sections, and builds a timeline over the sections of
 * an image. For writing, the plain columns are handed out as they lie; then one walk of the rows
 * fixes the new numbers, counts and chunk sizes, and producers walk the rows again when the bytes
 * are wanted. Both walks take the same order and pack with a fresh ValuePacker, so the references
 * written with the rows match the chunks counted before. For reading, each section's place is
 * checked first, then the counts that must agree. What does not fit ends in an IndexFault.
 */
#include "replay/timeline/TimelineSections.h"

#include <limits>
#include <mutex>
#include <string>

namespace orvreplay {

namespace {

// The one piece points into the column's own storage and nothing is copied, so the column must
// neither change nor go away before the section is written.
template <typename T>
SectionSource sourceOf(SectionId id, const Column<T>& column) {
    const std::string_view bytes(reinterpret_cast<const char*>(column.data()),
                                 column.size() * sizeof(T));
    return SectionSource{id, static_cast<std::uint32_t>(sizeof(T)), column.size(), {bytes}};
}

// The sections found, by number, each checked against the image.
class Places {
  public:
    // Keeps a reference to the image and pointers into `places`, so both must outlive this object.
    Places(const IndexImage& image, const std::vector<SectionPlace>& places) : image(image) {
        for (const SectionPlace& place : places) {
            const auto number = static_cast<std::uint32_t>(place.id);
            // The number becomes an index into `found`, whose slot 0 stays unused, so the range is
            // checked before the first access. With 23 sections, 24 is refused, and so are the
            // numbers from 64 on in TravelSectionIds.h.
            if (number == 0 || number > kSectionCount)
                throw IndexFault("unknown section " + std::to_string(number));
            if (found[number] != nullptr)
                throw IndexFault("section " + std::to_string(number) + " given twice");
            found[number] = &place;
        }
    }

    // Where the section's elements lie; throws when it is missing or does
    // not fit.
    template <typename T>
    const T* elements(SectionId id, std::uint64_t& count) const {
        const SectionPlace* place = found[static_cast<std::uint32_t>(id)];
        const std::string name = std::to_string(static_cast<std::uint32_t>(id));
        if (place == nullptr) throw IndexFault("section " + name + " is missing");
        if (place->elementBytes != sizeof(T))
            throw IndexFault("section " + name + " has elements of another size");
        // The order of the tests keeps the unsigned arithmetic from wrapping: the count is bounded
        // before it is multiplied, and the offset before it is subtracted. For an image of 1000
        // bytes and 8-byte elements, `most` is 125; at offset 904 there are 96 bytes left, so 12
        // elements fit and 13 are refused.
        const std::uint64_t most = image.size() / sizeof(T);
        if (place->count > most || place->offset > image.size() ||
            place->count * sizeof(T) > image.size() - place->offset ||
            place->offset % alignof(T) != 0)
            throw IndexFault("section " + name + " lies outside the index");
        count = place->count;
        return reinterpret_cast<const T*>(image.at(place->offset));
    }

    // Gives the column the checked place in the image and returns the element count, so that the
    // caller can compare it with the other sections.
    template <typename T>
    std::uint64_t view(SectionId id, Column<T>& column) const {
        std::uint64_t count = 0;
        const T* first = elements<T>(id, count);
        column.view(&image, first, static_cast<std::size_t>(count));
        return count;
    }

  private:
    const IndexImage& image;
    const SectionPlace* found[kSectionCount + 1] = {};
};

// The canonical layout of the value texts: entries in row order, a chunk
// closed when the next entry does not fit it, an entry longer than a chunk
// in a chunk of its own.
class ValuePacker {
  public:
    ValueRef place(std::size_t entry) {
        // An entry of exactly kChunkBytes still takes the ordinary path. Clearing `open` makes the
        // entry after a long one start a new chunk instead of being added to the long one.
        if (entry > ValueArena::kChunkBytes) {
            open = false;
            return openChunk(entry);
        }
        // With 10 bytes left, an entry of 10 stays in the chunk and one of 11 opens the next. The
        // rest of a closed chunk is not padded, as its recorded size is only what was used.
        if (!open || used + entry > ValueArena::kChunkBytes) {
            openChunk(0);
            open = true;
            used = 0;
        }
        // The chunk's index stands above the low kChunkBits bits and the offset within the chunk
        // in them: an entry at offset 40 of the third chunk gets 2 << kChunkBits | 40.
        const auto ref =
            static_cast<ValueRef>((chunks.size() - 1) << ValueArena::kChunkBits | used);
        used += entry;
        chunks.back() = used;
        return ref;
    }
    std::vector<std::uint64_t> chunks;  // their sizes

  private:
    ValueRef openChunk(std::size_t bytes) {
        // Tested before the push, so the list never grows past kMostChunks, the limit that view()
        // also sets when reading.
        if (chunks.size() >= ValueArena::kMostChunks)
            throw IndexFault("the value texts exceed what an index holds");
        chunks.push_back(bytes);
        return static_cast<ValueRef>((chunks.size() - 1) << ValueArena::kChunkBits);
    }
    bool open = false;
    std::size_t used = 0;
};

// Batches small pieces into larger ones for the writer.
class Batch {
  public:
    // Only a reference to `emit` is kept, so it must outlive the batch.
    explicit Batch(const SectionSource::Emit& emit) : emit(emit) { bytes.reserve(kBytes); }
    bool add(const void* data, std::size_t n) {
        // What is held goes out before a piece that would overflow the buffer, which keeps the
        // bytes in order. With 200 KiB held, a piece of 100 KiB first sends the 200 and is then
        // held itself. A piece larger than the buffer always causes this flush, so it can be
        // passed straight on.
        if (bytes.size() + n > kBytes && !flush()) return false;
        if (n > kBytes) return emit(std::string_view(static_cast<const char*>(data), n));
        bytes.append(static_cast<const char*>(data), n);
        return true;
    }
    // Must be called after the last add, or the bytes still held are never emitted. An empty batch
    // emits nothing and counts as success.
    bool flush() {
        const bool ok = bytes.empty() || emit(bytes);
        bytes.clear();
        return ok;
    }

  private:
    static constexpr std::size_t kBytes = 256 * 1024;
    const SectionSource::Emit& emit;
    std::string bytes;
};

void require(bool holds, const char* what) {
    if (!holds) throw IndexFault(std::string("the index does not fit together: ") + what);
}

}  // namespace

// Calls visit(row) for every row the groups refer to, in group order.
template <typename Visit>
bool TimelineSections::forEachRow(const VariableCache& cache, Visit visit) {
    // A row that no group refers to is not visited, and so gets no number and is not written. The
    // result is false only when `visit` stopped the walk.
    for (std::size_t g = 0; g < cache.groups.size(); ++g) {
        const VariableCache::Group group = cache.groups[g];
        for (std::uint32_t r = 0; r < group.rowCount; ++r)
            if (!visit(cache.rows[group.firstRow + r])) return false;
    }
    return true;
}

// The canonical form's numbering and layout, from one walk of the rows.
void TimelineSections::number(const VariableCache& cache, Sources& out) {
    const TextTable& texts = cache.textTable;
    // Both tables hold the new number plus one, so that 0 can mean "not met yet"; whoever reads
    // them must subtract one.
    out.textOfOld.assign(texts.size(), 0);
    out.recordOfOld.assign(cache.records.size(), 0);
    out.textStarts.push_back(0);
    // Gives a text its new number on first use and appends its bytes. `textStarts` has one entry
    // more than there are texts: after the empty text it is {0, 0}, and a next text of 3 bytes
    // makes it {0, 0, 3}, stores 2 and returns 1. An id beyond the table becomes 0, the empty
    // text.
    const auto textOf = [&](TextId old) -> TextId {
        if (old >= out.textOfOld.size()) return 0;
        if (out.textOfOld[old] == 0) {
            const std::string_view text = texts.text(old);
            out.textBytes.append(text.data(), text.size());
            out.textStarts.push_back(static_cast<std::uint32_t>(out.textBytes.size()));
            out.textOfOld[old] = static_cast<std::uint32_t>(out.textStarts.size() - 1);
        }
        return out.textOfOld[old] - 1;
    };
    textOf(0);  // the empty text stays 0
    ValuePacker packer;
    forEachRow(cache, [&](const VariableCache::StoredRow& row) {
        if (out.recordOfOld[row.record] == 0) {
            // A copy, since the cache is const and its text ids must stay as they are; only the
            // copy gets the new ones.
            VariableRecord record = cache.records[row.record];
            record.modifier = textOf(record.modifier);
            record.name = textOf(record.name);
            record.type = textOf(record.type);
            out.records.push_back(record);
            out.recordOfOld[row.record] = static_cast<std::uint32_t>(out.records.size());
        }
        // Called for its effect on the chunk sizes; the reference is dropped here and worked out
        // again when the rows are written. Each row gets an entry of its own, even if two rows
        // share a value.
        packer.place(cache.valueArena.entryBytes(row.value));
        ++out.rowCount;
        return true;
    });
    out.chunkSizes = std::move(packer.chunks);
    for (const std::uint64_t size : out.chunkSizes) out.valueBytes += size;
}

// The sections of the changes in their canonical form.
void TimelineSections::addChangeSections(const VariableCache& cache, Sources& out,
                                         std::vector<SectionSource>& s) {
    // The producers run after this function has returned, so they capture these pointers by value.
    // The cache and `out` must stay in place and unchanged until the writing ends.
    const VariableCache* changes = &cache;
    const auto* groups = &cache.groups;
    const auto* sources = &out;
    const ValueArena* arena = &cache.valueArena;
    s.push_back(SectionSource{SectionId::Rows,
                              sizeof(VariableCache::StoredRow),
                              out.rowCount,
                              {},
                              [changes, sources, arena](const SectionSource::Emit& emit) {
                                  Batch batch(emit);
                                  ValuePacker packer;
                                  return forEachRow(
                                             *changes,
                                             [&](const VariableCache::StoredRow& row) {
                                                 // The packer sees the same entry sizes in the same
                                                 // order as in number(), so each reference falls in
                                                 // the chunk whose size was recorded there.
                                                 const VariableCache::StoredRow canonical{
                                                     sources->recordOfOld[row.record] - 1,
                                                     packer.place(arena->entryBytes(row.value))};
                                                 return batch.add(&canonical, sizeof canonical);
                                             }) &&
                                         batch.flush();
                              }});
    s.push_back(SectionSource{SectionId::Records,
                              sizeof(VariableRecord),
                              out.records.size(),
                              {std::string_view(reinterpret_cast<const char*>(out.records.data()),
                                                out.records.size() * sizeof(VariableRecord))}});
    s.push_back(SectionSource{SectionId::Groups,
                              sizeof(VariableCache::Group),
                              groups->size(),
                              {},
                              [groups](const SectionSource::Emit& emit) {
                                  Batch batch(emit);
                                  // The rows are written group after group without gaps, so each
                                  // group starts where the one before ended: groups of 3, 2 and 4
                                  // rows get first rows 0, 3 and 5.
                                  std::uint32_t first = 0;
                                  for (std::size_t g = 0; g < groups->size(); ++g) {
                                      VariableCache::Group group = (*groups)[g];
                                      group.firstRow = first;
                                      first += group.rowCount;
                                      if (!batch.add(&group, sizeof group)) return false;
                                  }
                                  return batch.flush();
                              }});
    s.push_back(SectionSource{SectionId::TextBytes, 1, out.textBytes.size(), {out.textBytes}});
    s.push_back(
        SectionSource{SectionId::TextStarts,
                      sizeof(std::uint32_t),
                      out.textStarts.size(),
                      {std::string_view(reinterpret_cast<const char*>(out.textStarts.data()),
                                        out.textStarts.size() * sizeof(std::uint32_t))}});
    s.push_back(
        SectionSource{SectionId::ValueChunkSizes,
                      sizeof(std::uint64_t),
                      out.chunkSizes.size(),
                      {std::string_view(reinterpret_cast<const char*>(out.chunkSizes.data()),
                                        out.chunkSizes.size() * sizeof(std::uint64_t))}});
    // The entries follow each other in row order with nothing between chunks; the chunk sizes
    // alone tell where one ends. Each entry must have the length that entryBytes() gave for it, or
    // the references in the rows would point elsewhere.
    s.push_back(SectionSource{
        SectionId::ValueBytes,
        1,
        out.valueBytes,
        {},
        [changes, arena](const SectionSource::Emit& emit) {
            Batch batch(emit);
            return forEachRow(*changes,
                              [&](const VariableCache::StoredRow& row) {
                                  const std::string_view entry = arena->entry(row.value);
                                  return batch.add(entry.data(), entry.size());
                              }) &&
                   batch.flush();
        }});
}

std::unique_ptr<TimelineSections::Sources> TimelineSections::of(const Timeline& t) {
    // The raw arrays are read as they are: those of a view are not checked.
    if (t.isIndexed()) throw IndexFault("an index is written from a timeline in memory only");
    // Has to come before the sources below are made, since they take the address and length of the
    // arrays as they are at that moment.
    t.indexChanges();
    // On the heap, so that the sections' views into its strings and vectors stay valid when the
    // pointer is handed to the caller.
    auto out = std::make_unique<Sources>();
    auto& s = out->sections;
    s.push_back(sourceOf(SectionId::FrameOf, t.frameOf));
    s.push_back(sourceOf(SectionId::Lines, t.lines));
    s.push_back(sourceOf(SectionId::Levels, t.levels));
    s.push_back(sourceOf(SectionId::TimelineIds, t.timelineIds));
    s.push_back(sourceOf(SectionId::Timestamps, t.timestamps));
    s.push_back(sourceOf(SectionId::TextTimestamps, t.textTimestamps));
    s.push_back(sourceOf(SectionId::Callers, t.callers));
    s.push_back(sourceOf(SectionId::Activations, t.activations));
    s.push_back(sourceOf(SectionId::FrameNames, t.frameNames));
    s.push_back(sourceOf(SectionId::NameBytes, t.names.bytes));
    s.push_back(sourceOf(SectionId::NameStarts, t.names.starts));
    s.push_back(sourceOf(SectionId::NameSlots, t.names.slots));
    s.push_back(sourceOf(SectionId::LineKeys, t.lineKeys));
    s.push_back(sourceOf(SectionId::LineMoments, t.lineMoments));
    s.push_back(sourceOf(SectionId::VariableKeys, t.variableKeys));
    s.push_back(sourceOf(SectionId::VariableMoments, t.variableMoments));
    // Must run before the change sections are added: they copy its counts and point into its
    // vectors, which may not grow afterwards.
    number(t.variableChanges, *out);
    addChangeSections(t.variableChanges, *out, s);
    return out;
}

std::shared_ptr<const Timeline> TimelineSections::view(
    std::shared_ptr<const IndexImage> image, const std::vector<SectionPlace>& places,
    std::shared_ptr<const textutil::TextSource> recordedTexts) {
    const Places found(*image, places);
    auto t = std::make_shared<Timeline>();
    // The number of lines sets the number of moments that the other arrays are measured against.
    const std::uint64_t moments = found.view(SectionId::Lines, t->lines);
    require(moments < static_cast<std::uint64_t>(std::numeric_limits<Moment>::max()),
            "too many moments");
    for (const auto& [id, column] : {std::pair{SectionId::Levels, &t->levels},
                                     std::pair{SectionId::TimelineIds, &t->timelineIds},
                                     std::pair{SectionId::Callers, &t->callers},
                                     std::pair{SectionId::Activations, &t->activations}})
        require(found.view(id, *column) == moments, "a moment's array of another length");
    require(found.view(SectionId::FrameOf, t->frameOf) == moments, "frames of another length");
    require(found.view(SectionId::Timestamps, t->timestamps) == moments,
            "time stamps of another length");
    // One element serves 64 moments, rounded up: 64 moments need 1 element, 65 need 2 and none
    // need 0.
    require(found.view(SectionId::TextTimestamps, t->textTimestamps) == (moments + 63) / 64,
            "time stamp kinds of another length");
    require(found.view(SectionId::LineMoments, t->lineMoments) == moments,
            "a line index of another length");
    found.view(SectionId::FrameNames, t->frameNames);
    found.view(SectionId::NameBytes, t->names.bytes);
    found.view(SectionId::NameStarts, t->names.starts);
    found.view(SectionId::NameSlots, t->names.slots);
    found.view(SectionId::LineKeys, t->lineKeys);
    found.view(SectionId::VariableKeys, t->variableKeys);
    found.view(SectionId::VariableMoments, t->variableMoments);
    // The empty call uses up the flag, so a later call_once on it runs nothing and leaves the
    // arrays just set in place.
    std::call_once(t->variablesIndexed, [] {});  // read with the rest

    VariableCache& cache = t->variableChanges;
    found.view(SectionId::Rows, cache.rows);
    found.view(SectionId::Records, cache.records);
    found.view(SectionId::Groups, cache.groups);
    found.view(SectionId::TextBytes, cache.textTable.bytes);
    // A table of n texts has n + 1 starts, so the empty text alone already gives two.
    require(found.view(SectionId::TextStarts, cache.textTable.starts) >= 2,
            "no text table (the empty text is always there)");
    // No section holds these two flags, so they are set here.
    cache.groupsSorted = true;
    cache.groupOpen = false;

    std::uint64_t chunkCount = 0;
    const auto* sizes = found.elements<std::uint64_t>(SectionId::ValueChunkSizes, chunkCount);
    std::uint64_t valueBytes = 0;
    const char* values = found.elements<char>(SectionId::ValueBytes, valueBytes);
    require(chunkCount <= ValueArena::kMostChunks, "too many chunks of values");
    // The loop below reads the sizes straight from the image instead of through a column, so their
    // bytes are asked for first.
    if (chunkCount != 0) image->ensure(sizes, chunkCount * sizeof(std::uint64_t));
    std::vector<const char*> starts;
    std::vector<std::size_t> lengths;
    std::uint64_t at = 0;
    for (std::uint64_t i = 0; i < chunkCount; ++i) {
        // `at` never passes `valueBytes`, so the subtraction cannot wrap, whereas adding an
        // arbitrary size to `at` could. With 100 bytes, sizes 60 and 40 pass; 60 and 50 fail here,
        // as only 40 are left; 60 and 30 fail after the loop, at 90.
        require(sizes[i] <= valueBytes - at, "chunks of values beyond their section");
        starts.push_back(values + at);
        lengths.push_back(static_cast<std::size_t>(sizes[i]));
        at += sizes[i];
    }
    require(at == valueBytes, "chunks of values short of their section");
    cache.valueArena.view(image.get(), starts, lengths);
    cache.setTextSource(std::move(recordedTexts));
    // Moved last, because the lines above still use the image. The timeline now shares its
    // ownership, which keeps the memory its arrays point into alive.
    t->image = std::move(image);
    return t;
}

}  // namespace orvreplay
