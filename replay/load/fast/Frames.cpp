/*
 * Loads SOURCE and STACK_FRAME into arrays numbered by row, with an index from integer ID to row,
 * then writes moments into the timeline through them. Construction does all the reading.
 * MomentWriter later visits the frame and source rows a moment joins, adding one moment for each
 * pair and reusing the builder's frame ids where it can.
 */
#include "replay/load/fast/Frames.h"

#include "replay/load/SqliteStatement.h"
#include "replay/load/fast/TableScan.h"

namespace orvreplay::fastload {

namespace {

const char* const kSourceScan = "SELECT ID, SOURCENAME FROM SOURCE NOT INDEXED";
const char* const kFrameScan = "SELECT ID, SOURCEID, FUNCTIONNAME FROM STACK_FRAME NOT INDEXED";

}  // namespace

Frames::Frames(sqlite3* database) {
    // Sources come first, because readFrames needs to know whether any SOURCE.ID is a non-integer.
    readSources(database);
    readFrames(database);
}

void Frames::readSources(sqlite3* database) {
    TableScan scan(database, kSourceScan, "SOURCE");
    while (scan.next()) {
        const std::uint32_t row = rowNumber(sourceNames.size(), "SOURCE");
        const JoinKey id = joinKeyOf(scan.get(), 0);
        // A row without an integer ID is not indexed but keeps its number, so sourceNames stays
        // aligned.
        if (id.kind == JoinKey::Integer) sourceIds.add(row, id.value);
        if (id.kind == JoinKey::Other) sourceIds.noteOtherKey();
        sourceNames.emplace_back(columnText(scan.get(), 1));
    }
    sourceIds.seal();
}

void Frames::readFrames(sqlite3* database) {
    TableScan scan(database, kFrameScan, "STACK_FRAME");
    while (scan.next()) {
        const std::uint32_t row = rowNumber(functionNames.size(), "STACK_FRAME");
        const JoinKey id = joinKeyOf(scan.get(), 0);
        if (id.kind == JoinKey::Integer) frameIds.add(row, id.value);
        if (id.kind == JoinKey::Other) frameIds.noteOtherKey();
        const JoinKey source = joinKeyOf(scan.get(), 1);
        if (source.kind == JoinKey::Other && sourceIds.hasOtherKeys()) {
            throw UnhandledShape("STACK_FRAME.SOURCEID and SOURCE.ID both hold non-integer values");
        }
        frameSources.push_back(source);
        functionNames.emplace_back(columnText(scan.get(), 2));
    }
    frameIds.seal();
}

void MomentWriter::add(JoinKey frame, const MomentFields& fields, const Timestamp& stamp) {
    std::uint32_t lastRow = kNoRow;
    // If frame row 5 joins sources 2 and 3, the first visit caches an id for row 5; the second
    // marks the row, so source 3 does not get source 2's frame.
    frames.forEach(frame, [&](std::uint32_t row, std::uint32_t sourceRow) {
        // A row met twice in one visit joins several sources.
        if (row == lastRow) frameIds[row] = kSeveralSources;
        lastRow = row;
        builder.addMoment(frameOf(row, sourceRow), fields.line, fields.level, fields.timelineId,
                          stamp);
    });
}

std::uint32_t MomentWriter::frameOf(std::uint32_t row, std::uint32_t sourceRow) {
    const std::uint32_t known = frameIds[row];
    if (known != kNoRow && known != kSeveralSources) return known;
    const std::uint32_t frame =
        builder.frameOf(frames.sourceName(sourceRow), frames.functionName(row));
    // The several-sources mark must survive, so only an unset entry is filled.
    if (known == kNoRow) frameIds[row] = frame;
    return frame;
}

}  // namespace orvreplay::fastload
