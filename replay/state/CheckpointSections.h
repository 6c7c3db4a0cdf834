#pragma once
// The checkpoints of a run as sections of a time-travel index file
// (TravelSectionIds.h), and back as a CheckpointSource that reads one
// checkpoint from the file's image when the replay asks for it.
//
// In the file, each distinct part of the copies (SourcePart) is kept once,
// and so is each distinct copy of a source (its name, its own part and its
// functions' names and parts, by number); a checkpoint is its moment and
// the numbers of its copies. Parts and copies are told apart by their
// bytes, not their addresses, so that one set of checkpoints gives one
// file however the replay shared their parts in memory. Read back, the
// parts and copies still in use by an earlier checkpoint are shared again,
// which keeps restoring cheap (StateCheckpoint.h) and memory small.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "replay/state/StateCheckpoint.h"
#include "replay/timeline/IndexImage.h"
#include "replay/timeline/TimelineSections.h"

namespace orvreplay {

class CheckpointSections {
  public:
    struct Sources;
    // The sections of checkpoints taken every `interval` moments from 0,
    // one per slot of the grid, in order; valid while they and the returned
    // object live. Throws std::invalid_argument when they are not that grid.
    static std::unique_ptr<Sources> of(
        const std::vector<std::shared_ptr<const StateCheckpoint>>& checkpoints, int interval);

    // The checkpoints on the sections of an image; throws IndexFault when a
    // section is missing or they do not fit together. A damaged checkpoint
    // found later makes at() throw.
    static std::shared_ptr<const CheckpointSource> view(std::shared_ptr<const IndexImage> image,
                                                        const std::vector<SectionPlace>& places);
};

struct CheckpointSections::Sources {
    std::vector<SectionSource> sections;
    std::uint64_t grid[2] = {};             // the interval, and the run of checkpoints' count
    std::vector<std::uint64_t> partPlaces;  // offset, length per part
    std::vector<std::uint64_t> copyPlaces;
    std::string copyBytes;
    std::vector<std::uint64_t> checkpoints;  // moment, first ref, ref count per checkpoint
    std::vector<std::uint32_t> copyRefs;
};

}  // namespace orvreplay
