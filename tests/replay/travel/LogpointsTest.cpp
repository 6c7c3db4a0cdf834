// What logpoints print: messages with names replaced, the time of each
// moment, several logpoints merged in timeline order, and the bound on the
// lines of one logpoint.

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "replay/engine/ReplayHalvornEmulator.h"
#include "replay/travel/Logpoints.h"
#include "symbols/BaseScope.h"
#include "tests/support/Recording.h"
#include "tests/support/RecordingBuilder.h"
#include "tests/support/TempDir.h"

namespace orvreplay {
namespace {

using brisel::debug::LineBreakpoint;
using testsupport::RecordingBuilder;

// Checks logpoint messages from parsing to printing. The first two tests need no recording:
// hand-made symbols stand in for a moment's values, and timestamps are turned into text on their
// own. The others load a recording into an emulator, build a BreakpointHits over its shared
// timeline and collect the lines that printLogpoints hands to a callback. The recording has to be
// loaded before the timeline is taken from the emulator. Printed times follow from the step
// numbers of the recording, so changing the steps changes the expected text.
std::shared_ptr<tableSymbol::Symbol> makeVariable(const std::string& name,
                                                  tableSymbol::QuenxType kind,
                                                  const std::string& value) {
    auto symbol = std::make_shared<tableSymbol::Symbol>(name, tableSymbol::Local);
    symbol->setQuenxType(kind);
    symbol->setValue(value);
    return symbol;
}

// I = 3, NAME = "Al", SELF:QTY = 9.
class Moment final : public MomentValues {
  public:
    Moment() {
        // The keys are upper case and variable() compares them exactly, so the lower-case fields
        // {i} and {name + '!'} resolve only because the names arrive here folded to upper case.
        symbols["I"] = makeVariable("I", tableSymbol::Numeric, "3");
        symbols["NAME"] = makeVariable("NAME", tableSymbol::Character, "Al");
        auto self = makeVariable("SELF", tableSymbol::Object, "");
        // QTY exists only as a member in the child scope of SELF, never as a key of the map, so
        // {::qty} can give 9 only by going through SELF.
        self->childScopeToFill()->define("QTY", makeVariable("QTY", tableSymbol::Numeric, "9"));
        symbols["SELF"] = self;
    }
    std::shared_ptr<tableSymbol::Symbol> variable(const std::string& name) const override {
        const auto found = symbols.find(name);
        // An unknown name gives a null pointer, which the message shows as NIL: that is the
        // {MISSING} case.
        return found == symbols.end() ? nullptr : found->second;
    }

  private:
    std::map<std::string, std::shared_ptr<tableSymbol::Symbol>> symbols;
};

TEST(LogMessage, ReplacesEveryFieldAndKeepsDoubledBraces) {
    // Doubled braces are taken in pairs from the left: {{{I}}} is an escaped brace, the field {I}
    // and an escaped brace, hence {3}. Empty, unclosed and lone braces stay as plain text, and a
    // closing brace inside a quoted string does not end the field. A field that faults when
    // evaluated prints its fault in angle brackets, and the rest of the message still follows.
    const struct Case {
        const char* message;
        const char* shown;
    } cases[] = {
        {"I is {I}", "I is 3"},
        {"{i}/{ NAME }", "3/Al"},
        {"{::qty} left", "9 left"},
        {"{{I}} is {{{I}}}", "{I} is {3}"},
        {"a}}b{{c", "a}b{c"},
        {"{} and {unclosed", "{} and {unclosed"},
        {"lone } brace", "lone } brace"},
        {"{MISSING}", "NIL"},
        {"plain", "plain"},
        {"{I * 2 + 1} of {name + '!'}", "7 of Al!"},
        {"{'}' + name}", "}Al"},
        {"{I[1]} then {I}", "<I is a number, not an array> then 3"},
    };
    const Moment moment;
    for (const Case& c : cases) {
        const auto message = LogMessage::parse(c.message);
        // The {I[1]} case must be valid too: it parses, and its fault shows up only once there are
        // values to evaluate it with.
        EXPECT_TRUE(message.valid()) << c.message << ": " << message.error();
        EXPECT_EQ(message.format(moment), c.shown) << c.message;
    }
    // Doubled braces leave only the text {I}, with no field in it, so this message needs no values
    // from the moment.
    EXPECT_FALSE(LogMessage::parse("{{I}}").readsValues());
    EXPECT_TRUE(LogMessage::parse("x{I}").readsValues());
    // Two fields are faulty here but only the first is reported. The column counts within the
    // field, not the message: "I +" has three characters, so its end is column 4.
    const auto faulty = LogMessage::parse("{I} and {I +} and {(}");
    EXPECT_FALSE(faulty.valid());
    EXPECT_EQ(faulty.error(),
              "Log message: {I +}: an operand expected, found end of the field at column 4");
}

TEST(LogMessage, TimesAreUtcClockTimesOrTheRecordedText) {
    // Only the time of day is shown: 1700000000123 ms leaves 80000 s and 123 ms after whole days,
    // which is 22:13:20.123. One millisecond before the epoch has to wrap to the end of the
    // previous day, where a plain remainder would be negative. When the flag is false the number
    // is ignored and the recorded text comes back unchanged.
    const struct Case {
        Timestamp timestamp;
        const char* shown;
    } cases[] = {
        {{true, 0, ""}, "00:00:00.000"},
        {{true, 1700000000123, ""}, "22:13:20.123"},
        {{true, 86399999, ""}, "23:59:59.999"},
        {{true, -1, ""}, "23:59:59.999"},
        {{false, 0, "2024-01-01 10:00"}, "2024-01-01 10:00"},
    };
    for (const Case& c : cases) EXPECT_EQ(timeText(c.timestamp), c.shown) << c.shown;
}

// Line 11 sets I at each of four iterations, line 12 runs with it.
std::string twoLineLoop() {
    RecordingBuilder r;
    for (int i = 1; i <= 4; ++i) {
        r.moment(2 * i - 1, "MAIN.QX", "MAIN", 11, 1)
            .change(2 * i - 1, 1, "LOCAL", "I", "Numeric", std::to_string(i));
        r.moment(2 * i, "MAIN.QX", "MAIN", 12, 1);
    }
    return r.build();
}

TEST(Logpoints, ABatchPrintsInTimelineOrderWithEachMomentsValues) {
    ReplayHalvornEmulator emulator(twoLineLoop(), RecordingBuilder::kExecutionId);
    emulator.loadDbToMem();
    // No checkpoint store is passed, so the values have to come from the timeline alone.
    BreakpointHits hits(emulator.sharedTimeline(), nullptr);
    const NameId main = *emulator.getTimelineData().findName("MAIN.QX");
    const std::vector<Logpoint> batch = {
        {main, 12, LineBreakpoint{"I >= 3", 1, "", "twelve {I * 2 / 2}"}},
        {main, 11, LineBreakpoint{"", 2, "%2", "eleven {I}"}},
        // refused when set (a field that does not parse): it prints nothing
        {main, 12, LineBreakpoint{"", 3, "", "bad {I +}"}},
    };
    std::vector<std::string> printed;
    const std::atomic<bool> cancel{false};
    printLogpoints(
        hits, batch,
        [&](std::size_t index, const std::string& text) {
            // The index is the logpoint's position in the batch, which is how a caller finds the
            // line a text belongs to.
            printed.push_back(std::to_string(batch[index].line) + " " + text);
        },
        cancel);
    // The recording builder's TIMESTAMP is the step: milliseconds 1, 2, ...
    EXPECT_EQ(printed, (std::vector<std::string>{
                           "11 [00:00:00.003] eleven 2\n",
                           "12 [00:00:00.006] twelve 3\n",
                           "11 [00:00:00.007] eleven 4\n",
                           "12 [00:00:00.008] twelve 4\n",
                       }));
}

TEST(Logpoints, OneLogpointPrintsAtMostItsBoundThenHowManyWereLeftOut) {
    // Five hits over the bound, so the closing line has to report exactly 5 left out.
    const long count = static_cast<long>(kLogpointLines) + 5;
    const std::string path = testsupport::testTmpDir() + "/long.rpl";
    testsupport::buildDatabase(
        path, testsupport::recordingSchemaSql() +
                  "BEGIN;\nINSERT INTO SOURCE VALUES (1, 'LONG.QX', '');\n"
                  "INSERT INTO STACK_FRAME VALUES (1, 1, 'MAIN');\n"
                  "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " +
                  std::to_string(count) +
                  ") INSERT INTO STACK_MOMENT SELECT i, 1, 7, 1, i, i FROM n;\n"
                  "INSERT INTO TIMELINE SELECT ID, 1, ID FROM STACK_MOMENT;\nCOMMIT;\n");
    ReplayHalvornEmulator emulator(path, "1");
    emulator.loadDbToMem();
    BreakpointHits hits(emulator.sharedTimeline(), nullptr);
    const NameId source = *emulator.getTimelineData().findName("LONG.QX");
    std::vector<std::string> printed;
    const std::atomic<bool> cancel{false};
    printLogpoints(
        hits, {{source, 7, LineBreakpoint{"", 1, "", "ran"}}},
        [&](std::size_t, const std::string& text) { printed.push_back(text); }, cancel);
    // An ASSERT, because the lines below index into the list and would read past its end if it
    // were shorter. The extra entry is the closing line about the hits left out.
    ASSERT_EQ(printed.size(), kLogpointLines + 1);
    EXPECT_EQ(printed.front(), "[00:00:00.001] ran\n");
    EXPECT_EQ(printed[kLogpointLines - 1], "[00:00:10.000] ran\n");
    EXPECT_EQ(printed.back(),
              "... 5 more hits of this logpoint not shown (only the first 10000 are)\n");
}

// Two sources taking turns in runs of 1000 moments, each with a static S
// of its own: A.QX sets it on line 7 at the start of each of its runs, and
// its line 8 logs it; B.QX sets its own S to negative numbers. The fields read A.QX's
// S as the whole state holds it, skipping B.QX's moments and, between hits
// far apart, restoring A.QX from a checkpoint.
TEST(Logpoints, FieldsReadTheLogpointsSourceAsTheWholeStateHoldsIt) {
    constexpr int kMoments = 30000;
    RecordingBuilder r;
    std::vector<std::string> expected;
    int lastSet = 0;
    std::size_t hitsOfLine8 = 0;
    for (int i = 1; i <= kMoments; ++i) {
        // Even thousands belong to A.QX: 1 to 999, then 2000 to 2999, and so on. The first run is
        // one moment short because the count starts at 1.
        const bool inA = (i / 1000) % 2 == 0;
        if (!inA) {
            // B.QX writes negative numbers to its S, so a value read from the wrong source shows
            // up as a minus sign.
            r.moment(i, "B.QX", "MAIN", 7, 1)
                .change(i, 2, "STATIC", "S", "Numeric", std::to_string(-i));
        } else if (i % 1000 < 10 && i % 3 == 0) {
            // Three or four moments among the first ten of a run set S, for example 4002, 4005 and
            // 4008. The rest of that run logs 4008.
            r.moment(i, "A.QX", "MAIN", 7, 1)
                .change(i, 1, "STATIC", "S", "Numeric", std::to_string(i));
            lastSet = i;
        } else {
            r.moment(i, "A.QX", "MAIN", 8, 1);
            // The hit condition below keeps every 2500th hit of line 8.
            if (++hitsOfLine8 % 2500 == 0)
                expected.push_back(
                    "S=" + (lastSet == 0 ? std::string("NIL") : std::to_string(lastSet)) + "\n");
        }
    }
    ReplayHalvornEmulator emulator(r.build(), RecordingBuilder::kExecutionId);
    emulator.loadDbToMem();
    // One checkpoint every 500 moments, while kept hits lie thousands of moments apart, so there
    // are checkpoints to restore from between two of them.
    auto store = std::make_shared<CheckpointStore>(500, std::size_t{1} << 30);
    const std::atomic<bool> cancel{false};
    store->build(emulator.sharedTimeline(), cancel);
    // The same logpoint runs first without a store and then with one. Checkpoints may change how a
    // value is reached but never what is printed.
    for (const auto& checkpoints : {std::shared_ptr<CheckpointStore>(), store}) {
        SCOPED_TRACE(checkpoints ? "with checkpoints" : "without checkpoints");
        BreakpointHits hits(emulator.sharedTimeline(), checkpoints);
        const NameId a = *emulator.getTimelineData().findName("A.QX");
        std::vector<std::string> printed;
        printLogpoints(
            hits, {{a, 8, LineBreakpoint{"", 1, "%2500", "S={S}"}}},
            [&](std::size_t, const std::string& text) {
                // Drops the bracketed time, which ends at the first blank, because the expected
                // lines hold only the message.
                printed.push_back(text.substr(text.find(' ') + 1));
            },
            cancel);
        // Makes sure there is something to compare: two empty lists would be equal and prove
        // nothing.
        ASSERT_GE(expected.size(), 4u);
        EXPECT_EQ(printed, expected);
    }
}

}  // namespace
}  // namespace orvreplay
