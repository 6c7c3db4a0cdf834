#pragma once
// The sections of a time-travel index file (beside the timeline's index):
// the index of value changes and the checkpoints, numbered from 64 on so
// that they never meet the timeline's own numbers; and where one of them
// lies in an image, checked.

#include <cstdint>
#include <string>
#include <vector>

#include "replay/timeline/IndexImage.h"
#include "replay/timeline/TimelineSections.h"

namespace orvreplay::travelsections {

constexpr SectionId kChanges = static_cast<SectionId>(64);
constexpr SectionId kTops = static_cast<SectionId>(65);
constexpr SectionId kFirstRows = static_cast<SectionId>(66);
constexpr SectionId kRefusal = static_cast<SectionId>(67);
constexpr SectionId kCheckpointGrid = static_cast<SectionId>(70);
constexpr SectionId kPartPlaces = static_cast<SectionId>(71);
constexpr SectionId kPartBytes = static_cast<SectionId>(72);
constexpr SectionId kCopyPlaces = static_cast<SectionId>(73);
constexpr SectionId kCopyBytes = static_cast<SectionId>(74);
constexpr SectionId kCheckpoints = static_cast<SectionId>(75);
constexpr SectionId kCopyRefs = static_cast<SectionId>(76);

// A run of bytes in another section.
struct Place {
    std::uint64_t offset;
    std::uint64_t length;
};

// The elements of section `id` in the image, of `elementBytes` each; throws
// IndexFault when it is missing, twice, of another element size or does
// not lie in the image.
inline const char* sectionIn(const IndexImage& image, const std::vector<SectionPlace>& places,
                             SectionId id, std::uint32_t elementBytes, std::uint64_t& count) {
    const SectionPlace* found = nullptr;
    const std::string name = std::to_string(static_cast<std::uint32_t>(id));
    for (const SectionPlace& place : places) {
        if (place.id != id) continue;
        if (found != nullptr) throw IndexFault("section " + name + " given twice");
        found = &place;
    }
    if (found == nullptr) throw IndexFault("section " + name + " is missing");
    if (found->elementBytes != elementBytes)
        throw IndexFault("section " + name + " has elements of another size");
    if (found->offset > image.size() || found->count > image.size() / elementBytes ||
        found->count * elementBytes > image.size() - found->offset || found->offset % 8 != 0)
        throw IndexFault("section " + name + " lies outside the index");
    count = found->count;
    return image.at(found->offset);
}

}  // namespace orvreplay::travelsections
