'use strict';
// The value history and data breakpoints of the time-travel mode in a
// session driven by the editor's own protocol test client: the capability,
// the history of a variable changed 120 times read in the editor's pages, a
// data breakpoint asked for the way the variables view asks (a reference and
// a name), stops at its changes forwards and backwards with the old and new
// values, and an entry that is not a recorded variable. Every message must
// fit the protocol schema.

const { test } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { AdapterSession, validateTranscript, makeTempDir } = require('./lib/adapter');
const { schemaSql, buildRecording, quoted } = require('./lib/recording');

const environment = JSON.stringify({ selectedEnvironment: 'e', environments: [{ environment: 'e' }] });
const kIterations = 120;

// LOOP.QX, function MAIN: line 5 (LABEL = 'start'), then 120 iterations of
// line 6 (I = i) and line 7 (SUM = 1 + ... + i, LABEL written again with the
// same text); then line 8. Moments 1 s apart from midnight UTC.
function loopSql() {
    let sql = schemaSql() + 'BEGIN;\n';
    sql += "INSERT INTO SOURCE VALUES (1, 'LOOP.QX', '');\nINSERT INTO STACK_FRAME VALUES (1, 1, 'MAIN');\n";
    sql += "INSERT INTO VARIABLE VALUES (1, 'LOCAL', 'I', 0), (2, 'LOCAL', 'SUM', 0), (3, 'LOCAL', 'LABEL', 0);\n";
    let change = 0;
    const addChange = (moment, variable, type, value) => {
        change += 1;
        sql += `INSERT INTO VARIABLE_VALUE VALUES (${change}, ${quoted(type)}, ${quoted(value)});\n`;
        sql += `INSERT INTO VARIABLEMOMENTENTITY VALUES (${change}, ${variable}, ${change}, ${moment}, ${moment}, 0);\n`;
    };
    const addMoment = (id, line) => {
        sql += `INSERT INTO STACK_MOMENT VALUES (${id}, 1, ${line}, 1, ${id}, ${id * 1000});\n`;
        sql += `INSERT INTO TIMELINE VALUES (${id}, 1, ${id});\n`;
    };
    addMoment(1, 5);
    addChange(1, 3, 'Character', 'start');
    let sum = 0;
    for (let i = 1; i <= kIterations; ++i) {
        addMoment(2 * i, 6);
        addChange(2 * i, 1, 'Numeric', String(i));
        addMoment(2 * i + 1, 7);
        addChange(2 * i + 1, 2, 'Numeric', String((sum += i)));
        addChange(2 * i + 1, 3, 'Character', 'start');
    }
    addMoment(2 * kIterations + 2, 8);
    return sql + 'COMMIT;\n';
}

// "HH:MM:SS.000" of moment id (1 s apart from midnight).
function timeOf(id) {
    const seconds = id % 60;
    const minutes = Math.floor(id / 60) % 60;
    const hours = Math.floor(id / 3600);
    return [hours, minutes, seconds].map((n) => String(n).padStart(2, '0')).join(':') + '.000';
}

test('editor session: value history in pages and data breakpoints both ways', { timeout: 120000 }, async (t) => {
    const workDir = makeTempDir('qx-work-') + '/';
    buildRecording(workDir, loopSql());
    const workspace = makeTempDir('qx-workspace-');
    fs.writeFileSync(path.join(workspace, 'loop.qx'), '// loop\n');
    const session = new AdapterSession();
    try {
        await session.launch({
            ReplayTmpDir: workDir, replayExecId: '1', enviromentInfo: environment, workspace,
            timeTravel: true, stopOnEntry: true,
        });
        const capabilities = await session.nextEvent(['capabilities']);
        assert.equal(capabilities.body.capabilities.supportsDataBreakpoints, true);
        await session.request('configurationDone');
        let stop = await session.nextStopOrEnd();
        assert.equal(stop.body.reason, 'entry');

        // Past the third iteration, where SUM is 6.
        for (let i = 0; i < 6; ++i) {
            await session.request('next', { threadId: 1 });
            stop = await session.nextStopOrEnd();
        }
        const frames = await session.stackFrames(1);
        assert.equal(frames[0].line, 7);

        // The history of the whole recording, whatever the position.
        const history = await session.client.evaluateRequest({ expression: 'history(sum)', frameId: frames[0].id, context: 'repl' });
        assert.equal(history.body.result, `${kIterations} changes`);
        assert.equal(history.body.indexedVariables, kIterations);
        const page = await session.request('variables', {
            variablesReference: history.body.variablesReference, filter: 'indexed', start: 100, count: 3,
        });
        assert.deepEqual(page.body.variables.map((v) => [v.name, v.value, v.type]), [101, 102, 103].map((i) =>
            [`${i}: ${timeOf(2 * i + 1)} LOOP.QX:7`, String(i * (i + 1) / 2), 'N']));
        const label = await session.client.evaluateRequest({ expression: 'history(LABEL)', frameId: frames[0].id, context: 'repl' });
        assert.equal(label.body.result, '1 change');
        const missing = await session.client.evaluateRequest({ expression: 'history(NOPE)', frameId: frames[0].id, context: 'repl' })
            .then(() => 'answered', (error) => error.message);
        assert.equal(missing, 'evaluate: NOPE is not a recorded variable');

        // The variables view asks about its entry SUM.
        const scopes = await session.request('scopes', { frameId: frames[0].id });
        const locals = scopes.body.scopes[0].variablesReference;
        const info = await session.request('dataBreakpointInfo', { variablesReference: locals, name: 'SUM' });
        assert.equal(info.body.description, 'SUM changes');
        assert.deepEqual(info.body.accessTypes, ['write']);
        assert.equal(info.body.canPersist, false);
        const notRecorded = await session.request('dataBreakpointInfo', { variablesReference: locals, name: 'GHOST' });
        assert.equal(notRecorded.body.dataId, null);
        assert.equal(notRecorded.body.description, 'GHOST is not a recorded variable');

        const refused = await session.request('setDataBreakpoints', {
            breakpoints: [{ dataId: info.body.dataId, accessType: 'write', condition: 'I >' }],
        });
        assert.deepEqual(refused.body.breakpoints.map((b) => [b.verified, b.message]),
            [[false, 'Condition: an operand expected, found end of the condition at column 4']]);
        const set = await session.request('setDataBreakpoints', {
            breakpoints: [{ dataId: info.body.dataId, accessType: 'write', hitCondition: '%2' }],
        });
        assert.equal(set.body.breakpoints[0].verified, true);
        const id = set.body.breakpoints[0].id;

        const seen = [];
        for (const command of ['continue', 'continue', 'reverseContinue', 'reverseContinue', 'reverseContinue']) {
            await session.request(command, { threadId: 1 });
            stop = await session.nextStopOrEnd();
            const top = await session.stackFrames(1);
            seen.push(`${stop.body.reason} ${top[0].line} ${stop.body.description} ${JSON.stringify(stop.body.hitBreakpointIds)}`);
        }
        // Every second change of SUM, counted from the start: 3, 10, 21, ...
        assert.deepEqual(seen, [
            `data breakpoint 7 SUM: 6 \u2192 10 [${id}]`,
            `data breakpoint 7 SUM: 15 \u2192 21 [${id}]`,
            `data breakpoint 7 SUM: 6 \u2192 10 [${id}]`,
            `data breakpoint 7 SUM: 1 \u2192 3 [${id}]`,
            'step 5 Start of the recording undefined',
        ]);
        await session.finish();
        validateTranscript(session.transcript);
    } finally {
        session.kill();
    }
});
