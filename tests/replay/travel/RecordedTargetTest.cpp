// What a value history and a data breakpoint follow: the recorded entry
// behind an access path at a moment, and the refusal of anything else.

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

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

// Checks how an expression is turned into the recorded variable whose history can be followed, and
// how the text inside a history(...) call is picked out. The first test resolves expressions
// against the values a scratch state holds at one moment, together with the index of value
// changes, and expects either a variable id with a normalised path or a refusal. The second works
// on text alone and does not judge the expression it extracts. The scratch state has to be moved
// to its moment before its values are read.
TEST(RecordedTarget, AnAccessPathFollowsTheRecordedEntryAndAnythingElseIsRefused) {
    const std::string path = testsupport::testTmpDir() + "/shop.rpl";
    testsupport::buildDatabase(path, testsupport::expressionRecordingSql());
    ReplayHalvornEmulator emulator(path, testsupport::RecordingBuilder::kExecutionId);
    emulator.loadDbToMem();
    const ValueChanges changes(emulator.sharedTimeline());
    ScratchState scratch(emulator.sharedTimeline(), nullptr);
    // Subscripts are evaluated at this moment: i is 2 here, so aItems[i] becomes AITEMS[2]. At
    // another moment the same text could name another element.
    scratch.moveTo(testsupport::kExpressionMoment);
    // A found path is in upper case, with subscripts replaced by their values and m[2, 1] written
    // as M[2][1]. Calculations, calls and literals are refused even when they evaluate well, since
    // no single recorded entry lies behind them.
    const struct Case {
        const char* expression;
        int variableId;  // -1: refused
        const char* pathOrRefusal;
    } cases[] = {
        {"nTotal", 1, "NTOTAL"},
        {"oCustomer:oAddress:cCity", 43, "OCUSTOMER:OADDRESS:CCITY"},
        {"aItems[i]", 12, "AITEMS[2]"},
        {"aItems[3]:qty", 15, "AITEMS[3]:QTY"},
        {"m[2, 1]", 35, "M[2][1]"},
        {"oCustomer", 40, "OCUSTOMER"},
        {"nTotal * 2", -1,
         "nTotal * 2 is not a variable, member or element: only those have a history"},
        {"LEN(aItems)", -1,
         "LEN(aItems) is not a variable, member or element: only those have a history"},
        {"'x'", -1, "'x' is not a variable, member or element: only those have a history"},
        {"nNoSuch", -1, "NNOSUCH is not a recorded variable"},
        {"aItems[9]", -1, "AITEMS[9] is past the end: AITEMS has 3 elements"},
        {"oCustomer:cNope", -1, "OCUSTOMER has no member CNOPE"},
        {"aItems[", -1, "an operand expected, found end of the expression at column 8"},
        {"  ", -1, "an access path expected"},
    };
    for (const Case& c : cases) {
        const RecordedTarget target = recordedTarget(c.expression, scratch.values(), changes);
        EXPECT_EQ(target.variableId, c.variableId) << c.expression;
        // The last column serves both outcomes: the path when a target was found, the refusal text
        // otherwise.
        EXPECT_EQ(target.found() ? target.path : target.refusal, c.pathOrRefusal) << c.expression;
    }
}

TEST(RecordedTarget, HistoryArgumentTakesTheExpressionOfAHistoryCall) {
    // The call must be the whole text apart from blanks and line breaks around it, so history(N) +
    // 1 gives nothing. Its name matches in any letter case, and an argument that is only blanks
    // counts as none. a + 1 is still returned here, because refusing it is left to recordedTarget.
    const struct Case {
        const char* label;
        std::string text;
        std::optional<std::string> argument;
    } cases[] = {
        {"plain", "history(N)", "N"},
        {"letter case of the call", "HiStOrY(cust:name)", "cust:name"},
        {"blanks around the call and the expression", " \thistory(  ITEMS[2] )\t ", "ITEMS[2]"},
        {"line breaks around the expression", "history(\r\n N\n)\n", "N"},
        {"any expression, refused later", "History(a + 1)", "a + 1"},
        {"no expression", "history( )", std::nullopt},
        {"nothing at all", "history()", std::nullopt},
        {"no closing parenthesis", "history(N", std::nullopt},
        {"another call", "historyx(N)", std::nullopt},
        {"a plain name", "N", std::nullopt},
        {"another function", "len(a)", std::nullopt},
        {"text after the call", "history(N) + 1", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(historyArgument(c.text), c.argument) << c.label;
}

}  // namespace
}  // namespace orvreplay
