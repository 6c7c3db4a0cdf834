'use strict';
// Recording databases for the editor-client tests, written from SQL text at
// test time with the sqlite3 shell. The table layout is the one the demo
// recording script declares before its data.

const childProcess = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');
const { sourceDir } = require('./adapter');

function schemaSql() {
    const demo = fs.readFileSync(path.join(sourceDir, 'examples/demo/recording.sql'), 'utf8');
    const end = demo.indexOf('BEGIN;');
    if (end < 0) throw new Error('the demo recording script has no BEGIN;');
    return demo.slice(0, end);
}

function quoted(text) {
    return `'${String(text).replace(/'/g, "''")}'`;
}

// Execution "1" made of the moments in order: {source, fn, line, level}.
function momentsSql(moments) {
    const sources = new Map();
    const frames = new Map();
    let sql = schemaSql() + 'BEGIN;\n';
    moments.forEach((m, index) => {
        if (!sources.has(m.source)) {
            sources.set(m.source, sources.size + 1);
            sql += `INSERT INTO SOURCE VALUES (${sources.get(m.source)}, ${quoted(m.source)}, '');\n`;
        }
        const frameKey = `${m.source}\u0000${m.fn}`;
        if (!frames.has(frameKey)) {
            frames.set(frameKey, frames.size + 1);
            sql += `INSERT INTO STACK_FRAME VALUES (${frames.get(frameKey)}, ${sources.get(m.source)}, ${quoted(m.fn)});\n`;
        }
        const id = index + 1;
        sql += `INSERT INTO STACK_MOMENT VALUES (${id}, ${frames.get(frameKey)}, ${m.line}, ${m.level}, ${id}, ${id});\n`;
        sql += `INSERT INTO TIMELINE VALUES (${id}, 1, ${id});\n`;
    });
    return sql + 'COMMIT;\n';
}

// Writes workDir/tmp.rpl from the SQL text.
function buildRecording(workDir, sql) {
    const database = path.join(workDir, 'tmp.rpl');
    fs.rmSync(database, { force: true });
    const run = childProcess.spawnSync('sqlite3', [database], { input: sql, encoding: 'utf8' });
    if (run.status !== 0) throw new Error(`sqlite3 failed: ${run.stderr}`);
    return database;
}

module.exports = { schemaSql, momentsSql, buildRecording, quoted };
