// A recording held open: once held, deleting the file or putting another
// one at its path changes nothing a load of its read path gives, on the
// fast path, on one thread or several; a recording that must be read by
// its path keeps it; the name of a recording no longer held opens nothing.

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "replay/load/HeldRecording.h"
#include "replay/load/RecordingLoad.h"
#include "replay/load/ReferenceStatements.h"
#include "tests/replay/load/RecordingLoadCases.h"
#include "tests/replay/timeline/TimelineDump.h"
#include "tests/support/Recording.h"
#include "tests/support/TempDir.h"

namespace {

using orvreplay::HeldRecording;
using orvreplay::LoadPath;
using orvreplay::LoadThreads;

// A read-only connection, closed when it goes.
struct Connection {
    explicit Connection(const std::string& path) {
        // The result is kept, not checked, because one test needs the open to fail; the destructor
        // closes the handle either way, and SQLite ignores a null one.
        opened = sqlite3_open_v2(path.c_str(), &database, SQLITE_OPEN_READONLY, nullptr);
    }
    ~Connection() { sqlite3_close(database); }
    sqlite3* database = nullptr;
    int opened = SQLITE_ERROR;
};

// Loads through a connection of its own and renders the timeline as text, so two loads compare as
// strings; the loader's choice of path comes back through loadedBy.
std::string dumpOf(const std::string& path, const std::string& executionId, LoadThreads threads,
                   LoadPath& loadedBy) {
    const Connection connection(path);
    const auto load = orvreplay::loadRecording(path, executionId, connection.database, {}, threads);
    loadedBy = load.path;
    return replaytest::dumpTimeline(*load.timeline, replaytest::recordedSteps(connection.database));
}

struct Damage {
    const char* label;
    std::function<void(const std::string& path)> apply;
};

TEST(HeldRecording, WhatHappensAtThePathAfterwardsChangesNothingLoaded) {
    // The replacement has an empty TIMELINE, so a load that followed the path to it would find no
    // moments and its dump would differ.
    const std::string other = testsupport::testTmpDir() + "/other.rpl";
    testsupport::buildDatabase(other, replaytest::recording("DELETE FROM TIMELINE;"));
    const std::vector<Damage> damages = {
        {"deleted", [](const std::string& path) { std::filesystem::remove(path); }},
        {"replaced by another recording",
         [&](const std::string& path) {
             // The copy is made beside the path and renamed over it: the name then leads to
             // another file, while the bytes of the old one are not written to.
             const std::string copy = path + ".new";
             std::filesystem::copy_file(other, copy);
             std::filesystem::rename(copy, path);
         }},
    };
    for (const replaytest::LoadCase& c : replaytest::loadCases()) {
        if (c.path != LoadPath::Fast) continue;
        SCOPED_TRACE(c.name);
        for (const Damage& damage : damages) {
            SCOPED_TRACE(damage.label);
            const std::string path = testsupport::testTmpDir() + "/recording.rpl";
            // The round before may have left the replacement here; removing a file that is absent
            // is no error.
            std::filesystem::remove(path);
            testsupport::buildDatabase(path, c.sql);
            LoadPath loadedBy = LoadPath::Index;
            // Taken from the path itself, before the hold and before the damage, as the measure
            // for both loads below.
            const std::string expected =
                dumpOf(path, c.executionId, LoadThreads::CallingOnly, loadedBy);
            const HeldRecording held(path);
            ASSERT_TRUE(held.held());
            EXPECT_NE(held.readPath(), path);
            damage.apply(path);
            for (const LoadThreads threads : {LoadThreads::CallingOnly, LoadThreads::Several}) {
                EXPECT_EQ(replaytest::firstDifference(
                              expected, dumpOf(held.readPath(), c.executionId, threads, loadedBy)),
                          "");
                EXPECT_EQ(loadedBy, LoadPath::Fast);
            }
        }
    }
}

TEST(HeldRecording, ARecordingThatMustBeReadByItsPathKeepsIt) {
    const std::string path = testsupport::testTmpDir() + "/recording.rpl";
    testsupport::buildDatabase(path, replaytest::recording());
    for (const char* beside : {"-wal", "-journal"}) {
        SCOPED_TRACE(beside);
        // An empty file is enough: its presence beside the recording is what counts, not its
        // content.
        testsupport::writeFile(path + beside, "");
        const HeldRecording held(path);
        EXPECT_FALSE(held.held());
        EXPECT_EQ(held.readPath(), path);
        // Removed so that the next round, and the checks after the loop, see no leftover.
        std::filesystem::remove(path + beside);
    }
    const HeldRecording missing(path + ".absent");
    EXPECT_EQ(missing.readPath(), path + ".absent");
    const HeldRecording uri("file:" + path);
    EXPECT_EQ(uri.readPath(), "file:" + path);
    sqlite3* database = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &database), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(database, "PRAGMA journal_mode = WAL;", nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(database);
    // WAL mode is recorded in the database's own header, so with both side files gone the header
    // is the only sign left of it.
    std::filesystem::remove(path + "-wal");
    std::filesystem::remove(path + "-shm");
    const HeldRecording wal(path);
    EXPECT_FALSE(wal.held()) << "a database in WAL mode";
}

TEST(HeldRecording, TheNameOfARecordingNoLongerHeldOpensNothing) {
    const std::string path = testsupport::testTmpDir() + "/recording.rpl";
    testsupport::buildDatabase(path, replaytest::recording());
    std::string name;
    {
        const HeldRecording held(path);
        name = held.readPath();
        // Declared after held, so it is closed before the recording is let go.
        const Connection connection(name);
        EXPECT_EQ(connection.opened, SQLITE_OK);
        // SQLite may open a file without reading it, so a query is needed to show that the name
        // gives the recording.
        EXPECT_EQ(sqlite3_exec(connection.database, "SELECT COUNT(*) FROM TIMELINE", nullptr,
                               nullptr, nullptr),
                  SQLITE_OK);
    }
    // Read-only, so SQLite cannot create a file under the stale name and report success.
    const Connection late(name);
    EXPECT_NE(late.opened, SQLITE_OK);
}

}  // namespace
