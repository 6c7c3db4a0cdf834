#include "replay/load/ReferenceStatements.h"

#include <initializer_list>

#include "replay/load/SqliteStatement.h"

namespace orvreplay {

namespace {

// The moments of one execution, joined to their frame and source.
const std::string kMomentsJoin =
    " FROM STACK_MOMENT AS SM INNER JOIN STACK_FRAME AS SF ON  SM.STACKFRAMEID= SF.ID "
    "INNER JOIN SOURCE ON SOURCEID=SOURCE.ID"
    " WHERE  SM.ID IN (SELECT CURRENTSTACKMOMENTID FROM TIMELINE WHERE TARGETID = ? ORDER BY "
    "CURRENTSTACKMOMENTID) ";

// Tried in order: a recording without TIMESTAMP still replays (its moments
// have empty time stamps), and one whose tables have no rowid keeps the
// recorded order that SQLite gives for equal TIMELINEIDs.
const std::string kMomentsSql[] = {
    "SELECT SOURCENAME, FUNCTIONNAME, SOURCELINE, STACKLEVEL, TIMELINEID, TIMESTAMP" +
        kMomentsJoin + "ORDER BY TIMELINEID, SM.ROWID, SF.ROWID, SOURCE.ROWID",
    "SELECT SOURCENAME, FUNCTIONNAME, SOURCELINE, STACKLEVEL, TIMELINEID, TIMESTAMP" +
        kMomentsJoin + "ORDER BY TIMELINEID",
    "SELECT SOURCENAME, FUNCTIONNAME, SOURCELINE, STACKLEVEL, TIMELINEID, NULL" + kMomentsJoin +
        "ORDER BY TIMELINEID",
};

const std::string kChangesSelect =
    "SELECT VAR.MODIFIER,VAR.NAME,VAL.TYPE,VAL.VALUEASSTRING, VAR.ID, TIMELINESTARTID ,parentId "
    ",var.treelevel,stackMomentID FROM VARIABLEMOMENTENTITY AS VME"
    " INNER JOIN Variable AS VAR ON VME.variableId = VAR.ID "
    " INNER JOIN VARIABLE_VALUE AS VAL ON VME.valueId = VAL.ID "
    " WHERE "
    " VME.STACKMOMENTID IN (SELECT CURRENTSTACKMOMENTID FROM TIMELINE WHERE TARGETID = ? ORDER BY "
    "CURRENTSTACKMOMENTID) "
    " ORDER BY VME.STACKMOMENTID, treelevel";

const std::string kChangesSql[] = {
    kChangesSelect + ", VME.ROWID",
    kChangesSelect,
};

// The first of the statements that prepares on this recording.
template <std::size_t N>
std::unique_ptr<SqliteStatement> prepareFirst(sqlite3* database, const std::string (&sql)[N]) {
    for (const std::string& text : sql) {
        auto statement = std::make_unique<SqliteStatement>(database, text);
        if (statement->prepared()) return statement;
    }
    return nullptr;
}

Timestamp timestampOf(const SqliteStatement& statement, int column) {
    Timestamp stamp;
    if (statement.type(column) == SQLITE_INTEGER) {
        stamp.isInteger = true;
        stamp.millis = statement.integer64(column);
    } else {
        stamp.text = statement.text(column);
    }
    return stamp;
}

// Each read leaves its statement reset: a statement stopped before its
// last row would hold the connection's read of the database.
void readMoments(SqliteStatement& statement, const std::string& executionId,
                 TimelineBuilder& builder) {
    statement.bindText(1, executionId);
    while (statement.nextRow()) {
        // Texts first: reading a text column may convert the value in place.
        const std::string_view source = statement.text(0);
        const std::string_view function = statement.text(1);
        const Timestamp stamp = timestampOf(statement, 5);
        // The line whole: the builder skips one that does not fit 32 bits.
        builder.addMoment(source, function, statement.integer64(2), statement.integer(3),
                          statement.integer(4), stamp);
    }
    statement.reset();
}

void readChanges(SqliteStatement& statement, const std::string& executionId,
                 VariableCache& changes) {
    statement.bindText(1, executionId);
    while (statement.nextRow()) {
        const std::string_view modifier = statement.text(0);
        const std::string_view name = statement.text(1);
        const std::string_view type = statement.text(2);
        const std::string_view value = statement.text(3);
        const bool kept =
            changes.append(statement.integer(5), modifier, name, type, value, statement.integer(4),
                           statement.integer(6), statement.integer(7));
        if (!kept) break;
    }
    statement.reset();
}

}  // namespace

std::shared_ptr<const Timeline> loadTimelineByStatements(sqlite3* database,
                                                         const std::string& executionId) {
    return ReferenceStatements(database).load(executionId);
}

ReferenceStatements::ReferenceStatements(sqlite3* database)
    : moments(prepareFirst(database, kMomentsSql)), changes(prepareFirst(database, kChangesSql)) {}

ReferenceStatements::~ReferenceStatements() = default;

std::shared_ptr<const Timeline> ReferenceStatements::load(const std::string& executionId) {
    TimelineBuilder builder;
    // No statement compiles without the tables: no changes, every scope
    // stays empty; no moments, the replay ends at once.
    if (changes) readChanges(*changes, executionId, builder.changes());
    if (moments) readMoments(*moments, executionId, builder);
    return builder.finish();
}

}  // namespace orvreplay
