#!/bin/sh
# Builds a recording with STEPS timeline steps and two variable changes per
# step, then measures loading them (bench_variable_load) beside the time the
# sqlite3 command needs for the same load query.
#
# Usage: bench/variable_load.sh [build dir]   (STEPS=1000000 by default)
set -eu

BUILD_DIR=${1:-build}
STEPS=${STEPS:-1000000}
VARIABLES=1000
DB=${TMPDIR:-/tmp}/qx_variable_load_${STEPS}.rpl
BENCH="$BUILD_DIR/bench/bench_variable_load"

if [ ! -x "$BENCH" ]; then
    echo "missing $BENCH: build the target bench_variable_load first" >&2
    exit 1
fi

# The recording's tables, as the tests create them.
HERE=$(dirname "$0")
SCHEMA=$(sed -n '/R"sql(/,/)sql"/p' "$HERE/../tests/support/Recording.cpp" | sed '1d;$d')

if [ ! -f "$DB" ]; then
    echo "generating $DB ($STEPS steps, $((STEPS * 2)) variable changes)"
    rm -f "$DB.part"
    sqlite3 "$DB.part" > /dev/null <<SQL
PRAGMA journal_mode = OFF;
PRAGMA synchronous = OFF;
$SCHEMA
BEGIN;
INSERT INTO SOURCE VALUES (1, 'BENCH.PRG', '2024-01-01');
INSERT INTO STACK_FRAME VALUES (1, 1, 'MAIN');
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < $STEPS)
INSERT INTO STACK_MOMENT SELECT i, 1, i % 500, 0, i, i FROM n;
INSERT INTO TIMELINE SELECT ID, 1, ID FROM STACK_MOMENT;
-- Four variables in five are of their own (all storage classes); the rest
-- are elements of array variable 1.
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < $VARIABLES)
INSERT INTO VARIABLE
SELECT i,
       CASE i % 4 WHEN 0 THEN 'LOCAL' WHEN 1 THEN 'STATIC' WHEN 2 THEN 'PRIVATE' ELSE 'PUBLIC' END,
       CASE WHEN i % 5 = 0 THEN CAST(i / 5 AS TEXT) ELSE 'VAR' || i END,
       CASE WHEN i % 5 = 0 THEN 1 ELSE 0 END
FROM n;
UPDATE VARIABLE SET MODIFIER = 'STATIC', NAME = 'ARR', TREELEVEL = 0 WHERE ID = 1;
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < $STEPS * 2)
INSERT INTO VARIABLE_VALUE
SELECT i,
       CASE WHEN i = 1 THEN 'Array' WHEN i % 3 = 0 THEN 'Character' ELSE 'Numeric' END,
       printf('%d.%02d', abs(random()) % 100000000, i % 100)
FROM n;
INSERT INTO VARIABLEMOMENTENTITY
SELECT v.ID, CASE WHEN v.ID = 1 THEN 1 ELSE 2 + (v.ID * 7919) % ($VARIABLES - 1) END,
       v.ID, (v.ID + 1) / 2, (v.ID + 1) / 2, 0
FROM VARIABLE_VALUE AS v;
UPDATE VARIABLEMOMENTENTITY SET PARENTID = 1
WHERE VARIABLEID IN (SELECT ID FROM VARIABLE WHERE TREELEVEL = 1);
COMMIT;
SQL
    mv "$DB.part" "$DB"
fi

echo "recording: $DB"
"$BENCH" "$DB" 1

QUERY="SELECT VAR.MODIFIER,VAR.NAME,VAL.TYPE,VAL.VALUEASSTRING, VAR.ID, TIMELINESTARTID ,parentId ,var.treelevel,stackMomentID FROM VARIABLEMOMENTENTITY AS VME INNER JOIN Variable AS VAR ON VME.variableId = VAR.ID  INNER JOIN VARIABLE_VALUE AS VAL ON VME.valueId = VAL.ID  WHERE  VME.STACKMOMENTID IN (SELECT CURRENTSTACKMOMENTID FROM TIMELINE WHERE TARGETID = '1' ORDER BY CURRENTSTACKMOMENTID)  ORDER BY VME.STACKMOMENTID, treelevel"
start=$(date +%s.%N)
sqlite3 "$DB" "$QUERY" > /dev/null
end=$(date +%s.%N)
awk -v s="$start" -v e="$end" 'BEGIN { printf "sqlite3 command, same query: %.3f s\n", e - s }'
