#pragma once
// The interface every scope of the symbol table offers. Scopes are always
// owned through a shared pointer made for their concrete class, so the
// interface has no virtual destructor; the protected one keeps anybody from
// deleting through it.

#include <memory>
#include <string>

namespace tableSymbol {

class Symbol;

class Scope {
public:
    virtual std::string getScopeName() = 0;
    virtual std::shared_ptr<Scope> getEnclosingScope(std::shared_ptr<Symbol> symbol) = 0;
    virtual void define() = 0;
    virtual bool existLocalScope(std::string name) = 0;

protected:
    Scope() = default;
    Scope(const Scope&) = default;
    Scope& operator=(const Scope&) = default;
    ~Scope() = default;
};

}  // namespace tableSymbol
