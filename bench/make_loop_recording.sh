#!/usr/bin/env bash
# Generates a recording like make_recording.sh (same shape, same STEPS) in
# which a loop replaces the steps from the middle on: in LOOP.QX, function
# LOOP, line 9 once, then 10,000 iterations of line 10 (I takes the
# iteration's number, 1, 2, ...), line 11 and line 12, then line 13 once.
# Line 11 is thus a line run 10,000 times with a variable that changes at
# every run, the subject of the conditional breakpoint and logpoint
# benchmarks (smart_breakpoints.py). Line 9 also sets the local array
# AITEMS {1, 2, 3} and the local object OREC with its member NVAL 7 and the
# chain OREC:OCUST:OADDR:CCITY "Porto", which the loop keeps, for
# conditions and watches that read elements and members. The steps of the
# loop keep their other variable changes.
#
# Usage: bench/make_loop_recording.sh STEPS OUTPUT.rpl [ITERATIONS]
# (ITERATIONS 10000 unless given, for recordings too short to hold them.)
set -euo pipefail

steps="$1"
output="$2"
iterations="${3:-10000}"
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
first=$((steps / 2 + 1))   # the step of line 9
if (( first + 3 * iterations + 1 > steps )); then
  echo "make_loop_recording.sh: $steps steps cannot hold the loop" >&2
  exit 2
fi

"$here/make_recording.sh" "$steps" "$output.base"
sqlite3 "$output.base" > /dev/null <<SQL
PRAGMA journal_mode = OFF;
PRAGMA synchronous = OFF;
BEGIN;
INSERT INTO SOURCE VALUES (201, 'LOOP.QX', '2024-02-01');
INSERT INTO STACK_FRAME VALUES (1001, 201, 'LOOP');
UPDATE STACK_MOMENT SET STACKFRAMEID = 1001, STACKLEVEL = 1,
       SOURCELINE = CASE WHEN ID = $first THEN 9
                         WHEN ID = $first + 3 * $iterations + 1 THEN 13
                         ELSE 10 + (ID - $first - 1) % 3 END
 WHERE ID BETWEEN $first AND $first + 3 * $iterations + 1;
INSERT INTO VARIABLE VALUES (16001, 'LOCAL', 'I', 0);
INSERT INTO VARIABLE VALUES (16002, 'LOCAL', 'AITEMS', 0), (16003, 'LOCAL', '[1]', 1),
  (16004, 'LOCAL', '[2]', 1), (16005, 'LOCAL', '[3]', 1), (16006, 'LOCAL', 'OREC', 0),
  (16007, 'LOCAL', 'NVAL', 1), (16008, 'LOCAL', 'OCUST', 1), (16009, 'LOCAL', 'OADDR', 2),
  (16010, 'LOCAL', 'CCITY', 3);
INSERT INTO VARIABLE_VALUE VALUES (100100001, 'Array', ''), (100100002, 'Numeric', '1'),
  (100100003, 'Numeric', '2'), (100100004, 'Numeric', '3'), (100100005, 'Object', ''),
  (100100006, 'Numeric', '7'), (100100007, 'Object', ''), (100100008, 'Object', ''),
  (100100009, 'Character', 'Porto');
INSERT INTO VARIABLEMOMENTENTITY VALUES
  (100100001, 16002, 100100001, $first, $first, 0),
  (100100002, 16003, 100100002, $first, $first, 16002),
  (100100003, 16004, 100100003, $first, $first, 16002),
  (100100004, 16005, 100100004, $first, $first, 16002),
  (100100005, 16006, 100100005, $first, $first, 0),
  (100100006, 16007, 100100006, $first, $first, 16006),
  (100100007, 16008, 100100007, $first, $first, 16006),
  (100100008, 16009, 100100008, $first, $first, 16008),
  (100100009, 16010, 100100009, $first, $first, 16009);
WITH RECURSIVE n(k) AS (SELECT 0 UNION ALL SELECT k + 1 FROM n WHERE k < $iterations - 1)
INSERT INTO VARIABLE_VALUE SELECT 100000000 + k, 'Numeric', k + 1 FROM n;
WITH RECURSIVE n(k) AS (SELECT 0 UNION ALL SELECT k + 1 FROM n WHERE k < $iterations - 1)
INSERT INTO VARIABLEMOMENTENTITY
SELECT 100000000 + k, 16001, 100000000 + k, $first + 1 + 3 * k, $first + 1 + 3 * k, 0 FROM n;
COMMIT;
SQL
mv "$output.base" "$output"
