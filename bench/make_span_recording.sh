#!/usr/bin/env bash
# Generates a recording of one execution (id 1) of STEPS steps whose one call
# spans all of it but the first and the last step: MAIN (MAIN.QX, level 0)
# runs line 1, calls WORK (WORK.QX, level 1), which runs lines 2..8 over and
# over, ends on line 9, and returns to MAIN line 2. MAIN has a local set at
# the first step; WORK changes a local every ten steps.
#
# Usage: bench/make_span_recording.sh STEPS OUTPUT.rpl
set -euo pipefail

steps="$1"
output="$2"
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
schema="$(sed -n '/R"sql(/,/)sql"/p' "$here/../tests/support/Recording.cpp" | sed '1d;$d')"

rm -f "$output" "$output.part"
sqlite3 "$output.part" > /dev/null <<SQL
PRAGMA journal_mode = OFF;
PRAGMA synchronous = OFF;
$schema
BEGIN;
INSERT INTO SOURCE VALUES (1, 'MAIN.QX', ''), (2, 'WORK.QX', '');
INSERT INTO STACK_FRAME VALUES (1, 1, 'MAIN'), (2, 2, 'WORK');
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < $steps)
INSERT INTO STACK_MOMENT
SELECT i, CASE WHEN i = 1 OR i = $steps THEN 1 ELSE 2 END,
       CASE WHEN i = 1 THEN 1 WHEN i = $steps THEN 2 WHEN i = $steps - 1 THEN 9 ELSE 2 + i % 7 END,
       CASE WHEN i = 1 OR i = $steps THEN 0 ELSE 1 END, i, 1700000000000 + i
FROM n;
INSERT INTO TIMELINE SELECT ID, 1, ID FROM STACK_MOMENT;
INSERT INTO VARIABLE VALUES (1, 'LOCAL', 'MAINVAR', 0), (2, 'LOCAL', 'COUNTER', 0);
INSERT INTO VARIABLE_VALUE VALUES (1, 'Character', 'set at the start');
INSERT INTO VARIABLEMOMENTENTITY VALUES (1, 1, 1, 1, 1, 0);
WITH RECURSIVE n(i) AS (SELECT 2 UNION ALL SELECT i + 10 FROM n WHERE i + 10 < $steps)
INSERT INTO VARIABLE_VALUE SELECT i, 'Numeric', CAST(i AS TEXT) FROM n;
WITH RECURSIVE n(i) AS (SELECT 2 UNION ALL SELECT i + 10 FROM n WHERE i + 10 < $steps)
INSERT INTO VARIABLEMOMENTENTITY SELECT i, 2, i, i, i, 0 FROM n;
COMMIT;
SQL
mv "$output.part" "$output"
