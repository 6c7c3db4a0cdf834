// Time travel: arrays and objects list their children when the editor asks,
// an array of more than 100 elements in pages; what a page, a filter and an
// evaluated value list.

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "replay/engine/ReplayHalvornEmulator.h"
#include "session/inspect/StopInspector.h"
#include "tests/support/Recording.h"
#include "tests/support/TempDir.h"

namespace {

using brisel::debug::PublishedStop;
using brisel::debug::StopInspector;
using brisel::debug::VariablesPage;
using Filter = VariablesPage::Filter;
using vscode_debug::Variable;

// MAIN.QX:MAIN at level 1, one step. BIG holds 250 elements, the 7th an
// array of two; SMALL three elements; CUST an object with two members.
const char* const kRecording = R"sql(
INSERT INTO SOURCE VALUES (1, 'MAIN.QX', '');
INSERT INTO STACK_FRAME VALUES (1, 1, 'MAIN');
INSERT INTO STACK_MOMENT VALUES (1, 1, 1, 1, 1, 1);
INSERT INTO TIMELINE VALUES (1, 1, 1);
CREATE TEMP TABLE CHANGE (VARIABLEID INTEGER, MODIFIER TEXT, NAME TEXT, TREELEVEL INTEGER,
                          PARENTID INTEGER, TYPE TEXT, VALUE TEXT);
INSERT INTO CHANGE VALUES
  (1, 'LOCAL', 'BIG',   0, 0, 'Array',  ''),
  (2, 'LOCAL', 'SMALL', 0, 0, 'Array',  ''),
  (3, 'LOCAL', 'CUST',  0, 0, 'Object', ''),
  (4, 'LOCAL', 'NAME',  1, 3, 'Character', 'Acme'),
  (5, 'LOCAL', 'ADDR',  1, 3, 'Object', '');
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 250)
INSERT INTO CHANGE SELECT 100 + i, 'LOCAL', '[' || i || ']', 1, 1,
  CASE WHEN i = 7 THEN 'Array' ELSE 'Numeric' END, CAST(i * 10 AS TEXT) FROM n;
INSERT INTO CHANGE VALUES
  (400, 'LOCAL', '[1]', 2, 107, 'Numeric', 'inner 1'),
  (401, 'LOCAL', '[2]', 2, 107, 'Numeric', 'inner 2');
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 3)
INSERT INTO CHANGE SELECT 500 + i, 'LOCAL', '[' || i || ']', 1, 2, 'Numeric', CAST(i AS TEXT)
  FROM n;
INSERT INTO VARIABLE SELECT VARIABLEID, MODIFIER, NAME, TREELEVEL FROM CHANGE;
INSERT INTO VARIABLE_VALUE SELECT VARIABLEID, TYPE, VALUE FROM CHANGE;
INSERT INTO VARIABLEMOMENTENTITY SELECT VARIABLEID, VARIABLEID, VARIABLEID, 1, 1, PARENTID
  FROM CHANGE;
)sql";

// MAIN holds LONG, an array of more elements than a streamed listing reads
// from its symbol at once.
const char* const kLongRecording = R"sql(
INSERT INTO SOURCE VALUES (1, 'MAIN.QX', '');
INSERT INTO STACK_FRAME VALUES (1, 1, 'MAIN');
INSERT INTO STACK_MOMENT VALUES (1, 1, 1, 1, 1, 1);
INSERT INTO TIMELINE VALUES (1, 1, 1);
INSERT INTO VARIABLE VALUES (1, 'LOCAL', 'LONG', 0);
INSERT INTO VARIABLE_VALUE VALUES (1, 'Array', '');
INSERT INTO VARIABLEMOMENTENTITY VALUES (1, 1, 1, 1, 1, 0);
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 140000)
INSERT INTO VARIABLE SELECT 10 + i, 'LOCAL', '[' || i || ']', 1 FROM n;
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 140000)
INSERT INTO VARIABLE_VALUE SELECT 10 + i, 'Numeric', i FROM n;
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 140000)
INSERT INTO VARIABLEMOMENTENTITY SELECT 10 + i, 10 + i, 10 + i, 1, 1, 1 FROM n;
)sql";

// Plays a recording to its first moment, publishes the stop by hand and keeps the locals the
// inspector lists for it in shown. Tests start from the variablesReference of one of those and ask
// the inspector for its children, so references always come from the same inspector that resolves
// them.
class ChildrenPaging : public ::testing::Test {
  protected:
    void SetUp() override { open(kRecording); }

    // Builds and loads the given recording, then walks from frame to scope to locals as an editor
    // would. Derived fixtures call it with other data.
    void open(const char* recording) {
        const std::string path = testsupport::testTmpDir() + "/tmp.rpl";
        // The schema goes first, as the recording's inserts need its tables.
        testsupport::buildDatabase(path, testsupport::recordingSchemaSql() + recording);
        emulator = std::make_unique<orvreplay::ReplayHalvornEmulator>(path, "1");
        emulator->loadDbToMem();
        // The emulator's position and stop.moment below must name the same moment, here 0, for the
        // frames to belong to the stop.
        emulator->moveTo(0);
        stop.generation = 1;
        stop.moment = 0;
        // Frames need their emulator and level before they are published, since the inspector
        // reads the variables through them. The source file is supplied directly, so no workspace
        // is searched.
        for (auto& frame : emulator->getStackTrace()) {
            frame->setEmulator(emulator.get());
            frame->setFrameLevel(frame->getStackLevel());
            stop.frames.push_back({frame, brisel::debug::FileCache("main.qx", "/ws/main.qx")});
        }
        const int frameId = inspector.frames(stop).at(0).id;
        const auto locals =
            inspector.variables(inspector.scopes(stop, frameId)->at(0).variablesReference);
        // Keys are the displayed names: an object carries the suffix (O), as in CUST(O), while an
        // array keeps its plain name.
        for (const Variable& variable : *locals) shown[variable.name] = variable;
    }

    // The defaults ask for everything from the first child on. An unknown reference fails the test
    // but yields an empty list, so the caller can go on; a known reference without matching
    // children gives an empty list and no failure.
    std::vector<Variable> list(int reference, Filter filter, std::size_t start = 0,
                               std::size_t count = SIZE_MAX) {
        VariablesPage page;
        page.filter = filter;
        page.start = start;
        page.count = count;
        auto listed = inspector.variables(reference, page);
        EXPECT_TRUE(listed.has_value()) << reference;
        return listed ? *listed : std::vector<Variable>();
    }

    static std::vector<std::string> texts(const std::vector<Variable>& variables) {
        std::vector<std::string> result;
        for (const Variable& v : variables) result.push_back(v.name + "=" + v.value);
        return result;
    }

    // The frames in stop hold a raw pointer to this emulator. Members are destroyed in reverse
    // order, so declaring it first keeps it alive until stop and inspector are gone.
    std::unique_ptr<orvreplay::ReplayHalvornEmulator> emulator;
    PublishedStop stop;
    StopInspector inspector{{}, 1000, 1000, true};
    std::map<std::string, Variable> shown;
};

TEST_F(ChildrenPaging, LongArraysSayTheirCountObjectsTheirMembers) {
    // The counts tell the editor whether to ask in pages. BIG has 250 elements, over the limit of
    // 100, and reports them; SMALL has 3 and reports 0, although it can still be expanded.
    struct Case {
        const char* name;
        const char* value;
        int named;
        int indexed;
    } cases[] = {
        {"BIG", "array", 0, 250},
        {"SMALL", "array", 0, 0},  // listed whole
        {"CUST(O)", "object", 2, 0},
    };
    // Only the top-level variables count here: elements and members belong to their containers and
    // must not appear among the locals.
    ASSERT_EQ(shown.size(), 3u);
    for (const Case& c : cases) {
        // Checked first because operator[] on the map would insert an empty Variable for a missing
        // name.
        ASSERT_EQ(shown.count(c.name), 1u) << c.name;
        const Variable& variable = shown[c.name];
        EXPECT_EQ(variable.value, c.value) << c.name;
        EXPECT_EQ(variable.namedVariables, c.named) << c.name;
        EXPECT_EQ(variable.indexedVariables, c.indexed) << c.name;
        EXPECT_GE(variable.variablesReference, 1000) << c.name;
    }
}

TEST_F(ChildrenPaging, PagesJoinUpToTheWholeListing) {
    const int big = shown["BIG"].variablesReference;
    const auto whole = texts(list(big, Filter::All));
    ASSERT_EQ(whole.size(), 250u);
    EXPECT_EQ(whole.front(), "[1]=10");
    std::vector<std::string> joined;
    // Starts of 0, 100 and 200 give pages of 100, 100 and 50 elements. Comparing the joined list
    // with the whole one catches gaps, repeats and wrong order at the bounds.
    for (std::size_t start = 0; start < 250; start += 100) {
        const auto page = texts(list(big, Filter::Indexed, start, 100));
        joined.insert(joined.end(), page.begin(), page.end());
    }
    EXPECT_EQ(joined, whole);
    // Start counts from 0 while element names count from 1, so start 248 begins at [249]. With
    // SIZE_MAX as count, a bound computed as start + count would wrap round to 247 and lose the
    // page. A start at or past the end gives an empty page, not an error.
    struct Case {
        std::size_t start, count;
        std::vector<std::string> expected;
    } cases[] = {
        {0, 2, {"[1]=10", "[2]=20"}},
        {248, SIZE_MAX, {"[249]=2490", "[250]=2500"}},  // all the rest
        {249, 10, {"[250]=2500"}},
        {250, 5, {}},
        {100000, 100, {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(texts(list(big, Filter::Indexed, c.start, c.count)), c.expected) << c.start;
        // Without a filter the same page: every child of an array is an element.
        EXPECT_EQ(texts(list(big, Filter::All, c.start, c.count)), c.expected) << c.start;
    }
    EXPECT_TRUE(list(big, Filter::Named).empty()) << "an array has no named children";
}

TEST_F(ChildrenPaging, AnElementThatIsAnArrayListsItsOwnElements) {
    // Start 6 selects [7], the one element recorded as an array. Its reference comes from a page
    // rather than a full listing and must expand just the same.
    const auto page = list(shown["BIG"].variablesReference, Filter::Indexed, 6, 1);
    ASSERT_EQ(page.size(), 1u);
    EXPECT_EQ(page[0].name, "[7]");
    EXPECT_EQ(texts(list(page[0].variablesReference, Filter::All)),
              (std::vector<std::string>{"[1]=inner 1", "[2]=inner 2"}));
}

TEST_F(ChildrenPaging, ObjectsAndScopesListOnlyNamedChildren) {
    const int customer = shown["CUST(O)"].variablesReference;
    // Members come in recorded order, not alphabetically, which would put ADDR first. The nested
    // object shows the word object as its value, since its recorded value is empty.
    const std::vector<std::string> members{"NAME=Acme", "ADDR(O)=object"};
    EXPECT_EQ(texts(list(customer, Filter::All)), members);
    EXPECT_EQ(texts(list(customer, Filter::Named)), members);
    EXPECT_TRUE(list(customer, Filter::Indexed, 0, 10).empty());
    // Without a filter start and count page the members too.
    EXPECT_EQ(texts(list(customer, Filter::All, 1, 5)), std::vector<std::string>{members[1]});
    EXPECT_EQ(texts(list(customer, Filter::All, 0, 1)), std::vector<std::string>{members[0]});
    EXPECT_TRUE(list(customer, Filter::All, 2, 1).empty());
    const int frameId = inspector.frames(stop).at(0).id;
    const int locals = inspector.scopes(stop, frameId)->at(0).variablesReference;
    EXPECT_EQ(list(locals, Filter::Named).size(), 3u);
    EXPECT_TRUE(list(locals, Filter::Indexed).empty());
    // Asked directly rather than through list(), which would report a failure: here the missing
    // result is the expected one, and it is distinct from an empty listing.
    EXPECT_FALSE(inspector.variables(999999, VariablesPage()).has_value())
        << "an unknown reference";
}

TEST_F(ChildrenPaging, AnEvaluatedArrayListsItsElementsInPages) {
    // The expressions are in lower case while the recording has BIG, SMALL and CUST, so names must
    // match in any letter case. The last column is what a full listing returns: small announces no
    // count yet lists its 3 elements.
    struct Case {
        const char* expression;
        int named;
        int indexed;
        std::size_t listed;
    } cases[] = {{"big", 0, 250, 250}, {"small", 0, 0, 3}, {"cust", 2, 0, 2}};
    for (const Case& c : cases) {
        vscode_debug::EvaluateResponseBody body;
        // No frame id is passed. A failed evaluation ends the test here, as the body would hold
        // nothing worth checking.
        ASSERT_TRUE(inspector.evaluateTravelling(stop, std::nullopt, c.expression, body));
        EXPECT_EQ(body.namedVariables, c.named) << c.expression;
        EXPECT_EQ(body.indexedVariables, c.indexed) << c.expression;
        EXPECT_EQ(list(body.variablesReference, Filter::All).size(), c.listed) << c.expression;
    }
    vscode_debug::EvaluateResponseBody big;
    inspector.evaluateTravelling(stop, std::nullopt, "BIG", big);
    // Start 99 is element [100], whose recorded value is 100 * 10.
    EXPECT_EQ(texts(list(big.variablesReference, Filter::Indexed, 99, 2)),
              (std::vector<std::string>{"[100]=1000", "[101]=1010"}));
}

// A listing handed to a sink as it is made holds what the listing kept
// whole holds, for every page of every kind of container.
TEST_F(ChildrenPaging, AStreamedListingIsTheListingKeptWhole) {
    // An empty page stands for the call without any page, which has its own overload of
    // variables() and must agree with the stream as well.
    struct Page {
        const char* label;
        std::optional<VariablesPage> page;
    };
    const auto page = [](Filter filter, std::size_t start, std::size_t count) {
        VariablesPage p;
        p.filter = filter;
        p.start = start;
        p.count = count;
        return std::optional<VariablesPage>(p);
    };
    // The same pages run against containers of different sizes. Four from 3 gives [4] to [7] of
    // BIG, taking in the nested array, but nothing of SMALL, which has only three; the named page
    // is empty for arrays and full for the object.
    const std::vector<Page> pages = {
        {"whole", std::nullopt},
        {"all", page(Filter::All, 0, SIZE_MAX)},
        {"all from 3, 4 of them", page(Filter::All, 3, 4)},
        {"all past the end", page(Filter::All, 400, 5)},
        {"indexed from 245", page(Filter::Indexed, 245, SIZE_MAX)},
        {"named", page(Filter::Named, 0, SIZE_MAX)},
    };
    // Records whether a child has a reference, not its number, so the two listings are free to
    // hand out different numbers for the same child.
    const auto described = [](const Variable& v) {
        return v.name + "=" + v.value + " [" + v.evaluateName + "] " +
               std::to_string(v.indexedVariables) + "/" + std::to_string(v.namedVariables) +
               (v.variablesReference > 0 ? " expands" : "");
    };
    for (const char* name : {"BIG", "SMALL", "CUST(O)"}) {
        for (const Page& p : pages) {
            SCOPED_TRACE(std::string(name) + ", " + p.label);
            const int reference = shown[name].variablesReference;
            auto kept =
                p.page ? inspector.variables(reference, *p.page) : inspector.variables(reference);
            ASSERT_TRUE(kept.has_value());
            std::vector<std::string> streamed;
            // Each child is turned into text inside the sink, so nothing of the Variable needs to
            // outlive the call.
            EXPECT_TRUE(inspector.streamVariables(
                reference, p.page, [&](Variable&& v) { streamed.push_back(described(v)); }));
            std::vector<std::string> whole;
            for (const Variable& v : *kept) whole.push_back(described(v));
            EXPECT_EQ(streamed, whole);
        }
    }
    // An unknown reference is reported by the return value, as there is no listing to hand to the
    // sink.
    EXPECT_FALSE(inspector.streamVariables(-1, std::nullopt, [](Variable&&) {}));
}

class LongArrayPaging : public ChildrenPaging {
  protected:
    // Replaces the base set-up instead of extending it: calling the base version too would first
    // build and publish the short recording.
    void SetUp() override { open(kLongRecording); }
};

// Read a chunk at a time, every element comes once, in its order, across
// the chunks' bounds, whatever the page.
TEST_F(LongArrayPaging, AStreamedListingCrossesItsChunksWhole) {
    const int reference = shown["LONG"].variablesReference;
    // A missing LONG would make the map insert an empty Variable, so this stops the test before
    // that is used.
    ASSERT_GT(reference, 0);
    // The three pages are the whole array, elements 65531 to 65550, and a page asking for 100
    // where only 10 are left.
    for (const auto& [start, count] : std::vector<std::pair<std::size_t, std::size_t>>{
             {0, SIZE_MAX}, {65530, 20}, {139990, 100}}) {
        SCOPED_TRACE("from " + std::to_string(start));
        VariablesPage page;
        page.start = start;
        page.count = count;
        std::vector<std::string> values;
        ASSERT_TRUE(inspector.streamVariables(reference, page,
                                              [&](Variable&& v) { values.push_back(v.value); }));
        // For start 139990 this is min(100, 10) = 10. The subtraction is unsigned, so a start
        // above 140000 would wrap to a huge number.
        const std::size_t expected = std::min<std::size_t>(count, 140000 - start);
        ASSERT_EQ(values.size(), expected);
        // Element n was recorded with the value n, so position i of the page must hold start + i +
        // 1; a repeated or skipped element shifts every later value. ASSERT stops at the first
        // difference instead of reporting thousands.
        for (std::size_t i = 0; i < expected; ++i)
            ASSERT_EQ(values[i], std::to_string(start + i + 1)) << i;
    }
}

}  // namespace
