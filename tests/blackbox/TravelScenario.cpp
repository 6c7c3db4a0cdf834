/*
 * Builds a recorded run as SQL text and drives a replay session over it, turning what the client
 * is shown into plain JSON that tests can compare. launch comes first, because command, expand and
 * snapshot send their requests to the session it starts. From then on command moves the replay and
 * waits for its stop, and snapshot reads that stop, using expand to walk each variable tree.
 * placeOf sends nothing and works on a snapshot already taken.
 */
#include "tests/blackbox/TravelScenario.h"

#include "tests/support/RecordingBuilder.h"

namespace replayscenario {

using nlohmann::json;
using testsupport::RecordingBuilder;

// The second argument of change is the variable's id. Each level of F has its own N, with id 10,
// 11 or 12, and a return writes the same id again: moment 12 gives id 11 the value 2. ACC adds up
// on the way back, 1, then 2 + 1 = 3, then 3 + 3 = 6, which becomes TOTAL.
std::string travelRecording() {
    RecordingBuilder r;
    r.moment(1, "MAIN.QX", "MAIN", 10, 1)
        .change(1, 1, "LOCAL", "TOTAL", "Numeric", "0")
        .change(1, 2, "STATIC", "CFG", "Object", "Object")
        .change(1, 3, "STATIC", "MODE", "Character", "a", 2, 1);
    r.moment(2, "MAIN.QX", "MAIN", 11, 1);
    r.moment(3, "REC.QX", "F", 20, 2).change(3, 10, "LOCAL", "N", "Numeric", "3");
    r.moment(4, "REC.QX", "F", 21, 2);
    r.moment(5, "REC.QX", "F", 20, 3).change(5, 11, "LOCAL", "N", "Numeric", "2");
    r.moment(6, "REC.QX", "F", 21, 3);
    r.moment(7, "REC.QX", "F", 20, 4).change(7, 12, "LOCAL", "N", "Numeric", "1");
    r.moment(8, "REC.QX", "F", 22, 4).change(8, 13, "LOCAL", "ACC", "Numeric", "1");
    r.moment(9, "GONE.QX", "LOST", 40, 5).change(9, 14, "LOCAL", "X", "Numeric", "9");
    r.moment(10, "REC.QX", "G", 50, 6).change(10, 15, "LOCAL", "Y", "Numeric", "7");
    // The depth falls from 6 to 4 at once: G and LOST have no moment on the way back.
    r.moment(11, "REC.QX", "F", 23, 4);
    r.moment(12, "REC.QX", "F", 22, 3)
        .change(12, 11, "LOCAL", "N", "Numeric", "2")
        .change(12, 16, "LOCAL", "ACC", "Numeric", "3");
    r.moment(13, "REC.QX", "F", 22, 2)
        .change(13, 10, "LOCAL", "N", "Numeric", "3")
        .change(13, 17, "LOCAL", "ACC", "Numeric", "6");
    r.moment(14, "MAIN.QX", "MAIN", 12, 1)
        .change(14, 1, "LOCAL", "TOTAL", "Numeric", "6")
        .change(14, 20, "LOCAL", "ARR", "Array", "{...}")
        .change(14, 21, "LOCAL", "1", "Numeric", "x", 20, 1)
        .change(14, 22, "LOCAL", "2", "Numeric", "y", 20, 1);
    r.moment(15, "MAIN.QX", "MAIN", 13, 1).change(15, 3, "STATIC", "MODE", "Character", "b", 2, 1);
    return r.sqlText();
}

namespace {

const json kEnvironment = {{"debug_showStatics", true}};

}  // namespace

void TravelSession::launch(const json& extra) {
    session.recordSql(travelRecording());
    main = session.addSource("main.qx");
    rec = session.addSource("src/rec.qx");
    json arguments = {{"timeTravel", true}, {"replayExecId", RecordingBuilder::kExecutionId}};
    // update replaces whole top-level keys, so an extra replayExecId wins over the default.
    arguments.update(extra);
    session.start(kEnvironment, arguments);
}

json TravelSession::expand(int reference) {
    json listed = json::array();
    // A value without children has reference 0, which ends the recursion.
    if (reference <= 0) return listed;
    const json answer = session.client.request("variables", {{"variablesReference", reference}});
    EXPECT_EQ(answer["success"], true) << answer;
    for (const json& variable : answer["body"]["variables"]) {
        listed.push_back({variable["name"], variable["value"], variable.value("type", ""),
                          expand(variable["variablesReference"])});
    }
    return listed;
}

json TravelSession::snapshot() {
    json seen = json::object();
    const json frames = session.stackTrace(0, 0)["body"]["stackFrames"];
    for (const json& frame : frames) {
        json shown = {frame["name"], frame["line"], frame["source"].value("name", "")};
        const json scopes = session.client.request("scopes", {{"frameId", frame["id"]}});
        for (const json& scope : scopes["body"]["scopes"])
            shown.push_back({scope["name"], expand(scope["variablesReference"])});
        seen["frames"].push_back(shown);
    }
    for (const char* name : {"N", "ACC", "TOTAL", "ARR", "CFG", "MODE", "X", "Y"}) {
        const json value =
            session.client.request("evaluate", {{"expression", name}, {"context", "watch"}});
        // A name the innermost frame does not see is refused, saying so.
        if (value["success"] != true) {
            seen["watch"][name] = {value.value("message", ""), false};
            continue;
        }
        // Keeps only whether there are children, since reference numbers may differ between two
        // visits to one place.
        seen["watch"][name] = {value["body"]["result"], value["body"]["variablesReference"] != 0};
    }
    return seen;
}

std::string TravelSession::placeOf(const json& seen) {
    std::string place;
    for (const json& frame : seen["frames"]) place += std::to_string(frame[1].get<int>()) + " ";
    return place;
}

json TravelSession::command(const std::string& name, const json& arguments) {
    const json answer = session.client.request(name, arguments);
    EXPECT_EQ(answer["success"], true) << answer;
    const auto stop = session.nextStop();
    EXPECT_TRUE(stop.has_value()) << name;
    // A missing stop is reported without ending the test, so a null body stands in for it.
    return stop ? (*stop)["body"] : json();
}

}  // namespace replayscenario
