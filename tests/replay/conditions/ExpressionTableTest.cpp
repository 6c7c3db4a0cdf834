// The expression language over one small recording: every case of the
// shared table (tests/support/ExpressionTable.h) as an evaluation, as a
// breakpoint condition and as a logpoint field, read at the moment where
// the recording's line 11 runs, through the replay state's values.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "replay/conditions/BreakpointCondition.h"
#include "replay/conditions/Expression.h"
#include "replay/conditions/LogMessage.h"
#include "replay/engine/FrameValues.h"
#include "replay/engine/ReplayHalvornEmulator.h"
#include "replay/state/ScratchState.h"
#include "replay/timeline/ValueChanges.h"
#include "replay/travel/RecordedTarget.h"
#include "tests/support/ExpressionTable.h"
#include "tests/support/Recording.h"
#include "tests/support/RecordingBuilder.h"
#include "tests/support/TempDir.h"

namespace orvreplay {
namespace {

using testsupport::ExpressionCase;
using testsupport::expressionCases;

// Runs one shared table of expressions through the ways the replay reads them, so that all must
// agree with the same expected answers. The fixture builds a recording, loads it and places a
// scratch state at one moment; the tests then evaluate against the values of that state.
// Evaluations, conditions and log messages are compared with the table, while histories and stack
// frames are compared with a direct evaluation. Cases that do not parse are told apart by the
// parser itself, since conditions and log messages report those before any value is read.
std::string replaced(std::string text, const std::string& from, const std::string& to) {
    // Changes the first occurrence only, and returns a text without one as it came.
    const std::size_t at = text.find(from);
    if (at != std::string::npos) text.replace(at, from.size(), to);
    return text;
}

class ExpressionTableTest : public ::testing::Test {
  protected:
    void SetUp() override {
        const std::string path = testsupport::testTmpDir() + "/shop.rpl";
        testsupport::buildDatabase(path, testsupport::expressionRecordingSql());
        emulator = std::make_unique<ReplayHalvornEmulator>(
            path, testsupport::RecordingBuilder::kExecutionId);
        // The timeline must be loaded before the scratch state is built on it, and the state must
        // be moved before a test reads its values.
        emulator->loadDbToMem();
        scratch.emplace(emulator->sharedTimeline(), nullptr);
        scratch->moveTo(testsupport::kExpressionMoment);
    }

    // Dereferences the optional, so it may be called only after SetUp has filled it.
    const MomentValues& values() const { return scratch->values(); }

    // Declared before scratch, so it is destroyed after the state that was built on its timeline.
    std::unique_ptr<ReplayHalvornEmulator> emulator;
    std::optional<ScratchState> scratch;
};

// c.fails() alone does not tell a text that cannot be parsed from one that parses and then fails
// on its values; this does.
bool isSyntaxError(const ExpressionCase& c) { return !Expression::parse(c.expression).valid(); }

TEST_F(ExpressionTableTest, EvaluatesEveryCase) {
    for (const ExpressionCase& c : expressionCases()) {
        // Texts that do not parse are evaluated too, so their error has to come out as the fault
        // of the evaluation.
        const Evaluation result =
            Expression::parse(c.expression).evaluate(values(), UnknownNames::Refuse);
        if (c.fails()) {
            EXPECT_FALSE(result.ok()) << c.expression << " gave " << result.value.text;
            // For a failing case the table's answer is the text of the fault, not a value.
            EXPECT_EQ(result.fault, c.answer) << c.expression;
            continue;
        }
        ASSERT_TRUE(result.ok()) << c.expression << ": " << result.fault;
        EXPECT_EQ(result.value.text, c.answer) << c.expression;
        EXPECT_EQ(std::string(1, result.value.kind), c.kind) << c.expression;
    }
}

// Where unknown names read NIL: the same answers, but for those names.
TEST_F(ExpressionTableTest, ConditionsHoldWhereTheExpressionGivesTrue) {
    for (const ExpressionCase& c : expressionCases()) {
        const auto condition = BreakpointCondition::parse(c.expression);
        if (isSyntaxError(c)) {
            EXPECT_FALSE(condition.valid()) << c.expression;
            // The table words its errors for a plain expression; a condition gives the same error
            // with its own prefix and names itself instead.
            EXPECT_EQ(condition.error(),
                      "Condition: " + replaced(c.answer, "the expression", "the condition"));
            continue;
        }
        ASSERT_TRUE(condition.valid()) << c.expression << ": " << condition.error();
        // A filled nilAnswer takes the place of the usual answer. An empty nilKind beside it then
        // means that the case still fails, with nilAnswer as the text of the fault.
        const bool nilDiffers = !c.nilAnswer.empty();
        const std::string answer = nilDiffers ? c.nilAnswer : c.answer;
        const bool fails = nilDiffers ? c.nilKind.empty() : c.fails();
        std::string fault;
        const bool holds = condition.holds(values(), &fault);
        // Only a result of .T. holds. A case that gives a number or a text does not hold, yet the
        // next check expects no fault for it either.
        EXPECT_EQ(holds, !fails && answer == ".T.") << c.expression;
        EXPECT_EQ(fault, fails ? answer : "") << c.expression;
    }
}

TEST_F(ExpressionTableTest, LogpointFieldsShowTheValueOrTheFault) {
    for (const ExpressionCase& c : expressionCases()) {
        const std::string text = "at {" + c.expression + "}.";
        const auto message = LogMessage::parse(text);
        // Has to come before the syntax check, because that branch expects an error naming a field
        // and here there is none.
        if (c.expression == "'open") {
            // The quote leaves the brace open: no field, literal text.
            EXPECT_FALSE(message.readsValues());
            EXPECT_EQ(message.format(values()), text);
            continue;
        }
        if (isSyntaxError(c)) {
            EXPECT_FALSE(message.valid()) << c.expression;
            // The error quotes the field with its braces, so that in a longer message the reader
            // can see which one is wrong.
            EXPECT_EQ(message.error(), "Log message: {" + c.expression + "}: " +
                                           replaced(c.answer, "the expression", "the field"));
            continue;
        }
        ASSERT_TRUE(message.valid()) << c.expression << ": " << message.error();
        const bool nilDiffers = !c.nilAnswer.empty();
        const std::string answer = nilDiffers ? c.nilAnswer : c.answer;
        const bool fails = nilDiffers ? c.nilKind.empty() : c.fails();
        // A field that fails does not spoil the message: the text around it stays and the fault
        // stands in angle brackets where the value would be.
        EXPECT_EQ(message.format(values()), "at " + (fails ? "<" + answer + ">" : answer) + ".")
            << c.expression;
    }
}

// history(...) takes the same expressions: an access path that gives a
// value follows the recorded entry it reached; anything else that parses is
// refused as no variable, member or element.
TEST_F(ExpressionTableTest, HistoriesTakeTheAccessPathsAmongTheSameExpressions) {
    const ValueChanges changes(emulator->sharedTimeline());
    int followed = 0;
    for (const ExpressionCase& c : expressionCases()) {
        const auto expression = Expression::parse(c.expression);
        if (!expression.valid()) continue;
        const RecordedTarget target = recordedTarget(c.expression, values(), changes);
        // Asked before c.fails(), because the refusal depends on the form alone: a sum that would
        // also fail to evaluate still gets this text.
        if (!expression.isAccessPath()) {
            EXPECT_EQ(target.refusal, c.expression +
                                          " is not a variable, member or element: only those "
                                          "have a history")
                << c.expression;
            continue;
        }
        // A path can have the right form and still lead nowhere at this moment, such as an index
        // outside the array. Only the absence of a target is checked, not the wording.
        if (c.fails()) {
            EXPECT_FALSE(target.found()) << c.expression;
            continue;
        }
        const Evaluation result = expression.evaluate(values(), UnknownNames::Refuse);
        ASSERT_TRUE(target.found()) << c.expression << ": " << target.refusal;
        EXPECT_EQ(target.path, result.value.path) << c.expression;
        // Relies on a path that evaluates having an entry behind it; the entry is dereferenced
        // without a check.
        EXPECT_EQ(target.variableId, result.value.entry->getReplayId()) << c.expression;
        ++followed;
    }
    // Keeps the loop from passing with nothing tested, since each branch above that ends in
    // continue skips the comparison. At least 21 paths must be followed.
    EXPECT_GT(followed, 20);
}

// A stop's frame reads what the replay state reads at the same moment.
TEST_F(ExpressionTableTest, AFrameOfTheStopGivesTheSameAnswers) {
    // SetUp moved only the scratch state, so the emulator has to be brought to the same moment
    // before its stack is read.
    emulator->moveTo(testsupport::kExpressionMoment);
    const auto frame = emulator->getStackTrace().front();
    // The frame gets its emulator and level before FrameValues is built over it.
    frame->setEmulator(emulator.get());
    frame->setFrameLevel(frame->getStackLevel());
    const FrameValues inFrame(*frame);
    for (const ExpressionCase& c : expressionCases()) {
        const auto expression = Expression::parse(c.expression);
        const Evaluation fromFrame = expression.evaluate(inFrame, UnknownNames::Refuse);
        const Evaluation fromState = expression.evaluate(values(), UnknownNames::Refuse);
        // No case is skipped: failing and unparsable ones must give the same fault on both sides.
        EXPECT_EQ(fromFrame.fault, fromState.fault) << c.expression;
        EXPECT_EQ(fromFrame.value.text, fromState.value.text) << c.expression;
        EXPECT_EQ(fromFrame.value.path, fromState.value.path) << c.expression;
        const auto idOf = [](const Evaluation& e) {
            // With -1 for no entry, a value that has an entry on one side only shows up as a
            // difference.
            return e.value.entry ? e.value.entry->getReplayId() : -1;
        };
        EXPECT_EQ(idOf(fromFrame), idOf(fromState)) << c.expression;
    }
}

// What history(...) and data breakpoints follow: the recorded entry behind
// an access path, and the path as the expression reached it.
TEST_F(ExpressionTableTest, AnAccessPathReachesTheRecordedEntryBehindIt) {
    // Paths come back in upper case, with indexes worked out and parentheses gone. With i at 2,
    // aItems[i + 1]:qty gives AITEMS[3]:QTY, and m[2, 1] gives M[2][1], one bracket for each
    // dimension. Operators, calls and literals give a value but neither path nor entry.
    const struct Case {
        const char* expression;
        bool isPath;
        const char* path;  // empty: no entry
        int variableId;
    } cases[] = {
        {"nTotal", true, "NTOTAL", 1},
        {"oCustomer:oAddress:cCity", true, "OCUSTOMER:OADDRESS:CCITY", 43},
        {"aItems[i + 1]:qty", true, "AITEMS[3]:QTY", 15},
        {"m[2, 1]", true, "M[2][1]", 35},
        {"::qty", true, "SELF:QTY", 51},
        {"(aItems)", true, "AITEMS", 10},
        {"aItems[1] + 1", false, "", -1},
        {"LEN(aItems)", false, "", -1},
        {"'text'", false, "", -1},
        {"nTotal = 1", false, "", -1},
    };
    for (const Case& c : cases) {
        const auto expression = Expression::parse(c.expression);
        EXPECT_EQ(expression.isAccessPath(), c.isPath) << c.expression;
        const Evaluation result = expression.evaluate(values(), UnknownNames::Refuse);
        ASSERT_TRUE(result.ok()) << c.expression << ": " << result.fault;
        EXPECT_EQ(result.value.path, c.path) << c.expression;
        EXPECT_EQ(result.value.entry ? result.value.entry->getReplayId() : -1, c.variableId)
            << c.expression;
    }
    // A text that does not parse is no access path, even where it begins like one.
    EXPECT_FALSE(Expression::parse("").isAccessPath());
    EXPECT_FALSE(Expression::parse("a[").isAccessPath());
}

}  // namespace
}  // namespace orvreplay
