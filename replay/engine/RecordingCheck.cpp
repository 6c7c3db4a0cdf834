/*
 * Checks whether a recording can be replayed and, if not, returns a one-sentence reason; an empty
 * string means no problem was found. The checks run from cheap to specific: the file, the
 * connection, the tables, the execution id, then one moment of that execution. Each relies on
 * those before it, and the first failure ends the check. The database is opened read-only, and the
 * same connection serves every query made here.
 */
#include "replay/engine/RecordingCheck.h"

#include <sqlite3.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <set>
#include <vector>

#include "common/TextCase.h"
#include "replay/index/TimelineIndex.h"
#include "replay/load/SqliteStatement.h"

namespace orvreplay {
namespace {

constexpr int kExecutionsNamed = 10;

const std::vector<std::string> kMomentTables = {"SOURCE", "STACK_FRAME", "STACK_MOMENT",
                                                "TIMELINE"};
// Needed only when the use is Replay; other uses pass without them.
const std::vector<std::string> kChangeTables = {"VARIABLE", "VARIABLE_VALUE",
                                                "VARIABLEMOMENTENTITY"};

// One moment of the execution, joined as the replay joins its moments. The
// steps lead (CROSS JOIN keeps that order), so the search ends at the first
// step of the execution instead of gathering all of them.
const char* const kFirstMomentSql =
    "SELECT SM.ID FROM TIMELINE AS TIM CROSS JOIN STACK_MOMENT AS SM"
    " ON SM.ID = TIM.CURRENTSTACKMOMENTID CROSS JOIN STACK_FRAME AS SF ON SM.STACKFRAMEID = SF.ID"
    " CROSS JOIN SOURCE ON SOURCEID = SOURCE.ID WHERE TIM.TARGETID = ? LIMIT 1";

// One more than are named, to know whether there are more.
const char* const kExecutionIdsSql =
    "SELECT DISTINCT TARGETID FROM TIMELINE ORDER BY TARGETID LIMIT 11";

// Read-only, never created: a connection that closes itself.
class ReadOnlyConnection {
  public:
    explicit ReadOnlyConnection(const std::string& path) {
        opened = sqlite3_open_v2(path.c_str(), &database, SQLITE_OPEN_READONLY, nullptr);
    }
    // SQLite usually hands out a connection even when opening fails, so it is closed whatever the
    // result was; closing null does nothing.
    ~ReadOnlyConnection() { sqlite3_close(database); }
    // A copy would close the same connection a second time.
    ReadOnlyConnection(const ReadOnlyConnection&) = delete;
    ReadOnlyConnection& operator=(const ReadOnlyConnection&) = delete;

    bool ok() const { return opened == SQLITE_OK; }
    sqlite3* get() const { return database; }
    std::string error() const {
        // The pointer stays null only when SQLite could not allocate the connection, and then
        // there is no message to ask for.
        return database != nullptr ? sqlite3_errmsg(database) : "out of memory";
    }

  private:
    sqlite3* database = nullptr;
    int opened = SQLITE_ERROR;
};

// A path SQLite reads as a URI names no file to look for.
bool namesAFile(const std::string& path) { return path.rfind("file:", 0) != 0; }

// Why no file is there to open, or the empty string.
std::string fileProblem(const std::string& path) {
    struct stat status {};
    if (stat(path.c_str(), &status) != 0) {
        // ENOTDIR means that a part of the path before the last is not a directory, so the file
        // cannot exist either.
        if (errno == ENOENT || errno == ENOTDIR) return "no recording at " + path;
        return "cannot read the recording at " + path + ": " + std::strerror(errno);
    }
    if (S_ISDIR(status.st_mode)) return "no recording at " + path + " (it is a directory)";
    return std::string();
}

std::string joined(const std::vector<std::string>& items) {
    std::string text;
    for (const auto& item : items) text += (text.empty() ? "" : ", ") + item;
    return text;
}

// The needed tables the recording lacks (names compared as SQLite does,
// without regard to case), or the reason it cannot be read at all.
std::string tablesProblem(const ReadOnlyConnection& connection, const std::string& path,
                          RecordingUse use) {
    sqlite3_stmt* statement = nullptr;
    const int prepared =
        sqlite3_prepare_v2(connection.get(), "SELECT name FROM sqlite_master WHERE type = 'table'",
                           -1, &statement, nullptr);
    std::set<std::string> present;
    // Starts as the result of preparing, so one test against SQLITE_DONE below covers a failed
    // prepare and a failed step. SQLite reads the file only when first needed, so a file that is
    // no database usually shows up here and not at opening.
    int stepped = prepared;
    if (prepared == SQLITE_OK) {
        while ((stepped = sqlite3_step(statement)) == SQLITE_ROW)
            present.insert(textutil::upperCopy(columnText(statement, 0)));
    }
    // Copied before the statement is finalized, since a later SQLite call may replace the
    // connection's message.
    const std::string reason = connection.error();
    sqlite3_finalize(statement);
    if (stepped != SQLITE_DONE) return path + " is not a recording: " + reason;

    // Gathers every missing table instead of stopping at the first, so the message names them all
    // at once.
    std::vector<std::string> needed = kMomentTables;
    if (use == RecordingUse::Replay)
        needed.insert(needed.end(), kChangeTables.begin(), kChangeTables.end());
    std::vector<std::string> missing;
    for (const auto& table : needed)
        if (present.count(table) == 0) missing.push_back(table);
    if (missing.empty()) return std::string();
    return path + " is not a recording: " + (missing.size() == 1 ? "its table " : "its tables ") +
           joined(missing) + (missing.size() == 1 ? " is missing" : " are missing");
}

std::string executionsHeld(sqlite3* database) {
    SqliteStatement statement(database, kExecutionIdsSql);
    std::vector<std::string> ids;
    bool more = false;
    while (statement.nextRow()) {
        // Reached only when an eleventh id was read: ten are named and ", ..." stands for the
        // rest.
        if (static_cast<int>(ids.size()) == kExecutionsNamed) {
            more = true;
            break;
        }
        ids.emplace_back(statement.text(0));
    }
    if (ids.empty()) return "it holds no execution";
    return "it holds " + joined(ids) + (more ? ", ..." : "");
}

}  // namespace

std::string recordingProblem(const std::string& databasePath, const std::string& executionId,
                             RecordingUse use, const index::IndexSettings* index) {
    // A URI skips the look at the file system and is left for SQLite to judge.
    if (namesAFile(databasePath)) {
        const std::string problem = fileProblem(databasePath);
        if (!problem.empty()) return problem;
    }
    const ReadOnlyConnection connection(databasePath);
    if (!connection.ok())
        return "cannot read the recording at " + databasePath + ": " + connection.error();
    const std::string tables = tablesProblem(connection, databasePath, use);
    if (!tables.empty()) return tables;
    if (executionId.empty()) return "the execution id is empty";
    // A yes from the index settles the question without querying the recording; a no decides
    // nothing, and the query below does.
    if (index != nullptr && index::indexHoldsMoments(databasePath, executionId, *index))
        return std::string();

    sqlite3_stmt* statement = nullptr;
    // The tables are known to exist by now, but preparing still fails if one lacks a column the
    // query names.
    if (sqlite3_prepare_v2(connection.get(), kFirstMomentSql, -1, &statement, nullptr) !=
        SQLITE_OK) {
        const std::string reason = connection.error();
        sqlite3_finalize(statement);
        return databasePath + " is not a recording: " + reason;
    }
    // The id is bound as a value, so quotes in it cannot alter the query; SQLITE_TRANSIENT makes
    // SQLite take its own copy.
    sqlite3_bind_text(statement, 1, executionId.c_str(), static_cast<int>(executionId.size()),
                      SQLITE_TRANSIENT);
    const int stepped = sqlite3_step(statement);
    const std::string reason = connection.error();
    sqlite3_finalize(statement);
    if (stepped == SQLITE_ROW) return std::string();
    // SQLITE_DONE means the query ran and found no moment; any other result here is a read error
    // and must not be reported as an unknown execution.
    if (stepped != SQLITE_DONE)
        return "cannot read the recording at " + databasePath + ": " + reason;
    return "execution " + executionId + " is not in " + databasePath + "; " +
           executionsHeld(connection.get());
}

}  // namespace orvreplay
