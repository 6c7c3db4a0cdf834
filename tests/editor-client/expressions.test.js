'use strict';
// An editor session in the time-travel mode over the demo recording, driven
// by the editor's own protocol test client, stopped where Main prints the
// invoice (orders.qx:16): a hover, watches of a member and of an element,
// arithmetic, an unknown name refused, and what "Add to Watch" does with a
// nested member of the variables view: its evaluateName evaluated as a
// watch. Every message must fit the protocol schema.

const { test } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { AdapterSession, validateTranscript, makeTempDir, sourceDir } = require('./lib/adapter');
const { buildRecording } = require('./lib/recording');

const workspace = path.join(sourceDir, 'examples/demo/workspace');
const environment = JSON.stringify({ selectedEnvironment: 'e', environments: [{ environment: 'e' }] });

async function childNamed(session, reference, name) {
    const answer = await session.client.variablesRequest({ variablesReference: reference });
    const found = answer.body.variables.find((v) => v.name === name);
    assert.ok(found, `${name} among ${answer.body.variables.map((v) => v.name)}`);
    return found;
}

test('the editor evaluates expressions in the time-travel mode', { timeout: 120000 }, async (t) => {
    const workDir = makeTempDir('qx-work-') + '/';
    buildRecording(workDir, fs.readFileSync(path.join(sourceDir, 'examples/demo/recording.sql'), 'utf8'));
    const session = new AdapterSession();
    t.after(() => session.kill());

    await session.launch({
        ReplayTmpDir: workDir, replayExecId: '1', enviromentInfo: environment, workspace,
        timeTravel: true, stopOnEntry: false,
    });
    const capabilities = await session.nextEvent(['capabilities']);
    assert.equal(capabilities.body.capabilities.supportsClipboardContext, true);
    assert.deepEqual(capabilities.body.capabilities.completionTriggerCharacters, [':', '[']);
    await session.client.setBreakpointsRequest({
        source: { path: path.join(workspace, 'orders.qx') }, breakpoints: [{ line: 16 }], lines: [16],
    });
    await session.request('configurationDone');
    const stopped = await session.nextStopOrEnd();
    assert.equal(stopped.body.reason, 'breakpoint');
    const frames = await session.stackFrames(stopped.body.threadId);
    assert.equal(frames[0].line, 16);
    const frameId = frames[0].id;
    const evaluate = (expression, context) => session.client.evaluateRequest({ expression, frameId, context });

    // The editor hovers over oCustomer:cName in the source.
    const hover = await evaluate('oCustomer:cName', 'hover');
    assert.deepEqual([hover.body.result, hover.body.type, hover.body.variablesReference], ['Maria Souza', 'C', 0]);
    const member = await evaluate('oCustomer:oAddress:cCity', 'watch');
    assert.equal(member.body.result, 'Lisbon');
    const element = await evaluate('aItems[2]', 'watch');
    assert.deepEqual([element.body.result, element.body.type], ['7.25', 'N']);
    const total = await evaluate('aItems[1] + aItems[2] * 2', 'watch');
    assert.equal(total.body.result, '27');
    const object = await evaluate('oCustomer:oAddress', 'watch');
    assert.equal(object.body.namedVariables, 1);
    assert.ok(object.body.variablesReference > 0);
    await assert.rejects(evaluate('nNoSuch', 'watch'), /NNOSUCH is not visible here/);
    await assert.rejects(evaluate('aItems[4]', 'hover'), /AITEMS\[4\] is past the end: AITEMS has 3 elements/);

    // Add to Watch on OCUSTOMER > OADDRESS > CCITY of the variables view.
    const scopes = await session.client.scopesRequest({ frameId });
    const locals = scopes.body.scopes.find((s) => s.name === 'Local');
    const customer = await childNamed(session, locals.variablesReference, 'OCUSTOMER(O)');
    assert.equal(customer.evaluateName, 'OCUSTOMER');
    const address = await childNamed(session, customer.variablesReference, 'OADDRESS(O)');
    assert.equal(address.evaluateName, 'OCUSTOMER:OADDRESS');
    const city = await childNamed(session, address.variablesReference, 'CCITY');
    assert.equal(city.evaluateName, 'OCUSTOMER:OADDRESS:CCITY');
    const watched = await evaluate(city.evaluateName, 'watch');
    assert.deepEqual([watched.body.result, watched.body.type], [city.value, city.type]);
    const items = await childNamed(session, locals.variablesReference, 'AITEMS');
    const second = await childNamed(session, items.variablesReference, '[2]');
    assert.equal(second.evaluateName, 'AITEMS[2]');
    assert.equal((await evaluate(second.evaluateName, 'watch')).body.result, second.value);

    // Completions after a member access offer what then evaluates.
    const completions = await session.client.completionsRequest({ text: 'oCustomer:oAddress:', column: 20, frameId });
    assert.deepEqual(completions.body.targets.map((c) => c.label), ['CCITY']);

    await session.finish();
    validateTranscript(session.transcript, t);
});
