#pragma once
// The index of value changes as sections of a time-travel index file
// (TravelSectionIds.h), and back: the changes and their runs are views of
// the file's image, read block by block as the look-ups touch them; the
// first rows of the variables (a few bytes per Variable ID) are read whole
// at open, to number the ids.

#include <memory>
#include <string>
#include <vector>

#include "replay/timeline/IndexImage.h"
#include "replay/timeline/TimelineSections.h"
#include "replay/timeline/ValueChanges.h"

namespace orvreplay {

class ValueChangeSections {
  public:
    // The sections of an index, valid while it and the returned object live.
    struct Sources {
        std::vector<SectionSource> sections;
        std::string firstRows;  // the first rows in their file form
    };
    static std::unique_ptr<Sources> of(const ValueChanges& changes);

    // The index on the sections of an image, for the timeline the index was
    // made of; throws IndexFault when a section is missing or the sections
    // do not fit together.
    static std::shared_ptr<const ValueChanges> view(std::shared_ptr<const IndexImage> image,
                                                    const std::vector<SectionPlace>& places,
                                                    std::shared_ptr<const Timeline> timeline);
};

}  // namespace orvreplay
