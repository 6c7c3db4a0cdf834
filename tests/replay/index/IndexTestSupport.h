#pragma once
// Helpers of the index tests: a timeline written to an index file and read
// back, and the bytes of an index.

#include <memory>
#include <string>

#include "replay/index/IndexFormat.h"
#include "replay/timeline/Timeline.h"

namespace replaytest {

// The identity of the recording's execution (the test fails without one).
orvreplay::index::Identity identityFor(const std::string& recordingPath,
                                       const std::string& executionId);
// The timeline written to an index file in the test's folder and opened.
std::shared_ptr<const orvreplay::Timeline> indexedCopy(const std::string& recordingPath,
                                                       const std::string& executionId,
                                                       const orvreplay::Timeline& timeline);
// The bytes of the index of a timeline.
std::string indexBytes(const orvreplay::Timeline& timeline);

}  // namespace replaytest
