#pragma once
// Every variable change of one execution, held in memory for the whole
// replay and grouped by the timeline step from which each value holds.
//
// The cache is compact because it lives as long as the session: rows sit in
// one block-allocated sequence in load order, texts that repeat across rows
// (storage classes, value kinds, names) are interned once, value texts live
// in one byte arena, and a sorted index maps each step to its run of rows
// (12 bytes a step, where a hash map node costs about 40).

#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace orvreplay {

// Index of an interned text in the cache's text table; 0 is the empty text.
using TextId = std::uint32_t;

// Where a value text lies in the cache's byte arena.
struct ValueSpan {
    std::uint32_t offset = 0;
    std::uint32_t length = 0;
};

// One loaded variable row. The texts are references into the cache that
// holds the row; read them with VariableCache::text and VariableCache::value.
struct stackFrameStructDb {
    TextId modifier = 0;     // MODIFIER: storage class text
    TextId name = 0;         // NAME
    TextId type = 0;         // TYPE: value kind text
    ValueSpan valueAsString;  // VALUEASSTRING
    int parentId = 0;        // Variable ID of the enclosing array or object, 0 for none
    int treeLevel = 0;       // nesting depth, 0 for a variable of its own
    int variableId = 0;      // VAR.ID

    // A member or element of an array or object, as opposed to a variable of its own.
    bool isMember() const { return parentId != 0 || treeLevel != 0; }
};

class VariableCache {
public:
    // The rows of one step, in load order.
    class Rows {
    public:
        using Iterator = std::deque<stackFrameStructDb>::const_iterator;
        Rows() = default;
        Rows(Iterator first, Iterator last) : first(first), last(last), empty(false) {}
        Iterator begin() const { return first; }
        Iterator end() const { return empty ? first : last; }
        std::size_t size() const { return empty ? 0 : static_cast<std::size_t>(last - first); }

    private:
        Iterator first;
        Iterator last;
        bool empty = true;
    };

    VariableCache();

    // Appends one row of the load query. Consecutive rows with the same step
    // form one group; a step that comes back later replaces its earlier group.
    // Returns false (and keeps nothing of the row) once the cache is full.
    bool append(int timelineStartId, std::string_view modifier, std::string_view name,
                std::string_view type, std::string_view valueAsString, int variableId,
                int parentId, int treeLevel);
    // The same for a loader that interns the texts that repeat itself, once
    // each: internText, called for each row's modifier, name and type in
    // row order (as append does), gives the ids append would give.
    TextId internText(std::string_view text) { return intern(text); }
    bool appendInterned(int timelineStartId, TextId modifier, TextId name, TextId type,
                        std::string_view valueAsString, int variableId, int parentId,
                        int treeLevel);

    // Room for about this many steps and value bytes, so that loading does
    // not copy what the cache holds each time it grows. A bound that is not
    // reached costs address space only until finishLoad gives it back.
    void reserve(std::size_t steps, std::size_t valueBytes);

    // Closes the last group and gives back spare capacity.
    void finishLoad();
    void clear();

    Rows rowsAt(int timelineStartId) const;
    // The same, for a walk over steps that mostly ascend: `hint` (0 at
    // first) remembers where the last look-up ended, so that the next
    // step's rows are found from there.
    Rows rowsAt(int timelineStartId, std::size_t& hint) const;
    std::string_view text(TextId id) const;
    std::string_view value(const stackFrameStructDb& row) const;

    std::size_t rowCount() const { return rows.size(); }
    std::size_t groupCount() const { return groups.size(); }
    std::size_t distinctTextCount() const { return texts.size(); }

private:
    struct Group {
        int step;
        std::uint32_t firstRow;
        std::uint32_t rowCount;
    };

    TextId intern(std::string_view text);
    void closeGroup();
    // Orders the groups by step, keeping only the last group of each step.
    void indexGroups();

    // A deque grows in blocks, so loading never copies the rows already held
    // (a vector would briefly need three times their size while it grows).
    std::deque<stackFrameStructDb> rows;
    std::string valueArena;
    // Interned texts (a deque keeps them in place, so the views that key
    // the look-up stay valid) and the look-up by content.
    std::deque<std::string> texts;
    std::unordered_map<std::string_view, TextId> textIds;
    // Groups in load order while loading; sorted by step, one per step, once
    // groupsSorted is set.
    std::vector<Group> groups;
    bool groupsSorted = true;
    bool groupOpen = false;
    int openKey = 0;
    std::uint32_t openFirstRow = 0;
};

}  // namespace orvreplay
