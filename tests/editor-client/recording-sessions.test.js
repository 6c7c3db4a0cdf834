'use strict';
// Editor sessions over recordings written at test time: MAIN (main.qx) calls
// OUTER (src/lib.qx), which calls INNER twice; the second INNER returns
// straight to MAIN. Each script sets breakpoints the way the editor does, then
// sends one command per stop and checks where each stop is shown, with the
// whole stack fetched in the editor's two requests. Every message must fit the
// protocol schema, and a launch the adapter cannot serve is an error response.

const { test } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { AdapterSession, validateTranscript, makeTempDir } = require('./lib/adapter');
const { momentsSql, buildRecording } = require('./lib/recording');

//  #1 MAIN 10  #2 MAIN 11 (call)  #3 OUTER 20  #4 OUTER 21 (call)  #5 INNER 30
//  #6 INNER 31  #7 OUTER 22 (call)  #8 INNER 30  #9 INNER 31  #10 MAIN 12  #11 MAIN 13
const nestedCalls = [
    ['MAIN.QX', 'MAIN', 10, 1], ['MAIN.QX', 'MAIN', 11, 1], ['LIB.QX', 'OUTER', 20, 2],
    ['LIB.QX', 'OUTER', 21, 2], ['LIB.QX', 'INNER', 30, 3], ['LIB.QX', 'INNER', 31, 3],
    ['LIB.QX', 'OUTER', 22, 2], ['LIB.QX', 'INNER', 30, 3], ['LIB.QX', 'INNER', 31, 3],
    ['MAIN.QX', 'MAIN', 12, 1], ['MAIN.QX', 'MAIN', 13, 1],
].map(([source, fn, line, level]) => ({ source, fn, line, level }));

const environment = JSON.stringify({ selectedEnvironment: 'e', environments: [{ environment: 'e' }] });

function workspaceWithSources() {
    const workspace = makeTempDir('qx-workspace-');
    fs.mkdirSync(path.join(workspace, 'src'));
    fs.writeFileSync(path.join(workspace, 'main.qx'), '// main\n');
    fs.writeFileSync(path.join(workspace, 'src/lib.qx'), '// lib\n');
    return workspace;
}

const scripts = [
    {
        label: 'step over passes every call',
        breakpoints: { 'main.qx': [11] },
        commands: ['next', 'next', 'next'],
        places: ['main.qx:11 MAIN', 'main.qx:12 MAIN', 'main.qx:13 MAIN', 'terminated'],
    },
    {
        label: 'step in follows the calls level by level',
        breakpoints: { 'main.qx': [11] },
        commands: ['stepIn', 'stepIn', 'stepIn', 'stepIn', 'stepIn'],
        places: ['main.qx:11 MAIN', 'lib.qx:20 OUTER<MAIN', 'lib.qx:21 OUTER<MAIN',
            'lib.qx:30 INNER<OUTER<MAIN', 'lib.qx:31 INNER<OUTER<MAIN', 'lib.qx:22 OUTER<MAIN'],
    },
    {
        label: 'step out returns to the caller',
        breakpoints: { 'src/lib.qx': [21] },
        commands: ['stepIn', 'stepOut', 'continue'],
        places: ['lib.qx:21 OUTER<MAIN', 'lib.qx:30 INNER<OUTER<MAIN', 'lib.qx:22 OUTER<MAIN', 'terminated'],
    },
    {
        label: 'breakpoints in two files, hit in timeline order',
        breakpoints: { 'main.qx': [13], 'src/lib.qx': [30] },
        commands: ['continue', 'continue', 'continue'],
        places: ['lib.qx:30 INNER<OUTER<MAIN', 'lib.qx:30 INNER<OUTER<MAIN', 'main.qx:13 MAIN', 'terminated'],
    },
];

async function runScript(script) {
    const workDir = makeTempDir('qx-work-') + '/';
    buildRecording(workDir, momentsSql(nestedCalls));
    const workspace = workspaceWithSources();
    const session = new AdapterSession();
    try {
        await session.launch({ ReplayTmpDir: workDir, replayExecId: '1', enviromentInfo: environment, workspace });
        for (const [file, lines] of Object.entries(script.breakpoints)) {
            const answer = await session.request('setBreakpoints', {
                source: { name: path.basename(file), path: path.join(workspace, file) },
                breakpoints: lines.map((line) => ({ line })), lines,
            });
            assert.deepEqual(answer.body.breakpoints.map((b) => [b.verified, b.line]), lines.map((l) => [true, l]));
        }
        await session.request('configurationDone');
        const places = [];
        for (let index = 0; index <= script.commands.length; ++index) {
            const stopped = await session.nextStopOrEnd();
            if (!stopped) {
                places.push('terminated');
                break;
            }
            const frames = await session.stackFrames(stopped.body.threadId);
            places.push(`${frames[0].source.name}:${frames[0].line} ${frames.map((f) => f.name).join('<')}`);
            for (const frame of frames) {
                assert.ok(fs.existsSync(frame.source.path), frame.source.path);
                const scopes = await session.client.scopesRequest({ frameId: frame.id });
                assert.ok(Array.isArray(scopes.body.scopes));
            }
            if (index < script.commands.length) await session.request(script.commands[index], { threadId: 1 });
        }
        assert.deepEqual(places, script.places);
        await session.finish();
        return session.transcript;
    } finally {
        session.kill();
    }
}

for (const script of scripts) {
    test(`editor session: ${script.label}`, { timeout: 120000 }, async (t) => {
        const transcript = await runScript(script);
        validateTranscript(transcript);
    });
}

test('launches that lack a property are error responses; the adapter stays in service', { timeout: 120000 }, async (t) => {
    const workspace = workspaceWithSources();
    const workDir = makeTempDir('qx-work-') + '/';
    buildRecording(workDir, momentsSql(nestedCalls));
    const full = { ReplayTmpDir: workDir, replayExecId: '1', enviromentInfo: environment, workspace };
    const without = (name) => Object.fromEntries(Object.entries(full).filter(([key]) => key !== name));
    const cases = [
        { label: 'no work directory', args: without('ReplayTmpDir'), message: /ReplayTmpDir/ },
        { label: 'no execution', args: without('replayExecId'), message: /: Property 'replayExecId' is missing or empty\.$/ },
        { label: 'no environment', args: without('enviromentInfo'), message: /: Property 'enviromentInfo' is missing or empty\.$/ },
    ];
    for (const c of cases) {
        const session = new AdapterSession();
        try {
            await session.request('initialize', { adapterID: 'quenx' });
            await assert.rejects(session.request('launch', c.args), c.message, c.label);
            // Still in service: a corrected launch replays to the end.
            await session.request('launch', full);
            await session.request('configurationDone');
            assert.equal(await session.nextStopOrEnd(), null, c.label);
            await session.request('threads');
            await session.finish();
            const failed = session.transcript.filter((m) => m.type === 'response' && !m.success);
            assert.deepEqual(failed.map((m) => m.command), ['launch'], c.label);
            assert.equal(failed[0].body.error.id, 3001);
            validateTranscript(session.transcript);
        } finally {
            session.kill();
        }
    }
});
