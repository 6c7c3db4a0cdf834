'use strict';
// The breakpoints of the time-travel mode in a session driven by the
// editor's own protocol test client: the capabilities the mode announces,
// a conditional breakpoint with a hit count and a logpoint set the way the
// editor sets them, the logpoint's lines printed at once after
// configurationDone, stops forwards and backwards, the lines a breakpoint can
// take, a logpoint sent again unchanged printing nothing, and a condition
// that does not parse refused. Every message must fit the protocol schema.

const { test } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { AdapterSession, validateTranscript, makeTempDir } = require('./lib/adapter');
const { schemaSql, buildRecording, quoted } = require('./lib/recording');

const environment = JSON.stringify({ selectedEnvironment: 'e', environments: [{ environment: 'e' }] });

// LOOP.QX, function MAIN: line 5, then six iterations of line 6 (I = i) and
// line 7 (SUM = 1 + ... + i); then line 8. Moments 1 s apart from midnight UTC.
function loopSql() {
    let sql = schemaSql() + 'BEGIN;\n';
    sql += "INSERT INTO SOURCE VALUES (1, 'LOOP.QX', '');\nINSERT INTO STACK_FRAME VALUES (1, 1, 'MAIN');\n";
    const lines = [5];
    for (let i = 1; i <= 6; ++i) lines.push(6, 7);
    lines.push(8);
    let sum = 0;
    let change = 0;
    lines.forEach((line, index) => {
        const id = index + 1;
        sql += `INSERT INTO STACK_MOMENT VALUES (${id}, 1, ${line}, 1, ${id}, ${id * 1000});\n`;
        sql += `INSERT INTO TIMELINE VALUES (${id}, 1, ${id});\n`;
        const iteration = Math.floor(index / 2) + (index % 2);
        if (line === 5 || line === 8) return;
        const [variable, name, value] = line === 6
            ? [1, 'I', iteration] : [2, 'SUM', (sum += iteration)];
        change += 1;
        sql += `INSERT OR REPLACE INTO VARIABLE VALUES (${variable}, 'LOCAL', ${quoted(name)}, 0);\n`;
        sql += `INSERT INTO VARIABLE_VALUE VALUES (${change}, 'Numeric', ${quoted(value)});\n`;
        sql += `INSERT INTO VARIABLEMOMENTENTITY VALUES (${change}, ${variable}, ${change}, ${id}, ${id}, 0);\n`;
    });
    return sql + 'COMMIT;\n';
}

test('editor session: conditions, hit counts, logpoints and breakpoint locations', { timeout: 120000 }, async (t) => {
    const workDir = makeTempDir('qx-work-') + '/';
    buildRecording(workDir, loopSql());
    const workspace = makeTempDir('qx-workspace-');
    const file = path.join(workspace, 'loop.qx');
    fs.writeFileSync(file, '// loop\n');
    const session = new AdapterSession();
    try {
        await session.launch({
            ReplayTmpDir: workDir, replayExecId: '1', enviromentInfo: environment, workspace,
            timeTravel: true, stopOnEntry: false,
        });
        const capabilities = await session.nextEvent(['capabilities']);
        for (const name of ['supportsConditionalBreakpoints', 'supportsHitConditionalBreakpoints',
            'supportsLogPoints', 'supportsBreakpointLocationsRequest']) {
            assert.equal(capabilities.body.capabilities[name], true, name);
        }
        const source = { name: 'loop.qx', path: file };
        const breakpoints = [
            { line: 7, condition: 'SUM > 3 .and. I <> 5', hitCondition: '%2' },
            { line: 6, logMessage: 'I is {I}, sum so far {SUM}' },
            { line: 8, condition: 'SUM >' },
        ];
        const answer = await session.request('setBreakpoints', { source, breakpoints, lines: [7, 6, 8] });
        assert.deepEqual(answer.body.breakpoints.map((b) => [b.line, b.verified, b.message]), [
            [7, true, undefined], [6, true, undefined],
            [8, false, "Condition: an operand expected, found end of the condition at column 6"],
        ]);

        await session.request('configurationDone');
        const printed = [];
        let stop;
        while (!stop) {
            const event = await session.nextEvent(['output', 'stopped']);
            if (event.event === 'stopped') stop = event;
            else printed.push(`${event.body.source.path === file}:${event.body.line} ${event.body.output}`);
        }
        assert.deepEqual(printed, [1, 2, 3, 4, 5, 6].map((i) =>
            `true:6 [00:00:${String(2 * i).padStart(2, '0')}.000] I is ${i}, sum so far ${(i - 1) * i / 2 || 'NIL'}\n`));

        // SUM > 3 .and. I <> 5 holds at I = 3, 4, 6: every second of them is I = 4.
        const watchI = async () => {
            const frames = await session.stackFrames(1);
            const value = await session.client.evaluateRequest({ expression: 'I', frameId: frames[0].id, context: 'watch' });
            return `${stop.body.reason} ${frames[0].line} I=${value.body.result}`;
        };
        const seen = [await watchI()];
        for (const command of ['continue', 'reverseContinue', 'stepBack', 'continue']) {
            await session.request(command, { threadId: 1 });
            stop = await session.nextStopOrEnd();
            seen.push(await watchI());
        }
        assert.deepEqual(seen, ['breakpoint 7 I=4', 'step 8 I=6', 'breakpoint 7 I=4', 'step 6 I=4', 'breakpoint 7 I=4']);

        const locations = await session.request('breakpointLocations', { source, line: 1, endLine: 7 });
        assert.deepEqual(locations.body.breakpoints, [{ line: 5 }, { line: 6 }, { line: 7 }]);

        // Sent again unchanged with the file's other breakpoints: nothing prints.
        await session.request('setBreakpoints', { source, breakpoints, lines: [7, 6, 8] });
        await session.request('threads');
        assert.deepEqual(session.events.filter((e) => e.event === 'output'), []);
        await session.finish();
        validateTranscript(session.transcript);
    } finally {
        session.kill();
    }
});
