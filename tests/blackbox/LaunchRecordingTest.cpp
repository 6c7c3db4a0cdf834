// A launch looks at the recording its arguments name and never creates or
// writes it: a folder without a recording is left as it was, in both modes,
// whether the path ends in "/" or is glued to the folder's name.

#include <gtest/gtest.h>

#include <boost/filesystem.hpp>
#include <string>

#include "tests/support/DapClient.h"
#include "tests/support/TempDir.h"

namespace {

using nlohmann::json;
using testsupport::DapClient;
using namespace std::chrono_literals;

const char* const kEnvironment =
    R"({"selectedEnvironment":"e","environments":[{"environment":"e"}]})";

// Launches on the work directory text and lets whatever replay there is run
// to its end.
void launchAndRunOut(const std::string& replayTmpDir, bool timeTravel) {
    DapClient client;
    client.request("initialize", {{"adapterID", "quenx"}});
    const json launched = client.request("launch", {{"ReplayTmpDir", replayTmpDir},
                                                    {"replayExecId", "1"},
                                                    {"enviromentInfo", kEnvironment},
                                                    {"timeTravel", timeTravel}});
    if (launched["success"] == true) {
        client.request("configurationDone");
        client.waitForEvent("terminated", 10s);
    }
    EXPECT_EQ(client.closeAndWait(), 0);
}

TEST(LaunchRecording, AFolderWithoutARecordingIsLeftAsItWas) {
    for (const bool timeTravel : {false, true}) {
        const std::string parent = testsupport::makeTempDir(testsupport::testTmpDir(), "parent");
        const std::string work = parent + "/work";
        ASSERT_TRUE(boost::filesystem::create_directory(work));
        testsupport::writeFile(work + "/notes.txt", "the developer's own file\n");
        const std::string parentBefore = testsupport::folderState(parent);
        const std::string workBefore = testsupport::folderState(work);

        const std::string mode = timeTravel ? "time travel" : "plain";
        launchAndRunOut(work + "/", timeTravel);
        EXPECT_EQ(testsupport::folderState(work), workBefore)
            << mode << ": ReplayTmpDir ending in /";
        // Without the final "/" the file name is glued to the folder's:
        // <parent>/worktmp.rpl, which must not appear either.
        launchAndRunOut(work, timeTravel);
        EXPECT_EQ(testsupport::folderState(parent), parentBefore) << mode << ": glued path";
        EXPECT_EQ(testsupport::folderState(work), workBefore) << mode;
    }
}

}  // namespace
