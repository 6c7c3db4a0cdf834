'use strict';
// Starts qxreplay in its adapter mode and drives it with the editor's own
// protocol test client. Every message the adapter writes is kept in a
// transcript, and events are queued so that none is lost between two awaits
// (the client library's waitForEvent only sees events sent after it is called).

const assert = require('node:assert/strict');
const childProcess = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');

let DebugClient;
try {
    ({ DebugClient } = require('@vscode/debugadapter-testsupport'));
} catch (error) {
    throw new Error(`the editor's protocol test client is not installed: run "npm ci" in ${__dirname}/.. ` +
        `(scripts/test.sh does): ${error.message}`);
}

const binary = process.env.QX_BINARY;
const sourceDir = process.env.QX_SOURCE_DIR || path.resolve(__dirname, '../../..');
// Waits are generous: the suite also runs under the sanitizers.
const waitMs = Number(process.env.QX_EDITOR_WAIT_MS || 30000);

function makeTempDir(prefix) {
    return fs.mkdtempSync(path.join(os.tmpdir(), prefix));
}

function withTimeout(promise, ms, what) {
    let timer;
    const timeout = new Promise((_, reject) => {
        timer = setTimeout(() => reject(new Error(`no answer to ${what} after ${ms} ms`)), ms);
    });
    return Promise.race([promise, timeout]).finally(() => clearTimeout(timer));
}

class AdapterSession {
    constructor() {
        assert.ok(binary, 'QX_BINARY names the built qxreplay');
        this.tmpDir = makeTempDir('qx-editor-');
        this.transcript = [];
        this.events = [];
        this.eventWaiters = [];
        this.stderr = '';
        this.child = childProcess.spawn(binary, [], {
            env: { ...process.env, TMPDIR: this.tmpDir },
            stdio: ['pipe', 'pipe', 'pipe'],
        });
        this.exited = new Promise((resolve) => {
            this.child.on('exit', (code, signal) => resolve({ code, signal }));
        });
        this.child.stderr.on('data', (data) => { this.stderr += data.toString(); });
        this.child.stdin.on('error', () => {});  // a write after the adapter ended
        this.client = new DebugClient(binary, '', 'quenx');
        this.client.defaultTimeout = waitMs;
        this.recordMessages();
        this.client.connect(this.child.stdout, this.child.stdin);
    }

    // Every framed message passes through dispatch: keep a copy, and queue
    // events for nextEvent().
    recordMessages() {
        const dispatch = this.client.dispatch.bind(this.client);
        this.client.dispatch = (body) => {
            const message = JSON.parse(body);
            this.transcript.push(message);
            if (message.type === 'event') {
                this.events.push(message);
                this.wakeEventWaiters();
            }
            dispatch(body);
        };
    }

    wakeEventWaiters() {
        this.eventWaiters = this.eventWaiters.filter((wake) => !wake());
    }

    // The first queued event whose name is one of names (others before it are
    // dropped, unless keepOthers); rejects after the wait.
    nextEvent(names, ms = waitMs, keepOthers = false) {
        return new Promise((resolve, reject) => {
            const take = () => {
                if (keepOthers) {
                    const at = this.events.findIndex((event) => names.includes(event.event));
                    if (at < 0) return false;
                    resolve(this.events.splice(at, 1)[0]);
                    return true;
                }
                while (this.events.length > 0) {
                    const event = this.events.shift();
                    if (names.includes(event.event)) {
                        resolve(event);
                        return true;
                    }
                }
                return false;
            };
            if (take()) return;
            const timer = setTimeout(() => {
                this.eventWaiters = this.eventWaiters.filter((w) => w !== waiter);
                reject(new Error(`no ${names.join(' or ')} event after ${ms} ms`));
            }, ms);
            const waiter = () => {
                if (!take()) return false;
                clearTimeout(timer);
                return true;
            };
            this.eventWaiters.push(waiter);
        });
    }

    request(command, args) {
        return withTimeout(this.client.send(command, args), waitMs, command);
    }

    // initialize and launch the way the editor does; the initialized event
    // comes before the launch answer (and the events before it, such as the
    // time-travel mode's capabilities, stay queued).
    async launch(launchArgs) {
        const initialized = await this.request('initialize', {
            clientID: 'vscode', adapterID: 'quenx', linesStartAt1: true, columnsStartAt1: true,
            pathFormat: 'path', supportsVariableType: true, supportsVariablePaging: true,
        });
        assert.equal(initialized.body.supportsConfigurationDoneRequest, true);
        await this.request('launch', launchArgs);
        await this.nextEvent(['initialized'], waitMs, true);
    }

    // Where the replay is now: the next stopped or terminated event.
    async nextStopOrEnd() {
        const event = await this.nextEvent(['stopped', 'terminated']);
        return event.event === 'terminated' ? null : event;
    }

    // The stack in the editor's two requests: the innermost frame alone, then
    // the rest (from frame 1, the editor's next 19 levels) once the stop is shown.
    async stackFrames(threadId) {
        const top = await this.client.stackTraceRequest({ threadId, startFrame: 0, levels: 1 });
        const frames = top.body.stackFrames;
        assert.ok(frames.length <= 1, 'one level asked, more frames returned');
        const rest = await this.client.stackTraceRequest({ threadId, startFrame: 1, levels: 19 });
        frames.push(...rest.body.stackFrames);
        return frames;
    }

    // Every variable below reference, to the deepest level: "path=value" texts.
    async expand(reference, prefix, seen, depth = 0) {
        assert.ok(depth < 12, `reference loop below ${prefix}`);
        const answer = await this.client.variablesRequest({ variablesReference: reference });
        for (const variable of answer.body.variables) {
            seen.add(`${prefix}${variable.name}=${variable.value}`);
            if (variable.variablesReference > 0) {
                await this.expand(variable.variablesReference, `${prefix}${variable.name}/`, seen, depth + 1);
            }
        }
    }

    // What the editor asks at a stop: threads, the stack, the scopes of every
    // frame expanded in full, and the watch and hover evaluations.
    async inspectStop(stopped, watches, seen) {
        const threads = await this.client.threadsRequest();
        assert.ok(threads.body.threads.some((t) => t.id === stopped.body.threadId));
        const frames = await this.stackFrames(stopped.body.threadId);
        for (const frame of frames) {
            const scopes = await this.client.scopesRequest({ frameId: frame.id });
            for (const scope of scopes.body.scopes) {
                await this.expand(scope.variablesReference, `${frame.name}:${scope.name}/`, seen);
            }
        }
        const evaluations = {};
        if (frames.length > 0) {
            for (const expression of watches) {
                for (const context of ['watch', 'hover']) {
                    const answer = await this.client.evaluateRequest(
                        { expression, frameId: frames[0].id, context });
                    evaluations[`${context}:${expression}`] = answer.body.result;
                    if (answer.body.variablesReference > 0) {
                        await this.expand(answer.body.variablesReference,
                            `${context}:${expression}/`, seen);
                    }
                }
            }
        }
        return { frames, evaluations };
    }

    // The editor's end: disconnect (its answer not awaited), then stdin closed.
    // The process must end promptly with status 0.
    async finish() {
        const disconnect = this.client.disconnectRequest({ restart: false });
        disconnect.catch(() => {});
        this.child.stdin.end();
        const exit = await withTimeout(this.exited, waitMs, 'the closing of stdin');
        assert.deepEqual(exit, { code: 0, signal: null }, `adapter exit; stderr: ${this.stderr}`);
    }

    kill() {
        if (this.child.exitCode === null && this.child.signalCode === null) this.child.kill('SIGKILL');
    }
}

// Checks each message of the transcript against the protocol schema with the
// suite's validator. Without the schema only this check is left out: the
// validator says so (status 3), the test goes on, and ctest says once, after
// the run, that no message was checked. Returns whether messages were checked.
const NO_SCHEMA = 3;
function validateTranscript(transcript) {
    const schema = process.env.QX_DAP_SCHEMA ||
        path.resolve(sourceDir, '../shared/dap/debugAdapterProtocol.json');
    const file = path.join(makeTempDir('qx-transcript-'), 'transcript.jsonl');
    fs.writeFileSync(file, transcript.map((m) => JSON.stringify(m)).join('\n') + '\n');
    const check = childProcess.spawnSync('/usr/bin/python3',
        [path.join(sourceDir, 'tests/tools/validate_dap.py'), schema, file], { encoding: 'utf8' });
    if (check.status === NO_SCHEMA) return false;
    assert.equal(check.status, 0, `schema check of ${transcript.length} messages:\n${check.stdout}${check.stderr}`);
    return true;
}

module.exports = { AdapterSession, validateTranscript, makeTempDir, sourceDir, waitMs };
