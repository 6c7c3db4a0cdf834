/*
 * Turns SQLite column values into forms that can be joined and sorted on outside SQL. Equality
 * joins go through joinKeyOf, which folds whole-number reals into integers; ordering goes through
 * sortValueOf and then compareSortValues, which ranks by kind first and by value second. The
 * overloads taking a statement and a column only fetch the value object for the ones that do the
 * work.
 */
#include "replay/load/fast/LoadValues.h"

#include <cmath>
#include <cstring>

namespace orvreplay::fastload {

namespace {

// 2^63: the reals from -2^63 up to here (excluded) that hold an integer
// value convert to an int64 exactly.
constexpr double kTwoTo63 = 9223372036854775808.0;

std::string valueBytes(sqlite3_value* value, bool asText) {
    const void* data =
        asText ? static_cast<const void*>(sqlite3_value_text(value)) : sqlite3_value_blob(value);
    // Asked only after the text or blob call: fetching a text may convert it to UTF-8, which
    // changes the byte count.
    const int length = sqlite3_value_bytes(value);
    if (data == nullptr || length <= 0) return std::string();
    return std::string(static_cast<const char*>(data), static_cast<std::size_t>(length));
}

// SQLite's comparison of an integer with a real: exact, through the wider
// long double.
int compareIntegerWithReal(std::int64_t integer, double real) {
    const long double wide = static_cast<long double>(integer);
    if (wide < real) return -1;
    if (wide > real) return 1;
    return 0;
}

int compareNumbers(const SortValue& a, const SortValue& b) {
    if (!a.isReal && !b.isReal) return a.integer < b.integer ? -1 : (a.integer > b.integer ? 1 : 0);
    if (a.isReal && b.isReal) return a.real < b.real ? -1 : (a.real > b.real ? 1 : 0);
    if (!a.isReal) return compareIntegerWithReal(a.integer, b.real);
    // The operands are swapped, so the sign is flipped back: for a = 2.5 and b = 2 the call gives
    // -1 and the result is 1.
    return -compareIntegerWithReal(b.integer, a.real);
}

int compareBytes(const std::string& a, const std::string& b) {
    const std::size_t common = a.size() < b.size() ? a.size() : b.size();
    const int order = common == 0 ? 0 : std::memcmp(a.data(), b.data(), common);
    if (order != 0) return order < 0 ? -1 : 1;
    // With the common part equal the shorter one sorts first: "ab" before "abc".
    return a.size() < b.size() ? -1 : (a.size() > b.size() ? 1 : 0);
}

}  // namespace

JoinKey joinKeyOf(sqlite3_stmt* statement, int column) {
    return joinKeyOf(sqlite3_column_value(statement, column));
}

// One look-up of the column, then its type and value: keys are read on every
// row. The connection serves one thread, so reading the value object
// directly is safe.
JoinKey joinKeyOf(sqlite3_value* value) {
    switch (sqlite3_value_type(value)) {
        case SQLITE_INTEGER:
            return JoinKey{JoinKey::Integer, sqlite3_value_int64(value)};
        case SQLITE_FLOAT: {
            const double real = sqlite3_value_double(value);
            // The range test keeps the cast below defined and shuts out infinities: 3.0 becomes
            // the integer key 3, while 3.5 and 2^63 end up as Other.
            if (real >= -kTwoTo63 && real < kTwoTo63 && std::floor(real) == real) {
                return JoinKey{JoinKey::Integer, static_cast<std::int64_t>(real)};
            }
            return JoinKey{JoinKey::Other, 0};
        }
        case SQLITE_NULL:
            return JoinKey{JoinKey::Null, 0};
        default:
            return JoinKey{JoinKey::Other, 0};
    }
}

SortValue sortValueOf(sqlite3_stmt* statement, int column) {
    return sortValueOf(sqlite3_column_value(statement, column));
}

// Unlike joinKeyOf, keeps a real as a real: 3.0 has isInteger() false, yet compareNumbers still
// ties it with the integer 3. A NULL leaves the default kind.
SortValue sortValueOf(sqlite3_value* column) {
    SortValue value;
    switch (sqlite3_value_type(column)) {
        case SQLITE_INTEGER:
            value.kind = SortValue::Number;
            value.integer = sqlite3_value_int64(column);
            break;
        case SQLITE_FLOAT:
            value.kind = SortValue::Number;
            value.isReal = true;
            value.real = sqlite3_value_double(column);
            break;
        case SQLITE_TEXT:
            value.kind = SortValue::Text;
            value.bytes = valueBytes(column, true);
            break;
        case SQLITE_BLOB:
            value.kind = SortValue::Blob;
            value.bytes = valueBytes(column, false);
            break;
        default:
            break;
    }
    return value;
}

// The view points into memory SQLite holds for the value, so use or copy it before the statement
// steps on.
std::string_view valueText(sqlite3_value* value) {
    const unsigned char* text = sqlite3_value_text(value);
    if (text == nullptr) return std::string_view();
    const int length = sqlite3_value_bytes(value);
    return std::string_view(reinterpret_cast<const char*>(text), static_cast<std::size_t>(length));
}

int compareSortValues(const SortValue& a, const SortValue& b) {
    // Relies on the order in which SortValue::Class declares its kinds.
    if (a.kind != b.kind) return a.kind < b.kind ? -1 : 1;
    switch (a.kind) {
        case SortValue::Null:
            return 0;
        case SortValue::Number:
            return compareNumbers(a, b);
        default:
            return compareBytes(a.bytes, b.bytes);
    }
}

}  // namespace orvreplay::fastload
