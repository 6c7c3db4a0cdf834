#pragma once
// Every variable change of one execution, held in memory for the whole
// replay and grouped by the timeline step from which each value holds.
//
// The cache is compact because it lives as long as the session: rows sit in
// one array in load order, 16 bytes each; what repeats
// across the rows of a variable (its storage class, name, value kind, tree
// level and id) is kept once as a variable record, texts are interned once,
// value texts live in one byte arena, and a sorted index maps each step to
// its run of rows (12 bytes a step, where a hash map node costs about 40).

#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "replay/timeline/ReallocBuffer.h"

namespace orvreplay {

// Index of an interned text in the cache's text table; 0 is the empty text.
using TextId = std::uint32_t;

// Where a value text lies in the cache's byte arena.
struct ValueSpan {
    std::uint32_t offset = 0;
    std::uint32_t length = 0;
};

// One loaded variable row, as the cache hands it out. The texts are
// references into the cache that holds the row; read them with
// VariableCache::text and VariableCache::value.
struct stackFrameStructDb {
    TextId modifier = 0;      // MODIFIER: storage class text
    TextId name = 0;          // NAME
    TextId type = 0;          // TYPE: value kind text
    ValueSpan valueAsString;  // VALUEASSTRING
    int parentId = 0;         // Variable ID of the enclosing array or object, 0 for none
    int treeLevel = 0;        // nesting depth, 0 for a variable of its own
    int variableId = 0;       // VAR.ID

    // A member or element of an array or object, as opposed to a variable of its own.
    bool isMember() const { return parentId != 0 || treeLevel != 0; }
};

class VariableCache {
    // What the cache stores of a row: the rest is its variable record.
    struct StoredRow {
        std::uint32_t record;
        std::uint32_t valueOffset;
        std::uint32_t valueLength;
        int parentId;
    };
    struct VariableRecord {
        TextId modifier;
        TextId name;
        TextId type;
        int treeLevel;
        int variableId;
        bool operator==(const VariableRecord& other) const {
            return modifier == other.modifier && name == other.name && type == other.type &&
                   treeLevel == other.treeLevel && variableId == other.variableId;
        }
    };
    struct RecordHash {
        std::size_t operator()(const VariableRecord& r) const {
            std::uint64_t h = r.modifier;
            for (const std::uint64_t part : {std::uint64_t{r.name}, std::uint64_t{r.type},
                                             std::uint64_t(std::uint32_t(r.treeLevel)),
                                             std::uint64_t(std::uint32_t(r.variableId))}) {
                h = (h ^ part) * 0x100000001b3ULL + (h >> 29);
            }
            return static_cast<std::size_t>(h);
        }
    };

  public:
    // The rows of one step, in load order; each is handed out as a
    // stackFrameStructDb put together from the stored row and its record.
    class Rows {
      public:
        class Iterator {
          public:
            using Stored = const StoredRow*;
            Iterator(Stored at, const VariableCache* cache) : at(at), cache(cache) {}
            stackFrameStructDb operator*() const { return cache->rowOf(*at); }
            // it->field reads a field of the row put together.
            struct Arrow {
                stackFrameStructDb row;
                const stackFrameStructDb* operator->() const { return &row; }
            };
            Arrow operator->() const { return Arrow{**this}; }
            Iterator& operator++() {
                ++at;
                return *this;
            }
            bool operator!=(const Iterator& other) const { return at != other.at; }
            bool operator==(const Iterator& other) const { return at == other.at; }

          private:
            Stored at;
            const VariableCache* cache;
        };
        Rows() = default;
        Rows(Iterator::Stored first, Iterator::Stored last, const VariableCache* cache)
            : first(first), last(last), cache(cache), empty(false) {}
        Iterator begin() const { return Iterator(first, cache); }
        Iterator end() const { return Iterator(empty ? first : last, cache); }
        std::size_t size() const { return empty ? 0 : static_cast<std::size_t>(last - first); }

      private:
        Iterator::Stored first;
        Iterator::Stored last;
        const VariableCache* cache = nullptr;
        bool empty = true;
    };

    VariableCache();

    // Appends one row of the load query. Consecutive rows with the same step
    // form one group; a step that comes back later replaces its earlier group.
    // Returns false (and keeps nothing of the row) once the cache is full.
    bool append(int timelineStartId, std::string_view modifier, std::string_view name,
                std::string_view type, std::string_view valueAsString, int variableId, int parentId,
                int treeLevel);
    // The same for a loader that interns the texts that repeat itself, once
    // each: internText, called for each row's modifier, name and type in
    // row order (as append does), gives the ids append would give.
    TextId internText(std::string_view text) { return intern(text); }
    bool appendInterned(int timelineStartId, TextId modifier, TextId name, TextId type,
                        std::string_view valueAsString, int variableId, int parentId,
                        int treeLevel);

    // Room for about this many steps, rows and value bytes, so that loading
    // does not copy what the cache holds each time it grows. A bound that is
    // not reached costs address space only until finishLoad gives it back.
    void reserve(std::size_t steps, std::size_t rowCount, std::size_t valueBytes);

    // Closes the last group and gives back spare capacity.
    void finishLoad();
    void clear();

    Rows rowsAt(int timelineStartId) const;
    // The same, for a walk over steps that mostly ascend: `hint` (0 at
    // first) remembers where the last look-up ended, so that the next
    // step's rows are found from there.
    Rows rowsAt(int timelineStartId, std::size_t& hint) const {
        // Most steps of a walk have no rows: the hint then stands between
        // the groups around the step, which answers at once.
        const bool between = groupsSorted && hint < groups.size() &&
                             groups[hint].step > timelineStartId &&
                             (hint == 0 || groups[hint - 1].step < timelineStartId);
        return between ? Rows{} : seekRows(timelineStartId, hint);
    }
    std::string_view text(TextId id) const;
    std::string_view value(const stackFrameStructDb& row) const;

    std::size_t rowCount() const { return rows.size(); }
    std::size_t groupCount() const { return groups.size(); }
    std::size_t distinctTextCount() const { return texts.size(); }

  private:
    // rowsAt with a hint, when the hint does not answer at once.
    Rows seekRows(int timelineStartId, std::size_t& hint) const;
    stackFrameStructDb rowOf(const StoredRow& stored) const;
    std::uint32_t recordOf(TextId modifier, TextId name, TextId type, int treeLevel,
                           int variableId);

    struct Group {
        int step;
        std::uint32_t firstRow;
        std::uint32_t rowCount;
    };

    TextId intern(std::string_view text);
    void closeGroup();
    // Orders the groups by step, keeping only the last group of each step.
    void indexGroups();

    // Grown through realloc, which remaps a large block's pages instead of
    // copying them (a vector would briefly need three times their size while
    // it grows, a deque allocates a small block every 32 rows).
    ReallocBuffer<StoredRow> rows;
    std::vector<VariableRecord> records;
    // The look-up of records while loading, by their five fields.
    std::unordered_map<VariableRecord, std::uint32_t, RecordHash> recordIds;
    // While loading, the record each small variable id had last, by id: most
    // rows repeat it, and this spares them the look-up above.
    std::vector<std::uint32_t> lastRecordOfVariable;
    // Reserved generously by a loader that knows a bound, trimmed in place.
    ReallocBuffer<char> valueArena;
    // Interned texts (a deque keeps them in place, so the views that key
    // the look-up stay valid) and the look-up by content.
    std::deque<std::string> texts;
    std::unordered_map<std::string_view, TextId> textIds;
    // Groups in load order while loading; sorted by step, one per step, once
    // groupsSorted is set.
    ReallocBuffer<Group> groups;
    bool groupsSorted = true;
    bool groupOpen = false;
    int openKey = 0;
    std::uint32_t openFirstRow = 0;
};

}  // namespace orvreplay
