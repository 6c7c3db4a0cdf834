#pragma once
// Every variable change of one execution, held in memory for the whole
// replay and grouped by the timeline step from which each value holds.
//
// The cache is compact because it lives as long as the session: rows sit in
// one array in load order, 8 bytes each; what repeats across the rows of a
// variable (its storage class, name, value kind, tree level, id and parent)
// is kept once as a variable record, texts are interned once, value texts
// live in an arena (ValueArena.h), and a sorted index maps each step to its
// run of rows (12 bytes a step, where a hash map node costs about 40).

#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "common/DeferredText.h"
#include "replay/timeline/Column.h"
#include "replay/timeline/ReallocBuffer.h"
#include "replay/timeline/TextTable.h"
#include "replay/timeline/ValueArena.h"

namespace orvreplay {

// Index of an interned text in the cache's text table; 0 is the empty text.
using TextId = std::uint32_t;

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

// What the rows of one variable share: all of a row but its value text.
struct VariableRecord {
    TextId modifier;
    TextId name;
    TextId type;
    int treeLevel;
    int variableId;
    int parentId;
    bool operator==(const VariableRecord& other) const {
        return modifier == other.modifier && name == other.name && type == other.type &&
               treeLevel == other.treeLevel && variableId == other.variableId &&
               parentId == other.parentId;
    }
};

class VariableCache {
    // What the cache stores of a row: its record and its value text.
    struct StoredRow {
        std::uint32_t record;
        ValueRef value;
    };
    struct RecordHash {
        std::size_t operator()(const VariableRecord& r) const {
            std::uint64_t h = r.modifier;
            for (const std::uint64_t part : {std::uint64_t{r.name}, std::uint64_t{r.type},
                                             std::uint64_t(std::uint32_t(r.treeLevel)),
                                             std::uint64_t(std::uint32_t(r.variableId)),
                                             std::uint64_t(std::uint32_t(r.parentId))}) {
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
    // row order (as append does), gives the ids append would give. Throws
    // std::length_error once the texts exceed what the cache numbers.
    TextId internText(std::string_view text);
    bool appendInterned(int timelineStartId, TextId modifier, TextId name, TextId type,
                        std::string_view valueAsString, int variableId, int parentId,
                        int treeLevel);

    // Room for about this many steps and rows, so that loading does not
    // copy what the cache holds each time it grows. A bound that is not
    // reached costs address space only until finishLoad gives it back.
    void reserve(std::size_t steps, std::size_t rowCount);

    // For a loader that builds the records and the value texts itself: a
    // record kept as it is (no look-up of an equal one), the arena its value
    // texts go to, and a row of a record and a text of that arena, appended
    // like append's rows. False once the cache is full.
    std::uint32_t addRecord(const VariableRecord& record);
    // The records a loader made, in place of any added so far.
    void adoptRecords(const std::vector<VariableRecord>& made) {
        ReallocBuffer<VariableRecord> held;
        held.append(made.data(), made.size());
        records = std::move(held);
    }
    ValueArena& values() { return valueArena; }
    bool appendRecorded(int timelineStartId, std::uint32_t record, ValueRef value) {
        if (rows.size() >= kMostRows) return false;
        if (!groupOpen || timelineStartId != openKey) openGroup(timelineStartId);
        rows.push_back(StoredRow{record, value});
        return true;
    }

    // Closes the last group and gives back spare capacity.
    void finishLoad();
    void clear();
    // Forgets the rows, records and texts appended, keeping the value texts
    // and their source: for a loader that appends them again in another order.
    void clearRows();
    // Points each row's value text elsewhere in the arena (a loader that
    // dropped the texts no row names).
    template <typename Moved>
    void moveValues(const Moved& moved) {
        if (moved.empty()) return;
        for (StoredRow& row : rows) row.value = moved(row.value);
    }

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
    // A row's value text, read from where it was recorded when it was left
    // there (DeferredText.h).
    std::string valueText(const stackFrameStructDb& row) const {
        return valueText(row.valueAsString);
    }
    std::string valueText(ValueSpan span) const;
    // The value text left where it was recorded, for a symbol to read when
    // asked; empty for a text the cache holds.
    std::shared_ptr<const textutil::DeferredText> deferredValue(ValueSpan span) const;
    // Whether two spans of this cache hold the same text; whether a span holds `text`.
    bool sameValue(ValueSpan a, ValueSpan b) const;
    bool valueIs(ValueSpan span, std::string_view text) const;

    // Where the deferred value texts a loader stored are read from.
    void setTextSource(std::shared_ptr<const textutil::TextSource> source) {
        textSource = std::move(source);
    }

    // The rows kept; once the load finishes, those of a replaced group are gone.
    std::size_t rowCount() const { return rows.size(); }
    std::size_t groupCount() const { return groups.size(); }
    std::size_t distinctTextCount() const { return textTable.size(); }
    std::size_t variableRecordCount() const { return records.size(); }
    // One of those records (all of a row but its value), by its number.
    const VariableRecord& variableRecord(std::size_t number) const { return records[number]; }
    // The bytes the cache holds on the heap.
    std::size_t bytes() const;

  private:
    friend class TimelineSections;

    // rowsAt with a hint, when the hint does not answer at once.
    Rows seekRows(int timelineStartId, std::size_t& hint) const;
    stackFrameStructDb rowOf(const StoredRow& stored) const;
    std::uint32_t recordOf(const VariableRecord& record);
    // Rows are numbered by 32 bits.
    static constexpr std::size_t kMostRows = 0xffffffffU;

    struct Group {
        int step;
        std::uint32_t firstRow;
        std::uint32_t rowCount;
    };

    // The rows of a group found, made usable; empty when the group does not
    // fit the rows (only an index file can hold such a group).
    Rows rowsOf(const Group& group) const;
    void openGroup(int step);
    void closeGroup();
    // Orders the groups by step, keeping only the last group of each step,
    // and their rows with them.
    void indexGroups();
    // Copies the value texts into the order of the rows, when the rows
    // find them in another: a walk over the steps then reads the arena
    // front to back.
    void layValuesInRowOrder();

    // Grown through realloc, which remaps a large block's pages instead of
    // copying them (a vector would briefly need three times their size while
    // it grows, a deque allocates a small block every 32 rows).
    Column<StoredRow> rows;
    Column<VariableRecord> records;
    // The look-up of records while loading by append, by their fields.
    std::unordered_map<VariableRecord, std::uint32_t, RecordHash> recordIds;
    // While loading by append, the record each small variable id had last,
    // by id: most rows repeat it, and this spares them the look-up above.
    std::vector<std::uint32_t> lastRecordOfVariable;
    ValueArena valueArena;
    std::shared_ptr<const textutil::TextSource> textSource;
    // Interned texts, found by content while loading.
    TextTable textTable;
    // Groups in load order while loading; sorted by step, one per step, once
    // groupsSorted is set.
    Column<Group> groups;
    bool groupsSorted = true;
    bool groupOpen = false;
    int openKey = 0;
    std::uint32_t openFirstRow = 0;
};

}  // namespace orvreplay
