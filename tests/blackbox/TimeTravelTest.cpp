// The time-travel mode over the protocol: step back and reverse continue
// show what forward stepping showed at the same moments, the ends of the
// recording, stale references, breakpoint ids and unverified lines, the
// capabilities event and the numbering of messages.

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "tests/blackbox/TravelScenario.h"

namespace {

using nlohmann::json;
using namespace replayscenario;
class TimeTravel : public ::testing::Test, public TravelSession {};

// Keeps the snapshot of each forward stop under its place, then walks backwards and demands an
// equal snapshot at the same place.
TEST_F(TimeTravel, SteppingBackShowsWhatSteppingForwardShowed) {
    launch();
    session.configurationDone();
    ASSERT_EQ(session.nextStop().value()["body"]["reason"], "entry");
    std::map<std::string, json> forward;
    std::vector<std::string> order;
    for (;;) {
        const json seen = snapshot();
        const std::string place = placeOf(seen);
        // A place met twice ends the walk, so this relies on no two moments sharing the same stack
        // of lines. The count of 13 below catches a walk that ended too early.
        if (forward.count(place) != 0) break;  // the end of the recording repeats itself
        forward[place] = seen;
        order.push_back(place);
        command("stepIn");
    }
    // Every moment but LOST's, whose source the workspace lacks, and G's,
    // which LOST calls: stepping into LOST steps over it.
    ASSERT_EQ(order.size(), 13u);

    // Back from the end, and back from inside the recursion.
    struct Walk {
        const char* label;
        std::vector<std::string> places;  // where each stepBack stops, innermost line first
    } walks[] = {
        {"from the end", {"12 ", "11 ", "10 "}},
        {"from the innermost F",
         {"22 21 21 11 ", "20 21 21 11 ", "21 21 11 ", "20 21 11 ", "21 11 ", "20 11 ", "11 ",
          "10 "}},
    };
    // The order of the walks matters: the first starts at the end of the recording, where the
    // forward loop stopped, and the second starts where the first one leaves the replay.
    for (const Walk& walk : walks) {
        if (std::string(walk.label) == "from the innermost F") {
            session.setBreakpoints(rec, {23});
            EXPECT_EQ(command("reverseContinue")["reason"], "step");  // back to the start
            EXPECT_EQ(command("continue")["reason"], "breakpoint");
            session.setBreakpoints(rec, {});
        }
        // A step back does not enter calls: from 12 it lands on 11, not inside the F that 11
        // called. From the first line of a call it goes out to the caller, as from "20 21 11 " to
        // "21 11 ".
        for (const std::string& expected : walk.places) {
            const json stop = command("stepBack");
            EXPECT_EQ(stop["reason"], "step") << walk.label;
            const json seen = snapshot();
            EXPECT_EQ(placeOf(seen), expected) << walk.label;
            // Checked first because forward[expected] would insert a null entry for an unknown
            // place.
            ASSERT_EQ(forward.count(expected), 1u) << expected;
            EXPECT_EQ(seen, forward[expected]) << walk.label << " at " << expected;
        }
        EXPECT_EQ(command("stepBack")["description"], "Start of the recording") << walk.label;
        command("next");
    }
    session.finish();
}

TEST_F(TimeTravel, ReverseContinueVisitsTheForwardHitsInReverse) {
    // Without the entry stop the first stop is already a breakpoint hit, so the loop below can
    // begin with nextStop() and go on with continue.
    launch({{"stopOnEntry", false}});
    const json answer = session.setBreakpoints(rec, {20, 22});
    session.configurationDone();
    std::vector<std::string> hits;
    for (json stop = session.nextStop().value()["body"]; stop["reason"] == "breakpoint";
         stop = command("continue")) {
        EXPECT_EQ(stop["hitBreakpointIds"].size(), 1u);
        hits.push_back(placeOf(snapshot()));
    }
    ASSERT_EQ(hits.size(), 6u);
    EXPECT_EQ(placeOf(snapshot()), "13 ") << "the end of the recording";
    std::vector<std::string> back;
    for (json stop = command("reverseContinue"); stop["reason"] == "breakpoint";
         stop = command("reverseContinue")) {
        back.push_back(placeOf(snapshot()));
        const int id = stop["hitBreakpointIds"][0];
        // std::stoi stops at the first space, so "20 21 11 " gives 20, the innermost line.
        const int line = std::stoi(back.back());
        EXPECT_EQ(id, line == 20 ? answer["body"]["breakpoints"][0]["id"]
                                 : answer["body"]["breakpoints"][1]["id"]);
    }
    EXPECT_EQ(placeOf(snapshot()), "10 ") << "the start of the recording";
    EXPECT_EQ(back, std::vector<std::string>(hits.rbegin(), hits.rend()));
    session.finish();
}

TEST_F(TimeTravel, TheEndsOfTheRecordingStopAndTerminateEndsTheReplay) {
    launch();
    session.configurationDone();
    ASSERT_EQ(session.nextStop().value()["body"]["reason"], "entry");
    // Moving past an end is no error: it gives an ordinary stop with reason step, and the
    // description tells which end it is.
    const json atStart = command("stepBack");
    EXPECT_EQ(atStart["reason"], "step");
    EXPECT_EQ(atStart["description"], "Start of the recording");
    EXPECT_EQ(session.topFrames()[0]["line"], 10);
    for (const char* forward : {"continue", "next", "stepOut"}) {
        const json atEnd = command(forward);
        EXPECT_EQ(atEnd["reason"], "step") << forward;
        EXPECT_EQ(atEnd["description"], "End of the recording") << forward;
        EXPECT_EQ(session.topFrames()[0]["line"], 13) << forward;
    }
    EXPECT_EQ(session.client.request("terminate")["success"], true);
    EXPECT_TRUE(session.client.waitForEvent("terminated").has_value());
    // Once terminated, moves in both directions are refused with the command's own name in front,
    // as in "next: the replay has ended".
    for (const char* moving : {"next", "stepBack", "continue", "reverseContinue"}) {
        const json refused = session.client.request(moving, {{"threadId", 1}});
        EXPECT_EQ(refused["success"], false) << moving;
        EXPECT_EQ(refused["message"], std::string(moving) + ": the replay has ended");
    }
    // A refused move must not be followed by a late stopped event.
    EXPECT_TRUE(session.client.staysQuiet(300ms));
    session.finish();
}

TEST_F(TimeTravel, ReferencesGivenBeforeTheReplayMovedAreRefused) {
    launch();
    session.configurationDone();
    ASSERT_TRUE(session.nextStop().has_value());
    // Leaves the entry first, because a stepBack from the start would not move the replay and the
    // references would have no reason to go stale.
    command("next");
    const int frameId = session.topFrames()[0]["id"];
    const json scopes = session.client.request("scopes", {{"frameId", frameId}});
    const int reference = scopes["body"]["scopes"][0]["variablesReference"];
    command("stepBack");
    const char* moved = "the replay has moved since this reference was given";
    const json staleScopes = session.client.request("scopes", {{"frameId", frameId}});
    EXPECT_EQ(staleScopes["success"], false);
    EXPECT_EQ(staleScopes["message"], std::string("scopes: ") + moved);
    const json staleVariables =
        session.client.request("variables", {{"variablesReference", reference}});
    EXPECT_EQ(staleVariables["message"], std::string("variables: ") + moved);
    // TOTAL is evaluated in a stale frame, so the refusal has to be about the frame and not about
    // the name.
    const json staleFrame = session.client.request(
        "evaluate", {{"expression", "TOTAL"}, {"frameId", frameId}, {"context", "hover"}});
    EXPECT_EQ(staleFrame["message"], std::string("evaluate: ") + moved);
    // What this stop gives answers.
    const int fresh = session.topFrames()[0]["id"];
    EXPECT_EQ(session.client.request("scopes", {{"frameId", fresh}})["success"], true);
    session.finish();
}

TEST_F(TimeTravel, BreakpointsCarryIdsAndOnlyRecordedLinesAreVerified) {
    launch();
    const json first = session.setBreakpoints(main, {10, 99, 10});
    ASSERT_EQ(first["success"], true);
    const json& answered = first["body"]["breakpoints"];
    ASSERT_EQ(answered.size(), 3u);
    EXPECT_EQ(answered[0]["verified"], true);
    EXPECT_EQ(answered[1]["verified"], false);
    EXPECT_EQ(answered[1]["reason"], "failed");
    EXPECT_EQ(answered[1]["message"], "The recording never ran this line");
    EXPECT_EQ(answered[0]["id"], answered[2]["id"]) << "the same line keeps its id";
    EXPECT_NE(answered[0]["id"], answered[1]["id"]);
    const json again = session.setBreakpoints(main, {13, 10});
    EXPECT_EQ(again["body"]["breakpoints"][1]["id"], answered[0]["id"]);
    const json other = session.setBreakpoints(rec, {10});
    EXPECT_NE(other["body"]["breakpoints"][0]["id"], answered[0]["id"]) << "another file";
    EXPECT_EQ(other["body"]["breakpoints"][0]["verified"], false);
    session.configurationDone();
    EXPECT_EQ(session.nextStop().value()["body"]["reason"], "entry");
    session.finish();
}

TEST_F(TimeTravel, TheModeAnnouncesItselfAndNumbersEveryMessage) {
    launch();
    const auto capabilities = session.client.waitForEvent("capabilities");
    ASSERT_TRUE(capabilities.has_value());
    // The whole object is compared, so a capability added or dropped in the program has to be
    // changed here too.
    EXPECT_EQ((*capabilities)["body"]["capabilities"],
              json::parse(R"({"supportsStepBack":true,"supportsTerminateRequest":true,
                  "supportsGotoTargetsRequest":true,"supportsRestartFrame":true,
                  "supportsRestartRequest":true,"supportsLoadedSourcesRequest":true,
                  "supportsCompletionsRequest":true,
                  "supportsConditionalBreakpoints":true,"supportsHitConditionalBreakpoints":true,
                  "supportsLogPoints":true,"supportsBreakpointLocationsRequest":true,
                  "supportsDataBreakpoints":true,"supportsClipboardContext":true,
                  "completionTriggerCharacters":[":","["]})"));
    session.configurationDone();
    ASSERT_TRUE(session.nextStop().has_value());
    // One move and the finish put their messages in the transcript before its numbering is
    // checked.
    command("next");
    session.finish();
    // The capabilities come first, before initialized invites the client's
    // breakpoints, then the launch response; from the capabilities on every
    // message is numbered one above the one before it.
    const auto& transcript = session.client.transcript();
    size_t first = 0;
    while (transcript[first].value("event", "") != "capabilities") ++first;
    // Makes the two reads that follow stay inside the transcript.
    ASSERT_LT(first + 2, transcript.size());
    EXPECT_EQ(transcript[first + 1].value("event", ""), "initialized");
    EXPECT_EQ(transcript[first + 2].value("command", ""), "launch");
    for (size_t i = 0; i < first; ++i)
        EXPECT_NE(transcript[i].value("command", ""), "launch") << "answered before: " << i;
    for (size_t i = first; i + 1 < transcript.size(); ++i)
        EXPECT_EQ(transcript[i + 1]["seq"].get<int>(), transcript[i]["seq"].get<int>() + 1) << i;
}

TEST_F(TimeTravel, EvaluateAlwaysCarriesAReferenceAndLooksInTheNamedFrame) {
    launch();
    session.setBreakpoints(rec, {50});
    session.configurationDone();
    ASSERT_TRUE(session.nextStop().has_value());  // the entry
    command("continue");                          // G, called from LOST, in the recursion
    const json frames = session.stackTrace(0, 0)["body"]["stackFrames"];
    // Innermost first, the frames are G, LOST, three activations of F and MAIN. The frame indexes
    // in the cases below count on this order.
    ASSERT_EQ(frames.size(), 6u);
    // The caller in the source the workspace lacks: its name only.
    EXPECT_EQ(frames[1]["source"],
              json::parse(R"({"name":"GONE.QX","presentationHint":"deemphasize",
        "origin":"not in the workspace","sources":[],"checksums":[]})"));
    // A name the frame does not see is refused, saying so.
    struct Case {
        const char* expression;
        int frame;  // index into frames
        const char* context;
        const char* result;  // nullptr: refused
    } cases[] = {
        {"Y", 0, "watch", "7"},        {"X", 1, "hover", "9"},        {"Y", 1, "hover", nullptr},
        {"N", 2, "repl", "1"},         {"MODE", 0, "watch", nullptr}, {"MODE", 5, "watch", "a"},
        {"CFG", 5, "watch", "object"}, {"CFG", 4, "hover", nullptr},
    };
    // The same name answers differently by frame: Y is 7 in G at index 0 but refused in its caller
    // at index 1, and CFG is known to MAIN at index 5 but not to the F it called at index 4.
    for (const Case& c : cases) {
        const json answer = session.client.request("evaluate", {{"expression", c.expression},
                                                                {"frameId", frames[c.frame]["id"]},
                                                                {"context", c.context}});
        if (c.result == nullptr) {
            EXPECT_EQ(answer["success"], false) << c.expression;
            // This text has no "evaluate: " in front, unlike the refusal of a stale frame.
            EXPECT_EQ(answer["message"], std::string(c.expression) + " is not visible here");
            continue;
        }
        ASSERT_EQ(answer["success"], true) << c.expression;
        EXPECT_EQ(answer["body"]["result"], c.result) << c.expression;
        EXPECT_TRUE(answer["body"].contains("variablesReference")) << c.expression;
        // The field is there for plain values too, where it is 0. A nonzero reference means the
        // value can be expanded, as CFG can.
        EXPECT_EQ(answer["body"]["variablesReference"] != 0, std::string(c.result) == "object")
            << c.expression;
    }
    session.finish();
}

}  // namespace
