#include "replay/ReplayHalvornEmulator.h"

namespace orvreplay {

ReplayHalvornEmulator::ReplayHalvornEmulator(std::string databasePath, std::string executionId)
    : databasePath(std::move(databasePath)), executionId(std::move(executionId)) {
    // SQLite's default open: read-write, the file created when missing. A file
    // that is no database makes every later statement fail to prepare, which
    // the readers treat as "no rows".
    sqlite3_open(this->databasePath.c_str(), &database);
}

ReplayHalvornEmulator::~ReplayHalvornEmulator() {
    sqlite3_finalize(timelineCursor);
    sqlite3_close(database);
}

void ReplayHalvornEmulator::stackMoment() {
    static const std::string kTimelineCursorSql =
        std::string("SELECT SOURCENAME, FUNCTIONNAME, SOURCELINE, STACKLEVEL, TIMELINEID FROM STACK_MOMENT AS SM "
                    "INNER JOIN STACK_FRAME AS SF ON  SM.STACKFRAMEID= SF.ID INNER JOIN SOURCE ON SOURCEID=SOURCE.ID") +
        " WHERE  SM.ID IN (SELECT CURRENTSTACKMOMENTID FROM TIMELINE WHERE TARGETID = ? ORDER BY "
        "CURRENTSTACKMOMENTID) ORDER BY TIMELINEID";
    // Prepared once per walk; a second call starts the walk over.
    sqlite3_finalize(timelineCursor);
    timelineCursor = nullptr;
    if (sqlite3_prepare_v2(database, kTimelineCursorSql.c_str(), -1, &timelineCursor, nullptr) != SQLITE_OK) {
        // No cursor: the first advance finds no row and ends the timeline.
        sqlite3_finalize(timelineCursor);
        timelineCursor = nullptr;
        return;
    }
    sqlite3_bind_text(timelineCursor, 1, executionId.c_str(), -1, SQLITE_TRANSIENT);
}

void ReplayHalvornEmulator::setEventLoop(EmulatorListener* loop) {
    eventLoop = loop;
    if (eventLoop != nullptr) eventLoop->setThreadId(threadId);
}

}  // namespace orvreplay
