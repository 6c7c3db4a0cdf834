'use strict';
// An editor session in the time-travel mode, driven by the editor's own
// protocol test client: the client shows progress, so the load is reported;
// then the recording's sources, a long array read the way the editor reads
// it (named children, then pages of indexed ones), an evaluated array, and
// completions in the debug console. Every message must fit the protocol schema.

const { test } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { AdapterSession, validateTranscript, makeTempDir } = require('./lib/adapter');
const { schemaSql, buildRecording } = require('./lib/recording');

const elements = 300;

// MAIN (MAIN.QX) holds CUST, an object, and ARR, an array of 300 elements
// ([i] is i * 2); it calls LOST in GONE.QX, which the workspace lacks.
function recordingSql() {
    const count = `WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ${elements})`;
    return schemaSql() + `BEGIN;
INSERT INTO SOURCE VALUES (1, 'MAIN.QX', ''), (2, 'GONE.QX', '');
INSERT INTO STACK_FRAME VALUES (1, 1, 'MAIN'), (2, 2, 'LOST');
INSERT INTO STACK_MOMENT VALUES (1, 1, 10, 1, 1, 1), (2, 2, 20, 2, 2, 2), (3, 1, 11, 1, 3, 3);
INSERT INTO TIMELINE SELECT ID, 1, ID FROM STACK_MOMENT;
INSERT INTO VARIABLE VALUES (1, 'LOCAL', 'CUST', 0), (2, 'LOCAL', 'NAME', 1), (3, 'LOCAL', 'NUMBER', 1),
  (4, 'LOCAL', 'ARR', 0);
INSERT INTO VARIABLE_VALUE VALUES (1, 'Object', ''), (2, 'Character', 'Acme'), (3, 'Numeric', '7'),
  (4, 'Array', '');
INSERT INTO VARIABLEMOMENTENTITY VALUES (1, 1, 1, 1, 1, 0), (2, 2, 2, 1, 1, 1), (3, 3, 3, 1, 1, 1),
  (4, 4, 4, 1, 1, 0);
${count} INSERT INTO VARIABLE SELECT 100 + i, 'LOCAL', '[' || i || ']', 1 FROM n;
${count} INSERT INTO VARIABLE_VALUE SELECT 100 + i, 'Numeric', CAST(i * 2 AS TEXT) FROM n;
${count} INSERT INTO VARIABLEMOMENTENTITY SELECT 100 + i, 100 + i, 100 + i, 1, 1, 4 FROM n;
COMMIT;
`;
}

const environment = JSON.stringify({ selectedEnvironment: 'e', environments: [{ environment: 'e' }] });

function texts(variables) {
    return variables.map((v) => `${v.name}=${v.value}`);
}

test('the editor inspects a recording in the time-travel mode', { timeout: 120000 }, async (t) => {
    const workDir = makeTempDir('qx-work-') + '/';
    buildRecording(workDir, recordingSql());
    const workspace = makeTempDir('qx-workspace-');
    fs.writeFileSync(path.join(workspace, 'main.qx'), '// main\n');
    const session = new AdapterSession();
    t.after(() => session.kill());

    const initialized = await session.request('initialize', {
        clientID: 'vscode', adapterID: 'quenx', linesStartAt1: true, columnsStartAt1: true,
        pathFormat: 'path', supportsVariableType: true, supportsVariablePaging: true,
        supportsProgressReporting: true,
    });
    assert.equal(initialized.body.supportsCompletionsRequest, false, 'announced with the mode only');
    await session.request('launch', {
        ReplayTmpDir: workDir, replayExecId: '1', enviromentInfo: environment, workspace,
        timeTravel: true, stopOnEntry: true,
    });
    // The mode's capabilities come before initialized invites the breakpoints.
    const capabilities = await session.nextEvent(['capabilities']);
    assert.equal(capabilities.body.capabilities.supportsLoadedSourcesRequest, true);
    assert.equal(capabilities.body.capabilities.supportsCompletionsRequest, true);
    await session.nextEvent(['initialized']);
    await session.request('configurationDone');
    const stopped = await session.nextStopOrEnd();
    assert.equal(stopped.body.reason, 'entry');

    const progress = session.transcript.filter((m) => m.type === 'event' && m.event.startsWith('progress'));
    assert.equal(progress[0].event, 'progressStart');
    assert.equal(progress[0].body.title, 'Loading recording');
    assert.equal(progress.at(-1).event, 'progressEnd');
    assert.ok(progress.every((e) => e.body.progressId === progress[0].body.progressId));

    const sources = await session.request('loadedSources', {});
    assert.deepEqual(sources.body.sources.map((s) => [s.name, s.path, s.presentationHint]),
        [['main.qx', path.join(workspace, 'main.qx'), undefined], ['GONE.QX', undefined, 'deemphasize']]);

    const frames = await session.stackFrames(stopped.body.threadId);
    const scopes = await session.client.scopesRequest({ frameId: frames[0].id });
    const locals = await session.client.variablesRequest({ variablesReference: scopes.body.scopes[0].variablesReference });
    const array = locals.body.variables.find((v) => v.name === 'ARR');
    assert.equal(array.indexedVariables, elements);
    assert.equal(locals.body.variables.find((v) => v.name === 'CUST(O)').namedVariables, 2);
    // The editor's reading of a paged value: its named children, then pages.
    const whole = await session.client.variablesRequest({ variablesReference: array.variablesReference });
    assert.equal(whole.body.variables.length, elements);
    const named = await session.client.variablesRequest({ variablesReference: array.variablesReference, filter: 'named' });
    assert.deepEqual(named.body.variables, []);
    const joined = [];
    for (let start = 0; start < elements; start += 100) {
        const page = await session.client.variablesRequest(
            { variablesReference: array.variablesReference, filter: 'indexed', start, count: 100 });
        joined.push(...texts(page.body.variables));
    }
    assert.deepEqual(joined, texts(whole.body.variables));

    const evaluated = await session.client.evaluateRequest({ expression: 'arr', frameId: frames[0].id, context: 'repl' });
    assert.equal(evaluated.body.indexedVariables, elements);
    const tail = await session.client.variablesRequest(
        { variablesReference: evaluated.body.variablesReference, filter: 'indexed', start: 298, count: 100 });
    assert.deepEqual(texts(tail.body.variables), ['[299]=598', '[300]=600']);

    const typed = await session.client.completionsRequest({ text: 'cu', column: 3, frameId: frames[0].id });
    assert.deepEqual(typed.body.targets.map((c) => [c.label, c.start, c.length]), [['CUST', 1, 2]]);
    const members = await session.client.completionsRequest({ text: 'cust:', column: 6, frameId: frames[0].id });
    assert.deepEqual(members.body.targets.map((c) => c.label), ['NAME', 'NUMBER']);

    await session.request('next', { threadId: 1 });
    await session.nextStopOrEnd();
    await session.finish();
    validateTranscript(session.transcript);
});
