// Variable loading: the changes of an execution applied step by step to the
// symbol tree of the current function and source.

#include <gtest/gtest.h>

#include "replay/engine/ReplayHalvornEmulator.h"
#include "tests/support/RecordingBuilder.h"
#include "tests/support/TempDir.h"

namespace {

using orvreplay::ReplayHalvornEmulator;
using tableSymbol::Symbol;
using testsupport::RecordingBuilder;

constexpr const char* kSource = "PROG.PRG";

// Keeps the order of the input, so comparing the result checks the listing order as well as its
// content.
std::vector<std::string> namesOf(const std::vector<std::shared_ptr<Symbol>>& symbols) {
    std::vector<std::string> names;
    for (const auto& symbol : symbols) names.push_back(symbol->getName());
    return names;
}

std::vector<std::string> valuesOf(const std::vector<std::shared_ptr<Symbol>>& symbols) {
    std::vector<std::string> values;
    for (const auto& symbol : symbols) values.push_back(symbol->getValue());
    return values;
}

// An emulator over the recording, loaded, applying the given steps in the
// given function of kSource.
struct LoadedReplay {
    // Builds the recording and loads it at once, so every moment and change has to be added to the
    // builder before this runs.
    explicit LoadedReplay(const RecordingBuilder& recording)
        : emulator(recording.build(), RecordingBuilder::kExecutionId) {
        emulator.loadDbToMem();
    }
    // The selection comes first because the changes of a step are applied to whichever function
    // and source are current.
    void apply(int step, const std::string& function = "MAIN") {
        emulator.selectSourceAndFunction(kSource, function);
        emulator.fillStackVariables(step);
    }
    // Needs an earlier apply(): the current function symbol is dereferenced without a check.
    std::vector<std::shared_ptr<Symbol>> locals() {
        return emulator.getCurrentFunctionSymbol()->getSymbols(tableSymbol::Local);
    }
    ReplayHalvornEmulator emulator;
};

TEST(VariableLoad, UpdatedVariableKeepsFirstPositionAndClass) {
    RecordingBuilder recording;
    recording.moment(1, kSource, "MAIN", 1, 0).moment(2, kSource, "MAIN", 2, 0);
    // The arguments are the step, the variable's id, its class, name, kind and value. "A" and "P"
    // are each recorded twice, the second time under a new id.
    recording.change(1, 5, "LOCAL", "A", "Numeric", "1")
        .change(1, 6, "LOCAL", "B", "Numeric", "7")
        .change(1, 8, "PRIVATE", "P", "Numeric", "1")
        .change(2, 9, "LOCAL", "A", "Character", "2")
        .change(2, 10, "PUBLIC", "P", "Numeric", "3");
    LoadedReplay replay(recording);
    replay.apply(1);
    replay.apply(2);

    const auto locals = replay.locals();
    EXPECT_EQ(namesOf(locals), (std::vector<std::string>{"A", "B"}));
    // "A" now has id 9 and "B" has 6, yet "A" stays first: an update replaces value, kind and id
    // but keeps the place the variable took when it first appeared.
    EXPECT_EQ(valuesOf(locals), (std::vector<std::string>{"2", "7"}));
    EXPECT_EQ(locals[0]->getBriselType(), 'C');
    EXPECT_EQ(locals[0]->getReplayId(), 9);
    const auto source = replay.emulator.getCurrentSourceScope();
    // The second row calls "P" PUBLIC. Its value becomes "3", but it stays listed under the class
    // it was first seen with, so no public may appear.
    EXPECT_TRUE(source->getSymbols(tableSymbol::Public).empty());
    const auto privates = source->getSymbols(tableSymbol::Private);
    ASSERT_EQ(privates.size(), 1u);
    EXPECT_EQ(privates[0]->getValue(), "3");
}

TEST(VariableLoad, ElementsAndMembersToThreeLevels) {
    RecordingBuilder recording;
    // The last two arguments of the nested rows are the parent's id and the nesting level. They
    // form the chain ARR (10), "1" (12), ADDR (14), CITY (15), while LOST names parent 77, which
    // no row records.
    recording.moment(1, kSource, "MAIN", 1, 0);
    // Element names sort against their ids: the listing must follow the ids.
    recording.change(1, 10, "LOCAL", "ARR", "Array", "")
        .change(1, 11, "LOCAL", "2", "Numeric", "first", 10, 1)
        .change(1, 12, "LOCAL", "1", "Object", "", 10, 1)
        .change(1, 13, "LOCAL", "NAME", "Character", "Ann", 12, 2)
        .change(1, 14, "LOCAL", "ADDR", "Object", "", 12, 2)
        .change(1, 15, "LOCAL", "CITY", "Character", "Oslo", 14, 3)
        .change(1, 16, "LOCAL", "LOST", "Numeric", "0", 77, 1)
        .change(1, 17, "LOCAL", "ORPHAN", "Numeric", "0", 0, 2);
    LoadedReplay replay(recording);
    replay.apply(1);

    const auto locals = replay.locals();
    // The elements are recorded as LOCAL too, so this also checks that they appear only below
    // their parent and not beside it.
    ASSERT_EQ(namesOf(locals), (std::vector<std::string>{"ARR"}));
    const auto elements = locals[0]->getChildrens();
    EXPECT_EQ(namesOf(elements), (std::vector<std::string>{"2", "1"}));
    // Index 1 is the object "1" with id 12, because ids 11 and 12 order the elements as "2", "1".
    const auto members = elements[1]->getChildrens();
    EXPECT_EQ(namesOf(members), (std::vector<std::string>{"NAME", "ADDR"}));
    const auto inner = members[1]->getChildrens();
    ASSERT_EQ(inner.size(), 1u);
    EXPECT_EQ(inner[0]->getValue(), "Oslo");
    // Rows whose parent is nowhere, or which claim no parent at level 2, are dropped.
    EXPECT_EQ(replay.emulator.evalExpression("LOST"), nullptr);
    EXPECT_EQ(replay.emulator.evalExpression("ORPHAN"), nullptr);
}

TEST(VariableLoad, EachCallOfAFunctionShowsItsOwnElementsOnce) {
    RecordingBuilder recording;
    // FILL is entered at step 2, left at step 3 and entered again at step 4, so its second
    // activation meets whatever the first one left behind.
    recording.moment(1, kSource, "MAIN", 1, 0)
        .moment(2, kSource, "FILL", 10, 1)
        .moment(3, kSource, "MAIN", 2, 0)
        .moment(4, kSource, "FILL", 10, 1);
    // Each activation records the local, and its elements, under new ids.
    recording.change(2, 20, "LOCAL", "ARR", "Array", "")
        .change(2, 21, "LOCAL", "1", "Numeric", "a", 20, 1)
        .change(2, 22, "LOCAL", "2", "Numeric", "b", 20, 1)
        .change(4, 30, "LOCAL", "ARR", "Array", "")
        .change(4, 31, "LOCAL", "1", "Numeric", "c", 30, 1)
        .change(4, 32, "LOCAL", "2", "Numeric", "d", 30, 1);
    LoadedReplay replay(recording);
    replay.apply(1);
    replay.apply(2, "FILL");
    // Step 3 records no change; applying it only moves the selection back to MAIN before the
    // second call.
    replay.apply(3);
    replay.apply(4, "FILL");

    const auto locals = replay.locals();
    ASSERT_EQ(locals.size(), 1u);
    EXPECT_EQ(locals[0]->getChildrensCount(), 2u);
    // The second array has the same name as the first but id 30 instead of 20. It must show only
    // its own "c" and "d"; a merge with the earlier call would leave "a" and "b" behind or raise
    // the count to four.
    EXPECT_EQ(valuesOf(locals[0]->getChildrens()), (std::vector<std::string>{"c", "d"}));
}

TEST(VariableLoad, SourceLevelArrayGetsItsMembers) {
    RecordingBuilder recording;
    recording.moment(1, kSource, "MAIN", 1, 0).moment(2, kSource, "OTHER", 5, 1);
    // LIST is recorded while MAIN is current and its second element, id 42, while OTHER is. The
    // parent with id 40 must therefore be found in the scope of the source, which both functions
    // share.
    recording.change(1, 40, "PRIVATE", "LIST", "Array", "")
        .change(1, 41, "PRIVATE", "1", "Character", "x", 40, 1)
        .change(2, 42, "PRIVATE", "2", "Character", "y", 40, 1)
        .change(2, 50, "STATIC", "OBJ", "Object", "")
        .change(2, 51, "STATIC", "FIELD", "Numeric", "4", 50, 1);
    LoadedReplay replay(recording);
    replay.apply(1);
    replay.apply(2, "OTHER");

    const auto source = replay.emulator.getCurrentSourceScope();
    const auto privates = source->getSymbols(tableSymbol::Private);
    ASSERT_EQ(privates.size(), 1u);
    // Both elements are present, so the step applied in OTHER added to the existing array instead
    // of starting it afresh.
    EXPECT_EQ(valuesOf(privates[0]->getChildrens()), (std::vector<std::string>{"x", "y"}));
    const auto statics = source->getSymbols(tableSymbol::Static);
    ASSERT_EQ(statics.size(), 1u);
    EXPECT_EQ(statics[0]->getChildrensCount(), 1u);
}

// Symbols in the tree below a scope, counted without recursion (at most limit).
std::size_t treeSize(const std::vector<std::shared_ptr<Symbol>>& top, std::size_t limit) {
    std::vector<std::shared_ptr<Symbol>> pending = top;
    std::size_t count = 0;
    // The limit ends the count when the symbols form a ring, in which case the result equals the
    // limit. A symbol reached by two paths is counted twice.
    while (!pending.empty() && count < limit) {
        auto symbol = pending.back();
        pending.pop_back();
        ++count;
        for (auto& child : symbol->getChildrens()) pending.push_back(child);
    }
    return count;
}

TEST(VariableLoad, SelfReferencesNeitherLoopNorGrow) {
    RecordingBuilder recording;
    for (int step = 1; step <= 4; ++step) {
        recording.moment(step, kSource, "MAIN", step, 0);
        recording.change(step, 60, "LOCAL", "SELFISH", "Object", "");
        // Id 60 names 61 as its parent while 61 names 60, which would close a ring if both links
        // were made. The last row does the same with a single symbol, 62 below itself.
        recording.change(step, 60, "LOCAL", "SELFISH", "Object", "", 61, 0);  // its own member
        recording.change(step, 61, "LOCAL", "MEMBER", "Object", "", 60, 1);
        recording.change(step, 62, "LOCAL", "LOOP", "Object", "", 61, 2);
        recording.change(step, 62, "LOCAL", "LOOP", "Object", "", 62, 2);  // itself
    }
    LoadedReplay replay(recording);
    std::vector<std::size_t> sizes;
    for (int step = 1; step <= 4; ++step) {
        replay.apply(step);
        // The scope is measured after every step, because the same ids return each time and a
        // leftover link could make the tree bigger step by step.
        sizes.push_back(treeSize(replay.locals(), 10000));
    }
    // From the second step on the same rows rebuild the same tree.
    EXPECT_EQ(sizes[1], sizes[2]);
    EXPECT_EQ(sizes[2], sizes[3]);
    // The equalities alone would also hold for a looping tree, since each count would stop at
    // 10000. This bound rules that out.
    EXPECT_LT(sizes[3], 10u);

    // No symbol is its own ancestor along any first-child path.
    std::vector<const Symbol*> path;
    std::shared_ptr<Symbol> walk = replay.locals().at(0);
    // Follows the last child at each symbol and compares addresses with those already passed. The
    // bound of 100 ends the walk even if new symbols keep appearing.
    while (walk && path.size() < 100) {
        for (const Symbol* seen : path) ASSERT_NE(seen, walk.get());
        path.push_back(walk.get());
        const auto children = walk->getChildrens();
        walk = children.empty() ? nullptr : children.back();
    }
    EXPECT_LT(path.size(), 10u);
}

TEST(VariableLoad, NestingIsBoundedAndDoesNotOverflow) {
    // Ids run from 1 for ROOT to 3000, so a complete chain would have 2999 levels below the root.
    constexpr int kRows = 3000;
    RecordingBuilder recording;
    recording.moment(1, kSource, "MAIN", 1, 0);
    recording.change(1, 1, "LOCAL", "ROOT", "Object", "");
    // One member per level, each the parent of the next.
    recording.sql(
        "WITH RECURSIVE n(i) AS (SELECT 2 UNION ALL SELECT i + 1 FROM n WHERE i < " +
        std::to_string(kRows) +
        ") "
        "INSERT INTO VARIABLE SELECT i, 'LOCAL', 'M', i - 1 FROM n;"
        "INSERT INTO VARIABLE_VALUE SELECT 1000 + ID, 'Object', '' FROM VARIABLE WHERE ID > 1;"
        "INSERT INTO VARIABLEMOMENTENTITY SELECT 1000 + ID, ID, 1000 + ID, 1, 1, ID - 1 "
        "FROM VARIABLE WHERE ID > 1;");
    LoadedReplay replay(recording);
    replay.apply(1);

    int depth = 0;
    std::shared_ptr<Symbol> walk = replay.locals().at(0);
    while (walk->getChildrensCount() > 0) {
        // Each symbol has at most one child here, so taking the first one follows the entire
        // chain, and the loop keeps the test itself free of recursion.
        walk = walk->getChildrens().front();
        ++depth;
    }
    // The two bounds work together: at least 100 levels must survive, so the cut may not come too
    // early, yet fewer than 2999, so there has to be one.
    EXPECT_GE(depth, 100);
    EXPECT_LT(depth, kRows - 1);  // the chain is cut, not followed without end
}

TEST(VariableLoad, NullColumnsReadAsEmptyAndZero) {
    RecordingBuilder recording;
    recording.moment(1, kSource, "MAIN", 1, 0);
    // Row 70 has no parent, value or level; row 71 has no class, name or kind. Both belong to step
    // 1.
    recording.sql(
        "INSERT INTO VARIABLE VALUES (70, 'LOCAL', 'N', NULL);"
        "INSERT INTO VARIABLE_VALUE VALUES (70, 'Numeric', NULL);"
        "INSERT INTO VARIABLEMOMENTENTITY VALUES (70, 70, 70, 1, 1, NULL);"
        "INSERT INTO VARIABLE VALUES (71, NULL, NULL, 0);"
        "INSERT INTO VARIABLE_VALUE VALUES (71, NULL, 'v');"
        "INSERT INTO VARIABLEMOMENTENTITY VALUES (71, 71, 71, 1, 1, 0);");
    LoadedReplay replay(recording);
    replay.apply(1);

    const auto locals = replay.locals();
    // "N" is listed as an ordinary local, so its NULL parent and level count as 0, the same as a
    // top-level variable. Row 71 must not turn up here.
    ASSERT_EQ(locals.size(), 1u);
    EXPECT_EQ(locals[0]->getName(), "N");
    EXPECT_EQ(locals[0]->getValue(), "");
    // No class text: a private of the source, with no name and no kind.
    const auto privates = replay.emulator.getCurrentSourceScope()->getSymbols(tableSymbol::Private);
    ASSERT_EQ(privates.size(), 1u);
    EXPECT_EQ(privates[0]->getName(), "");
    EXPECT_EQ(privates[0]->getBriselType(), 'U');
}

TEST(VariableLoad, StepThatComesBackReplacesItsGroup) {
    RecordingBuilder recording;
    recording.moment(1, kSource, "MAIN", 1, 0)
        .moment(2, kSource, "MAIN", 2, 0)
        .moment(3, kSource, "MAIN", 3, 0);
    recording.change(1, 80, "LOCAL", "EARLY", "Numeric", "1");
    recording.change(2, 81, "LOCAL", "MID", "Numeric", "2");
    // Recorded at moment 3 but taking effect from step 1.
    recording.sql(
        "INSERT INTO VARIABLE VALUES (82, 'LOCAL', 'LATE', 0);"
        "INSERT INTO VARIABLE_VALUE VALUES (82, 'Numeric', '3');"
        "INSERT INTO VARIABLEMOMENTENTITY VALUES (82, 82, 82, 3, 1, 0);");
    LoadedReplay replay(recording);
    replay.apply(1);
    // The later group for step 1 takes the place of the earlier one, so EARLY is gone rather than
    // joined by LATE. MID belongs to step 2, which is not applied.
    EXPECT_EQ(namesOf(replay.locals()), (std::vector<std::string>{"LATE"}));
}

TEST(VariableLoad, UnreadableRecordingLeavesScopesEmpty) {
    const std::string path = testsupport::testTmpDir() + "/not-a-recording.rpl";
    testsupport::writeFile(path, "this is not a database");
    // The first path exists but holds plain text; the second names a file that was not created.
    // Both have to end in the same empty state.
    for (const std::string& database : {path, testsupport::testTmpDir() + "/absent.rpl"}) {
        ReplayHalvornEmulator emulator(database, "7");
        // Loading, selecting and filling are all run in spite of the bad file: an exception from
        // any of them would fail the test.
        emulator.loadDbToMem();
        emulator.selectSourceAndFunction(kSource, "MAIN");
        emulator.fillStackVariables(1);
        // Asks the emulator itself instead of going through the function symbol, so the check does
        // not depend on that symbol existing.
        EXPECT_TRUE(emulator.getSymbols(tableSymbol::Local, 0).empty());
        EXPECT_TRUE(emulator.getSymbols(tableSymbol::Private, 0).empty());
        EXPECT_EQ(emulator.evalExpression("A"), nullptr);
    }
}

TEST(VariableLoad, FunctionNameTakenByAVariableStaysAFunction) {
    RecordingBuilder recording;
    recording.moment(1, kSource, "MAIN", 1, 0);
    // HELPER is stored as a private of the source, under the very name that is selected as a
    // function further down.
    recording.change(1, 90, "PRIVATE", "HELPER", "Numeric", "1");
    recording.change(1, 91, "LOCAL", "X", "Numeric", "2");
    LoadedReplay replay(recording);
    replay.apply(1);
    replay.emulator.selectSourceAndFunction(kSource, "HELPER");
    ASSERT_NE(replay.emulator.getCurrentFunctionSymbol(), nullptr);
    // Looking the name up must not hand back the numeric private; the current function has to be a
    // symbol of type Function even though the name is in use.
    EXPECT_EQ(replay.emulator.getCurrentFunctionSymbol()->getType(), tableSymbol::Function);
    replay.emulator.selectSourceAndFunction(kSource, "MAIN");
    // No step is applied after returning to MAIN, so X is still there only if selecting another
    // function left MAIN's locals alone.
    EXPECT_EQ(namesOf(replay.locals()), (std::vector<std::string>{"X"}));
}

}  // namespace
