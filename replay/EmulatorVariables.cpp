// Variable loading and the symbol queries of the replay engine: the whole
// execution's variable changes are read once into the cache, then each step
// applies its own rows to the symbol tree.

#include <string_view>

#include "replay/ReplayHalvornEmulator.h"

namespace orvreplay {

using tableSymbol::BaseScope;
using tableSymbol::FunctionSymbol;
using tableSymbol::Symbol;

namespace {

constexpr const char* kVariableLoadSql[] = {
    "SELECT VAR.MODIFIER,VAR.NAME,VAL.TYPE,VAL.VALUEASSTRING, VAR.ID, TIMELINESTARTID ,parentId "
    ",var.treelevel,stackMomentID FROM VARIABLEMOMENTENTITY AS VME",
    " INNER JOIN Variable AS VAR ON VME.variableId = VAR.ID ",
    " INNER JOIN VARIABLE_VALUE AS VAL ON VME.valueId = VAL.ID ",
    " WHERE ",
    " VME.STACKMOMENTID IN (SELECT CURRENTSTACKMOMENTID FROM TIMELINE WHERE TARGETID = ? ORDER BY "
    "CURRENTSTACKMOMENTID) ",
    " ORDER BY VME.STACKMOMENTID, treelevel",
};

// Deepest nesting of elements and members kept. Real programs nest a few
// levels; a recording whose parent ids chain further is damaged, and an
// unbounded chain would make every later walk and the final release of the
// tree recurse without limit.
constexpr int kMaxMemberDepth = 1000;

std::string_view columnText(sqlite3_stmt* statement, int column) {
    const unsigned char* text = sqlite3_column_text(statement, column);
    if (text == nullptr) return std::string_view();  // SQL NULL reads as empty
    const int length = sqlite3_column_bytes(statement, column);
    return std::string_view(reinterpret_cast<const char*>(text), static_cast<std::size_t>(length));
}

}  // namespace

void ReplayHalvornEmulator::loadDbToMem() {
    variablesByTimeline.clear();
    std::string sql;
    for (const char* piece : kVariableLoadSql) sql += piece;
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(database, sql.c_str(), -1, &statement, nullptr) != SQLITE_OK) {
        sqlite3_finalize(statement);
        return;  // no changes at all: every scope stays empty
    }
    sqlite3_bind_text(statement, 1, executionId.c_str(), -1, SQLITE_TRANSIENT);
    while (sqlite3_step(statement) == SQLITE_ROW) {
        // Texts first: reading a text column may convert the value in place.
        const std::string_view modifier = columnText(statement, 0);
        const std::string_view name = columnText(statement, 1);
        const std::string_view type = columnText(statement, 2);
        const std::string_view value = columnText(statement, 3);
        const bool kept = variablesByTimeline.append(
            sqlite3_column_int(statement, 5), modifier, name, type, value,
            sqlite3_column_int(statement, 4), sqlite3_column_int(statement, 6),
            sqlite3_column_int(statement, 7));
        if (!kept) break;
    }
    variablesByTimeline.finishLoad();
    sqlite3_finalize(statement);
}

void ReplayHalvornEmulator::selectSourceAndFunction(const std::string& sourceName,
                                                    const std::string& functionName) {
    currentSourceName = sourceName;
    currentFunctionName = functionName;
    std::shared_ptr<BaseScope>& sourceScope = sourceScopes[sourceName];
    if (!sourceScope) sourceScope = std::make_shared<BaseScope>();
    currentSourceScope = sourceScope;

    std::shared_ptr<FunctionSymbol> function;
    if (sourceScope->existLocalScope(functionName)) {
        function = FunctionSymbol::fromSymbol(sourceScope->getSymbol(functionName));
    }
    if (!function) {
        // Also when a source-level variable took the function's name: the
        // function must own its scope, so it takes the name back.
        function = std::make_shared<FunctionSymbol>(functionName);
        sourceScope->define(functionName, function);
    }
    currentFunctionSymbol = function;
}

void ReplayHalvornEmulator::fillStackVariables(int timelineId) {
    // The cache never changes after the load, so its rows are read in place.
    for (const stackFrameStructDb& row : variablesByTimeline.rowsAt(timelineId)) {
        if (row.isMember()) {
            applyMemberRow(row);
        } else {
            applyTopLevelRow(row);
        }
    }
}

bool ReplayHalvornEmulator::findParentSymbol(int parentId, std::shared_ptr<Symbol>& parent,
                                             int& depth) {
    // Locals first; then the source scope, where the parents of static,
    // private and public arrays and objects live.
    if (currentFunctionSymbol && currentFunctionSymbol->findByReplayId(parentId, parent, depth)) {
        return true;
    }
    return currentSourceScope && currentSourceScope->findByReplayId(parentId, parent, depth);
}

void ReplayHalvornEmulator::applyMemberRow(const stackFrameStructDb& row) {
    std::shared_ptr<Symbol> parent;
    int parentDepth = 0;
    if (!findParentSymbol(row.parentId, parent, parentDepth)) return;
    if (parentDepth + 1 > kMaxMemberDepth) return;
    const std::string name(variablesByTimeline.text(row.name));
    auto member = std::make_shared<Symbol>(
        name, tableSymbol::typeFromSQLite(std::string(variablesByTimeline.text(row.modifier))));
    member->setQuenxType(std::string(variablesByTimeline.text(row.type)));
    member->setReplayId(row.variableId);
    member->setValue(std::string(variablesByTimeline.value(row)));
    // Always a new symbol: an element never becomes its own ancestor, even
    // when the recording names the row itself as its parent.
    parent->getChildScope()->define(name, std::move(member));
}

void ReplayHalvornEmulator::applyTopLevelRow(const stackFrameStructDb& row) {
    const tableSymbol::Type storageClass =
        tableSymbol::typeFromSQLite(std::string(variablesByTimeline.text(row.modifier)));
    BaseScope* target = storageClass == tableSymbol::Local
                            ? static_cast<BaseScope*>(currentFunctionSymbol.get())
                            : currentSourceScope.get();
    if (target == nullptr) return;
    const std::string name(variablesByTimeline.text(row.name));
    const std::string kind(variablesByTimeline.text(row.type));
    if (target->existLocalScope(name)) {
        // Updated in place: the storage class and the listing position stay
        // those of the first definition; the new id still reaches it.
        std::shared_ptr<Symbol> symbol = target->getSymbol(name);
        target->rebindReplayId(name, row.variableId);
        symbol->setQuenxType(kind);
        symbol->setValue(std::string(variablesByTimeline.value(row)));
        return;
    }
    auto symbol = std::make_shared<Symbol>(name, storageClass);
    symbol->setQuenxType(kind);
    symbol->setReplayId(row.variableId);
    symbol->setValue(std::string(variablesByTimeline.value(row)));
    target->define(name, std::move(symbol));
}

std::vector<std::shared_ptr<Symbol>> ReplayHalvornEmulator::getSymbols(tableSymbol::Type type,
                                                                       int frameLevel) {
    if (type != tableSymbol::Local) {
        // Source-level variables always come from the current source.
        return currentSourceScope ? currentSourceScope->getSymbols(type)
                                  : std::vector<std::shared_ptr<Symbol>>();
    }
    std::shared_ptr<FunctionSymbol> function = currentFunctionSymbol;
    if (frameLevel != currentStackLevel) function = functionOfFrameLevel(frameLevel);
    return function ? function->getSymbols(tableSymbol::Local)
                    : std::vector<std::shared_ptr<Symbol>>();
}

std::shared_ptr<FunctionSymbol> ReplayHalvornEmulator::functionOfFrameLevel(int frameLevel) const {
    for (const auto& frame : callStack) {
        if (!frame || frame->getStackLevel() != frameLevel) continue;
        auto sourceScope = sourceScopes.find(frame->getSourceName());
        if (sourceScope == sourceScopes.end() || !sourceScope->second) return nullptr;
        return FunctionSymbol::fromSymbol(sourceScope->second->getSymbol(frame->getFunctionName()));
    }
    return currentFunctionSymbol;  // no frame at that level
}

std::shared_ptr<Symbol> ReplayHalvornEmulator::evalExpression(std::string name) {
    std::shared_ptr<Symbol> found;
    if (currentFunctionSymbol) found = currentFunctionSymbol->getByNameAnyWhere(name);
    if (!found && currentSourceScope) found = currentSourceScope->getByNameAnyWhere(name);
    return found;
}

}  // namespace orvreplay
