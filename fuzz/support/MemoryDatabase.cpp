/*
 * Keeps one shared in-memory SQLite connection open and hangs every prepared statement on it. The
 * constructor opens the database, makes the caller's tables, then reads their names back to
 * prepare one DELETE for each. From then on a round is clear(), rows written through run(),
 * transaction() or a kept statement(), and readers opening uri(). The last function sends a tiny
 * recording through the emulator to prove that this path works.
 */
#include "fuzz/support/MemoryDatabase.h"

#include "fuzz/support/FuzzProcess.h"
#include "replay/engine/ReplayHalvornEmulator.h"

namespace qxfuzz {

MemoryDatabase::MemoryDatabase(const std::string& name, const std::string& schemaSql)
    : address("file:/" + name + "?vfs=memdb&cache=shared") {
    // SQLITE_OPEN_URI makes SQLite parse the query part; unless URIs are enabled globally, the
    // whole address would otherwise name an ordinary file.
    const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI;
    require(sqlite3_open_v2(address.c_str(), &holder, flags, nullptr) == SQLITE_OK,
            "cannot open the in-memory database");
    // Nothing here needs to survive a crash, nor to be wiped when deleted.
    // The file shrinks with its rows at every commit (auto_vacuum): emptied
    // pages would otherwise stay in it, the file keeping the size of the
    // largest input so far, and the fast loader sizes its reservation for
    // value texts by the file's size (reserved and trimmed again, under the
    // sanitizer, for every later input). The rows and what the loaders read
    // of them are the same either way.
    require(
        sqlite3_exec(holder,
                     "PRAGMA auto_vacuum=FULL; PRAGMA journal_mode=OFF; PRAGMA secure_delete=OFF;",
                     nullptr, nullptr, nullptr) == SQLITE_OK &&
            sqlite3_exec(holder, schemaSql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK,
        "cannot create the tables of the in-memory database");
    sqlite3_stmt* tables = nullptr;
    sqlite3_prepare_v2(holder, "SELECT name FROM sqlite_schema WHERE type = 'table'", -1, &tables,
                       nullptr);
    while (sqlite3_step(tables) == SQLITE_ROW) {
        const std::string sql =
            "DELETE FROM \"" +
            std::string(reinterpret_cast<const char*>(sqlite3_column_text(tables, 0))) + "\"";
        sqlite3_stmt* statement = nullptr;
        // The persistent flag tells SQLite the statement will be kept long, so it spares the
        // connection's small lookaside memory.
        require(sqlite3_prepare_v3(holder, sql.c_str(), -1, SQLITE_PREPARE_PERSISTENT, &statement,
                                   nullptr) == SQLITE_OK,
                "cannot prepare the emptying of a table");
        deletes.push_back(statement);
    }
    sqlite3_finalize(tables);
}

// Statements go first: sqlite3_close refuses with SQLITE_BUSY while one is unfinalized, and the
// connection would stay open.
MemoryDatabase::~MemoryDatabase() {
    for (sqlite3_stmt* statement : deletes) sqlite3_finalize(statement);
    for (const auto& entry : kept) sqlite3_finalize(entry.second);
    sqlite3_close(holder);
}

void MemoryDatabase::clear() {
    for (sqlite3_stmt* statement : deletes) {
        // In the shared cache, another connection still reading a table makes this step fail with
        // SQLITE_LOCKED, so readers must be done before clear(). The reset comes before the check
        // and readies the statement for the next round.
        const int result = sqlite3_step(statement);
        sqlite3_reset(statement);
        require(result == SQLITE_DONE, "cannot empty the in-memory database");
    }
}

sqlite3_stmt* MemoryDatabase::statement(const std::string& sql) {
    // A reference into the map: a new text gets a null entry, which the prepare below fills in
    // place.
    sqlite3_stmt*& statement = kept[sql];
    if (statement == nullptr) {
        require(sqlite3_prepare_v3(holder, sql.c_str(), -1, SQLITE_PREPARE_PERSISTENT, &statement,
                                   nullptr) == SQLITE_OK,
                "cannot prepare a statement of a check");
    }
    return statement;
}

// work must not issue its own BEGIN, since SQLite does not nest transactions.
void MemoryDatabase::transaction(const std::function<void()>& work) {
    sqlite3_exec(holder, "BEGIN;", nullptr, nullptr, nullptr);
    work();
    sqlite3_exec(holder, "COMMIT;", nullptr, nullptr, nullptr);
}

void MemoryDatabase::run(const std::vector<std::string>& statements) {
    sqlite3_exec(holder, "BEGIN;", nullptr, nullptr, nullptr);
    for (const std::string& statement : statements)
        sqlite3_exec(holder, statement.c_str(), nullptr, nullptr, nullptr);
    sqlite3_exec(holder, "COMMIT;", nullptr, nullptr, nullptr);
}

void requireEmulatorOpensUris() {
    static const bool checked = [] {
        MemoryDatabase database(
            "qxfuzz-uri-check",
            "CREATE TABLE SOURCE (ID INTEGER PRIMARY KEY, SOURCENAME TEXT, COMPILEDATE TEXT);"
            "CREATE TABLE STACK_FRAME (ID INTEGER PRIMARY KEY, SOURCEID INTEGER, FUNCTIONNAME "
            "TEXT);"
            "CREATE TABLE STACK_MOMENT (ID INTEGER PRIMARY KEY, STACKFRAMEID INTEGER, SOURCELINE "
            "INTEGER, STACKLEVEL INTEGER, TIMELINEID INTEGER, TIMESTAMP INTEGER);"
            "CREATE TABLE TIMELINE (ID INTEGER PRIMARY KEY, TARGETID INTEGER, "
            "CURRENTSTACKMOMENTID INTEGER);");
        database.run({"INSERT INTO SOURCE VALUES (1, 'MAIN.QX', '');",
                      "INSERT INTO STACK_FRAME VALUES (1, 1, 'MAIN');",
                      "INSERT INTO STACK_MOMENT VALUES (1, 1, 1, 1, 1, 1), (2, 1, 2, 1, 2, 2);",
                      "INSERT INTO TIMELINE VALUES (1, 1, 1), (2, 1, 2);"});
        orvreplay::ReplayHalvornEmulator emulator(database.uri(), "1");
        emulator.loadDbToMem();
        // Two TIMELINE rows went in, so a load that reached this database reports 2; an empty file
        // could not.
        return emulator.getTimelineData().size() == 2;
    }();
    require(checked,
            "the emulator does not open memdb URIs: the recording target would fuzz an empty file");
}

}  // namespace qxfuzz
