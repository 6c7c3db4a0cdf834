// The state of a moment is the same however the replay reached it: stepping
// forward from the start, stepping back from a later moment (undoing the
// journal), jumping through a checkpoint, or a mix of these with a short
// journal. The state compared is the whole symbol tree (every scope map and
// id index, every symbol's fields, to any depth), the current source and
// function, and what a watch of every recorded name finds.

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "replay/load/RecordingLoad.h"
#include "replay/load/ReferenceStatements.h"
#include "replay/state/PositionedState.h"
#include "replay/state/StateCheckpoint.h"
#include "tests/support/RecordingBuilder.h"

namespace orvreplay {
namespace {

using tableSymbol::BaseScope;
using tableSymbol::Symbol;
using testsupport::RecordingBuilder;

void renderScope(std::ostream& out, const BaseScope& scope, int depth);

void renderSymbol(std::ostream& out, const Symbol& symbol, int depth) {
    out << symbol.getName() << " type=" << symbol.getType() << " kind=" << symbol.getQuenxType()
        << " id=" << symbol.getReplayId() << " value=" << symbol.getValue() << "\n";
    renderScope(out, symbol.childScope(), depth + 1);
    if (symbol.getType() == tableSymbol::Function) {
        out << std::string(depth * 2, ' ') << "  locals:\n";
        renderScope(out, static_cast<const tableSymbol::FunctionSymbol&>(symbol), depth + 1);
    }
}

void renderScope(std::ostream& out, const BaseScope& scope, int depth) {
    const std::string indent(depth * 2, ' ');
    for (const auto& [name, symbol] : scope.symbolEntries()) {
        out << indent << "[" << name << "] ";
        renderSymbol(out, *symbol, depth);
    }
    for (const bool later : {false, true}) {
        for (const auto& [id, name] : scope.idEntries(later))
            out << indent << (later ? "later " : "id ") << id << " -> " << name << "\n";
    }
}

std::string render(const PositionedState& position, const std::vector<std::string>& names) {
    const SymbolState& state = position.symbols();
    std::ostringstream out;
    out << "at " << position.position() << "\n";
    const std::map<std::string, std::shared_ptr<BaseScope>> sorted(state.sourceScopes().begin(),
                                                                   state.sourceScopes().end());
    for (const auto& [name, scope] : sorted) {
        out << "source " << name << (scope == state.currentSourceScope() ? " (current)" : "")
            << "\n";
        renderScope(out, *scope, 1);
    }
    out << "function "
        << (state.currentFunctionSymbol() ? state.currentFunctionSymbol()->getName() : "-") << "\n";
    for (const std::string& name : names) {
        std::shared_ptr<Symbol> found;
        if (state.currentFunctionSymbol())
            found = state.currentFunctionSymbol()->getByNameAnyWhere(name);
        if (!found && state.currentSourceScope())
            found = state.currentSourceScope()->getByNameAnyWhere(name);
        out << "watch " << name << " = "
            << (found ? found->getValue() + " #" + std::to_string(found->getReplayId()) : "NIL")
            << "\n";
    }
    return out.str();
}

std::shared_ptr<const Timeline> load(const std::string& path, const char* executionId) {
    sqlite3* database = nullptr;
    sqlite3_open(path.c_str(), &database);
    auto timeline = loadTimelineByStatements(database, executionId);
    sqlite3_close(database);
    return timeline;
}

struct Fixture {
    const char* label;
    RecordingBuilder recording;
    std::vector<std::string> watched;
};

// F calls itself three levels deep; every activation sets its locals, and
// returns update them in the caller, so the shared function symbol changes
// on the way in and on the way out.
Fixture recursion() {
    RecordingBuilder r;
    r.moment(1, "MAIN.QX", "MAIN", 1, 1).change(1, 1, "LOCAL", "TOTAL", "Numeric", "0");
    r.moment(2, "REC.QX", "F", 10, 2).change(2, 2, "LOCAL", "N", "Numeric", "3");
    r.moment(3, "REC.QX", "F", 10, 3).change(3, 3, "LOCAL", "N", "Numeric", "2");
    r.moment(4, "REC.QX", "F", 10, 4).change(4, 4, "LOCAL", "N", "Numeric", "1");
    r.moment(5, "REC.QX", "F", 11, 4).change(5, 5, "LOCAL", "ACC", "Numeric", "1");
    r.moment(6, "REC.QX", "F", 11, 3)
        .change(6, 3, "LOCAL", "N", "Numeric", "2")
        .change(6, 6, "LOCAL", "ACC", "Numeric", "3");
    r.moment(7, "REC.QX", "F", 11, 2)
        .change(7, 2, "LOCAL", "N", "Numeric", "3")
        .change(7, 7, "LOCAL", "ACC", "Numeric", "6");
    r.moment(8, "MAIN.QX", "MAIN", 2, 1).change(8, 1, "LOCAL", "TOTAL", "Numeric", "6");
    r.moment(9, "NOWHERE.QX", "HELPER", 5, 2);
    r.moment(10, "MAIN.QX", "MAIN", 3, 1);
    return {"recursion and a source the workspace lacks", r, {"N", "ACC", "TOTAL", "X"}};
}

// An array recorded, grown, re-recorded under a new id (elements of the
// old id then find no parent), and an object local with nested members.
Fixture arrays() {
    RecordingBuilder r;
    r.moment(1, "A.QX", "MAIN", 1, 1)
        .change(1, 10, "LOCAL", "ARR", "Array", "{...}")
        .change(1, 11, "LOCAL", "1", "Numeric", "a", 10, 1)
        .change(1, 12, "LOCAL", "2", "Numeric", "b", 10, 1);
    r.moment(2, "A.QX", "MAIN", 2, 1).change(2, 13, "LOCAL", "3", "Character", "c", 10, 1);
    r.moment(3, "A.QX", "MAIN", 3, 1)
        .change(3, 20, "LOCAL", "ARR", "Array", "{...}")
        .change(3, 21, "LOCAL", "1", "Numeric", "x", 20, 1);
    r.moment(4, "A.QX", "MAIN", 4, 1)
        .change(4, 12, "LOCAL", "2", "Numeric", "stale", 10, 1)
        .change(4, 22, "LOCAL", "2", "Numeric", "y", 20, 1)
        .change(4, 21, "LOCAL", "1", "Numeric", "x2", 20, 1);
    r.moment(5, "A.QX", "MAIN", 5, 1)
        .change(5, 30, "LOCAL", "OBJ", "Object", "Object")
        .change(5, 31, "LOCAL", "INNER", "Object", "Object", 30, 1)
        .change(5, 32, "LOCAL", "DEEP", "Numeric", "7", 31, 2);
    r.moment(6, "A.QX", "MAIN", 6, 1).change(6, 32, "LOCAL", "DEEP", "Numeric", "8", 31, 2);
    r.moment(7, "A.QX", "MAIN", 7, 1).change(7, 10, "LOCAL", "ARR", "Array", "{...}");
    return {"re-recorded arrays and nested members", r, {"ARR", "OBJ", "INNER", "DEEP", "1"}};
}

// A static object whose members change while other functions of its source
// run, privates and publics, a private re-recorded as public, and a static
// that takes the name of a function (and a second id) before that function
// runs.
Fixture statics() {
    RecordingBuilder r;
    r.moment(1, "S.QX", "MAIN", 1, 1)
        .change(1, 40, "STATIC", "CFG", "Object", "Object")
        .change(1, 41, "STATIC", "MODE", "Character", "a", 40, 1)
        .change(1, 42, "PRIVATE", "P", "Numeric", "1")
        .change(1, 43, "STATIC", "WORK", "Numeric", "0")
        .change(1, 49, "STATIC", "WORK", "Numeric", "1");
    r.moment(2, "S.QX", "WORK", 10, 2)
        .change(2, 41, "STATIC", "MODE", "Character", "b", 40, 1)
        .change(2, 44, "PUBLIC", "P", "Numeric", "2");
    r.moment(3, "S.QX", "WORK", 11, 2).change(3, 45, "LOCAL", "W", "Numeric", "5");
    r.moment(4, "T.QX", "OTHER", 20, 3).change(4, 46, "STATIC", "CFG", "Numeric", "9");
    r.moment(5, "S.QX", "MAIN", 2, 1)
        .change(5, 47, "LOCAL", "SELF", "Object", "Object")
        .change(5, 48, "LOCAL", "A", "Numeric", "3", 47, 1);
    return {"members of statics and storage classes",
            r,
            {"CFG", "MODE", "P", "W", "SELF:A", "A", "WORK"}};
}

// A static that takes the name of the function that runs, between two of
// its moments, and a member whose parent is an element of a static: the
// function's next moment must own its scope again.
Fixture renamedRunningFunction() {
    RecordingBuilder r;
    r.moment(1, "R.QX", "LOOP", 1, 1).change(1, 60, "LOCAL", "I", "Numeric", "1");
    r.moment(2, "R.QX", "LOOP", 2, 1).change(2, 61, "STATIC", "LOOP", "Numeric", "taken");
    r.moment(3, "R.QX", "LOOP", 3, 1).change(3, 62, "LOCAL", "J", "Numeric", "2");
    r.moment(4, "R.QX", "LOOP", 4, 1)
        .change(4, 63, "STATIC", "TAB", "Array", "{...}")
        .change(4, 64, "STATIC", "1", "Numeric", "a", 63, 1);
    r.moment(5, "R.QX", "LOOP", 5, 1).change(5, 62, "LOCAL", "J", "Numeric", "3");
    return {"a static taking the running function's name", r, {"I", "J", "LOOP", "TAB", "1"}};
}

// Odd rows: a member naming itself as parent, a member row with parent 0,
// a row whose step no moment has, and two moments sharing a TIMELINEID
// (their rows apply at both).
Fixture oddRows() {
    RecordingBuilder r;
    r.moment(1, "O.QX", "MAIN", 1, 1)
        .change(1, 50, "LOCAL", "V", "Array", "{...}")
        .change(1, 50, "LOCAL", "V", "Numeric", "self", 50, 1)
        .change(1, 51, "LOCAL", "Z", "Numeric", "zero", 0, 2)
        .change(99, 52, "LOCAL", "GHOST", "Numeric", "never");
    r.moment(2, "O.QX", "MAIN", 2, 1).change(2, 53, "LOCAL", "C", "Numeric", "1");
    r.sql(
        "INSERT INTO STACK_MOMENT VALUES (3, 2, 3, 1, 2, 3);"
        "INSERT INTO TIMELINE VALUES (3, 7, 3);");
    r.moment(4, "O.QX", "MAIN", 4, 1).change(4, 53, "LOCAL", "C", "Numeric", "2");
    return {"odd rows and a repeated TIMELINEID", r, {"V", "Z", "GHOST", "C"}};
}

// A chain of members deeper than the state keeps (a thousand levels): each
// member's parent is the one before it, recorded at the first moment, then
// changed at its kept end and past it, and at its end again.
constexpr int kChainLength = 1050;

Fixture deepChain() {
    RecordingBuilder r;
    r.moment(1, "D.QX", "MAIN", 1, 1).change(1, 1000, "LOCAL", "E0", "Object", "Object");
    for (int i = 1; i <= kChainLength; ++i)
        r.change(1, 1000 + i, "LOCAL", "E" + std::to_string(i), "Object", "Object", 1000 + i - 1,
                 i);
    r.moment(2, "D.QX", "MAIN", 2, 1)
        .change(2, 2000, "LOCAL", "E1000", "Numeric", "end", 1999, 1000)
        .change(2, 2001, "LOCAL", "E1001", "Numeric", "past", 2000, 1001);
    r.moment(3, "D.QX", "MAIN", 3, 1)
        .change(3, 2000, "LOCAL", "E1000", "Numeric", "again", 1999, 1000);
    r.moment(4, "D.QX", "MAIN", 4, 1);
    return {"a chain of members deeper than the state keeps", r, {"E0", "E1", "E1000"}};
}

// Long texts (which the fast load leaves in the recording, to be read when
// asked for) among short ones, a long text recorded again unchanged in
// another value row, and an element holding one.
Fixture longTexts() {
    RecordingBuilder r;
    const auto text = [](int n) {
        return "text " + std::to_string(n) + ": " + std::string(3000 + n, 'a' + n % 26);
    };
    r.moment(1, "T.QX", "MAIN", 1, 1).change(1, 1, "LOCAL", "DOC", "Character", text(1));
    r.moment(2, "T.QX", "MAIN", 2, 1)
        .change(2, 1, "LOCAL", "DOC", "Character", text(1))
        .change(2, 2, "LOCAL", "LIST", "Array", "{...}")
        .change(2, 3, "LOCAL", "1", "Character", text(2), 2, 1);
    r.moment(3, "T.QX", "MAIN", 3, 1).change(3, 1, "LOCAL", "DOC", "Character", "short");
    r.moment(4, "T.QX", "MAIN", 4, 1)
        .change(4, 1, "LOCAL", "DOC", "Character", text(3))
        .change(4, 3, "LOCAL", "1", "Character", text(4), 2, 1);
    r.moment(5, "T.QX", "MAIN", 5, 1).change(5, 4, "LOCAL", "OTHER", "Numeric", "5");
    r.moment(6, "T.QX", "MAIN", 6, 1).change(6, 1, "LOCAL", "DOC", "Character", text(5));
    return {"long texts left in the recording", r, {"DOC", "LIST", "OTHER"}};
}

// The tunings each fixture runs with: the default interval, and small ones
// that make these short recordings cross checkpoints.
const int kIntervals[] = {4096, 2, 7};

// The fast load of the same recording, on several threads.
std::shared_ptr<const Timeline> loadFast(const std::string& path, const char* executionId) {
    const RecordingLoad load = loadRecording(path, executionId, nullptr, {}, LoadThreads::Several);
    EXPECT_EQ(load.path, LoadPath::Fast) << load.fallbackReason;
    return load.timeline;
}

TEST(StateEquivalence, EveryRoadToAMomentGivesTheSameState) {
    for (Fixture fixture : {recursion(), arrays(), statics(), renamedRunningFunction(), oddRows(),
                            deepChain(), longTexts()}) {
        const std::string path = fixture.recording.build();
        const auto statementsTimeline = load(path, RecordingBuilder::kExecutionId);
        const auto fastTimeline = loadFast(path, RecordingBuilder::kExecutionId);
        const Moment count = statementsTimeline->size();
        ASSERT_GT(count, 3) << fixture.label;
        // The fast load holds no long text (the statements' load holds 15 KB of them).
        if (fixture.watched.front() == "DOC") {
            EXPECT_LT(fastTimeline->changes().bytes() + 12000,
                      statementsTimeline->changes().bytes());
        }

        // Forward from the start on the statements' timeline, without journal or checkpoints.
        std::vector<std::string> expected;
        PositionedState forward(statementsTimeline, nullptr);
        expected.push_back(render(forward, fixture.watched));  // before the first moment
        for (Moment m = 0; m < count; ++m) {
            forward.moveTo(m);
            expected.push_back(render(forward, fixture.watched));
        }
        auto expectedAt = [&](Moment m) { return expected[static_cast<std::size_t>(m + 1)]; };

        for (const auto& [loader, timeline] : {std::make_pair("statements", statementsTimeline),
                                               std::make_pair("fast", fastTimeline)}) {
            for (const int interval : kIntervals) {
                SCOPED_TRACE(std::string(fixture.label) + ", " + loader +
                             " load, K = " + std::to_string(interval));
                auto store = std::make_shared<CheckpointStore>(interval, std::size_t{1} << 30);
                const std::atomic<bool> cancel{false};
                store->build(timeline, cancel);
                ASSERT_TRUE(store->complete());

                // Back from the end, one moment at a time, undoing the journal.
                PositionedState back(timeline, store);
                back.moveTo(count - 1);
                for (Moment m = count - 1; m >= kBeforeFirstMoment; --m) {
                    back.moveTo(m);
                    EXPECT_EQ(render(back, fixture.watched), expectedAt(m)) << "back to " << m;
                }

                // Jumps in a scrambled order: every move restores the nearest
                // checkpoint (no journal) and goes forward from there.
                PositionedState jumps(timeline, store, {0, 0});
                for (Moment i = 0; i <= count; ++i) {
                    const Moment m = (i * 5 + 3) % (count + 1) - 1;
                    jumps.moveTo(m);
                    EXPECT_EQ(render(jumps, fixture.watched), expectedAt(m)) << "jump to " << m;
                }

                // A journal of two moments, moved back and forth: undoes where it
                // reaches, restores where it does not.
                PositionedState mixed(timeline, store, {2, 1});
                const Moment walk[] = {count - 1, count - 2, 1, 2,  3,
                                       0,         count - 1, 2, -1, count - 3};
                for (const Moment m : walk) {
                    mixed.moveTo(m);
                    EXPECT_EQ(render(mixed, fixture.watched), expectedAt(m)) << "walk to " << m;
                }
            }
        }
    }
}

// The state keeps a chain down to a thousand levels and drops what hangs
// below; the deepest kept member still takes its changes.
TEST(StateEquivalence, AChainDeeperThanTheStateKeepsEndsAtItsDepth) {
    const Fixture fixture = deepChain();
    const auto timeline = load(fixture.recording.build(), RecordingBuilder::kExecutionId);
    PositionedState state(timeline, nullptr);
    state.moveTo(timeline->size() - 1);
    int depth = 0;
    std::shared_ptr<Symbol> member =
        state.symbols().currentFunctionSymbol()->getByNameAnyWhere("E0");
    ASSERT_TRUE(member);
    while (!member->childScope().symbolEntries().empty()) {
        ASSERT_EQ(member->childScope().symbolEntries().size(), 1u) << depth;
        member = member->childScope().symbolEntries().begin()->second;
        ++depth;
    }
    EXPECT_EQ(depth, 1000);
    EXPECT_EQ(member->getName(), "E1000");
    EXPECT_EQ(member->getValue(), "again");
}

// One source alone, brought forward by its own moments from a checkpoint,
// shows that source as the whole state does.
TEST(StateEquivalence, OneSourceAloneMatchesTheWholeState) {
    for (Fixture fixture : {recursion(), arrays(), statics(), oddRows()}) {
        const auto timeline = load(fixture.recording.build(), RecordingBuilder::kExecutionId);
        for (const int interval : kIntervals) {
            SCOPED_TRACE(std::string(fixture.label) + ", K = " + std::to_string(interval));
            auto store = std::make_shared<CheckpointStore>(interval, std::size_t{1} << 30);
            const std::atomic<bool> cancel{false};
            store->build(timeline, cancel);
            PositionedState whole(timeline, nullptr);
            for (Moment m = 0; m < timeline->size(); ++m) {
                whole.moveTo(m);
                const auto alone = sourceStateAt(timeline, store.get(), m);
                const std::string source(timeline->text(timeline->sourceName(m)));
                std::ostringstream expected, actual;
                renderScope(expected, *whole.symbols().sourceScopes().at(source), 0);
                ASSERT_EQ(alone->sourceScopes().count(source), 1u) << m;
                renderScope(actual, *alone->sourceScopes().at(source), 0);
                EXPECT_EQ(actual.str(), expected.str()) << "moment " << m;
                ASSERT_TRUE(alone->currentFunctionSymbol()) << m;
                EXPECT_EQ(alone->currentFunctionSymbol()->getName(),
                          whole.symbols().currentFunctionSymbol()->getName());
            }
        }
    }
}

TEST(StateEquivalence, CheckpointsThinOutWithinTheirBudget) {
    Fixture fixture = arrays();
    const auto timeline = load(fixture.recording.build(), RecordingBuilder::kExecutionId);
    // A budget of one checkpoint's size: the store keeps doubling K.
    auto probe = std::make_shared<CheckpointStore>(1, std::size_t{1} << 30);
    const std::atomic<bool> cancel{false};
    probe->build(timeline, cancel);
    const std::size_t all = probe->bytes();
    auto store = std::make_shared<CheckpointStore>(1, all / 3);
    store->build(timeline, cancel);
    EXPECT_LE(store->bytes(), all / 3);
    EXPECT_GT(store->interval(), 1);
    EXPECT_GE(store->count(), 1u);

    PositionedState jumps(timeline, store, {0, 0});
    PositionedState forward(timeline, nullptr);
    for (Moment m = timeline->size() - 1; m >= 0; --m) {
        jumps.moveTo(m);
        forward.moveTo(kBeforeFirstMoment);
        forward.moveTo(m);
        EXPECT_EQ(render(jumps, fixture.watched), render(forward, fixture.watched)) << m;
    }
}

// Restoring a checkpoint keeps what no moment touched since the state last
// equalled its copy and rebuilds the rest: a source untouched is kept
// whole; in a source whose functions are still the copy's, only the
// functions whose locals changed and its own variables if they did; a
// source that gained a function is rebuilt. Consecutive checkpoints share
// the parts unchanged between them. The state reached is the forward
// walk's either way.
TEST(StateEquivalence, ARestoreRebuildsOnlyWhatDiffers) {
    RecordingBuilder r;
    r.moment(1, "S.QX", "A", 1, 1).change(1, 1, "LOCAL", "X", "Numeric", "1");
    r.moment(2, "S.QX", "B", 2, 2).change(2, 2, "LOCAL", "Y", "Numeric", "1");
    r.moment(3, "T.QX", "MAIN", 3, 1).change(3, 3, "LOCAL", "Z", "Numeric", "1");
    r.moment(4, "S.QX", "A", 4, 1).change(4, 1, "LOCAL", "X", "Numeric", "2");
    r.moment(5, "S.QX", "B", 5, 2).change(5, 2, "LOCAL", "Y", "Numeric", "2");
    r.moment(6, "S.QX", "A", 6, 1).change(6, 4, "STATIC", "G", "Numeric", "1");
    r.moment(7, "S.QX", "A", 7, 1).change(7, 1, "LOCAL", "X", "Numeric", "3");
    r.moment(8, "S.QX", "C", 8, 2).change(8, 5, "LOCAL", "W", "Numeric", "1");
    const std::vector<std::string> watched = {"X", "Y", "Z", "G", "W"};
    const auto timeline = load(r.build(), RecordingBuilder::kExecutionId);
    auto store = std::make_shared<CheckpointStore>(1, std::size_t{1} << 30);
    const std::atomic<bool> cancel{false};
    store->build(timeline, cancel);
    // Moment 3 changes A's locals, 4 B's: the copies share T.QX, S.QX's own
    // part and A between 3 and 4.
    const SourceCopy* s3 = store->atOrBefore(3)->sourceNamed("S.QX");
    const SourceCopy* s4 = store->atOrBefore(4)->sourceNamed("S.QX");
    ASSERT_TRUE(s3 && s4);
    EXPECT_EQ(store->atOrBefore(3)->sourceNamed("T.QX"), store->atOrBefore(4)->sourceNamed("T.QX"));
    EXPECT_EQ(s3->own, s4->own);
    ASSERT_EQ(s3->functionNames, (std::vector<std::string>{"A", "B"}));
    EXPECT_EQ(s3->functions[0], s4->functions[0]);
    EXPECT_NE(s3->functions[1], s4->functions[1]);
    EXPECT_NE(store->atOrBefore(5)->sourceNamed("S.QX")->own, s4->own);  // G

    PositionedState forward(timeline, nullptr);
    PositionedState jumps(timeline, store, {0, 0});
    const auto expectForward = [&](Moment m) {
        forward.moveTo(kBeforeFirstMoment);
        forward.moveTo(m);
        EXPECT_EQ(render(jumps, watched), render(forward, watched)) << "at " << m;
    };
    jumps.moveTo(3);
    const auto scope = jumps.symbols().sourceScopes().at("S.QX");
    const auto other = jumps.symbols().sourceScopes().at("T.QX");
    const auto a = scope->getSymbol("A");
    const auto b = scope->getSymbol("B");
    // Forward to 4 and back: B's locals changed and are rebuilt; A, the
    // scope itself and T.QX are kept.
    jumps.moveTo(4);
    jumps.moveTo(3);
    EXPECT_EQ(jumps.symbols().sourceScopes().at("S.QX"), scope);
    EXPECT_EQ(jumps.symbols().sourceScopes().at("T.QX"), other);
    EXPECT_EQ(scope->getSymbol("A"), a);
    EXPECT_NE(scope->getSymbol("B"), b);
    expectForward(3);
    // Past G's first row and A's next one, and back: G goes, A comes back,
    // in the same scope.
    jumps.moveTo(6);
    ASSERT_TRUE(scope->getSymbol("G"));
    jumps.moveTo(3);
    EXPECT_EQ(jumps.symbols().sourceScopes().at("S.QX"), scope);
    EXPECT_FALSE(scope->getSymbol("G"));
    EXPECT_NE(scope->getSymbol("A"), a);
    expectForward(3);
    // Past C's first moment (a function more) and back: S.QX is rebuilt,
    // T.QX still kept.
    jumps.moveTo(7);
    jumps.moveTo(3);
    EXPECT_NE(jumps.symbols().sourceScopes().at("S.QX"), scope);
    EXPECT_EQ(jumps.symbols().sourceScopes().at("T.QX"), other);
    expectForward(3);
    // Back before T.QX's first moment: the restore drops its scope.
    jumps.moveTo(1);
    EXPECT_EQ(jumps.symbols().sourceScopes().count("T.QX"), 0u);
    expectForward(1);
    for (const Moment m : {7, 2, 5, 0, 4, 6, 3, 7}) {
        jumps.moveTo(m);
        expectForward(m);
    }
}

}  // namespace
}  // namespace orvreplay
