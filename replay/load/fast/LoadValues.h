#pragma once
// The fast recording loader's reading layer: read-only connections, plain
// table scans, and the values of key and sort columns as the reference
// statements compare them.
//
// The reference statements join and filter on id columns (all of numeric
// affinity, which the shape check makes sure of) and sort on TIMELINEID and
// TREELEVEL. Between two numeric-affinity columns SQLite compares numbers by
// value (an integer and a real holding the same number are equal) and
// applies numeric affinity to a text, which leaves a stored text as it is: a
// text stays in such a column only when it does not read as a number. So a
// text can equal only a text, a blob only a blob. The loader joins on
// integers and falls back when values of any other kind could meet on both
// sides of a join.

#include <sqlite3.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

namespace orvreplay::fastload {

// Thrown wherever the fast loader meets a recording it does not reproduce
// exactly; the message names what it met. The reference statements load
// such a recording instead.
class UnhandledShape : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// A value of a join or filter column, as an equality join sees it.
struct JoinKey {
    enum Kind : std::uint8_t {
        Null,     // joins nothing
        Integer,  // an integer, or a real holding an integer value
        Other,    // a text, a blob or a fractional real: equal only to its own kind
    };
    Kind kind = Null;
    std::int64_t value = 0;
};
JoinKey joinKeyOf(sqlite3_stmt* statement, int column);
// The same for a column's value object (sqlite3_column_value), read on the
// thread of its connection.
JoinKey joinKeyOf(sqlite3_value* value);

// A value as ORDER BY sorts it: NULL first, then numbers by value, then
// texts (BINARY collation), then blobs.
struct SortValue {
    enum Class : std::uint8_t { Null, Number, Text, Blob };
    Class kind = Null;
    bool isReal = false;
    std::int64_t integer = 0;
    double real = 0;
    std::string bytes;  // a text's or blob's bytes

    bool isInteger() const { return kind == Number && !isReal; }
};
SortValue sortValueOf(sqlite3_stmt* statement, int column);
SortValue sortValueOf(sqlite3_value* value);
// A value's text as sqlite3_value_text gives it (converted in place), empty for NULL.
std::string_view valueText(sqlite3_value* value);
// Negative, zero or positive as a sorts before, with or after b.
int compareSortValues(const SortValue& a, const SortValue& b);

}  // namespace orvreplay::fastload
