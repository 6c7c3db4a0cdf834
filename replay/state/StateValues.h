#pragma once
// The values an expression reads at the moment a symbol state stands at, in
// its innermost frame: exactly what a watch there names (the moment's
// function's locals, then its source's variables, each with one level of
// members).

#include <memory>
#include <string>

#include "replay/conditions/MomentValues.h"
#include "replay/state/SymbolState.h"

namespace orvreplay {

class StateValues final : public MomentValues {
  public:
    // The state must outlive this view of it.
    explicit StateValues(const SymbolState& state) : state(state) {}

    std::shared_ptr<tableSymbol::Symbol> variable(const std::string& name) const override;

  private:
    const SymbolState& state;
};

}  // namespace orvreplay
