'use strict';
// The launch configuration the README shows as an editor's launch.json,
// launched as the editor launches it: every attribute of each configuration,
// its variables filled in, sent through the editor's own protocol test
// client as the launch arguments, over the demo recording, to the stop at a
// breakpoint. The attributes must be the launch arguments the README's
// table lists, the required ones all present.

const { test } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { AdapterSession, validateTranscript, makeTempDir, sourceDir } = require('./lib/adapter');
const { buildRecording } = require('./lib/recording');

const readme = fs.readFileSync(path.join(sourceDir, 'README.md'), 'utf8');
const workspace = path.join(sourceDir, 'examples/demo/workspace');

function launchJson() {
    const block = readme.match(/<!-- launch\.json -->\n```json\n([\s\S]*?)```/);
    assert.ok(block, 'README.md has no launch.json block');
    return JSON.parse(block[1]);
}

// The launch arguments table: name -> required.
function launchArgumentsTable() {
    const section = readme.split('### Launch arguments')[1];
    assert.ok(section, 'README.md has no launch arguments section');
    const table = new Map();
    for (const row of section.split('\n## ')[0].matchAll(/^\| `([^`]+)` \| [^|]+ \| (yes|no) \|/gm)) {
        table.set(row[1], row[2] === 'yes');
    }
    assert.ok(table.size > 0, 'no rows in the launch arguments table');
    return table;
}

// The editor's variables: the workspace folder and the inputs it prompts for
// (the work directory as the replay-info report gives it, ending in "/").
function filledIn(configuration, inputs, answers) {
    const fill = (text) => text
        .replace(/\$\{workspaceFolder\}/g, workspace)
        .replace(/\$\{input:([^}]+)\}/g, (_, id) => {
            assert.ok(inputs.some((input) => input.id === id), `input ${id} is declared`);
            assert.ok(id in answers, `an answer for input ${id}`);
            return answers[id];
        });
    return Object.fromEntries(Object.entries(configuration)
        .map(([key, value]) => [key, typeof value === 'string' ? fill(value) : value]));
}

const editorAttributes = new Set(['type', 'request', 'name']);

test('the README launch configurations name exactly the launch arguments', () => {
    const table = launchArgumentsTable();
    const { configurations } = launchJson();
    assert.equal(configurations.length, 2, 'one configuration per mode');
    for (const configuration of configurations) {
        for (const attribute of Object.keys(configuration)) {
            if (editorAttributes.has(attribute)) continue;
            assert.ok(table.has(attribute), `${configuration.name}: ${attribute} is a launch argument`);
        }
        for (const [name, required] of table) {
            if (required) assert.ok(name in configuration, `${configuration.name}: ${name} is required`);
        }
        assert.equal(typeof configuration.enviromentInfo, 'string', 'the environment goes as a JSON string');
        JSON.parse(configuration.enviromentInfo);
    }
    assert.deepEqual(configurations.map((c) => c.timeTravel === true), [false, true]);
});

for (const index of [0, 1]) {
    test(`the README launch configuration ${index + 1} replays the demo to a breakpoint`,
        { timeout: 120000 }, async () => {
            const { configurations, inputs } = launchJson();
            const workDir = makeTempDir('qx-launch-') + '/';
            buildRecording(workDir, fs.readFileSync(path.join(sourceDir, 'examples/demo/recording.sql'), 'utf8'));
            const executionId = inputs.find((input) => input.id === 'executionId').default;
            const configuration = filledIn(configurations[index], inputs,
                { workDirectory: workDir, executionId });
            const session = new AdapterSession();
            try {
                await session.launch(configuration);
                if (configuration.timeTravel) await session.nextEvent(['capabilities']);
                const orders = path.join(workspace, 'orders.qx');
                const set = await session.request('setBreakpoints', {
                    source: { name: 'orders.qx', path: orders }, breakpoints: [{ line: 14 }], lines: [14],
                });
                assert.equal(set.body.breakpoints[0].verified, true);
                await session.request('configurationDone');
                const stopped = await session.nextStopOrEnd();
                assert.ok(stopped, `${configuration.name}: the replay ended without a stop`);
                const [top] = await session.stackFrames(stopped.body.threadId);
                assert.equal(`${top.source.path}:${top.line} ${top.name}`, `${orders}:14 MAIN`);
                await session.finish();
                validateTranscript(session.transcript);
            } finally {
                session.kill();
            }
        });
}
