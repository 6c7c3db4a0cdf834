#!/usr/bin/env bash
# Generates a recording database of one execution (id 1) with STEPS timeline
# steps, through the sqlite3 command and recursive CTEs only.
#
# Shape of the recording:
#   - 200 sources SRC001.QX .. SRC200.QX, five functions each (MAIN, FUNC1..4);
#   - the stack level climbs 0,1,2,3 in runs of 50 steps, then returns to 0, so
#     every 50 steps is a call or a return into another source;
#   - line 1 of the first step's source is executed at step 1 only; every other
#     moment is on a line 2..401 of its source;
#   - time stamps repeat in pairs (equal TIMESTAMP, recorded order by TIMELINEID);
#   - two variable changes per step: one variable of its own (locals, statics,
#     privates, publics, an array ARR and an object OBJ per function) and one
#     element of ARR or member of OBJ.
# A second, small execution (id 2) shares the tables, so every statement has to
# filter by execution.
#
# Usage: bench/make_recording.sh STEPS OUTPUT.rpl
set -euo pipefail

steps="$1"
output="$2"
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
schema="$(sed -n '/R"sql(/,/)sql"/p' "$here/../tests/support/Recording.cpp" | sed '1d;$d')"
other=$((steps / 100 + 10))   # steps of execution 2

rm -f "$output" "$output.part"
sqlite3 "$output.part" > /dev/null <<SQL
PRAGMA journal_mode = OFF;
PRAGMA synchronous = OFF;
PRAGMA cache_size = -200000;
$schema
BEGIN;
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 200)
INSERT INTO SOURCE SELECT i, printf('SRC%03d.QX', i), '2024-01-' || printf('%02d', 1 + i % 28) FROM n;
WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 999)
INSERT INTO STACK_FRAME
SELECT i + 1, i / 5 + 1, CASE WHEN i % 5 = 0 THEN 'MAIN' ELSE 'FUNC' || (i % 5) END FROM n;

-- Steps of both executions: execution 1 first, then execution 2.
CREATE TEMP TABLE step AS
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < $steps + $other)
SELECT i AS id, (i % 200) / 50 AS level, CASE WHEN i <= $steps THEN 1 ELSE 2 END AS target FROM n;
CREATE TEMP TABLE stepFrame AS
SELECT id, level, target, ((1 + ((id / 200) * 7 + level * 13) % 200) - 1) * 5 + level + 1 AS frame
FROM step;

INSERT INTO STACK_MOMENT
SELECT id, frame, CASE WHEN id = 1 THEN 1 ELSE 2 + (id * 31) % 400 END, level, id,
       1700000000 + id / 2
FROM stepFrame;
INSERT INTO TIMELINE SELECT id, target, id FROM stepFrame;

-- Sixteen variables per function: slot 0 the array ARR, 1 the object OBJ,
-- 2-5 locals, 6 a static, 7 a private, 8 a public, 9-12 elements of ARR,
-- 13-15 members of OBJ.
WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 16 * 1000 - 1)
INSERT INTO VARIABLE
SELECT i + 1,
       CASE WHEN i % 16 = 6 THEN 'STATIC' WHEN i % 16 = 7 THEN 'PRIVATE' WHEN i % 16 = 8 THEN 'PUBLIC'
            ELSE 'LOCAL' END,
       CASE i % 16 WHEN 0 THEN 'ARR' WHEN 1 THEN 'OBJ' WHEN 6 THEN 'S' || (i / 16 % 5)
            WHEN 7 THEN 'P' || (i / 16 % 5) WHEN 8 THEN 'G' || (i / 16 % 5)
            WHEN 13 THEN 'NAME' WHEN 14 THEN 'QTY' WHEN 15 THEN 'PRICE'
            ELSE CASE WHEN i % 16 >= 9 THEN CAST(i % 16 - 8 AS TEXT) ELSE 'L' || (i % 16) END END,
       CASE WHEN i % 16 >= 9 THEN 1 ELSE 0 END
FROM n;

-- Change k belongs to step (k + 1) / 2: odd k a variable of its own, even k
-- an element or member.
CREATE TEMP TABLE change AS
SELECT 2 * s.id - 1 AS k, s.id AS step, (s.frame - 1) * 16 + (s.id * 5) % 9 AS slotBase, 0 AS member
FROM stepFrame AS s
UNION ALL
SELECT 2 * s.id, s.id, (s.frame - 1) * 16 + 9 + (s.id % 7), 1 FROM stepFrame AS s;

INSERT INTO VARIABLE_VALUE
SELECT k,
       CASE slotBase % 16 WHEN 0 THEN 'Array' WHEN 1 THEN 'Object'
            WHEN 3 THEN 'Character' WHEN 10 THEN 'Character' WHEN 13 THEN 'Character'
            WHEN 5 THEN 'Logical' ELSE 'Numeric' END,
       CASE slotBase % 16 WHEN 0 THEN '{...}' WHEN 1 THEN 'Object'
            WHEN 3 THEN 'Customer ' || (k % 977) WHEN 10 THEN 'Item-' || (k % 331)
            WHEN 13 THEN 'Order ' || k WHEN 5 THEN CASE WHEN k % 2 = 0 THEN '.T.' ELSE '.F.' END
            ELSE printf('%d.%02d', k % 100000, k % 100) END
FROM change;
INSERT INTO VARIABLEMOMENTENTITY
SELECT k, slotBase + 1, k, step, step,
       CASE WHEN member = 0 THEN 0
            WHEN slotBase % 16 <= 12 THEN slotBase - slotBase % 16 + 1
            ELSE slotBase - slotBase % 16 + 2 END
FROM change;
COMMIT;
SQL
mv "$output.part" "$output"
