// The recording deleted, or another one put at its path, right after the
// launch is answered and before it loads, in both modes: the session
// replays the recording it was launched on, stop for stop.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "tests/blackbox/ReplayScenario.h"
#include "tests/support/Recording.h"

namespace {

using nlohmann::json;
using namespace std::chrono_literals;

struct Change {
    const char* label;
    std::function<void(const std::string& database)> apply;
};

TEST(RecordingKept, ChangesAtItsPathAfterTheLaunchChangeNothing) {
    const std::vector<Change> changes = {
        {"deleted", [](const std::string& db) { std::filesystem::remove(db); }},
        {"replaced by a recording that never reaches LIB.QX",
         [](const std::string& db) {
             const std::string other = db + ".other";
             testsupport::buildDatabase(
                 other, replayscenario::recordingSql(
                            {{"MAIN.QX", "MAIN", 10, 1}, {"MAIN.QX", "MAIN", 11, 1}}));
             std::filesystem::rename(other, db);
         }},
    };
    for (const bool travel : {false, true}) {
        for (const Change& change : changes) {
            SCOPED_TRACE(std::string(travel ? "time travel, " : "default, ") + change.label);
            // Held back, so that the load starts after the change.
            replayscenario::ReplaySession s({"QX_TEST_LOAD_DELAY_MS=300"});
            s.record(replayscenario::nestedCalls());
            s.addSource("main.qx");
            const std::string lib = s.addSource("src/lib.qx");
            s.start(json::object(), {{"timeTravel", travel}, {"stopOnEntry", false}});
            change.apply(s.workDir + "tmp.rpl");
            s.setBreakpoints(lib, {30});
            s.configurationDone();
            EXPECT_EQ(s.nextPlace(20s), "lib.qx:30");
            EXPECT_EQ(s.callerFrames().size(), 2u);
            s.command("continue");
            EXPECT_EQ(s.nextPlace(20s), "lib.qx:30");
            s.finish(20s);
        }
    }
}

}  // namespace
