// Time travel: arrays and objects list their children when the editor asks,
// an array of more than 100 elements in pages; what a page, a filter and an
// evaluated value list.

#include <gtest/gtest.h>

#include <cstdint>
#include <map>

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

class ChildrenPaging : public ::testing::Test {
  protected:
    void SetUp() override {
        const std::string path = testsupport::testTmpDir() + "/tmp.rpl";
        testsupport::buildDatabase(path, testsupport::recordingSchemaSql() + kRecording);
        emulator = std::make_unique<orvreplay::ReplayHalvornEmulator>(path, "1");
        emulator->loadDbToMem();
        emulator->moveTo(0);
        stop.generation = 1;
        stop.moment = 0;
        for (auto& frame : emulator->getStackTrace()) {
            frame->setEmulator(emulator.get());
            frame->setFrameLevel(frame->getStackLevel());
            stop.frames.push_back({frame, brisel::debug::FileCache("main.qx", "/ws/main.qx")});
        }
        const int frameId = inspector.frames(stop).at(0).id;
        const auto locals =
            inspector.variables(inspector.scopes(stop, frameId)->at(0).variablesReference);
        for (const Variable& variable : *locals) shown[variable.name] = variable;
    }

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

    std::unique_ptr<orvreplay::ReplayHalvornEmulator> emulator;
    PublishedStop stop;
    StopInspector inspector{{}, 1000, 1000, true};
    std::map<std::string, Variable> shown;
};

TEST_F(ChildrenPaging, LongArraysSayTheirCountObjectsTheirMembers) {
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
    ASSERT_EQ(shown.size(), 3u);
    for (const Case& c : cases) {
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
    for (std::size_t start = 0; start < 250; start += 100) {
        const auto page = texts(list(big, Filter::Indexed, start, 100));
        joined.insert(joined.end(), page.begin(), page.end());
    }
    EXPECT_EQ(joined, whole);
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
    const auto page = list(shown["BIG"].variablesReference, Filter::Indexed, 6, 1);
    ASSERT_EQ(page.size(), 1u);
    EXPECT_EQ(page[0].name, "[7]");
    EXPECT_EQ(texts(list(page[0].variablesReference, Filter::All)),
              (std::vector<std::string>{"[1]=inner 1", "[2]=inner 2"}));
}

TEST_F(ChildrenPaging, ObjectsAndScopesListOnlyNamedChildren) {
    const int customer = shown["CUST(O)"].variablesReference;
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
    EXPECT_FALSE(inspector.variables(999999, VariablesPage()).has_value())
        << "an unknown reference";
}

TEST_F(ChildrenPaging, AnEvaluatedArrayListsItsElementsInPages) {
    struct Case {
        const char* expression;
        int named;
        int indexed;
        std::size_t listed;
    } cases[] = {{"big", 0, 250, 250}, {"small", 0, 0, 3}, {"cust", 2, 0, 2}};
    for (const Case& c : cases) {
        vscode_debug::EvaluateResponseBody body;
        ASSERT_TRUE(inspector.evaluateTravelling(stop, std::nullopt, c.expression, body));
        EXPECT_EQ(body.namedVariables, c.named) << c.expression;
        EXPECT_EQ(body.indexedVariables, c.indexed) << c.expression;
        EXPECT_EQ(list(body.variablesReference, Filter::All).size(), c.listed) << c.expression;
    }
    vscode_debug::EvaluateResponseBody big;
    inspector.evaluateTravelling(stop, std::nullopt, "BIG", big);
    EXPECT_EQ(texts(list(big.variablesReference, Filter::Indexed, 99, 2)),
              (std::vector<std::string>{"[100]=1000", "[101]=1010"}));
}

}  // namespace
