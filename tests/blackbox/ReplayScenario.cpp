/*
 * Writes replay recordings as SQL and drives the program under test through protocol requests and
 * the events that answer them. A session first makes its temporary directories, then its client;
 * recordSql fills the database in the work directory, and start passes that directory on in the
 * launch request. Breakpoints and configurationDone follow, after which each command is paired
 * with one wait for a place. finish comes last, because it closes the client and then checks the
 * whole transcript. runScript shows the full order in one function.
 */
#include "tests/blackbox/ReplayScenario.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <utility>

#include "tests/support/Recording.h"
#include "tests/support/TempDir.h"

namespace replayscenario {

using nlohmann::json;

std::string recordingSql(const std::vector<Moment>& moments) {
    return testsupport::momentsRecordingSql(moments);
}

std::vector<Moment> nestedCalls() {
    return {{"MAIN.QX", "MAIN", 10, 1}, {"MAIN.QX", "MAIN", 11, 1}, {"LIB.QX", "OUTER", 20, 2},
            {"LIB.QX", "OUTER", 21, 2}, {"LIB.QX", "INNER", 30, 3}, {"LIB.QX", "INNER", 31, 3},
            {"LIB.QX", "OUTER", 22, 2}, {"LIB.QX", "INNER", 30, 3}, {"LIB.QX", "INNER", 31, 3},
            {"MAIN.QX", "MAIN", 12, 1}, {"MAIN.QX", "MAIN", 13, 1}};
}

std::string longRecordingSql(const std::string& source, long count) {
    return testsupport::recordingSchemaSql() + "BEGIN;\nINSERT INTO SOURCE VALUES (1, " +
           testsupport::sqlQuoted(source) +
           ", '');\n"
           "INSERT INTO STACK_FRAME VALUES (1, 1, 'MAIN');\n"
           "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " +
           std::to_string(count) +
           ") INSERT INTO STACK_MOMENT SELECT i, 1, CASE WHEN i = 1 THEN 1 ELSE 2 END, 1, i, i "
           "FROM n;\n"
           "INSERT INTO TIMELINE SELECT ID, 1, ID FROM STACK_MOMENT;\nCOMMIT;\n";
}

std::string busyRecordingSql(const std::string& source, long count) {
    return testsupport::busyRecordingSql(source, count, "CASE WHEN i = 1 THEN 1 ELSE 2 END", 1);
}

ReplaySession::ReplaySession() : ReplaySession(std::vector<std::string>{}) {}

// Members are initialised in their declaration order, so both directories exist before the client.
// The added "/" lets recordSql append the file name directly.
ReplaySession::ReplaySession(std::vector<std::string> extraEnv)
    : workDir(testsupport::makeTempDir(testsupport::testTmpDir(), "work") + "/"),
      workspace(testsupport::makeTempDir(testsupport::testTmpDir(), "workspace")),
      client({}, std::move(extraEnv)) {}

void ReplaySession::record(const std::vector<Moment>& moments) { recordSql(recordingSql(moments)); }

void ReplaySession::recordSql(const std::string& sql) {
    testsupport::buildDatabase(workDir + "tmp.rpl", sql);
}

std::string ReplaySession::addSource(const std::string& relPath) {
    const std::filesystem::path path = std::filesystem::path(workspace) / relPath;
    std::filesystem::create_directories(path.parent_path());
    testsupport::writeFile(path.string(), "// " + relPath + "\n");
    return path.string();
}

// Both parameters are merged over the defaults with update, so a key given by the caller wins, as
// with stopOnEntry false. The environment travels as a string, so its flags must be merged before
// dump.
void ReplaySession::start(const json& environmentFlags, const json& launchArguments) {
    json environment = {{"selectedEnvironment", "e"}, {"environments", {{{"environment", "e"}}}}};
    environment.update(environmentFlags);
    EXPECT_EQ(client.request("initialize", {{"adapterID", "quenx"}})["success"], true);
    json arguments = {{"ReplayTmpDir", workDir},
                      {"replayExecId", "1"},
                      {"enviromentInfo", environment.dump()},
                      {"stopOnEntry", true},
                      {"workspace", workspace}};
    arguments.update(launchArguments);
    const json launched = client.request("launch", arguments);
    EXPECT_EQ(launched["success"], true) << launched;
    EXPECT_TRUE(client.waitForEvent("initialized").has_value());
}

// Starting from json::array() keeps an empty list as [], not null, which clears the breakpoints of
// the source. Success is not checked here, since some callers expect a refusal.
json ReplaySession::setBreakpoints(const std::string& path, const std::vector<int>& lines) {
    json breakpoints = json::array();
    for (int line : lines) breakpoints.push_back({{"line", line}});
    return client.request(
        "setBreakpoints",
        {{"source", {{"path", path}}}, {"breakpoints", breakpoints}, {"lines", lines}});
}

void ReplaySession::configurationDone() {
    EXPECT_EQ(client.request("configurationDone")["success"], true);
}

void ReplaySession::command(const std::string& name) {
    const json response = client.request(name, {{"threadId", 1}});
    EXPECT_EQ(response["success"], true) << response;
}

std::optional<json> ReplaySession::nextStop(std::chrono::milliseconds timeout) {
    return client.waitForEvent("stopped", timeout);
}

Place ReplaySession::nextPlace(std::chrono::milliseconds timeout) {
    const auto event = client.waitFor(
        [](const json& m) {
            return m.value("type", "") == "event" &&
                   (m.value("event", "") == "stopped" || m.value("event", "") == "terminated");
        },
        timeout);
    // A timeout becomes an ordinary place, so a missing stop shows up as a mismatch in the
    // caller's comparison.
    if (!event) return "nothing";
    if ((*event)["event"] == "terminated") return "terminated";
    // The event itself is not read for a position; a stackTrace request supplies the name and
    // line, giving for example "lib.qx:20".
    const json top = topFrames();
    if (top.empty()) return "no frame";
    return top[0]["source"]["name"].get<std::string>() + ":" +
           std::to_string(top[0]["line"].get<int>());
}

json ReplaySession::stackTrace(int startFrame, int levels) {
    const json response = client.request(
        "stackTrace", {{"threadId", 1}, {"startFrame", startFrame}, {"levels", levels}});
    EXPECT_EQ(response["success"], true) << response;
    return response;
}

void ReplaySession::finish(std::chrono::milliseconds exitTimeout) {
    EXPECT_EQ(client.closeAndWait(exitTimeout), 0);
    // The replay has one thread: whatever the reason, a stop stops them all.
    for (const json& message : client.transcript()) {
        if (message.value("event", "") == "stopped") {
            EXPECT_EQ(message["body"]["allThreadsStopped"], true) << message;
        }
    }
    testsupport::expectMessagesFitTheSchema(client.transcript());
}

void runScript(const Script& script) {
    ReplaySession session;
    session.record(script.moments);
    session.addSource("main.qx");
    session.addSource("src/lib.qx");
    session.start();
    for (const auto& [file, lines] : script.breakpoints) {
        const json answer = session.setBreakpoints(session.workspace + "/" + file, lines);
        EXPECT_EQ(answer["success"], true) << answer;
    }
    session.configurationDone();
    // The first place is reached without a command, so places ends up one longer than commands.
    std::vector<Place> places = {session.nextPlace()};
    for (const std::string& command : script.commands) {
        session.command(command);
        places.push_back(session.nextPlace());
    }
    EXPECT_EQ(places, script.places) << script.label;
    EXPECT_FALSE(session.nextStop(200ms).has_value()) << script.label;
    session.finish();
}

}  // namespace replayscenario
