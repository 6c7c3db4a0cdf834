#include "overview/OverviewReader.h"

#include <sqlite3.h>
#include <sys/stat.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <future>
#include <vector>

#include "overview/OverviewBuilder.h"
#include "overview/OverviewError.h"
#include "replay/load/SqliteStatement.h"

namespace qxoverview {
namespace {

using orvreplay::SqliteStatement;

// The timeline report's joins: the moments of one execution.
const std::string kMomentsOfExecution =
    std::string(" FROM STACK_MOMENT AS SM ") +
    " INNER JOIN STACK_FRAME AS SF ON  SM.STACKFRAMEID= SF.ID " +
    " INNER JOIN SOURCE ON SOURCEID=SOURCE.ID" +
    " INNER JOIN TIMELINE AS TIM ON TIMELINEID = TIM.ID AND TIM.TARGETID = ?";

// The run's order: the replay's (TIMELINEID), ties broken by the rows joined.
const std::string kRunKey = "TIMELINEID, SM.ROWID, SF.ROWID, SOURCE.ROWID, TIM.ROWID";
constexpr int kRunKeyColumn = 6;
constexpr int kRunKeyColumns = 5;

const std::string kVariableChangesSql =
    "SELECT COUNT(*) FROM VARIABLEMOMENTENTITY AS VME"
    " INNER JOIN STACK_MOMENT AS SM ON VME.STACKMOMENTID = SM.ID"
    " INNER JOIN STACK_FRAME AS SF ON  SM.STACKFRAMEID= SF.ID "
    " INNER JOIN SOURCE ON SOURCEID=SOURCE.ID"
    " INNER JOIN TIMELINE AS TIM ON TIMELINEID = TIM.ID AND TIM.TARGETID = ?";

struct MomentsForm {
    std::string sql;
    bool checkOrder;  // stored order, used only while it is the run's order
};

// Tried in order until one prepares: the stored order checked, the run's
// order sorted, TIMELINEID alone for tables without rowids; and each again
// without time stamps, for a recording that has no TIMESTAMP column.
std::vector<MomentsForm> momentForms(RowOrder order) {
    std::vector<MomentsForm> forms;
    for (const char* stamp : {"TIMESTAMP", "NULL"}) {
        const std::string columns =
            std::string("SELECT SOURCENAME, COMPILEDATE, FUNCTIONNAME, SOURCELINE, STACKLEVEL, ") +
            stamp;
        const std::string keyed = columns + ", " + kRunKey + kMomentsOfExecution;
        if (order == RowOrder::Stored) forms.push_back({keyed, true});
        forms.push_back({keyed + " ORDER BY " + kRunKey, false});
        forms.push_back({columns + kMomentsOfExecution + " ORDER BY TIMELINEID", false});
    }
    return forms;
}

// One read-only connection, used by one thread; the file is never created.
class RecordingConnection {
  public:
    explicit RecordingConnection(const std::string& path) : path(path) {
        struct stat status {};
        if (::stat(path.c_str(), &status) != 0) {
            if (errno == ENOENT) throw OverviewError("no recording at " + path);
            throw OverviewError("cannot read the recording " + path + ": " + std::strerror(errno));
        }
        if (!S_ISREG(status.st_mode)) throw OverviewError("the recording " + path + " is no file");
        // Each connection serves one thread, so SQLite's own mutex is not needed.
        const int flags = SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX;
        if (sqlite3_open_v2(path.c_str(), &database, flags, nullptr) != SQLITE_OK)
            fail("cannot be opened");
    }
    ~RecordingConnection() { sqlite3_close(database); }
    RecordingConnection(const RecordingConnection&) = delete;
    RecordingConnection& operator=(const RecordingConnection&) = delete;

    sqlite3* get() const { return database; }
    [[noreturn]] void fail(const std::string& what) const {
        const std::string reason = database != nullptr ? sqlite3_errmsg(database) : "out of memory";
        throw OverviewError("the recording " + path + " " + what + ": " + reason);
    }
    void execute(const char* sql) const {
        if (sqlite3_exec(database, sql, nullptr, nullptr, nullptr) != SQLITE_OK)
            fail("cannot be read");
    }

  private:
    std::string path;
    sqlite3* database = nullptr;
};

// Steps to the next row; false at the end; an error of the read throws.
bool nextRow(const RecordingConnection& connection, SqliteStatement& statement) {
    const int result = sqlite3_step(statement.get());
    if (result == SQLITE_ROW) return true;
    if (result == SQLITE_DONE) return false;
    connection.fail("cannot be read");
}

std::int64_t countOf(const RecordingConnection& connection, const std::string& sql,
                     const std::string& executionId) {
    SqliteStatement statement(connection.get(), sql);
    if (!statement.prepared()) connection.fail("lacks what the overview reads");
    statement.bindText(1, executionId);
    return nextRow(connection, statement) ? statement.integer64(0) : 0;
}

void requireExecution(const RecordingConnection& connection, const std::string& path,
                      const std::string& executionId) {
    SqliteStatement statement(connection.get(),
                              "SELECT 1 FROM TIMELINE WHERE TARGETID = ? LIMIT 1");
    if (!statement.prepared()) connection.fail("cannot be read as a recording");
    statement.bindText(1, executionId);
    if (!nextRow(connection, statement))
        throw OverviewError("the recording " + path + " has no execution \"" + executionId + "\"");
}

orvreplay::Timestamp timestampOf(const SqliteStatement& statement, int column) {
    orvreplay::Timestamp stamp;
    if (statement.type(column) == SQLITE_INTEGER) {
        stamp.isInteger = true;
        stamp.millis = statement.integer64(column);
    } else {
        stamp.text = statement.text(column);
    }
    return stamp;
}

using RunKey = std::array<std::int64_t, kRunKeyColumns>;

// The row's place in the run, or false when its TIMELINEID is no integer
// (SQLite's order of other values is not compared here).
bool runKeyOf(const SqliteStatement& statement, RunKey& key) {
    if (statement.type(kRunKeyColumn) != SQLITE_INTEGER) return false;
    for (int i = 0; i < kRunKeyColumns; ++i) key[i] = statement.integer64(kRunKeyColumn + i);
    return true;
}

enum class Streamed { Done, OutOfOrder };

Streamed streamMoments(const RecordingConnection& connection, SqliteStatement& statement,
                       bool checkOrder, OverviewBuilder& builder) {
    RunKey previous{};
    RunKey key{};
    bool first = true;
    while (nextRow(connection, statement)) {
        if (checkOrder) {
            if (!runKeyOf(statement, key) || (!first && !(previous < key)))
                return Streamed::OutOfOrder;
            previous = key;
            first = false;
        }
        // Texts first: reading a text column may convert its value in place.
        const std::string_view source = statement.text(0);
        const std::string_view compileDate = statement.text(1);
        const std::string_view function = statement.text(2);
        const orvreplay::Timestamp stamp = timestampOf(statement, 5);
        builder.addMoment(source, compileDate, function, statement.integer(3), statement.integer(4),
                          stamp);
    }
    return Streamed::Done;
}

// The variable rows recorded at the execution's moments; 0 when the
// recording has no such table.
std::int64_t countVariableChanges(const std::string& databasePath, const std::string& executionId) {
    const RecordingConnection connection(databasePath);
    SqliteStatement statement(connection.get(), kVariableChangesSql);
    if (!statement.prepared()) return 0;
    statement.bindText(1, executionId);
    return nextRow(connection, statement) ? statement.integer64(0) : 0;
}

}  // namespace

Overview readOverview(const std::string& databasePath, const std::string& executionId,
                      RowOrder order) {
    const RecordingConnection connection(databasePath);
    requireExecution(connection, databasePath, executionId);
    // The variable rows are counted on a connection and thread of their own
    // meanwhile; the future owns what that thread makes, an error included.
    std::future<std::int64_t> variableChanges =
        std::async(std::launch::async, countVariableChanges, databasePath, executionId);
    // One read transaction: the count and the rows see the same recording.
    connection.execute("BEGIN");
    const std::int64_t momentCount =
        countOf(connection, "SELECT COUNT(*)" + kMomentsOfExecution, executionId);
    for (const MomentsForm& form : momentForms(order)) {
        SqliteStatement statement(connection.get(), form.sql);
        if (!statement.prepared()) continue;
        statement.bindText(1, executionId);
        OverviewBuilder builder(executionId, momentCount);
        if (streamMoments(connection, statement, form.checkOrder, builder) == Streamed::OutOfOrder)
            continue;
        builder.setVariableChanges(variableChanges.get());
        Overview overview = builder.finish();
        statement.reset();
        connection.execute("COMMIT");
        return overview;
    }
    connection.fail("lacks what the overview reads");
}

}  // namespace qxoverview
