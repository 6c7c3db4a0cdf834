/*
 * Turns an index of value changes into sections for a file and rebuilds one from an image of them.
 * Going out, changes, runs and refusal text are lent as byte views of the index, while first rows
 * are first packed into a buffer of their own. Coming back, changes and runs become column views
 * on the image, first rows and refusal are copied, and the ValueChanges constructor then checks
 * the whole.
 */
#include "replay/timeline/ValueChangeSections.h"

#include <cstring>
#include <stdexcept>

#include "replay/timeline/TravelSectionIds.h"

namespace orvreplay {

namespace {

using namespace travelsections;

// A first row as the file keeps it: no padding, whatever the compiler
// makes of the one in memory.
struct StoredFirstRow {
    std::int32_t id;
    // Written as 0 or 1; any nonzero value reads back as true.
    std::uint32_t member;
    std::int32_t parent;
    std::uint32_t name;
};
static_assert(sizeof(StoredFirstRow) == 16, "a first row is 16 bytes in the file");
// Changes and runs go to the file just as they lie in memory, so padding would become part of the
// format.
static_assert(sizeof(ValueChanges::Change) == 24, "a change has no padding");
static_assert(sizeof(ValueChanges::TopKey) == 12, "a run has no padding");

template <typename T>
SectionSource sourceOf(SectionId id, const Column<T>& column) {
    const std::string_view bytes(reinterpret_cast<const char*>(column.span(0, column.size())),
                                 column.size() * sizeof(T));
    return SectionSource{id, static_cast<std::uint32_t>(sizeof(T)), column.size(), {bytes}};
}

template <typename T>
void viewColumn(const std::shared_ptr<const IndexImage>& image,
                const std::vector<SectionPlace>& places, SectionId id, Column<T>& column) {
    std::uint64_t count = 0;
    const char* first = sectionIn(*image, places, id, sizeof(T), count);
    column.view(image.get(), reinterpret_cast<const T*>(first), static_cast<std::size_t>(count));
}

}  // namespace

std::unique_ptr<ValueChangeSections::Sources> ValueChangeSections::of(const ValueChanges& changes) {
    auto out = std::make_unique<Sources>();
    const ValueChanges::Arrays& arrays = changes.arrays();
    out->firstRows.reserve(arrays.firstRows.size() * sizeof(StoredFirstRow));
    for (const ValueChanges::FirstRow& row : arrays.firstRows) {
        // Rows keep their order, since a row's position is its id's number.
        const StoredFirstRow stored{row.id, row.member ? 1U : 0U, row.parent, row.name};
        out->firstRows.append(reinterpret_cast<const char*>(&stored), sizeof(stored));
    }
    out->sections.push_back(sourceOf(kChanges, arrays.changes));
    out->sections.push_back(sourceOf(kTops, arrays.tops));
    // The view is taken only after the last append, because a growing string may move its bytes.
    out->sections.push_back(SectionSource{
        kFirstRows, sizeof(StoredFirstRow), arrays.firstRows.size(), {out->firstRows}});
    out->sections.push_back(
        SectionSource{kRefusal, 1, arrays.refusal.size(), {std::string_view(arrays.refusal)}});
    return out;
}

std::shared_ptr<const ValueChanges> ValueChangeSections::view(
    std::shared_ptr<const IndexImage> image, const std::vector<SectionPlace>& places,
    std::shared_ptr<const Timeline> timeline) {
    ValueChanges::Arrays arrays;
    viewColumn(image, places, kChanges, arrays.changes);
    viewColumn(image, places, kTops, arrays.tops);
    std::uint64_t count = 0;
    const char* rows = sectionIn(*image, places, kFirstRows, sizeof(StoredFirstRow), count);
    image->ensure(rows, count * sizeof(StoredFirstRow));
    arrays.firstRows.reserve(count);
    for (std::uint64_t i = 0; i < count; ++i) {
        StoredFirstRow stored{};
        // Row i starts at byte 16 * i, so row 2 at byte 32; copying it out needs no alignment.
        std::memcpy(&stored, rows + i * sizeof(stored), sizeof(stored));
        arrays.firstRows.push_back(
            ValueChanges::FirstRow{stored.id, stored.member != 0, stored.parent, stored.name});
    }
    const char* refusal = sectionIn(*image, places, kRefusal, 1, count);
    image->ensure(refusal, count);
    arrays.refusal.assign(refusal, count);
    // Moved only now, as the calls above still read through image; the columns hold just a raw
    // pointer, so this keeps their bytes alive.
    arrays.image = std::move(image);
    try {
        return std::make_shared<const ValueChanges>(std::move(timeline), std::move(arrays));
    } catch (const std::invalid_argument& e) {
        // Repeated ids or runs that don't fit thus reach the caller as the same fault type as
        // other index damage.
        throw IndexFault(e.what());
    }
}

}  // namespace orvreplay
