#pragma once
// A scope of the symbol table: symbols by name, plus an index from replay id
// to name that gives the listing order (the order in which the recording
// numbered the variables).

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "symbols/Symbol.h"

namespace tableSymbol {

class BaseScope {
  public:
    BaseScope() = default;
    // A copy starts without the original's place of the last definition.
    BaseScope(const BaseScope& other);
    BaseScope& operator=(const BaseScope& other);
    // FunctionSymbol derives from this class, so destruction stays sound
    // whichever of the two a shared pointer was made for.
    virtual ~BaseScope() = default;

    // True when a symbol is stored under the name here; children are not searched.
    bool existLocalScope(const std::string& name) const { return symbols.count(name) != 0; }

    // Stores the symbol under the name, replacing one stored there, and
    // indexes it under its replay id (when it has one).
    void define(std::string name, std::shared_ptr<Symbol> symbol);
    // Gives the symbol stored under the name a new replay id in place. Its
    // listing position stays that of the id it was defined with; the look-up
    // by id finds it under the new id too, so members recorded under that id
    // reach it. Does nothing when no symbol is stored under the name.
    void rebindReplayId(const std::string& name, int id);

    std::shared_ptr<Symbol> getSymbol(const std::string& name) const;
    // The symbol stored under the name, or an empty pointer: one look-up and
    // no copy of the pointer (the replay applies millions of rows).
    const std::shared_ptr<Symbol>& symbolNamed(const std::string& name) const;
    // rebindReplayId for the symbol the caller found under the name.
    void rebindReplayId(const std::string& name, Symbol& symbol, int id);
    std::shared_ptr<Symbol> getSymbol(int id) const;
    std::size_t numberOfSymbols() const { return symbols.size(); }
    // Symbols with a replay id, in ascending id order.
    std::vector<std::shared_ptr<Symbol>> getSymbols() const;
    std::vector<std::shared_ptr<Symbol>> getSymbols(Type type) const;
    // A slice of that listing: the symbols of the id entries first to
    // first + count - 1 (fewer at the end, none past it). Costs the distance
    // from the nearer end of the id index plus the slice, so a page of a long
    // array is cheap; pages that cover the index join up to getSymbols().
    std::vector<std::shared_ptr<Symbol>> getSymbols(std::size_t first, std::size_t count) const;
    // The same slice with the name each symbol is stored under here (valid
    // while the scope is unchanged): what a look-up by that name finds.
    struct Listed {
        const std::string* name;
        std::shared_ptr<Symbol> symbol;
    };
    std::vector<Listed> getListed(std::size_t first, std::size_t count) const;
    // Reads that listing from `first` on, one slice after another, walking
    // the id index to `first` once (getListed walks to each slice's start).
    // The scope must stay unchanged while it reads.
    class ListedReader {
      public:
        ListedReader(const BaseScope& scope, std::size_t first);
        // The next `count` entries (fewer at the end, none past it).
        std::vector<Listed> next(std::size_t count);

      private:
        const BaseScope& scope;
        std::map<int, std::string>::const_iterator entry;
        std::size_t at;
    };
    // The number of id entries: one past the last position of the listing.
    std::size_t listedCount() const { return namesById.size(); }

    // Depth-first, pre-order search by replay id: this scope's index first,
    // then each symbol's child scope in name order.
    bool existLocalScope(int id, std::shared_ptr<Symbol>& out);
    bool existLocalScopeRecursive(int id, std::shared_ptr<Symbol>& out);
    // As existLocalScope(id, out), also telling how many child scopes below
    // this one the symbol was found in (0: in this scope).
    bool findByReplayId(int id, std::shared_ptr<Symbol>& out, int& depth);

    // The symbol under the name here, else in the first child scope (in name
    // order) that holds it; one level deep only.
    std::shared_ptr<Symbol> getByNameAnyWhere(const std::string& name);

    // --- the maps as they are, for the replay's journal and checkpoints:
    // reading them entry by entry, and putting one entry back exactly as it
    // was, bypassing define's rules. An empty value removes the entry.
    using SymbolEntries = std::map<std::string, std::shared_ptr<Symbol>>;
    using IdEntries = std::map<int, std::string>;
    const SymbolEntries& symbolEntries() const { return symbols; }
    // later: the index of ids given to symbols updated in place.
    const IdEntries& idEntries(bool later) const { return later ? namesByLaterId : namesById; }
    std::optional<std::string> idEntry(int id, bool later) const;
    void putSymbolEntry(const std::string& name, std::shared_ptr<Symbol> symbol);
    void putIdEntry(int id, bool later, const std::optional<std::string>& name);

  private:
    // The symbol this scope holds directly under the id, if any.
    std::shared_ptr<Symbol> ownSymbolById(int id) const;
    void forgetReplacedId(const Symbol& replaced, int newId, const std::string& name);
    // The first entry whose name is not below `name` (symbols.lower_bound),
    // tried first right after the entry defined last.
    SymbolEntries::iterator placeOf(const std::string& name);
    void listUnderId(int id, std::string name);

    std::map<int, std::string> namesById;
    std::map<std::string, std::shared_ptr<Symbol>> symbols;
    // Later replay ids of symbols updated in place; looked up, never listed.
    std::map<int, std::string> namesByLaterId;
    // The entry of symbols that define stored last (symbols.end(): none).
    // The elements of an array, [1], [2], ..., come one after the other,
    // and each new name sorts right after the one before (the names that
    // would lie between, [10] after [1], come later): an array of a million
    // elements is filled without a search of its names. Reset by every
    // erase and copy, so it never points at an entry that is gone.
    SymbolEntries::iterator lastDefined = symbols.end();
};

}  // namespace tableSymbol
