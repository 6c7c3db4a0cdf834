// The forward walk over one execution's timeline: advancing moment by moment,
// rebuilding the call stack, and asking the event loop what to do between
// moments; plus the breakpoint registry and the stack trace.

#include <algorithm>
#include <cctype>
#include <chrono>
#include <limits>

#include "replay/QuenxSource.h"
#include "replay/ReplayHalvornEmulator.h"
#include "replay/SteppingRules.h"

namespace orvreplay {

namespace {

constexpr std::chrono::milliseconds kIdleWait{100};

// Every executed (source, line) pair of one execution, one row per moment:
// removing the duplicates in the index is cheaper than a DISTINCT in SQLite.
// The line is compared as an integer, as the per-breakpoint query binds it; a
// name as exact text.
constexpr const char* kExecutedLinesSql =
    "SELECT SOURCENAME, SOURCELINE FROM STACK_MOMENT AS SM INNER JOIN STACK_FRAME AS SF "
    "ON  SM.STACKFRAMEID= SF.ID INNER JOIN SOURCE ON SOURCEID=SOURCE.ID"
    " WHERE  SM.ID IN (SELECT CURRENTSTACKMOMENTID FROM TIMELINE WHERE TARGETID = ?) ";

std::string columnText(sqlite3_stmt* statement, int column) {
    const unsigned char* text = sqlite3_column_text(statement, column);
    if (text == nullptr) return std::string();
    return std::string(reinterpret_cast<const char*>(text),
                       static_cast<size_t>(sqlite3_column_bytes(statement, column)));
}

// True when a column declared with this type has text affinity (SQLite's
// rules: INT first, then CHAR, CLOB or TEXT).
bool declaredAsText(const char* declared) {
    if (declared == nullptr) return false;
    std::string upper(declared);
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (upper.find("INT") != std::string::npos) return false;
    return upper.find("CHAR") != std::string::npos || upper.find("CLOB") != std::string::npos ||
           upper.find("TEXT") != std::string::npos;
}

// A text that "SOURCELINE = ?" matches in a text column: the bound integer is
// compared as its decimal text, so only that exact spelling matches.
bool decimalLine(const char* text, size_t length, int& line) {
    if (text == nullptr || length == 0 || length > 11) return false;
    size_t at = text[0] == '-' ? 1 : 0;
    if (at == length || (text[at] == '0' && length - at > 1) || (at == 1 && text[at] == '0'))
        return false;
    long long value = 0;
    for (; at < length; ++at) {
        if (text[at] < '0' || text[at] > '9') return false;
        value = value * 10 + (text[at] - '0');
    }
    if (text[0] == '-') value = -value;
    if (value < std::numeric_limits<int>::min() || value > std::numeric_limits<int>::max())
        return false;
    line = static_cast<int>(value);
    return true;
}

// The line as the integer "SOURCELINE = ?" would match, if any. A text value
// matches only in a column of text affinity, where the comparison is textual;
// elsewhere an integer never equals a text.
bool columnLine(sqlite3_stmt* statement, int column, bool textColumn, int& line) {
    switch (sqlite3_column_type(statement, column)) {
        case SQLITE_INTEGER:
            line = sqlite3_column_int(statement, column);
            return static_cast<sqlite3_int64>(line) == sqlite3_column_int64(statement, column);
        case SQLITE_FLOAT: {
            const double value = sqlite3_column_double(statement, column);
            // Converting a value outside int's range (or NaN) is undefined;
            // no integer line equals such a value anyway.
            if (!(value >= std::numeric_limits<int>::min() && value <= std::numeric_limits<int>::max()))
                return false;
            line = static_cast<int>(value);
            return static_cast<double>(line) == value;
        }
        case SQLITE_TEXT:
            return textColumn &&
                   decimalLine(reinterpret_cast<const char*>(sqlite3_column_text(statement, column)),
                               static_cast<size_t>(sqlite3_column_bytes(statement, column)), line);
        default:
            return false;
    }
}

}  // namespace

void ReplayHalvornEmulator::startDebug() {
    loadDbToMem();
    stackMoment();
    debugLoop();
}

bool ReplayHalvornEmulator::action() {
    std::lock_guard<std::mutex> lock(stateMutex);
    if (timelineCursor == nullptr || sqlite3_step(timelineCursor) != SQLITE_ROW) {
        timelineEnded = true;
        return false;
    }
    const std::string sourceName = columnText(timelineCursor, 0);
    const std::string functionName = columnText(timelineCursor, 1);
    currentLine = sqlite3_column_int(timelineCursor, 2);
    const int stackLevel = sqlite3_column_int(timelineCursor, 3);
    const int timelineId = sqlite3_column_int(timelineCursor, 4);

    selectSourceAndFunction(sourceName, functionName);
    fillStackVariables(timelineId);
    pushMomentFrame(stackLevel, timelineId);
    currentStackLevel = stackLevel;
    return true;
}

void ReplayHalvornEmulator::pushMomentFrame(int stackLevel, int timelineId) {
    // A return or a moment at the same level replaces every frame at or above
    // the new level; a call keeps the caller's frame, with the line of its call.
    if (stackLevel <= currentStackLevel) {
        while (!callStack.empty() && callStack.back()->getStackLevel() >= stackLevel) {
            callStack.pop_back();
        }
    }
    callStack.push_back(std::make_shared<ReplayStackFrame>(currentLine, currentFunctionName,
                                                           currentSourceName, timelineId,
                                                           stackLevel));
}

int ReplayHalvornEmulator::notifyAction() {
    if (eventLoop == nullptr) return kActionContinue;
    return eventLoop->processGetAction(currentSourceName, currentLine);
}

int ReplayHalvornEmulator::debugIdle() {
    if (eventLoop == nullptr) return kActionContinue;
    return eventLoop->processDebugIdle();
}

void ReplayHalvornEmulator::waitWhileStopped() {
    while (nextAction == kActionStopped && !stopRequested) {
        if (eventLoop != nullptr) eventLoop->waitForCommand(kIdleWait);
        nextAction = debugIdle();
    }
}

bool ReplayHalvornEmulator::isPauseRequested() const {
    return eventLoop != nullptr && eventLoop->isPauseRequested();
}

bool ReplayHalvornEmulator::isRegisteredBreakpoint() const {
    const auto source = breakpointSources.find(currentSourceName);
    if (source == breakpointSources.end()) return false;
    std::string condition;
    return source->second->hasBreakPoint(currentLine, condition);
}

void ReplayHalvornEmulator::debugLoop() {
    // The level of the moment last reported: steps are measured from it.
    int startLevel = -1;
    nextAction = notifyAction();
    while (!stopRequested) {
        if (!action()) {
            if (eventLoop != nullptr) eventLoop->stopEmulation();
            return;
        }
        if (nextAction == kActionContinue) {
            startLevel = currentStackLevel;
            if (isRegisteredBreakpoint() || isPauseRequested()) {
                nextAction = notifyAction();
                waitWhileStopped();
            }
            continue;
        }
        // Step over and step out advance without reporting while the rule
        // says the moment lies inside the part they skip.
        const bool stepOver = nextAction == kActionStepOver;
        const bool stepOut = nextAction == kActionStepOut;
        while (!stopRequested && !isPauseRequested() &&
               ((stepOver && stepOverRunsOn(currentStackLevel, startLevel)) ||
                (stepOut && stepOutRunsOn(currentStackLevel, startLevel)))) {
            if (!action()) {
                if (eventLoop != nullptr) eventLoop->stopEmulation();
                return;
            }
        }
        if (stopRequested) return;
        nextAction = notifyAction();
        startLevel = currentStackLevel;
        waitWhileStopped();
    }
}

void ReplayHalvornEmulator::loadExecutedLines() {
    executedLinesLoaded = true;
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(database, kExecutedLinesSql, -1, &statement, nullptr) != SQLITE_OK) {
        sqlite3_finalize(statement);
        return;
    }
    sqlite3_bind_text(statement, 1, executionId.c_str(), -1, SQLITE_TRANSIENT);
    const bool textLines = declaredAsText(sqlite3_column_decltype(statement, 1));
    // Moments of one source come in runs: look its entry up once per run.
    std::string lastName;
    std::unordered_set<int>* lastLines = nullptr;
    while (sqlite3_step(statement) == SQLITE_ROW) {
        // "SOURCENAME = ?" with a text parameter matches only text values.
        if (sqlite3_column_type(statement, 0) != SQLITE_TEXT) continue;
        int line = 0;
        if (!columnLine(statement, 1, textLines, line)) continue;
        const char* name = reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
        const size_t length = static_cast<size_t>(sqlite3_column_bytes(statement, 0));
        if (lastLines == nullptr || lastName.compare(0, std::string::npos, name, length) != 0) {
            lastName.assign(name, length);
            lastLines = &executedLines[lastName];
        }
        lastLines->insert(line);
    }
    sqlite3_finalize(statement);
}

bool ReplayHalvornEmulator::validBreakpoint(const std::string& sourceName, int line) {
    if (!executedLinesLoaded) loadExecutedLines();
    const auto source = executedLines.find(sourceName);
    return source != executedLines.end() && source->second.count(line) > 0;
}

bool ReplayHalvornEmulator::setBreakPoint(std::string upperName, std::string name, int line) {
    if (!validBreakpoint(upperName, line)) return false;
    auto& source = breakpointSources[upperName];
    if (!source) source = std::make_shared<brisel::debug::QuenxSource>(name, upperName);
    source->addBreakPoint(line, "");
    return true;
}

void ReplayHalvornEmulator::clearBreakPoints() { breakpointSources.clear(); }

std::vector<std::shared_ptr<ReplayStackFrame>> ReplayHalvornEmulator::getStackTrace() const {
    return std::vector<std::shared_ptr<ReplayStackFrame>>(callStack.rbegin(), callStack.rend());
}

}  // namespace orvreplay
