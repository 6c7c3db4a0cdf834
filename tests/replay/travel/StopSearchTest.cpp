// Where each command stops, searched on the timeline: the rules of continue,
// next, stepIn and stepOut, breakpoints matched by file name, and moments
// the workspace cannot show turning a command into a step over.

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <set>
#include <string>
#include <vector>

#include "replay/load/ReferenceStatements.h"
#include "replay/travel/StopSearch.h"
#include "tests/support/ReplayFixture.h"

namespace orvreplay {
namespace {

using replaytest::Moment;

// MAIN calls OUTER, which calls INNER twice; the second INNER returns
// straight to MAIN. Moment indexes:
//   0 MAIN 10  1 MAIN 11  2 OUTER 20  3 OUTER 21  4 INNER 30  5 INNER 31
//   6 OUTER 22  7 INNER 30  8 INNER 31  9 MAIN 12  10 MAIN 13
const std::vector<Moment> kNested = {
    {"MAIN.QX", "MAIN", 10, 1}, {"MAIN.QX", "MAIN", 11, 1}, {"LIB.QX", "OUTER", 20, 2},
    {"LIB.QX", "OUTER", 21, 2}, {"LIB.QX", "INNER", 30, 3}, {"LIB.QX", "INNER", 31, 3},
    {"LIB.QX", "OUTER", 22, 2}, {"LIB.QX", "INNER", 30, 3}, {"LIB.QX", "INNER", 31, 3},
    {"MAIN.QX", "MAIN", 12, 1}, {"MAIN.QX", "MAIN", 13, 1},
};

// Checks where the forward commands, the breakpoint searches and a pause stop. Small recordings
// are written to a database and loaded as a timeline, and breakpoints go through a real registry,
// so keys and file names meet as they do for an editor. Both are handed to the search in a
// SearchInputs, together with a predicate saying which sources the workspace can show. The
// searches work on moment indexes, with -1 standing for the place before the first moment.
std::shared_ptr<const Timeline> load(const std::vector<Moment>& moments) {
    const std::string path = replaytest::buildRecording(moments);
    sqlite3* database = nullptr;
    sqlite3_open(path.c_str(), &database);
    auto timeline = loadTimelineByStatements(database, "1");
    // The tests search the timeline after this close, so it must not depend on the open database.
    sqlite3_close(database);
    return timeline;
}

// Breakpoints as the editor sets them: file name and lines, keyed by stem.
BreakpointSet breakpoints(const std::vector<std::pair<std::string, std::vector<int>>>& files) {
    BreakpointRegistry registry;
    for (const auto& [fileName, lines] : files) {
        std::vector<std::pair<int, std::string>> entries;
        for (int line : lines) entries.emplace_back(line, "");
        std::string key = sourceStem(fileName);
        // Keys are in upper case because a recorded stem is looked up as it stands: LIB.QX meets
        // the key LIB, while a recorded lib.qx finds nothing. The cast is needed because toupper
        // is undefined for negative char values.
        for (char& c : key) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        registry.setBreakpoints(key, fileName, "/ws/" + fileName, entries);
    }
    // Returns a copy of the set, since the registry ends with this function.
    return *registry.snapshot();
}

// One command run on the nested recording, with the breakpoints and hidden sources it runs under
// and the stop it must reach.
struct PlanCase {
    const char* label;
    ForwardCommand command;
    // Qualified on purpose: plain Moment is a row of the recording in this file, while this one is
    // an index into the timeline, with -1 before the first moment.
    orvreplay::Moment from;
    std::vector<std::pair<std::string, std::vector<int>>> files;
    std::set<std::string> hidden;  // recorded sources the workspace lacks
    orvreplay::Moment stop;        // -1: the command runs to the end
    // False also when a hit lies in a hidden source: the command then ends as a step over and does
    // not stop at a breakpoint.
    bool atBreakpoint;
};

TEST(StopSearch, ForwardCommandsStopWhereTheirRulesSay) {
    using C = ForwardCommand;
    // Next from moment 1 at level 1 passes moments 2 to 8, which are deeper, and stops at 9.
    // StepOut from 7 at level 3 also reaches 9, because that INNER returns straight to MAIN. With
    // LIB.QX hidden, the hit at 4 is stepped over, and OUTER at 6 is hidden as well, so the stop
    // is again 9.
    const PlanCase cases[] = {
        {"the first run stops at the first hit", C::Continue, -1, {{"main.qx", {11}}}, {}, 1, true},
        {"continue goes to the next hit", C::Continue, 1, {{"lib.qx", {30}}}, {}, 4, true},
        {"continue passes the current moment", C::Continue, 4, {{"lib.qx", {30}}}, {}, 7, true},
        {"continue past the last hit ends", C::Continue, 7, {{"lib.qx", {30}}}, {}, -1, false},
        {"no breakpoints: runs to the end", C::Continue, -1, {}, {}, -1, false},
        {"the nearest of several files wins",
         C::Continue,
         0,
         {{"lib.qx", {22}}, {"main.qx", {11, 13}}},
         {},
         1,
         true},
        {"next passes a call", C::Next, 1, {}, {}, 9, false},
        {"next in a callee passes its call", C::Next, 3, {}, {}, 6, false},
        {"next at a function's last moment returns", C::Next, 5, {}, {}, 6, false},
        {"next passes breakpoints inside the call", C::Next, 1, {{"lib.qx", {30}}}, {}, 9, false},
        {"stepIn takes the next moment", C::StepIn, 1, {}, {}, 2, false},
        {"stepIn at the last moment ends", C::StepIn, 10, {}, {}, -1, false},
        {"stepOut returns to the caller", C::StepOut, 4, {}, {}, 6, false},
        {"stepOut of a double return", C::StepOut, 7, {}, {}, 9, false},
        {"stepOut of the outermost frame ends", C::StepOut, 1, {}, {}, -1, false},
        {"stepIn into a hidden source steps over it", C::StepIn, 1, {}, {"LIB.QX"}, 9, false},
        {"a hit in a hidden source steps over from there",
         C::Continue,
         1,
         {{"lib.qx", {30}}},
         {"LIB.QX"},
         9,
         false},
        {"a hidden source at the end ends", C::Next, 8, {}, {"MAIN.QX"}, -1, false},
    };
    const auto timeline = load(kNested);
    for (const PlanCase& c : cases) {
        SCOPED_TRACE(c.label);
        const BreakpointSet set = breakpoints(c.files);
        // The hidden names are compared with the recorded spelling, so they must be written
        // exactly as in the recording, such as LIB.QX.
        const SearchInputs in{*timeline, set, [&](NameId name) {
                                  return c.hidden.count(std::string(timeline->text(name))) == 0;
                              }};
        const StopPlan plan = planForward(in, c.command, c.from);
        EXPECT_EQ(plan.ended, c.stop == -1);
        // A command that runs to the end still names a moment, the last one, which is index 10
        // here.
        EXPECT_EQ(plan.moment, c.stop == -1 ? timeline->size() - 1 : c.stop);
        EXPECT_EQ(plan.atBreakpoint(), c.atBreakpoint);
    }
}

TEST(StopSearch, BreakpointsMatchTheRecordedNameByFileName) {
    struct Case {
        const char* label;
        std::string recorded;
        std::string fileName;
        bool hits;
    } cases[] = {
        {"upper-case recorded name of a lower-case file", "LIB.QX", "lib.qx", true},
        {"a recorded name in lower case meets no file", "lib.qx", "lib.qx", false},
        {"the extension counts", "LIB.PRG", "lib.qx", false},
        {"folders of the recorded name do not count", "SRC/LIB.QX", "lib.qx", false},
        {"a backslash is part of the name", "SRC\\LIB.QX", "src\\lib.qx", true},
        {"a backslash does not split the stem", "SRC\\LIB.QX", "lib.qx", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const auto timeline = load({{c.recorded, "F", 5, 1}, {c.recorded, "F", 6, 1}});
        const BreakpointSet set = breakpoints({{c.fileName, {6}}});
        const SearchInputs in{*timeline, set, [](NameId) { return true; }};
        EXPECT_EQ(hitsBreakpoint(in, 1), c.hits);
        EXPECT_FALSE(hitsBreakpoint(in, 0));
        // Both searches leave out the moment they start from, so -1 and 2, one step outside either
        // end, cover the whole recording.
        EXPECT_EQ(nextBreakpointHit(in, -1).has_value(), c.hits);
        EXPECT_EQ(previousBreakpointHit(in, 2).has_value(), c.hits);
    }
}

TEST(StopSearch, StemsSplitOnSlashesOnly) {
    // Only the last dot after the last slash starts the extension: ORDERS.X.QX keeps ORDERS.X, and
    // the dot in dir.d is ignored. A leading dot starts no extension, so .HIDDEN stays whole.
    EXPECT_EQ(sourceStem("ORDERS.QX"), "ORDERS");
    EXPECT_EQ(sourceStem("a/b/ORDERS.X.QX"), "ORDERS.X");
    EXPECT_EQ(sourceStem("A\\B.QX"), "A\\B");
    EXPECT_EQ(sourceStem(".HIDDEN"), ".HIDDEN");
    EXPECT_EQ(sourceStem("NOEXT"), "NOEXT");
    EXPECT_EQ(sourceStem("dir.d/NOEXT"), "NOEXT");
}

TEST(StopSearch, APauseStopsAtTheNextMomentTheWorkspaceShows) {
    const auto timeline = load(kNested);
    const BreakpointSet none;
    // Hides LIB.QX, which leaves moments 0, 1, 9 and 10 to stop at.
    const SearchInputs in{*timeline, none,
                          [&](NameId name) { return timeline->text(name) != "LIB.QX"; }};
    // The pause looks after the given moment and no further than the limit. From 2 the next shown
    // moment is 9, which a limit of 10 allows and a limit of 8 does not, so the latter runs to its
    // end. From 10 nothing follows.
    EXPECT_EQ(planPause(in, 0, 10).moment, 1);
    EXPECT_EQ(planPause(in, 2, 10).moment, 9);
    EXPECT_TRUE(planPause(in, 2, 8).ended);
    EXPECT_TRUE(planPause(in, 10, 10).ended);
}

}  // namespace
}  // namespace orvreplay
