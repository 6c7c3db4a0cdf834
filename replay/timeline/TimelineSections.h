#pragma once
// A timeline as the sections of an index file: every array it holds (the
// moments, the names and frames, the line index, the index of variable
// changes, and the variable cache's rows, groups, records, texts and value
// texts), each named by a number, the size of its elements and how many
// there are. Written out from a timeline held in memory; read back as a
// timeline whose arrays are views of an index image (IndexImage.h), so that
// the replay reads either through the same calls.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "replay/timeline/IndexImage.h"
#include "replay/timeline/Timeline.h"

namespace orvreplay {

// The numbers of the sections; a new section takes a new number.
enum class SectionId : std::uint32_t {
    FrameOf = 1,
    Lines,
    Levels,
    TimelineIds,
    Timestamps,
    TextTimestamps,
    Callers,
    Activations,
    FrameNames,
    NameBytes,
    NameStarts,
    NameSlots,
    LineKeys,
    LineMoments,
    VariableKeys,
    VariableMoments,
    Rows,
    Records,
    Groups,
    TextBytes,
    TextStarts,
    ValueChunkSizes,
    ValueBytes,
};
constexpr std::uint32_t kSectionCount = 23;

// A section to write: its bytes in one or more pieces, in order, or made
// while written by `produce`, which hands them to its argument piece by
// piece (false from either: stop) and must hand exactly count elements.
struct SectionSource {
    using Emit = std::function<bool(std::string_view)>;
    SectionId id;
    std::uint32_t elementBytes;
    std::uint64_t count;
    std::vector<std::string_view> pieces;
    std::function<bool(const Emit&)> produce = {};
};

// A section found in an index file: where its elements lie.
struct SectionPlace {
    SectionId id;
    std::uint32_t elementBytes;
    std::uint64_t offset;  // in the file, and so in its image
    std::uint64_t count;
};

class TimelineSections {
  public:
    // The sections of a timeline held in memory (its index of variable
    // changes built first, when no look-up built it yet), valid while the
    // returned object and the timeline live. The variable changes are
    // written in one canonical form, whatever the loader's threads made of
    // their numbering: the records and texts numbered as the rows first
    // use them, the value texts laid out in row order, so that any load
    // of one recording gives the same bytes (a damaged block is then made
    // again from a new load: IndexImage.h). Throws IndexFault when the
    // changes do not fit that form (over 4 GiB of value texts).
    struct Sources;
    static std::unique_ptr<Sources> of(const Timeline& timeline);

    // A timeline on the sections of an image, its long value texts read
    // from `recordedTexts` (the recording, as the loader left them there).
    // Throws IndexFault when a
    // section is missing, twice, of another element size, outside the
    // image, or when the sections do not fit together (counts that differ
    // where they must agree).
    static std::shared_ptr<const Timeline> view(
        std::shared_ptr<const IndexImage> image, const std::vector<SectionPlace>& places,
        std::shared_ptr<const textutil::TextSource> recordedTexts = nullptr);

  private:
    static void number(const VariableCache& cache, Sources& out);
    static void addChangeSections(const VariableCache& cache, Sources& out,
                                  std::vector<SectionSource>& sections);
    template <typename Visit>
    static bool forEachRow(const VariableCache& cache, Visit visit);
};

struct TimelineSections::Sources {
    std::vector<SectionSource> sections;
    // What the canonical form of the changes holds beside the rows.
    std::vector<VariableRecord> records;
    std::vector<std::uint32_t> textOfOld;    // canonical number + 1 of each text, 0: unused
    std::vector<std::uint32_t> recordOfOld;  // the same for the records
    std::string textBytes;
    std::vector<std::uint32_t> textStarts;
    std::vector<std::uint64_t> chunkSizes;
    std::uint64_t rowCount = 0;
    std::uint64_t valueBytes = 0;
};

}  // namespace orvreplay
