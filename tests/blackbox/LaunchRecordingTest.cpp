// A launch looks at the recording its arguments name before it answers, and
// never creates or writes it. One that cannot replay is refused saying why,
// in both modes, and a folder without a recording is left as it was, whether
// the path ends in "/" or is glued to the folder's name. A workspace that
// holds none of the recorded sources is said before the replay shows
// anything.

#include <gtest/gtest.h>

#include <boost/filesystem.hpp>
#include <string>
#include <vector>

#include "tests/blackbox/ReplayScenario.h"
#include "tests/support/DapClient.h"
#include "tests/support/Recording.h"
#include "tests/support/TempDir.h"

namespace {

using nlohmann::json;
using testsupport::DapClient;
using namespace std::chrono_literals;

// Starts the debug adapter through a protocol client on folders whose recording is missing,
// broken, incomplete or whole, and checks what the launch answers and leaves behind. Two tests
// compare folder snapshots and exact refusal texts. The third records a real replay, then filters
// the client's transcript for important output. Each scenario runs with time travel off and on and
// gets an adapter session of its own, so nothing carries over from one launch to the next.
const char* const kEnvironment =
    R"({"selectedEnvironment":"e","environments":[{"environment":"e"}]})";

// Launches on the work directory text and lets whatever replay there is run
// to its end.
void launchAndRunOut(const std::string& replayTmpDir, bool timeTravel) {
    // The launch's answer decides how far the session goes. After a refusal no replay runs, so
    // waiting for a terminated event would only use up the 10 seconds. The exit status must be 0
    // either way.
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
        // The work folder gets a parent of its own because a glued path lands beside the folder,
        // not in it. Both snapshots are taken after notes.txt is written, so that only a launch
        // can change them.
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
        // Compared after both launches, so a file that either of them left beside the work folder
        // shows here.
        EXPECT_EQ(testsupport::folderState(parent), parentBefore) << mode << ": glued path";
        EXPECT_EQ(testsupport::folderState(work), workBefore) << mode;
    }
}

TEST(LaunchRecording, ALaunchThatCannotReplayIsRefusedSayingWhy) {
    const std::string base = testsupport::testTmpDir();
    const std::string recorded = testsupport::makeTempDir(base, "recorded") + "/";
    // The extra TIMELINE row adds a second execution, so the refusal of execution 99 has to list
    // "1, 2" and not just one number.
    testsupport::buildDatabase(
        recorded + "tmp.rpl", testsupport::momentsRecordingSql({{"MAIN.QX", "MAIN", 1, 1}}, {}, 1) +
                                  "INSERT INTO TIMELINE VALUES (2, 2, 1);");
    const std::string empty = testsupport::makeTempDir(base, "empty") + "/";
    const std::string text = testsupport::makeTempDir(base, "text") + "/";
    testsupport::writeFile(text + "tmp.rpl", "a text file\n");
    const std::string partial = testsupport::makeTempDir(base, "partial") + "/";
    // Timeline is spelled in mixed case on purpose: the expected message leaves it out of the
    // missing tables, so table names have to match whatever their case.
    testsupport::buildDatabase(partial + "tmp.rpl",
                               "CREATE TABLE SOURCE (ID); CREATE TABLE Timeline (ID);");
    // The directory and execution id go into the launch request as they stand; the message is
    // compared whole, so a change of wording in the adapter has to be made here too.
    struct Case {
        const char* label;
        std::string replayTmpDir;
        std::string executionId;
        std::string message;
    };
    // Cuts the final "/" off, so that for a folder /a/empty/ the file looked for becomes
    // /a/emptytmp.rpl.
    const std::string gluedDir = empty.substr(0, empty.size() - 1);
    const Case cases[] = {
        {"missing file", empty, "1", "no recording at " + empty + "tmp.rpl"},
        {"missing file, the path glued", gluedDir, "1",
         "no recording at " + gluedDir + "tmp.rpl (ReplayTmpDir does not end in \"/\")"},
        {"a file that is no database", text, "1",
         text + "tmp.rpl is not a recording: file is not a database"},
        {"a database without the recording's tables", partial, "1",
         partial + "tmp.rpl is not a recording: its tables STACK_FRAME, STACK_MOMENT, "
                   "VARIABLE, VARIABLE_VALUE, VARIABLEMOMENTENTITY are missing"},
        {"a recording without the execution", recorded, "99",
         "execution 99 is not in " + recorded + "tmp.rpl; it holds 1, 2"},
        {"an empty execution id", recorded, "", "the execution id is empty"},
    };
    for (const bool timeTravel : {false, true}) {
        for (const auto& c : cases) {
            const std::string label = std::string(c.label) + (timeTravel ? ", time travel" : "");
            DapClient client;
            client.request("initialize", {{"adapterID", "quenx"}});
            const json launched = client.request("launch", {{"ReplayTmpDir", c.replayTmpDir},
                                                            {"replayExecId", c.executionId},
                                                            {"enviromentInfo", kEnvironment},
                                                            {"timeTravel", timeTravel}});
            EXPECT_EQ(launched["success"], false) << label;
            EXPECT_EQ(launched["message"], c.message) << label;
            // The reasons share one error id, so only the message tells them apart.
            EXPECT_EQ(launched["body"]["error"]["id"], 3001) << label;
            // Sent although the launch failed, to show that the refusal left no replay behind that
            // could still be started.
            EXPECT_EQ(client.request("configurationDone")["message"],
                      "configurationDone: no replay is launched")
                << label;
            EXPECT_EQ(client.closeAndWait(), 0) << label;
            // Read after the client has closed, when the transcript is complete. Responses have no
            // event field and read as "", which passes.
            for (const json& message : client.transcript())
                EXPECT_NE(message.value("event", ""), "initialized") << label;
            testsupport::expectMessagesFitTheSchema(client.transcript());
        }
    }
}

// The important output lines of the transcript, and whether each came before
// the first stopped or terminated event.
struct ImportantOutput {
    std::vector<std::string> lines;
    // Stays true when there are no lines at all, so a caller has to check the number of lines as
    // well.
    bool beforeTheFirstStopOrEnd = true;
};

// Walks the transcript once in order of arrival. A single important line after the first stopped
// or terminated event clears the flag for the whole transcript.
ImportantOutput importantOutputOf(const std::vector<json>& transcript) {
    ImportantOutput seen;
    bool stoppedOrEnded = false;
    for (const json& message : transcript) {
        const std::string event = message.value("event", "");
        if (event == "stopped" || event == "terminated") stoppedOrEnded = true;
        if (event != "output" || message["body"].value("category", "") != "important") continue;
        seen.lines.push_back(message["body"]["output"]);
        if (stoppedOrEnded) seen.beforeTheFirstStopOrEnd = false;
    }
    return seen;
}

TEST(LaunchRecording, AWorkspaceWithoutAnyRecordedSourceIsSaidOnceBeforeTheReplayShowsAnything) {
    for (const bool timeTravel : {false, true}) {
        for (const bool holdsOne : {false, true}) {
            const std::string label = std::string(holdsOne ? "lib.qx in the workspace" : "none") +
                                      (timeTravel ? ", time travel" : "");
            replayscenario::ReplaySession session;
            session.record(replayscenario::nestedCalls());  // MAIN.QX first, then LIB.QX
            // Keeps the workspace from being empty without adding a recorded source. With
            // holdsOne, one match is enough to silence the message: src/lib.qx stands for LIB.QX
            // despite its case and subfolder, while MAIN.QX stays absent.
            session.addSource("notes.txt");
            if (holdsOne) session.addSource("src/lib.qx");
            session.start(json::object(), {{"timeTravel", timeTravel}, {"stopOnEntry", false}});
            session.configurationDone();
            session.nextPlace();
            session.finish();
            const ImportantOutput seen = importantOutputOf(session.client.transcript());
            if (holdsOne) {
                // The streamed text is evaluated only when the check fails, and then lines has an
                // element, so front() is not called on an empty vector.
                EXPECT_TRUE(seen.lines.empty()) << label << ": " << seen.lines.front();
                continue;
            }
            // An ASSERT, since the next check indexes lines[0].
            ASSERT_EQ(seen.lines.size(), 1u) << label;
            EXPECT_EQ(seen.lines[0], "The workspace \"" + session.workspace +
                                         "\" holds none of the recorded sources, so no stop can "
                                         "be shown; the first looked for is MAIN.QX\n")
                << label;
            EXPECT_TRUE(seen.beforeTheFirstStopOrEnd) << label;
        }
    }
}

}  // namespace
