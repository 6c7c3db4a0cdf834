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

// The VARIABLE row a claim stands for.
std::uint32_t variableOf(const RecordClaims& claims, std::uint32_t claim) {
    return (claim & RecordClaims::kFurther) != 0 ? claims.recordOf(claim).variable : claim;
}

// Takes the rows of one stack moment at a time, orders them by tree level
// (stable: rows of one level stay in rowid order) and appends them.
class MomentGroups {
  public:
    MomentGroups(const JoinedTables& joins, VariableCache& changes)
        : joins(joins), changes(changes) {}

    void add(const ClaimedRow& row, std::uint32_t rank, int step) {
        if (!group.empty() && rank != groupRank) flush();
        groupRank = rank;
        group.push_back(Placed{row, step});
    }

    void flush() {
        const auto levelOf = [&](const Placed& placed) {
            return variableOf(joins.claims, placed.row.claim);
        };
        const auto before = [&](const Placed& a, const Placed& b) {
            return joins.variables.compareLevels(levelOf(a), levelOf(b)) < 0;
        };
        if (!std::is_sorted(group.begin(), group.end(), before))
            std::stable_sort(group.begin(), group.end(), before);
        for (const Placed& placed : group) {
            const std::uint32_t record = joins.claims.recordNumber(placed.row.claim);
            if (!changes.appendRecorded(placed.step, record, placed.row.value))
                throw UnhandledShape("the variable changes exceed what the timeline holds");
        }
        group.clear();
    }

  private:
    const JoinedTables& joins;
    VariableCache& changes;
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
    ReallocBuffer<std::uint32_t> ranks;
    ranks.reserve(total);
    std::vector<std::uint32_t> firsts;  // of each run among all rows
    for (const ChangeRun& run : runs) {
        firsts.push_back(static_cast<std::uint32_t>(ranks.size()));
        ranks.append(run.ranks.data(), run.ranks.size());
    }
    const ReallocBuffer<std::uint32_t> order = orderByKeys(ranks.data(), ranks.size());
    ranks = ReallocBuffer<std::uint32_t>();
    const auto runOf = [&](std::uint32_t at) {
        return static_cast<std::size_t>(std::upper_bound(firsts.begin(), firsts.end(), at) -
                                        firsts.begin() - 1);
    };
    // Rows read in an order of their own: the ones a few places ahead are
    // fetched meanwhile, so that their cache misses overlap.
    constexpr std::size_t kAhead = 16;
    for (std::size_t placed = 0; placed < order.size(); ++placed) {
        if (placed + kAhead < order.size()) {
            const std::uint32_t ahead = order[placed + kAhead];
            const ChangeRun& run = runs[runOf(ahead)];
            const std::size_t i = ahead - firsts[runOf(ahead)];
            __builtin_prefetch(run.rows.data() + i);
            __builtin_prefetch(run.ranks.data() + i);
            __builtin_prefetch(run.steps.data() + i);
        }
        const std::uint32_t at = order[placed];
        const std::size_t run = runOf(at);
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

void addRecords(const JoinedTables& tables, VariableCache& changes) {
    const Variables& variables = tables.variables;
    std::vector<TextId> variableTexts(variables.texts().size(), kNoRow);
    std::vector<TextId> typeTexts(tables.types.size(), kNoRow);
    const auto interned = [&](std::vector<TextId>& ids, const auto& pool, std::uint32_t text) {
        if (ids[text] == kNoRow) ids[text] = changes.internText(pool.text(text));
        return ids[text];
    };
    const auto recordOf = [&](const RecordClaims::Record& claimed) {
        const VariableRow& row = variables[claimed.variable];
        // In the order the cache's append interns them.
        const TextId modifier = interned(variableTexts, variables.texts(), row.modifier);
        const TextId name = interned(variableTexts, variables.texts(), row.name);
        const TextId type = interned(typeTexts, tables.types, claimed.type);
        return VariableRecord{modifier, name, type, row.treeLevel, row.id, claimed.parent};
    };
    std::vector<VariableRecord> records(variables.size() + tables.claims.furtherCount(),
                                        VariableRecord{0, 0, 0, 0, 0, 0});
    RecordClaims::Record claimed{};
    for (std::uint32_t variable = 0; variable < variables.size(); ++variable) {
        // A row no change joins keeps an empty record, which no row names.
        if (tables.claims.ownRecord(variable, claimed)) records[variable] = recordOf(claimed);
    }
    for (std::size_t further = variables.size(); further < records.size(); ++further) {
        const auto claim =
            static_cast<std::uint32_t>(further - variables.size()) | RecordClaims::kFurther;
        records[further] = recordOf(tables.claims.recordOf(claim));
    }
    changes.adoptRecords(std::move(records));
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
