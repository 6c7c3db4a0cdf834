'use strict';
// A whole editor session over the demo recording, driven by the editor's own
// protocol test client: initialize, launch, breakpoints, configurationDone,
// then at every stop the threads, the stack in the editor's two requests, the
// scopes of every frame expanded to the deepest level, watch and hover
// evaluations, and one of next, stepIn, stepOut or continue, until the replay
// terminates; then disconnect and the closing of stdin. Every message the
// adapter wrote must fit the protocol schema.

const { test } = require('node:test');
const assert = require('node:assert/strict');
const path = require('node:path');
const fs = require('node:fs');
const { AdapterSession, validateTranscript, makeTempDir, sourceDir } = require('./lib/adapter');
const { buildRecording } = require('./lib/recording');

const workspace = path.join(sourceDir, 'examples/demo/workspace');
const environment = JSON.stringify({
    selectedEnvironment: 'e', environments: [{ environment: 'e' }],
    debug_showStatics: true, debug_showPrivates: true, debug_showPublic: true,
});

function demoWorkDir() {
    const workDir = makeTempDir('qx-demo-') + '/';
    buildRecording(workDir, fs.readFileSync(path.join(sourceDir, 'examples/demo/recording.sql'), 'utf8'));
    return workDir;
}

// The command after each stop, and where the next stop is shown
// ("file:line function<caller..."), read off the recording of execution 1.
const walk = [
    // first stop: the breakpoint in Main before nOrderCount grows
    { command: null, place: 'orders.qx:14 MAIN' },
    { command: 'next', place: 'orders.qx:15 MAIN' },
    { command: 'stepIn', place: 'orders.qx:20 ORDERTOTAL<MAIN' },
    { command: 'continue', place: 'taxes.qx:8 APPLYTAX<ORDERTOTAL<MAIN' },
    { command: 'stepOut', place: 'orders.qx:27 ORDERTOTAL<MAIN' },
    { command: 'next', place: 'orders.qx:16 MAIN' },
    { command: 'stepIn', place: 'invoice.qx:4 PRINTINVOICE<MAIN' },
    { command: 'continue', place: 'terminated' },
];

function placeOf(frames) {
    const top = frames[0];
    return `${top.source.name}:${top.line} ${frames.map((f) => f.name).join('<')}`;
}

test('the editor walks the demo replay with every kind of request', { timeout: 180000 }, async (t) => {
    const session = new AdapterSession();
    t.after(() => session.kill());
    await session.launch({
        ReplayTmpDir: demoWorkDir(), replayExecId: '1', enviromentInfo: environment,
        stopOnEntry: false, workspace,
    });
    for (const [file, line] of [['orders.qx', 14], ['taxes.qx', 8]]) {
        const answer = await session.request('setBreakpoints', {
            source: { name: file, path: path.join(workspace, file) },
            breakpoints: [{ line }], lines: [line], sourceModified: false,
        });
        assert.equal(answer.body.breakpoints.length, 1);
        assert.equal(answer.body.breakpoints[0].line, line);
    }
    await session.request('setExceptionBreakpoints', { filters: [] });
    await session.request('configurationDone');

    const seen = new Set();
    const evaluations = [];
    const places = [];
    for (const step of walk) {
        if (step.command) await session.request(step.command, { threadId: 1 });
        const stopped = await session.nextStopOrEnd();
        if (!stopped) {
            places.push('terminated');
            break;
        }
        assert.equal(stopped.body.reason, 'step');
        const { frames, evaluations: values } = await session.inspectStop(
            stopped, ['nTotal', 'aItems', 'oCustomer', 'nope'], seen);
        places.push(placeOf(frames));
        evaluations.push(values);
        for (const frame of frames) {
            assert.equal(frame.source.path, path.join(workspace, frame.source.name));
        }
    }
    assert.deepEqual(places, walk.map((s) => s.place));

    // Every level of the customer object, statics, publics, privates and
    // a caller's own locals were reached through the editor's expansion.
    for (const expected of [
        'MAIN:Local/OCUSTOMER(O)/OADDRESS(O)/CCITY=Lisbon',
        'MAIN:Local/OCUSTOMER(O)/CNAME=Maria Souza',
        'MAIN:Local/AITEMS/[3]=30.00',
        'MAIN:Static/NORDERCOUNT=1',
        'MAIN:Public/CCOMPANY=Acme Trading',
        'APPLYTAX:Local/NAMOUNT=49.75',
        'APPLYTAX:Private/NTAXRATE=0.23',
        'ORDERTOTAL:Local/NTOTAL=49.75',
        'ORDERTOTAL:Local/AITEMS/[1]=12.50',
        'watch:aItems/AITEMS/[2]=7.25',
        'hover:oCustomer/OCUSTOMER(O)/OADDRESS(O)/CCITY=Lisbon',
    ]) {
        assert.ok(seen.has(expected), `${expected} not seen among ${seen.size} variables`);
    }
    // At the first stop the watches show Main's values; a name that is
    // nowhere shows NIL. Watch and hover always agree.
    assert.deepEqual(evaluations[0], {
        'watch:nTotal': '0', 'hover:nTotal': '0', 'watch:aItems': '[3]', 'hover:aItems': '[3]',
        'watch:oCustomer': 'object', 'hover:oCustomer': 'object', 'watch:nope': 'NIL', 'hover:nope': 'NIL',
    });
    for (const values of evaluations) {
        for (const expression of ['nTotal', 'aItems', 'oCustomer', 'nope']) {
            assert.equal(values[`watch:${expression}`], values[`hover:${expression}`], expression);
        }
    }

    await session.finish();
    validateTranscript(session.transcript);
});
