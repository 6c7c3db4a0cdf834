// The adapter and its index files: the first launch of a recording writes
// one into the cache folder (0700, the file 0600) and stops as it would
// without; a later launch, in another work folder holding a copy of the
// recording, replays from it with the same stops and variables, in both
// modes; "index": false writes and reads none; a cache folder that cannot be
// made leaves the session working, said in one log line; a launch argument
// of the wrong type is refused naming it.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <boost/filesystem.hpp>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/DapClient.h"
#include "tests/support/Recording.h"
#include "tests/support/TempDir.h"

namespace {

using nlohmann::json;
using testsupport::DapClient;
using namespace std::chrono_literals;

const char* const kTravelWritten = "time-travel index file written";
const char* const kEnvironment =
    R"({"selectedEnvironment":"e","environments":[{"environment":"e"}]})";

struct Work {
    std::string folder;     // the work folder, ending in "/"
    std::string workspace;  // holding MAIN.QX
};

Work workWithRecording(const std::string& name) {
    Work work;
    work.folder = testsupport::makeTempDir(testsupport::testTmpDir(), name) + "/";
    work.workspace = testsupport::makeTempDir(testsupport::testTmpDir(), name + "-src");
    testsupport::writeFile(work.workspace + "/MAIN.QX", "one\ntwo\nthree\nfour\n");
    std::vector<testsupport::RecordedMoment> moments;
    for (int i = 0; i < 40; ++i) moments.push_back({"MAIN.QX", "MAIN", 1 + i % 4, 1});
    std::vector<testsupport::RecordedChange> changes;
    for (int i = 0; i < 40; ++i) changes.push_back({i + 1, "N", std::to_string(i * 7)});
    testsupport::buildDatabase(work.folder + "tmp.rpl",
                               testsupport::momentsRecordingSql(moments, changes, 1));
    return work;
}

std::string adapterLog() {
    return testsupport::readFile(testsupport::testTmpDir() + "/QuenxDebugBridgeC_0.log");
}

// What a session sees: its stops at line 3 (the third and the last), each
// with the value of N; or the refusal of the launch. With `awaited`, the
// session stays open until the adapter's log holds that many lines saying
// a time-travel index file was written (its background work done).
std::string sessionOf(const Work& work, const std::string& cache, json extra,
                      std::size_t awaited = 0) {
    DapClient client({}, {"XDG_CACHE_HOME=" + cache, "QX_REPLAY_INDEX=on"});
    client.request("initialize", {{"adapterID", "quenx"}});
    json arguments = {{"ReplayTmpDir", work.folder},
                      {"replayExecId", "1"},
                      {"enviromentInfo", kEnvironment},
                      {"workspace", work.workspace}};
    arguments.update(extra);
    const json launched = client.request("launch", arguments);
    if (launched["success"] != true) {
        client.closeAndWait();
        return "refused: " + launched.value("message", std::string());
    }
    client.request("setBreakpoints", {{"source", {{"path", work.workspace + "/MAIN.QX"}}},
                                      {"breakpoints", {{{"line", 3}}, {{"line", 4}}}}});
    client.request("configurationDone");
    std::string seen;
    for (int stop = 0; stop < 3; ++stop) {
        client.waitForEvent("stopped", 10s);
        const json frames = client.request("stackTrace", {{"threadId", 1}})["body"]["stackFrames"];
        const int frameId = frames[0]["id"];
        const json scopes = client.request("scopes", {{"frameId", frameId}})["body"]["scopes"];
        seen += "line " + std::to_string(frames[0]["line"].get<int>());
        for (const json& scope : scopes) {
            const json variables = client.request(
                "variables", {{"variablesReference", scope["variablesReference"]}})["body"];
            for (const json& v : variables["variables"])
                seen += " " + v["name"].get<std::string>() + "=" + v["value"].get<std::string>();
        }
        seen += "; ";
        client.request("continue", {{"threadId", 1}});
    }
    const auto written = [] {
        const std::string log = adapterLog();
        std::size_t count = 0;
        for (std::size_t at = log.find(kTravelWritten); at != std::string::npos;
             at = log.find(kTravelWritten, at + 1))
            ++count;
        return count;
    };
    for (int wait = 0; wait < 200 && written() < awaited; ++wait) std::this_thread::sleep_for(50ms);
    client.closeAndWait();
    return seen;
}

// The timeline's index files, or (travel) the time-travel ones beside them.
std::vector<std::string> indexFilesIn(const std::string& folder, bool travel = false) {
    std::vector<std::string> found;
    if (!boost::filesystem::is_directory(folder)) return found;
    for (const auto& entry : boost::filesystem::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        const bool travelFile = name.size() > 11 && name.rfind("-travel.qxi") == name.size() - 11;
        if (entry.path().extension() == ".qxi" && travelFile == travel)
            found.push_back(entry.path().string());
    }
    return found;
}

unsigned modeOf(const std::string& path) {
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0 ? (status.st_mode & 0777U) : 0U;
}

TEST(IndexFile, ALaterLaunchReplaysFromTheIndexOfTheFirst) {
    const Work first = workWithRecording("first");
    const Work copy = workWithRecording("copy");  // the same content, another folder
    const std::string cache = testsupport::testTmpDir() + "/cache";
    for (const bool travel : {false, true}) {
        SCOPED_TRACE(travel ? "time travel" : "default mode");
        const json mode = {{"timeTravel", travel}};
        boost::filesystem::remove_all(cache);
        const std::string fromMemory = sessionOf(first, testsupport::testTmpDir() + "/none",
                                                 {{"timeTravel", travel}, {"index", false}});
        EXPECT_EQ(sessionOf(first, cache, mode), fromMemory);
        const auto written = indexFilesIn(cache + "/qxreplay");
        ASSERT_EQ(written.size(), 1u);
        EXPECT_EQ(modeOf(cache + "/qxreplay"), 0700u);
        EXPECT_EQ(modeOf(written[0]), 0600u);
        // The time-travel indexes are written by the first time-travel
        // session on an index (this one, or with QX_REPLAY_INDEX=always the first).
        EXPECT_EQ(sessionOf(copy, cache, mode, travel ? 1 : 0), fromMemory);
        EXPECT_EQ(indexFilesIn(cache + "/qxreplay"), written);
        EXPECT_NE(adapterLog().find("timeline read from the index file"), std::string::npos);
        // The time-travel session on the index made its indexes and wrote
        // them beside it; the next one reads them from there.
        const auto travelFiles = indexFilesIn(cache + "/qxreplay", true);
        ASSERT_EQ(travelFiles.size(), travel ? 1u : 0u);
        if (!travel) continue;
        EXPECT_EQ(modeOf(travelFiles[0]), 0600u);
        EXPECT_EQ(sessionOf(copy, cache, mode), fromMemory);
        EXPECT_NE(adapterLog().find("time-travel indexes read from the index file"),
                  std::string::npos);
    }
}

// A session replaying from an index whose file is emptied under it (as a
// user clearing the cache would) goes on with the same stops and values.
// The run is long enough that the first stop reads only the first blocks:
// 4,000 moments on lines 1 to 3, the last one on line 4.
Work longWork() {
    Work work;
    work.folder = testsupport::makeTempDir(testsupport::testTmpDir(), "long") + "/";
    work.workspace = testsupport::makeTempDir(testsupport::testTmpDir(), "long-src");
    testsupport::writeFile(work.workspace + "/MAIN.QX", "one\ntwo\nthree\nfour\n");
    std::vector<testsupport::RecordedMoment> moments;
    std::vector<testsupport::RecordedChange> changes;
    for (int i = 0; i < 4000; ++i) {
        moments.push_back({"MAIN.QX", "MAIN", i == 3999 ? 4 : 1 + i % 3, 1});
        changes.push_back({i + 1, "N", "value " + std::to_string(i * 3)});
    }
    testsupport::buildDatabase(work.folder + "tmp.rpl",
                               testsupport::momentsRecordingSql(moments, changes, 1));
    return work;
}

// Stops at line 3, then (after `between`) at line 4: the value of N at each.
std::string valuesAtStops(const Work& work, const std::string& cache,
                          const std::function<void()>& between) {
    DapClient client({}, {"XDG_CACHE_HOME=" + cache, "QX_REPLAY_INDEX=on"});
    client.request("initialize", {{"adapterID", "quenx"}});
    client.request("launch", {{"ReplayTmpDir", work.folder},
                              {"replayExecId", "1"},
                              {"enviromentInfo", kEnvironment},
                              {"workspace", work.workspace}});
    const json source = {{"path", work.workspace + "/MAIN.QX"}};
    client.request("setBreakpoints", {{"source", source}, {"breakpoints", {{{"line", 3}}}}});
    client.request("configurationDone");
    std::string seen;
    const auto valueOfN = [&] {
        client.waitForEvent("stopped", 10s);
        const json frames = client.request("stackTrace", {{"threadId", 1}})["body"]["stackFrames"];
        const json scopes =
            client.request("scopes", {{"frameId", frames[0]["id"]}})["body"]["scopes"];
        const json variables = client.request(
            "variables", {{"variablesReference", scopes[0]["variablesReference"]}})["body"];
        seen += "line " + std::to_string(frames[0]["line"].get<int>()) + " " +
                variables["variables"][0]["value"].get<std::string>() + "; ";
    };
    valueOfN();
    between();
    client.request("setBreakpoints", {{"source", source}, {"breakpoints", {{{"line", 4}}}}});
    client.request("continue", {{"threadId", 1}});
    valueOfN();
    EXPECT_EQ(client.closeAndWait(), 0);
    return seen;
}

TEST(IndexFile, AnIndexEmptiedWhileInUseLeavesTheSessionGoingOn) {
    const Work work = longWork();
    const std::string base = testsupport::testTmpDir();
    const std::string cache = base + "/cache";
    const std::string expected = valuesAtStops(work, cache, [] {});
    EXPECT_EQ(expected, "line 3 value 6; line 4 value 11997; ");
    const auto written = indexFilesIn(cache + "/qxreplay");
    ASSERT_EQ(written.size(), 1u);
    EXPECT_EQ(valuesAtStops(work, cache, [&] { ASSERT_EQ(::truncate(written[0].c_str(), 0), 0); }),
              expected);
    const std::string log = testsupport::readFile(base + "/QuenxDebugBridgeC_0.log");
    EXPECT_NE(log.find("timeline read from the index file"), std::string::npos) << log;
    const std::string said = "the session goes on from memory";
    EXPECT_NE(log.find(said), std::string::npos) << log;
    EXPECT_EQ(log.find(said), log.rfind(said)) << "said once";
}

// Two adapters launching one recording at once, sharing a cache: both see the
// replay as from memory, and one whole index is left, no temporary file.
TEST(IndexFile, TwoAdaptersOpeningOneRecordingAtOnceLeaveOneWholeIndex) {
    const Work work = longWork();
    const std::string base = testsupport::testTmpDir();
    const std::string expected = valuesAtStops(work, base + "/alone", [] {});
    const std::string cache = base + "/shared";
    std::string first;
    std::string second;
    std::thread other([&] { second = valuesAtStops(work, cache, [] {}); });
    first = valuesAtStops(work, cache, [] {});
    other.join();
    EXPECT_EQ(first, expected);
    EXPECT_EQ(second, expected);
    EXPECT_EQ(indexFilesIn(cache + "/qxreplay").size(), 1u);
    const std::string state = testsupport::folderState(cache + "/qxreplay");
    EXPECT_EQ(state.find(".tmp"), std::string::npos) << state;
    // And the index left is whole: a third adapter replays from it.
    EXPECT_EQ(valuesAtStops(work, cache, [] {}), expected);
    const std::string log = testsupport::readFile(base + "/QuenxDebugBridgeC_0.log");
    EXPECT_NE(log.find("timeline read from the index file"), std::string::npos);
}

TEST(IndexFile, LaunchArgumentsAndAnUnusableCacheLeaveTheSessionInMemory) {
    const Work work = workWithRecording("work");
    const std::string base = testsupport::testTmpDir();
    const std::string fromMemory = sessionOf(work, base + "/none", {{"index", false}});
    EXPECT_EQ(fromMemory, "line 3 N=14; line 4 N=21; line 3 N=42; ");
    EXPECT_TRUE(indexFilesIn(base + "/none/qxreplay").empty());
    EXPECT_FALSE(boost::filesystem::exists(base + "/none")) << "no folder made either";

    testsupport::writeFile(base + "/a-file", "not a folder\n");
    EXPECT_EQ(sessionOf(work, base + "/a-file", json::object()), fromMemory);
    const std::string log = testsupport::readFile(base + "/QuenxDebugBridgeC_0.log");
    const std::string said = "no index file for this session, it replays from memory";
    ASSERT_NE(log.find(said), std::string::npos) << log;
    EXPECT_EQ(log.find(said), log.rfind(said)) << "said once";

    EXPECT_EQ(sessionOf(work, base + "/cache", {{"indexCacheLimit", "many"}}),
              "refused: launch: arguments.indexCacheLimit must be a number of bytes");
    EXPECT_EQ(sessionOf(work, base + "/cache", {{"index", "no"}}),
              "refused: launch: arguments.index must be a boolean");
}

}  // namespace
