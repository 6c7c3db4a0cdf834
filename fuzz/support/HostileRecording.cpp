#include "fuzz/support/HostileRecording.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>

namespace qxfuzz {
namespace {

using Table = RecordingTable;

// Statements made from one input are bounded, and so are the rows the
// generated chains and runs add up to, so one input never takes more than a
// moment. An input's cost grows with its rows, and the fuzzer keeps the
// inputs that bring new features, which the longest runs do most: long runs
// are rare (see generatedCount) and the budget small, or the stored inputs
// drift to the largest allowed. Past 128 iterations a loop's hit count adds
// no coverage feature. Chains deeper than the engine keeps are left to the
// engine's own tests.
constexpr int kMaxOperations = 24;
constexpr int kGeneratedRowBudget = 400;

const std::array<SqlValue, 16>& integers() {
    static const std::array<SqlValue, 16> values = {
        SqlValue::null(),
        SqlValue::of(0),
        SqlValue::of(1),
        SqlValue::of(2),
        SqlValue::of(3),
        SqlValue::of(-1),
        SqlValue::of(-2147483648LL),
        SqlValue::of(2147483647LL),
        SqlValue::of(2147483648LL),
        SqlValue::of(std::numeric_limits<std::int64_t>::max()),
        SqlValue::of(std::numeric_limits<std::int64_t>::min()),
        SqlValue::ofReal(1.5),
        SqlValue::ofReal(1e308),
        SqlValue::text("7"),
        SqlValue::text("x"),
        SqlValue::blob(std::string(1, '\0'))};
    return values;
}

const std::array<SqlValue, 24>& texts() {
    static const std::array<SqlValue, 24> values = {SqlValue::null(),
                                                    SqlValue::text(""),
                                                    SqlValue::text("MAIN.QX"),
                                                    SqlValue::text("main.qx"),
                                                    SqlValue::text("LIB.QX"),
                                                    SqlValue::text("MAIN"),
                                                    SqlValue::text("CALC"),
                                                    SqlValue::text("LOCAL"),
                                                    SqlValue::text("STATIC"),
                                                    SqlValue::text("PRIVATE"),
                                                    SqlValue::text("PUBLIC"),
                                                    SqlValue::text("Array"),
                                                    SqlValue::text("Object"),
                                                    SqlValue::text("Numeric"),
                                                    SqlValue::text("Character"),
                                                    SqlValue::text("O'Brien"),
                                                    SqlValue::text("a\"b\\c"),
                                                    SqlValue::text("{internal}"),
                                                    SqlValue::text("::X"),
                                                    SqlValue::text("SELF:A"),
                                                    SqlValue::text("\xC3\x28\xFF\xFE"),
                                                    SqlValue::blob(std::string("\x00\xFF", 2)),
                                                    SqlValue::of(42),
                                                    SqlValue::text("1")};
    return values;
}

class Generator {
  public:
    Generator(const std::uint8_t* data, std::size_t size, RowSink& sink)
        : input(data, size), sink(sink) {}

    void run() {
        for (int op = 0; op < kMaxOperations && input.remaining_bytes() > 0; ++op) step();
    }

  private:
    // A small id most of the time, so rows join; sometimes anything.
    SqlValue id() {
        if (input.ConsumeBool()) return SqlValue::of(input.ConsumeIntegralInRange<int>(1, 8));
        return anyInteger();
    }
    // A small id that an INTEGER PRIMARY KEY takes, so that the rows naming
    // it as a variable or value id join.
    SqlValue keyId() {
        if (input.ConsumeBool()) return SqlValue::of(input.ConsumeIntegralInRange<int>(1, 8));
        return SqlValue::of(input.ConsumeIntegralInRange<int>(-2, 40));
    }
    // INTEGER PRIMARY KEY takes only integers (NULL picks a fresh one).
    SqlValue rowId() {
        if (input.ConsumeIntegralInRange<int>(0, 7) == 0) return SqlValue::null();
        return SqlValue::of(input.ConsumeIntegralInRange<int>(-2, 40));
    }
    SqlValue anyInteger() {
        return integers()[input.ConsumeIntegralInRange<std::size_t>(0, integers().size() - 1)];
    }
    SqlValue text() {
        if (input.ConsumeIntegralInRange<int>(0, 5) == 0)
            return SqlValue::text(input.ConsumeRandomLengthString(24));
        return texts()[input.ConsumeIntegralInRange<std::size_t>(0, texts().size() - 1)];
    }
    SqlValue number() { return input.ConsumeBool() ? id() : anyInteger(); }

    // The values in the order written, each drawn from the input in that
    // order (a braced list is evaluated left to right).
    void add(Table table, std::initializer_list<SqlValue> values) {
        row.table = table;
        row.count = 0;
        for (const SqlValue& value : values) row.values[row.count++] = value;
        sink.add(row);
    }

    int count(int most) { return input.ConsumeIntegralInRange<int>(1, most); }

    // The length of a generated chain or run: up to 16 31 times in 32, up to
    // 160 otherwise (a loop over the rows reaches its top hit-count bucket,
    // 128 and more, with room for rows filtered out), never more than what
    // is left of the input's budget.
    int generatedCount() {
        const auto scale = input.ConsumeIntegral<std::uint16_t>();
        const int n = std::min(count(scale < 63488 ? 16 : 160), std::max(rowBudget, 1));
        rowBudget -= n;
        return n;
    }

    void step() {
        switch (input.ConsumeIntegralInRange<int>(0, 11)) {
            case 0:
                add(Table::Source, {rowId(), text(), text()});
                break;
            case 1:
                add(Table::StackFrame, {rowId(), id(), text()});
                break;
            case 2:
                add(Table::StackMoment, {rowId(), id(), number(), number(), id(), number()});
                break;
            case 3:
                add(Table::Timeline,
                    {rowId(), input.ConsumeBool() ? SqlValue::of(1) : text(), id()});
                break;
            case 4:
                add(Table::Variable, {rowId(), text(), text(), number()});
                break;
            case 5:
                add(Table::VariableValue, {rowId(), text(), text()});
                break;
            case 6:
                add(Table::VariableMomentEntity, {rowId(), id(), id(), id(), id(), id()});
                break;
            case 7:
                elementChain();
                break;
            case 8:
                parentCycle();
                break;
            case 9:
                momentRun();
                break;
            case 10:
                repeatedGroups();
                break;
            default:
                wellFormedMoment();
                break;
        }
    }

    // Element i's parent is element i - 1: nesting as deep as asked.
    void elementChain() {
        const int n = generatedCount();
        const std::int64_t base = input.ConsumeIntegralInRange<int>(100, 1000);
        const SqlValue at = id();
        const SqlValue modifier = text();
        for (int i = 1; i <= n; ++i)
            add(Table::Variable, {SqlValue::of(base + i), modifier,
                                  SqlValue::text("E" + std::to_string(i)), SqlValue::of(i)});
        const SqlValue type = text();
        for (int i = 1; i <= n; ++i)
            add(Table::VariableValue,
                {SqlValue::of(base + i), type, SqlValue::text("v" + std::to_string(i))});
        for (int i = 1; i <= n; ++i) {
            const SqlValue element = SqlValue::of(base + i);
            add(Table::VariableMomentEntity,
                {element, element, element, at, at, SqlValue::of(base + i - 1)});
        }
    }

    // Two rows naming each other as parent, and one naming itself.
    void parentCycle() {
        const SqlValue a = keyId(), b = keyId(), at = id();
        const SqlValue local = SqlValue::text("LOCAL");
        add(Table::Variable, {a, local, text(), SqlValue::of(1)});
        add(Table::Variable, {b, local, text(), SqlValue::of(2)});
        add(Table::VariableValue,
            {a, SqlValue::text(input.ConsumeBool() ? "Array" : "Object"), text()});
        add(Table::VariableMomentEntity, {rowId(), a, a, at, at, b});
        add(Table::VariableMomentEntity, {rowId(), b, a, at, at, a});
        add(Table::VariableMomentEntity, {rowId(), a, a, at, at, a});
    }

    // A run of moments in one frame whose level follows a pattern: ever
    // deeper calls, ever lower levels, or jumps between extremes.
    static std::int64_t level(int pattern, std::int64_t i) {
        switch (pattern) {
            case 0:
                return i;
            case 1:
                return -i;
            case 2:
                return (i % 2) * 2147483647;
            case 3:
                return 1000000 - i;
            default:
                return i % 3;
        }
    }
    void momentRun() {
        const int n = generatedCount();
        const int pattern = input.ConsumeIntegralInRange<int>(0, 4);
        const SqlValue frame = id();
        const std::int64_t first = input.ConsumeIntegralInRange<int>(1, 50);
        for (std::int64_t i = 0; i <= n; ++i) {
            const SqlValue moment = SqlValue::of(first + i);
            add(Table::StackMoment, {moment, frame, SqlValue::of(i),
                                     SqlValue::of(level(pattern, i)), moment, SqlValue::of(i)});
        }
        for (std::int64_t i = 0; i <= n; ++i) {
            const SqlValue moment = SqlValue::of(first + i);
            add(Table::Timeline, {moment, SqlValue::of(1), moment});
        }
    }

    // The same TIMELINESTARTID at moments far apart: its group comes back.
    void repeatedGroups() {
        const SqlValue group = id();
        const int n = count(8);
        for (int i = 0; i < n; ++i) {
            const SqlValue variable = keyId();
            add(Table::Variable, {variable, text(), text(), SqlValue::of(0)});
            add(Table::VariableValue, {variable, text(), text()});
            add(Table::VariableMomentEntity,
                {rowId(), variable, variable, id(), group, SqlValue::of(0)});
        }
    }

    // One ordinary moment, so that walks get somewhere.
    void wellFormedMoment() {
        const SqlValue moment = SqlValue::of(input.ConsumeIntegralInRange<int>(1, 12));
        add(Table::Source,
            {SqlValue::of(1), SqlValue::text("MAIN.QX"), SqlValue::text("2024-01-01")});
        add(Table::StackFrame, {SqlValue::of(1), SqlValue::of(1), SqlValue::text("MAIN")});
        add(Table::StackMoment,
            {moment, SqlValue::of(1), moment,
             SqlValue::of(input.ConsumeIntegralInRange<int>(-1, 4)), moment, moment});
        add(Table::Timeline, {moment, SqlValue::of(1), moment});
    }

    FuzzedDataProvider input;
    RowSink& sink;
    RecordingRow row;
    int rowBudget = kGeneratedRowBudget;
};

}  // namespace

void hostileRecording(const std::uint8_t* data, std::size_t size, RowSink& sink) {
    Generator(data, size, sink).run();
    sink.finish();
}

std::vector<std::string> hostileRecordingStatements(const std::uint8_t* data, std::size_t size) {
    RecordingScript script;
    hostileRecording(data, size, script);
    return script.statements();
}

}  // namespace qxfuzz
