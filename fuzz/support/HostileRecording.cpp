#include "fuzz/support/HostileRecording.h"

#include <fuzzer/FuzzedDataProvider.h>
#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <initializer_list>
#include <map>

#include "fuzz/support/FuzzProcess.h"

namespace qxfuzz {
namespace {

// Statements made from one input are bounded, and so are the rows the
// generated chains and runs add up to, so one input never takes more than a
// moment. Long chains and runs are rare (see generatedCount), so that most
// inputs stay small and quick while some still reach thousands. Past 128
// iterations a loop's hit count adds no coverage feature, so longer ones
// mostly cost time (the corpus keeps drifting to the longest).
constexpr int kMaxOperations = 40;
constexpr int kMaxGeneratedRows = 2000;
constexpr int kGeneratedRowBudget = 2000;

const std::array<const char*, 16> kIntegers = {"NULL",
                                               "0",
                                               "1",
                                               "2",
                                               "3",
                                               "-1",
                                               "-2147483648",
                                               "2147483647",
                                               "2147483648",
                                               "9223372036854775807",
                                               "-9223372036854775808",
                                               "1.5",
                                               "1e308",
                                               "'7'",
                                               "'x'",
                                               "X'00'"};

const std::array<const char*, 24> kTexts = {"NULL",       "''",        "'MAIN.QX'",
                                            "'main.qx'",  "'LIB.QX'",  "'MAIN'",
                                            "'CALC'",     "'LOCAL'",   "'STATIC'",
                                            "'PRIVATE'",  "'PUBLIC'",  "'Array'",
                                            "'Object'",   "'Numeric'", "'Character'",
                                            "'O''Brien'", "'a\"b\\c'", "'{internal}'",
                                            "'::X'",      "'SELF:A'",  "CAST(X'C328FFFE' AS TEXT)",
                                            "X'00FF'",    "42",        "'1'"};

class Generator {
  public:
    Generator(const std::uint8_t* data, std::size_t size) : input(data, size) {}

    std::vector<std::string> run() {
        for (int op = 0; op < kMaxOperations && input.remaining_bytes() > 0; ++op) step();
        for (const char* table : kTables) flush(table);
        return std::move(statements);
    }

  private:
    // A small id most of the time, so rows join; sometimes anything.
    std::string id() {
        if (input.ConsumeBool()) return std::to_string(input.ConsumeIntegralInRange<int>(1, 8));
        return anyInteger();
    }
    // A small id that an INTEGER PRIMARY KEY takes, so that the rows naming
    // it as a variable or value id join.
    std::string keyId() {
        if (input.ConsumeBool()) return std::to_string(input.ConsumeIntegralInRange<int>(1, 8));
        return std::to_string(input.ConsumeIntegralInRange<int>(-2, 40));
    }
    // INTEGER PRIMARY KEY takes only integers (NULL picks a fresh one).
    std::string rowId() {
        if (input.ConsumeIntegralInRange<int>(0, 7) == 0) return "NULL";
        return std::to_string(input.ConsumeIntegralInRange<int>(-2, 40));
    }
    std::string anyInteger() {
        return kIntegers[input.ConsumeIntegralInRange<size_t>(0, kIntegers.size() - 1)];
    }
    std::string text() {
        if (input.ConsumeIntegralInRange<int>(0, 5) == 0)
            return quoted(input.ConsumeRandomLengthString(24));
        return kTexts[input.ConsumeIntegralInRange<size_t>(0, kTexts.size() - 1)];
    }
    std::string number() { return input.ConsumeBool() ? id() : anyInteger(); }

    static std::string quoted(const std::string& raw) {
        std::string out = "CAST(X'";
        static const char* const kHex = "0123456789ABCDEF";
        for (unsigned char c : raw) {
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
        return out + "' AS TEXT)";
    }

    // Rows wait in their table's batch, written as one statement when a
    // generated statement reads or writes that table, or at the end: each
    // table gets its rows in the order they were made, and SQLite parses a
    // few statements instead of hundreds. Every primary key is an integer
    // or NULL, so no row can make its batch fail.
    void insert(const std::string& table, const std::vector<std::string>& values) {
        std::string row = "(";
        for (size_t i = 0; i < values.size(); ++i) row += (i == 0 ? "" : ", ") + values[i];
        batches[table].push_back(row + ")");
    }
    void flush(const std::string& table) {
        std::vector<std::string>& rows = batches[table];
        if (rows.empty()) return;
        std::string sql = "INSERT OR REPLACE INTO " + table + " VALUES\n  ";
        for (size_t i = 0; i < rows.size(); ++i) sql += (i == 0 ? "" : ",\n  ") + rows[i];
        statements.push_back(sql + ";");
        rows.clear();
    }
    // A generated statement, after the rows waiting for the tables it uses.
    void generated(std::initializer_list<const char*> tables, std::string sql) {
        for (const char* table : tables) flush(table);
        statements.push_back(std::move(sql));
    }

    int count(int most) { return input.ConsumeIntegralInRange<int>(1, most); }

    // The length of a generated chain or run: up to 16 seven times in eight,
    // up to 256 most other times, up to kMaxGeneratedRows once in 64; never
    // more than what is left of the input's budget.
    int generatedCount() {
        const auto scale = input.ConsumeIntegral<std::uint8_t>();
        const int most = scale < 224 ? 16 : scale < 252 ? 256 : kMaxGeneratedRows;
        const int n = std::min(count(most), std::max(rowBudget, 1));
        rowBudget -= n;
        return n;
    }

    void step() {
        switch (input.ConsumeIntegralInRange<int>(0, 11)) {
            case 0:
                insert("SOURCE", {rowId(), text(), text()});
                break;
            case 1:
                insert("STACK_FRAME", {rowId(), id(), text()});
                break;
            case 2:
                insert("STACK_MOMENT", {rowId(), id(), number(), number(), id(), number()});
                break;
            case 3:
                insert("TIMELINE", {rowId(), input.ConsumeBool() ? "1" : text(), id()});
                break;
            case 4:
                insert("VARIABLE", {rowId(), text(), text(), number()});
                break;
            case 5:
                insert("VARIABLE_VALUE", {rowId(), text(), text()});
                break;
            case 6:
                insert("VARIABLEMOMENTENTITY", {rowId(), id(), id(), id(), id(), id()});
                break;
            case 7:
                elementChain();
                break;
            case 8:
                parentCycle();
                break;
            case 9:
                momentRun();
                break;
            case 10:
                repeatedGroups();
                break;
            default:
                wellFormedMoment();
                break;
        }
    }

    // Element i's parent is element i - 1: nesting as deep as asked.
    void elementChain() {
        const int n = generatedCount();
        const std::string base = std::to_string(input.ConsumeIntegralInRange<int>(100, 1000));
        const std::string at = id();
        const std::string with =
            "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " +
            std::to_string(n) + ") ";
        generated({"VARIABLE"}, with + "INSERT OR REPLACE INTO VARIABLE SELECT " + base + " + i, " +
                                    text() + ", 'E' || i, i FROM n;");
        generated({"VARIABLE_VALUE"}, with + "INSERT OR REPLACE INTO VARIABLE_VALUE SELECT " +
                                          base + " + i, " + text() + ", 'v' || i FROM n;");
        generated({"VARIABLEMOMENTENTITY"},
                  with + "INSERT OR REPLACE INTO VARIABLEMOMENTENTITY SELECT " + base + " + i, " +
                      base + " + i, " + base + " + i, " + at + ", " + at + ", " + base +
                      " + i - 1 FROM n;");
    }

    // Two rows naming each other as parent, and one naming itself.
    void parentCycle() {
        const std::string a = keyId(), b = keyId(), at = id();
        insert("VARIABLE", {a, "'LOCAL'", text(), "1"});
        insert("VARIABLE", {b, "'LOCAL'", text(), "2"});
        insert("VARIABLE_VALUE", {a, input.ConsumeBool() ? "'Array'" : "'Object'", text()});
        insert("VARIABLEMOMENTENTITY", {rowId(), a, a, at, at, b});
        insert("VARIABLEMOMENTENTITY", {rowId(), b, a, at, at, a});
        insert("VARIABLEMOMENTENTITY", {rowId(), a, a, at, at, a});
    }

    // A run of moments in one frame whose level follows a pattern: ever
    // deeper calls, ever lower levels, or jumps between extremes.
    void momentRun() {
        const int n = generatedCount();
        const char* levels[] = {"i", "-i", "(i % 2) * 2147483647", "1000000 - i", "i % 3"};
        const std::string level = levels[input.ConsumeIntegralInRange<int>(0, 4)];
        const std::string frame = id();
        const std::string first = std::to_string(input.ConsumeIntegralInRange<int>(1, 50));
        generated({"STACK_MOMENT"},
                  "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < " +
                      std::to_string(n) + ") INSERT OR REPLACE INTO STACK_MOMENT SELECT " + first +
                      " + i, " + frame + ", i, " + level + ", " + first + " + i, i FROM n;");
        generated(
            {"TIMELINE"},
            "INSERT OR REPLACE INTO TIMELINE SELECT ID, 1, ID FROM STACK_MOMENT WHERE ID BETWEEN " +
                first + " AND " + first + " + " + std::to_string(n) + ";");
    }

    // The same TIMELINESTARTID at moments far apart: its group comes back.
    void repeatedGroups() {
        const std::string group = id();
        const int n = count(8);
        for (int i = 0; i < n; ++i) {
            const std::string variable = keyId();
            insert("VARIABLE", {variable, text(), text(), "0"});
            insert("VARIABLE_VALUE", {variable, text(), text()});
            insert("VARIABLEMOMENTENTITY", {rowId(), variable, variable, id(), group, "0"});
        }
    }

    // One ordinary moment, so that walks get somewhere.
    void wellFormedMoment() {
        const std::string moment = std::to_string(input.ConsumeIntegralInRange<int>(1, 12));
        insert("SOURCE", {"1", "'MAIN.QX'", "'2024-01-01'"});
        insert("STACK_FRAME", {"1", "1", "'MAIN'"});
        insert("STACK_MOMENT",
               {moment, "1", moment, std::to_string(input.ConsumeIntegralInRange<int>(-1, 4)),
                moment, moment});
        insert("TIMELINE", {moment, "1", moment});
    }

    static constexpr const char* kTables[] = {
        "SOURCE",   "STACK_FRAME",    "STACK_MOMENT",        "TIMELINE",
        "VARIABLE", "VARIABLE_VALUE", "VARIABLEMOMENTENTITY"};

    FuzzedDataProvider input;
    std::vector<std::string> statements;
    std::map<std::string, std::vector<std::string>> batches;
    int rowBudget = kGeneratedRowBudget;
};

}  // namespace

const char* recordingTablesSql() {
    return R"sql(
CREATE TABLE SOURCE (ID INTEGER PRIMARY KEY, SOURCENAME TEXT, COMPILEDATE TEXT);
CREATE TABLE STACK_FRAME (ID INTEGER PRIMARY KEY, SOURCEID INTEGER, FUNCTIONNAME TEXT);
CREATE TABLE STACK_MOMENT (ID INTEGER PRIMARY KEY, STACKFRAMEID INTEGER, SOURCELINE INTEGER,
                           STACKLEVEL INTEGER, TIMELINEID INTEGER, TIMESTAMP INTEGER);
CREATE TABLE TIMELINE (ID INTEGER PRIMARY KEY, TARGETID INTEGER, CURRENTSTACKMOMENTID INTEGER);
CREATE TABLE VARIABLE (ID INTEGER PRIMARY KEY, MODIFIER TEXT, NAME TEXT, TREELEVEL INTEGER);
CREATE TABLE VARIABLE_VALUE (ID INTEGER PRIMARY KEY, TYPE TEXT, VALUEASSTRING TEXT);
CREATE TABLE VARIABLEMOMENTENTITY (ID INTEGER PRIMARY KEY, VARIABLEID INTEGER, VALUEID INTEGER,
                                   STACKMOMENTID INTEGER, TIMELINESTARTID INTEGER, PARENTID INTEGER);
)sql";
}

std::vector<std::string> hostileRecordingStatements(const std::uint8_t* data, std::size_t size) {
    return Generator(data, size).run();
}

void buildRecording(const std::string& path, const std::vector<std::string>& statements) {
    std::remove(path.c_str());
    sqlite3* db = nullptr;
    require(sqlite3_open(path.c_str(), &db) == SQLITE_OK, "cannot create the recording");
    sqlite3_exec(db, "PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF; BEGIN;", nullptr, nullptr,
                 nullptr);
    sqlite3_exec(db, recordingTablesSql(), nullptr, nullptr, nullptr);
    for (const std::string& statement : statements)
        sqlite3_exec(db, statement.c_str(), nullptr, nullptr, nullptr);
    sqlite3_exec(db, "COMMIT;", nullptr, nullptr, nullptr);
    sqlite3_close(db);
}

}  // namespace qxfuzz
