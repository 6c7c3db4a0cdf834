// Damaged index files fed to the index reader: one small recording's index,
// made once, is damaged by each input in one of four ways, picked by its
// first byte:
//   0  the input is the whole file;
//   1  bytes of the index overwritten (pairs of a 16-bit place, scaled over
//      the file, and a byte);
//   2  the same, then every checksum made to fit again, so that the reader's
//      checks of the contents themselves are reached;
//   3  the index cut to a length the input gives.
// The file is opened and, when the open accepts it, every moment, row and
// index is read. A damaged index must be refused (at open, or by a fault
// when the damaged block is read) and never trusted: unless its checksums
// were made to fit, a walk that ends without a fault must see exactly the
// index's own timeline. Nothing may crash, hang or touch memory it should not.

#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "fuzz/support/DamagedIndex.h"
#include "fuzz/support/FuzzProcess.h"
#include "replay/index/RecordingIdentity.h"
#include "replay/index/TimelineIndex.h"
#include "replay/load/RecordingLoad.h"
#include "replay/timeline/ValueChanges.h"
#include "tests/replay/timeline/TimelineDump.h"
#include "tests/support/RecordingShapes.h"

namespace {

struct Original {
    std::string bytes;  // the index, whole
    orvreplay::index::Identity identity{};
    std::string dump;
    std::string folder;
    std::string recording;
};

std::string walk(const std::shared_ptr<const orvreplay::Timeline>& timeline) {
    std::string seen = replaytest::dumpTimeline(*timeline, {}, false);
    const orvreplay::ValueChanges changes(timeline);
    for (int variable = 0; variable < 40; ++variable)
        seen += std::to_string(changes.changesOf(variable).size()) + " ";
    for (const orvreplay::NameId source : timeline->sources())
        seen += timeline->findName(timeline->text(source)) ? "+" : "-";
    return seen;
}

const Original& original() {
    static const Original made = [] {
        Original o;
        const char* tmp = std::getenv("TMPDIR");
        char folder[] = "/qxfuzz-index-XXXXXX";
        std::string pattern = std::string(tmp != nullptr ? tmp : "/tmp") + folder;
        if (mkdtemp(pattern.data()) == nullptr) std::abort();
        o.folder = pattern;
        o.recording = o.folder + "/rec.rpl";
        const std::string& recording = o.recording;
        testsupport::writeShapedRecording("bench", 300, recording);
        sqlite3* database = nullptr;
        sqlite3_open_v2(recording.c_str(), &database, SQLITE_OPEN_READONLY, nullptr);
        const auto timeline = orvreplay::loadRecording(recording, "1", database).timeline;
        sqlite3_close(database);
        o.identity = *orvreplay::index::identityOf(recording, "1");
        orvreplay::index::fillIndexImage(
            *timeline, o.identity, [&o](std::uint64_t offset, const void* data, std::size_t n) {
                if (o.bytes.size() < offset + n) o.bytes.resize(offset + n);
                o.bytes.replace(offset, n, static_cast<const char*>(data), n);
            });
        o.dump = walk(timeline);
        return o;
    }();
    return made;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const Original& o = original();
    bool sealed = false;
    const std::string bytes = qxfuzz::damagedIndex(o.bytes, data, size, sealed);
    const std::string path = o.folder + "/index.qxi";
    const int out = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (out < 0) std::abort();
    if (!bytes.empty() &&
        ::write(out, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()))
        std::abort();
    ::close(out);
    std::shared_ptr<const orvreplay::Timeline> timeline;
    try {
        timeline = orvreplay::index::openIndexFile(::open(path.c_str(), O_RDONLY), o.identity,
                                                   o.recording);
    } catch (const orvreplay::IndexFault&) {
        return 0;  // refused at open
    }
    std::string seen;
    try {
        seen = walk(timeline);
    } catch (const orvreplay::IndexFault&) {
        return 0;  // refused when the damaged block was read
    }
    qxfuzz::require(sealed || seen == o.dump, "a damaged index was trusted");
    return 0;
}
