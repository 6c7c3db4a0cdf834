/*
 * Writes and reads index data directly, past TimelineIndex, so that tests can look at the format
 * alone. identityFor supplies the identity that indexedCopy both writes and opens the file with,
 * while indexBytes collects the image in memory under one blank identity, so two results differ
 * only where the timelines do. A missing identity or a failed write throws.
 */
#include "tests/replay/index/IndexTestSupport.h"

#include <fcntl.h>
#include <unistd.h>

#include <stdexcept>

#include "replay/index/RecordingIdentity.h"
#include "replay/index/TimelineIndex.h"
#include "tests/support/TempDir.h"

namespace replaytest {

orvreplay::index::Identity identityFor(const std::string& recordingPath,
                                       const std::string& executionId) {
    const auto identity = orvreplay::index::identityOf(recordingPath, executionId);
    if (!identity) throw std::runtime_error("no identity for " + recordingPath);
    return *identity;
}

std::shared_ptr<const orvreplay::Timeline> indexedCopy(const std::string& recordingPath,
                                                       const std::string& executionId,
                                                       const orvreplay::Timeline& timeline) {
    const auto identity = identityFor(recordingPath, executionId);
    const std::string path = testsupport::testTmpDir() + "/copy.qxi";
    ::unlink(path.c_str());
    // The unlink before this gives the path a new file; truncating in place would empty the one an
    // earlier copy may still be reading.
    const int out = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (out < 0) throw std::runtime_error("cannot write " + path);
    const bool written = orvreplay::index::writeIndexFile(out, timeline, identity);
    ::close(out);
    if (!written) throw std::runtime_error("the index was not written");
    return orvreplay::index::openIndexFile(::open(path.c_str(), O_RDONLY), identity, recordingPath);
}

std::string indexBytes(const orvreplay::Timeline& timeline) {
    std::string bytes;
    orvreplay::index::Identity identity{};
    orvreplay::index::fillIndexImage(
        timeline, identity, [&bytes](std::uint64_t offset, const void* data, std::size_t n) {
            // A piece may start beyond the current end; the gap holds zero bytes until filled.
            // Four bytes at offset 8 of an empty string make 12.
            if (bytes.size() < offset + n) bytes.resize(offset + n);
            bytes.replace(offset, n, static_cast<const char*>(data), n);
        });
    return bytes;
}

}  // namespace replaytest
