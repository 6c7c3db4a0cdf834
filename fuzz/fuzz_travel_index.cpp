// Damaged time-travel index files fed to their reader: one small
// recording's file (the index of value changes and the checkpoints, made
// from its timeline on an index file) is damaged by each input in the four
// ways of fuzz_index, picked by its first byte:
//   0  the input is the whole file;
//   1  bytes of the file overwritten (pairs of a 16-bit place, scaled over
//      the file, and a byte);
//   2  the same, then every checksum made to fit again, so that the
//      reader's checks of the contents themselves are reached;
//   3  the file cut to a length the input gives.
// The file is opened and, when the open accepts it, every change of the
// first variables and every checkpoint is read and restored. A damaged
// file must be refused at open or made again from the timeline when a
// damaged block is read: unless its checksums were made to fit, what is
// read must be exactly the original's. Nothing may crash, hang or touch
// memory it should not.

#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <memory>
#include <string>

#include "fuzz/support/DamagedIndex.h"
#include "fuzz/support/FuzzProcess.h"
#include "replay/engine/TravelIndexFile.h"
#include "replay/index/RecordingIdentity.h"
#include "replay/index/TimelineIndex.h"
#include "replay/load/RecordingLoad.h"
#include "replay/state/SymbolState.h"
#include "tests/support/RecordingShapes.h"

namespace {

struct Original {
    std::string bytes;  // the time-travel file, whole
    orvreplay::index::Identity identity{};
    std::shared_ptr<const orvreplay::Timeline> timeline;  // on its index file
    std::string seen;
    std::string folder;
};

// What the indexes answer: the changes of the first variables with their
// texts, and every checkpoint's copies, each restored into a state.
std::string walk(const orvreplay::TravelIndexes& indexes,
                 const std::shared_ptr<const orvreplay::Timeline>& timeline) {
    std::string seen = indexes.valueChanges->limit();
    for (int variable = 0; variable < 40; ++variable) {
        for (const orvreplay::Moment m : indexes.valueChanges->changesOf(variable)) {
            const auto detail = indexes.valueChanges->detailAt(variable, m);
            seen += std::to_string(m) + (detail ? detail->path + detail->after : "-") + " ";
        }
    }
    const orvreplay::CheckpointStore& store = *indexes.checkpoints;
    orvreplay::SymbolState state(timeline);
    for (orvreplay::Moment m = 0; m < timeline->size(); m += store.interval()) {
        const auto checkpoint = store.atOrBefore(m);
        if (!checkpoint) return seen + "none";
        seen += "@" + std::to_string(checkpoint->moment);
        for (const auto& copy : checkpoint->sources) {
            seen += copy->name + std::to_string(copy->own->bytes.size());
            for (const auto& function : copy->functions) seen += function->bytes;
        }
        orvreplay::restoreState(state, *checkpoint);
    }
    return seen;
}

std::string writePath(const Original& o, const std::string& bytes) {
    const std::string path = o.folder + "/travel.qxi";
    const int out = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (out < 0) std::abort();
    if (!bytes.empty() &&
        ::write(out, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()))
        std::abort();
    ::close(out);
    return path;
}

const Original& original() {
    static const Original made = [] {
        Original o;
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp != nullptr ? tmp : "/tmp") + "/qxfuzz-travel-XXXXXX";
        if (mkdtemp(pattern.data()) == nullptr) std::abort();
        o.folder = pattern;
        const std::string recording = o.folder + "/rec.rpl";
        testsupport::writeShapedRecording("bench", 300, recording);
        sqlite3* database = nullptr;
        sqlite3_open_v2(recording.c_str(), &database, SQLITE_OPEN_READONLY, nullptr);
        const auto loaded = orvreplay::loadRecording(recording, "1", database).timeline;
        sqlite3_close(database);
        o.identity = *orvreplay::index::identityOf(recording, "1");
        const std::string indexPath = o.folder + "/index.qxi";
        const int out = ::open(indexPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (out < 0 || !orvreplay::index::writeIndexFile(out, *loaded, o.identity)) std::abort();
        ::close(out);
        o.timeline = orvreplay::index::openIndexFile(::open(indexPath.c_str(), O_RDONLY),
                                                     o.identity, recording);
        const orvreplay::ValueChanges changes(o.timeline);
        // A small interval: a few dozen checkpoints in the file.
        orvreplay::CheckpointStore store(16, std::numeric_limits<std::size_t>::max());
        const std::atomic<bool> never{false};
        store.build(o.timeline, never);
        orvreplay::writeTravelIndex(changes, store, o.identity,
                                    [&o](std::uint64_t offset, const void* data, std::size_t n) {
                                        if (o.bytes.size() < offset + n) o.bytes.resize(offset + n);
                                        o.bytes.replace(offset, n, static_cast<const char*>(data),
                                                        n);
                                        return true;
                                    });
        o.seen = walk(orvreplay::openTravelIndexFile(
                          ::open(writePath(o, o.bytes).c_str(), O_RDONLY), o.identity, o.timeline),
                      o.timeline);
        return o;
    }();
    return made;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const Original& o = original();
    bool sealed = false;
    const std::string path = writePath(o, qxfuzz::damagedIndex(o.bytes, data, size, sealed));
    orvreplay::TravelIndexes indexes;
    try {
        indexes =
            orvreplay::openTravelIndexFile(::open(path.c_str(), O_RDONLY), o.identity, o.timeline);
    } catch (const orvreplay::IndexFault&) {
        return 0;  // refused at open
    }
    std::string seen;
    try {
        seen = walk(indexes, o.timeline);
    } catch (const std::exception&) {
        // Only contents behind checksums made to fit may be wrong; a
        // damaged block is made again, never an error.
        qxfuzz::require(sealed, "a damaged block was not made again");
        return 0;
    }
    qxfuzz::require(sealed || seen == o.seen, "a damaged time-travel index was trusted");
    return 0;
}
