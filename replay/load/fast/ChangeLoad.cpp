#include "replay/load/fast/ChangeLoad.h"

#include <algorithm>
#include <cstdint>

#include "replay/timeline/StableOrder.h"

namespace orvreplay::fastload {

namespace {

// A row of the statement on its way to the cache.
struct Placed {
    ClaimedRow row;
    int step;
};

// The cache's records of the claims, made as the rows that need them come,
// with their texts interned once each.
class RecordMaker {
  public:
    RecordMaker(const JoinedTables& joins, VariableCache& changes)
        : joins(joins),
          changes(changes),
          own(joins.variables.size(), kNoRow),
          variableTexts(joins.variables.texts().size(), kNoRow),
          typeTexts(joins.types.size(), kNoRow) {}

    std::uint32_t recordOf(std::uint32_t claim) {
        if ((claim & RecordClaims::kFurther) == 0) {
            if (own[claim] == kNoRow) own[claim] = make(joins.claims.recordOf(claim));
            return own[claim];
        }
        // Further claims keep coming while the runs are read.
        const std::uint32_t index = claim & ~RecordClaims::kFurther;
        if (index >= further.size()) further.resize(std::size_t{index} + 1, kNoRow);
        if (further[index] == kNoRow) further[index] = make(joins.claims.recordOf(claim));
        return further[index];
    }

    // The VARIABLE row a claim stands for.
    std::uint32_t variableOf(std::uint32_t claim) const {
        return (claim & RecordClaims::kFurther) != 0 ? joins.claims.recordOf(claim).variable
                                                     : claim;
    }

  private:
    std::uint32_t make(const RecordClaims::Record& record) {
        const VariableRow& variable = joins.variables[record.variable];
        // In the order the cache's append interns them.
        const TextId modifier = pooled(variableTexts, joins.variables.texts(), variable.modifier);
        const TextId name = pooled(variableTexts, joins.variables.texts(), variable.name);
        const TextId type = pooled(typeTexts, joins.types, record.type);
        return changes.addRecord(
            VariableRecord{modifier, name, type, variable.treeLevel, variable.id, record.parent});
    }

    template <typename Pool>
    TextId pooled(std::vector<TextId>& ids, const Pool& pool, std::uint32_t text) {
        if (ids[text] == kNoRow) ids[text] = changes.internText(pool.text(text));
        return ids[text];
    }

    const JoinedTables& joins;
    VariableCache& changes;
    std::vector<std::uint32_t> own;      // the cache's record of each VARIABLE row's own claim
    std::vector<std::uint32_t> further;  // of each further claim
    std::vector<TextId> variableTexts;   // the cache's text of each text of VARIABLE's pool
    std::vector<TextId> typeTexts;       // of each value kind
};

// Takes the rows of one stack moment at a time, orders them by tree level
// (stable: rows of one level stay in rowid order) and appends them.
class MomentGroups {
  public:
    MomentGroups(const JoinedTables& joins, VariableCache& changes)
        : joins(joins), changes(changes), records(joins, changes) {}

    void add(const ClaimedRow& row, std::uint32_t rank, int step) {
        if (!group.empty() && rank != groupRank) flush();
        groupRank = rank;
        group.push_back(Placed{row, step});
    }

    void flush() {
        const auto levelOf = [&](const Placed& placed) {
            return records.variableOf(placed.row.claim);
        };
        const auto before = [&](const Placed& a, const Placed& b) {
            return joins.variables.compareLevels(levelOf(a), levelOf(b)) < 0;
        };
        if (!std::is_sorted(group.begin(), group.end(), before))
            std::stable_sort(group.begin(), group.end(), before);
        for (const Placed& placed : group) {
            const std::uint32_t record = records.recordOf(placed.row.claim);
            if (!changes.appendRecorded(placed.step, record, placed.row.value))
                throw UnhandledShape("the variable changes exceed what the timeline holds");
        }
        group.clear();
    }

  private:
    const JoinedTables& joins;
    VariableCache& changes;
    RecordMaker records;
    std::vector<Placed> group;
    std::uint32_t groupRank = 0;
};

// Whether the runs' ranks rise from each row to the next, run after run.
bool ranksRise(const std::vector<ChangeRun>& runs) {
    bool any = false;
    std::uint32_t last = 0;
    for (const ChangeRun& run : runs) {
        if (!run.ranksRise) return false;
        if (run.ranks.empty()) continue;
        if (any && run.ranks[0] < last) return false;
        last = run.ranks.back();
        any = true;
    }
    return true;
}

// The rows of every run placed by their stack moments' ranks (stable: the
// rows of one moment in rowid order), each handed to `take` in that order.
template <typename Take>
void inRankOrder(const std::vector<ChangeRun>& runs, Take&& take) {
    std::size_t total = 0;
    for (const ChangeRun& run : runs) total += run.rows.size();
    std::vector<std::uint32_t> ranks;
    ranks.reserve(total);
    std::vector<std::uint32_t> firsts;  // of each run among all rows
    for (const ChangeRun& run : runs) {
        firsts.push_back(static_cast<std::uint32_t>(ranks.size()));
        ranks.insert(ranks.end(), run.ranks.begin(), run.ranks.end());
    }
    const std::vector<std::uint32_t> order = orderByKeys(ranks.data(), ranks.size());
    ranks = std::vector<std::uint32_t>();
    for (const std::uint32_t at : order) {
        const auto run = static_cast<std::size_t>(
            std::upper_bound(firsts.begin(), firsts.end(), at) - firsts.begin() - 1);
        take(runs[run], at - firsts[run]);
    }
}

}  // namespace

class ChangeStream::Groups : public MomentGroups {
  public:
    using MomentGroups::MomentGroups;
};

ChangeStream::ChangeStream(const JoinedTables& tables, VariableCache& changes)
    : groups(std::make_unique<Groups>(tables, changes)) {}

ChangeStream::~ChangeStream() = default;

bool ChangeStream::add(ChangeRun& run, MeterPart& part) {
    const bool rising = run.ranksRise && (run.ranks.empty() || !any || run.ranks[0] >= lastRank);
    if (stopped || !rising) {
        stopped = true;
        return false;
    }
    for (std::size_t i = 0; i < run.rows.size(); ++i) {
        groups->add(run.rows[i], run.ranks[i], run.steps[i]);
        part.step();
    }
    if (!run.ranks.empty()) {
        any = true;
        lastRank = run.ranks.back();
    }
    run.clear();
    return true;
}

void ChangeStream::finish() {
    if (!stopped) groups->flush();
}

void addChanges(std::vector<ChangeRun>& runs, const JoinedTables& tables, VariableCache& changes,
                MeterPart& part) {
    MomentGroups groups(tables, changes);
    if (ranksRise(runs)) {
        for (ChangeRun& run : runs) {
            for (std::size_t i = 0; i < run.rows.size(); ++i) {
                groups.add(run.rows[i], run.ranks[i], run.steps[i]);
                part.step();
            }
            run.clear();
        }
    } else {
        inRankOrder(runs, [&](const ChangeRun& run, std::size_t i) {
            {
                groups.add(run.rows[i], run.ranks[i], run.steps[i]);
                part.step();
            }
        });
        for (ChangeRun& run : runs) run.clear();
    }
    groups.flush();
}

}  // namespace orvreplay::fastload
