#pragma once
// One frame of the replayed program's call stack. It answers which variables
// of a storage class are visible in it and what a watch expression denotes,
// by asking the replay engine through SymbolProvider.

#include <memory>
#include <string>
#include <vector>

#include "symbols/ObjectValue.h"
#include "symbols/Symbol.h"
#include "symbols/SymbolProvider.h"
#include "symbols/Type.h"

namespace orvreplay {

class ReplayStackFrame {
  public:
    ReplayStackFrame(int line, std::string functionName, std::string sourceName, int timelineId,
                     int stackLevel);

    int getTimelineId() const { return timelineId; }
    int getLine() const { return line; }
    int getStackLevel() const { return stackLevel; }
    const std::string& getFunctionName() const { return functionName; }
    const std::string& getSourceName() const { return sourceName; }

    // Set by the event loop each time the frame is part of a new stack trace.
    void setEmulator(SymbolProvider* provider) { emulator = provider; }
    // A provider of the frame's own, which the frame keeps alive.
    void setOwnProvider(std::shared_ptr<SymbolProvider> provider) {
        ownProvider = std::move(provider);
        emulator = ownProvider.get();
    }
    void setFrameLevel(int level) { frameLevel = level; }

    // Values of the variables of one storage class visible in this frame;
    // empty while no emulator is set.
    std::vector<std::shared_ptr<brisel::debug::ObjectValue>> getVariables(tableSymbol::Type type);
    // The value a watch expression names, or the not-found value "NIL":
    // looked up in the replay's current function and source.
    std::shared_ptr<brisel::debug::ObjectValue> getExpressionValue(std::string expression);
    // The same, looked up in this frame's own function and source.
    std::shared_ptr<brisel::debug::ObjectValue> getExpressionValueInFrame(std::string expression);
    // The symbol an upper-cased name denotes there; empty when none does or
    // no emulator is set.
    std::shared_ptr<tableSymbol::Symbol> symbolInFrame(const std::string& name) const;
    std::vector<std::shared_ptr<brisel::debug::ObjectValue>> createSubVar(
        std::shared_ptr<tableSymbol::Symbol> symbol);
    std::vector<std::shared_ptr<brisel::debug::ObjectValue>> createArrayScope(
        std::shared_ptr<brisel::debug::ObjectValue> value);

    // Upper case (default locale), and a leading "::" becomes "SELF:".
    static std::string normalizeWatchName(const std::string& expression);

  private:
    int timelineId;
    int line;
    int stackLevel;
    std::string functionName;
    std::string sourceName;
    SymbolProvider* emulator = nullptr;  // the emulator outlives its frames, or ownProvider
    std::shared_ptr<SymbolProvider> ownProvider;
    int frameLevel = 0;
};

}  // namespace orvreplay
