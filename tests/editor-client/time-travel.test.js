'use strict';
// A time-travel session driven by the editor's own protocol test client:
// breakpoints with ids and an unverified line, a run to a breakpoint, step
// back, reverse continue, a jump to a line, a restarted call, a restarted run
// and terminate; every message must fit the protocol schema, and every
// message after the launch request is numbered one above the one before.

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

test('editor session: the time-travel mode', { timeout: 120000 }, async (t) => {
    const workDir = makeTempDir('qx-work-') + '/';
    buildRecording(workDir, momentsSql(nestedCalls));
    const workspace = makeTempDir('qx-workspace-');
    fs.mkdirSync(path.join(workspace, 'src'));
    fs.writeFileSync(path.join(workspace, 'main.qx'), '// main\n');
    fs.writeFileSync(path.join(workspace, 'src/lib.qx'), '// lib\n');
    const lib = path.join(workspace, 'src/lib.qx');
    const session = new AdapterSession();
    try {
        await session.launch({
            ReplayTmpDir: workDir, replayExecId: '1', enviromentInfo: environment, workspace,
            timeTravel: true, stopOnEntry: false,
        });
        const capabilities = await session.nextEvent(['capabilities']);
        for (const name of ['supportsStepBack', 'supportsTerminateRequest', 'supportsGotoTargetsRequest',
            'supportsRestartFrame', 'supportsRestartRequest']) {
            assert.equal(capabilities.body.capabilities[name], true, name);
        }
        const set = await session.request('setBreakpoints', {
            source: { name: 'lib.qx', path: lib }, breakpoints: [{ line: 30 }, { line: 99 }], lines: [30, 99],
        });
        const [at30, at99] = set.body.breakpoints;
        assert.equal(at30.verified, true);
        assert.equal(at99.verified, false);
        assert.equal(at99.message, 'The recording never ran this line');
        await session.request('configurationDone');

        const place = async (reason) => {
            const stopped = await session.nextEvent(['stopped']);
            assert.equal(stopped.body.reason, reason);
            const frames = await session.stackFrames(1);
            return { stopped, where: `${frames[0].line} ${frames.map((f) => f.name).join('<')}`, frames };
        };
        let stop = await place('breakpoint');
        assert.deepEqual(stop.stopped.body.hitBreakpointIds, [at30.id]);
        assert.equal(stop.where, '30 INNER<OUTER<MAIN');
        await session.request('continue', { threadId: 1 });
        assert.equal((await place('breakpoint')).where, '30 INNER<OUTER<MAIN');
        await session.request('stepBack', { threadId: 1 });
        assert.equal((await place('step')).where, '22 OUTER<MAIN');
        await session.request('reverseContinue', { threadId: 1 });
        stop = await place('breakpoint');
        assert.equal(stop.where, '30 INNER<OUTER<MAIN');

        const targets = await session.request('gotoTargets', { source: { path: lib }, line: 31 });
        assert.equal(targets.body.targets.length, 2);
        assert.match(targets.body.targets[0].label, /^1 of 2 at /);
        await session.request('goto', { threadId: 1, targetId: targets.body.targets[1].id });
        stop = await place('goto');
        assert.equal(stop.where, '31 INNER<OUTER<MAIN');
        await session.request('restartFrame', { frameId: stop.frames[1].id });
        assert.equal((await place('restart')).where, '20 OUTER<MAIN');
        await session.request('restart', {});
        assert.equal((await place('breakpoint')).where, '30 INNER<OUTER<MAIN');

        await session.request('terminate');
        await session.nextEvent(['terminated']);
        await assert.rejects(session.request('next', { threadId: 1 }), /the replay has ended/);
        await session.finish();

        const launchAt = session.transcript.findIndex((m) => m.type === 'response' && m.command === 'launch');
        for (let i = launchAt + 1; i < session.transcript.length; ++i) {
            assert.equal(session.transcript[i].seq, session.transcript[i - 1].seq + 1, `message ${i}`);
        }
        validateTranscript(session.transcript);
    } finally {
        session.kill();
    }
});
