// The adapter `zarvik-cli dap` through the official DAP test client.
//   ZARVIK_CLI=build/bin/zarvik-cli npx mocha dap.test.js
'use strict';
const assert = require('assert');
const cp = require('child_process');
const fs = require('fs');
const net = require('net');
const os = require('os');
const path = require('path');
const { DebugClient } = require('@vscode/debugadapter-testsupport');

const root = path.resolve(__dirname, '..', '..');
const cli = process.env.ZARVIK_CLI || path.join(root, 'build', 'bin', 'zarvik-cli');
const example = (name) => path.join(root, 'examples', name);
const vectorLoop = example('vector_loop.zv');
const scale = example('scale.zv');
const scaleMemory = example('scale.mem');

// vector_loop.zv: text lines (1-based) of its program lines 0..7.
const LOOP_LINES = [5, 6, 7, 9, 10, 11, 12, 13];

// Without the adapter every test would wait for its answers: stop at once.
before(function () {
  try {
    fs.accessSync(cli, fs.constants.X_OK);
  } catch (error) {
    throw new Error(`the adapter ${cli} is not there (build zarvik-cli or set ZARVIK_CLI): ${error.message}`);
  }
});

// A program of its own in a fresh folder.
function tempProgram(name, text) {
  const file = path.join(fs.mkdtempSync(path.join(os.tmpdir(), 'zarvik-dap-')), name);
  fs.writeFileSync(file, text);
  return file;
}

// Runs until stopped: a branch back to itself.
const FOREVER = 'NOP INTADDW VI01, VI00, 1\nloop:\nNOP BRGTZ VI01, loop\nNOP NOP\nNOP[E] NOP\n';

// The whole response, an error's body too (the client's requests keep only
// an error's message).
function rawRequest(dc, command, args) {
  return new Promise((resolve) => dc.doSend(command, args, resolve));
}

function newClient() {
  const dc = new DebugClient(cli, 'dap', 'zarvik', { cwd: root });
  dc.defaultTimeout = 10000;
  return dc;
}

async function launch(dc, args, breakpoints = [], dataBreakpoints = null, client = {}) {
  const init = await dc.initializeRequest({ adapterID: 'zarvik', linesStartAt1: true, columnsStartAt1: true, ...client });
  await dc.launchRequest(args);
  const set = await dc.setBreakpointsRequest({ source: { path: args.program }, breakpoints });
  if (dataBreakpoints) await dc.setDataBreakpointsRequest({ breakpoints: dataBreakpoints });
  // The first stop may come right after the answer to configurationDone.
  const firstStop = dc.waitForEvent('stopped');
  firstStop.catch(() => {});
  await dc.configurationDoneRequest();
  return { init, set, firstStop, stopped: args.stopOnEntry ? await firstStop : null };
}

async function currentLine(dc) {
  const trace = await dc.stackTraceRequest({ threadId: 1 });
  return trace.body.stackFrames[0].line;
}

// The variables of a scope by name, and of a register's lanes.
async function scopeVariables(dc, scopeName) {
  const scopes = await dc.scopesRequest({ frameId: 1 });
  const scope = scopes.body.scopes.find((s) => s.name === scopeName);
  const vars = await dc.variablesRequest({ variablesReference: scope.variablesReference });
  return vars.body.variables;
}

async function evaluate(dc, expression) {
  return (await dc.evaluateRequest({ expression, context: 'watch' })).body.result;
}

async function continueTo(dc, reason, request = 'continueRequest') {
  const stopped = dc.waitForEvent('stopped');
  await dc[request]({ threadId: 1 });
  const event = await stopped;
  assert.strictEqual(event.body.reason, reason, JSON.stringify(event.body));
  return event;
}

function runnerState(args) {
  const out = cp.execFileSync(cli, ['run', ...args, '--json', '-'], { cwd: root });
  return JSON.parse(out.toString());
}

const floatOf = (hex) => {
  const buffer = Buffer.alloc(4);
  buffer.writeUInt32BE(parseInt(hex, 16) >>> 0);
  return buffer.readFloatBE(0);
};

describe('zarvik-cli dap', function () {
  let dc;
  beforeEach(() => {
    dc = newClient();
    return dc.start();
  });
  afterEach(() => dc.stop());

  it('launches and stops on entry at the first instruction', async () => {
    const { init, stopped } = await launch(dc, { program: vectorLoop, stopOnEntry: true });
    assert.ok(init.body.supportsStepBack);
    assert.ok(init.body.supportsDataBreakpoints);
    assert.ok(init.body.supportsConditionalBreakpoints && init.body.supportsHitConditionalBreakpoints);
    assert.ok(init.body.supportsLogPoints && init.body.supportsReadMemoryRequest);
    assert.strictEqual(stopped.body.reason, 'entry');
    assert.strictEqual(await currentLine(dc), LOOP_LINES[0]);
    const threads = await dc.threadsRequest();
    assert.strictEqual(threads.body.threads.length, 1);
    // Another file's breakpoints leave the program's alone.
    const other = await dc.setBreakpointsRequest({ source: { path: scale }, breakpoints: [{ line: 5 }] });
    assert.strictEqual(other.body.breakpoints[0].verified, false);
    assert.match(other.body.breakpoints[0].message, /not the program/);
  });

  it('stops at breakpoints, conditional and hit-count breakpoints, and logs at logpoints', async () => {
    const output = [];
    dc.on('output', (event) => output.push(event.body.output));
    const { set } = await launch(dc, { program: vectorLoop, stopOnEntry: true }, [
      { line: LOOP_LINES[4], condition: 'VI01 == 2' },
      { line: LOOP_LINES[3], logMessage: 'round with VI01 = {VI01}' },
      { line: 8 }, // a label: the breakpoint moves to the next instruction line, which has one
      { line: 14 }, // past the last instruction
    ]);
    assert.deepStrictEqual(
      set.body.breakpoints.map((b) => [b.verified, b.line]),
      [[true, LOOP_LINES[4]], [true, LOOP_LINES[3]], [false, LOOP_LINES[3]], [false, 14]],
    );
    assert.match(set.body.breakpoints[2].message, /line 9 has a breakpoint/);
    assert.match(set.body.breakpoints[3].message, /no instruction/);
    await continueTo(dc, 'breakpoint');
    assert.strictEqual(await currentLine(dc), LOOP_LINES[4]);
    assert.strictEqual(await evaluate(dc, 'VI01'), '2');
    const log = output.join('');
    assert.match(log, /round with VI01 = 5\n/);
    assert.match(log, /round with VI01 = 3\n/);
    assert.match(log, /Executing instruction line/);

    await dc.setBreakpointsRequest({
      source: { path: vectorLoop },
      breakpoints: [{ line: LOOP_LINES[3], hitCondition: '== 2' }],
    });
    const entry = dc.waitForEvent('stopped');
    await dc.restartRequest({});
    assert.strictEqual((await entry).body.reason, 'entry');
    await continueTo(dc, 'breakpoint');
    assert.strictEqual(await evaluate(dc, 'VI01'), '4'); // the second arrival
    const bad = await dc.setBreakpointsRequest({
      source: { path: vectorLoop },
      breakpoints: [{ line: LOOP_LINES[3], condition: 'VI01 ==' }],
    });
    assert.strictEqual(bad.body.breakpoints[0].verified, false);
    assert.match(bad.body.breakpoints[0].message, /column 8/);
  });

  it('stops after the step that writes a data breakpoint', async () => {
    await launch(dc, { program: scale, memory: scaleMemory, stopOnEntry: true });
    // The data memory scope, a page at a time, each quadword with its words.
    const scopes = await dc.scopesRequest({ frameId: 1 });
    const memory = scopes.body.scopes.find((s) => s.name === 'Data memory');
    assert.strictEqual(memory.indexedVariables, 1000);
    const page = await dc.variablesRequest({ variablesReference: memory.variablesReference, start: 200, count: 8 });
    assert.deepStrictEqual(
      page.body.variables.map((v) => v.name),
      ['mem[200]', 'mem[201]', 'mem[202]', 'mem[203]', 'mem[204]', 'mem[205]', 'mem[206]', 'mem[207]'],
    );
    const one = await dc.variablesRequest({ variablesReference: memory.variablesReference, start: 1, count: 1 });
    assert.strictEqual(one.body.variables[0].value, '(-1.5, 0.5, 0.25, 1)');
    const words = await dc.variablesRequest({ variablesReference: one.body.variables[0].variablesReference });
    assert.strictEqual(words.body.variables[0].value, '-1.5 (0xBFC00000)');
    const word = await dc.dataBreakpointInfoRequest({ name: 'y', variablesReference: page.body.variables[3].variablesReference });
    assert.strictEqual(word.body.dataId, 'mem[203].y');
    const info = await dc.dataBreakpointInfoRequest({ name: page.body.variables[3].name });
    assert.strictEqual(info.body.dataId, 'mem[203]');
    const lane = await dc.dataBreakpointInfoRequest({ name: 'x', variablesReference: 100 + 2 }); // VF02.x
    assert.strictEqual(lane.body.dataId, 'VF02.x');
    await dc.setDataBreakpointsRequest({ breakpoints: [{ dataId: info.body.dataId }] });
    await continueTo(dc, 'data breakpoint');
    // The product of quadword 3 (1, 2, 3, 4) and the scale is in place.
    assert.notStrictEqual(await evaluate(dc, 'memi[203].x'), '0');
    assert.strictEqual(await evaluate(dc, 'memi[204].x'), '0');
  });

  it('steps and steps back to exactly the state of the runner after as many steps', async () => {
    await launch(dc, { program: scale, memory: scaleMemory, stopOnEntry: true });
    for (let i = 0; i < 20; i++) await continueTo(dc, 'step', 'nextRequest');
    for (let i = 0; i < 7; i++) await continueTo(dc, 'step', 'stepBackRequest');
    const expected = runnerState(['--memory', scaleMemory, '--steps', '13', scale]);
    assert.strictEqual(await evaluate(dc, 'cycle'), String(expected.cycle_count));
    assert.strictEqual(await evaluate(dc, 'line'), String(expected.current_line));
    for (const v of await scopeVariables(dc, 'VI')) {
      assert.strictEqual(v.value, String(expected.registers[v.name].value), v.name);
    }
    for (const reg of ['VF01', 'VF02', 'VF10']) {
      const lanes = expected.registers[reg].lanes;
      for (const [i, lane] of ['x', 'y', 'z', 'w'].entries()) {
        assert.strictEqual(Math.fround(parseFloat(await evaluate(dc, `${reg}.${lane}`))), floatOf(lanes[i]), reg + lane);
      }
    }
    const memory = await dc.customRequest('readMemory', { memoryReference: 'data', offset: 200 * 16, count: 8 * 16 });
    const bytes = Buffer.from(memory.body.data, 'base64');
    for (let q = 0; q < 8; q++) {
      const want = expected.memory[String(200 + q)] || ['0x0', '0x0', '0x0', '0x0'];
      for (let w = 0; w < 4; w++) assert.strictEqual(bytes.readUInt32LE(q * 16 + w * 4), parseInt(want[w], 16) >>> 0);
    }
  });

  it('steps at the end marker as the window does: each step is kept and steps back', async () => {
    await launch(dc, { program: vectorLoop, stopOnEntry: true });
    assert.strictEqual((await continueTo(dc, 'step')).body.description, 'End of Program');
    const end = await currentLine(dc);
    for (let i = 0; i < 2; i++) {
      assert.strictEqual((await continueTo(dc, 'step', 'nextRequest')).body.description, 'End of Program');
    }
    for (let i = 0; i < 2; i++) await continueTo(dc, 'step', 'stepBackRequest');
    assert.strictEqual(await currentLine(dc), end);
    await continueTo(dc, 'step', 'stepBackRequest');
    assert.strictEqual(await currentLine(dc), LOOP_LINES[6]);
    // Back to the first step of the run: the history holds all of it.
    await continueTo(dc, 'entry', 'reverseContinueRequest');
    assert.strictEqual(await evaluate(dc, 'cycle'), '0');
  });

  it('counts the cycles past the machine\'s 32-bit counter as the runner does', async () => {
    // INTADDW takes 2^30 cycles to issue again: six of them pass 2^32 cycles.
    const lines = fs.readFileSync(path.join(root, 'data', 'instructions.txt'), 'utf8').split('\n');
    const at = lines.indexOf('INTADDW');
    lines[at + 3 + Number(lines[at + 2])] = String(2 ** 30);
    const definitions = tempProgram('slow_defs.txt', lines.join('\n'));
    const program = tempProgram('slow.zv', 'NOP INTADDW VI01, VI00, 1\n'.repeat(6) + 'NOP[E] NOP\n');
    await launch(dc, { program, definitions, stopOnEntry: true, log: false });
    await continueTo(dc, 'step');
    const expected = runnerState(['--defs', definitions, program]);
    assert.ok(expected.cycle_count > 2 ** 32, String(expected.cycle_count));
    const timing = async () => new Map((await scopeVariables(dc, 'Timing')).map((v) => [v.name, v.value]));
    let shown = await timing();
    assert.strictEqual(shown.get('cycle count'), String(expected.cycle_count));
    assert.strictEqual(shown.get('cycle register'), String(expected.machine_cycle_count));
    assert.strictEqual(await evaluate(dc, 'cycle'), String(expected.machine_cycle_count));
    await continueTo(dc, 'step', 'stepBackRequest');
    shown = await timing();
    assert.strictEqual(shown.get('cycle count'), String(runnerState(['--defs', definitions, '--steps', '5', program]).cycle_count));
  });

  it('reverse-continues to the latest breakpoint and to the latest watchpoint', async () => {
    await launch(dc, { program: vectorLoop, stopOnEntry: true });
    const end = dc.waitForEvent('stopped');
    await dc.continueRequest({ threadId: 1 });
    assert.strictEqual((await end).body.description, 'End of Program');
    await dc.setBreakpointsRequest({ source: { path: vectorLoop }, breakpoints: [{ line: LOOP_LINES[3] }] });
    await continueTo(dc, 'breakpoint', 'reverseContinueRequest');
    assert.strictEqual(await currentLine(dc), LOOP_LINES[3]);
    assert.strictEqual(await evaluate(dc, 'VI01'), '1'); // the last round
    await continueTo(dc, 'breakpoint', 'reverseContinueRequest');
    assert.strictEqual(await evaluate(dc, 'VI01'), '2');
    await dc.setBreakpointsRequest({ source: { path: vectorLoop }, breakpoints: [] });
    await dc.setDataBreakpointsRequest({ breakpoints: [{ dataId: 'VI01' }] });
    await continueTo(dc, 'data breakpoint', 'reverseContinueRequest');
    assert.strictEqual(await evaluate(dc, 'VI01'), '2'); // just after the write of 2
    assert.strictEqual(await currentLine(dc), LOOP_LINES[4]);
    await dc.setDataBreakpointsRequest({ breakpoints: [] });
    await continueTo(dc, 'entry', 'reverseContinueRequest');
    assert.strictEqual(await evaluate(dc, 'cycle'), '0');
  });

  it('goes on from the breakpoint where a step back or a reverse-continue left it', async () => {
    await launch(dc, { program: vectorLoop, stopOnEntry: true }, [{ line: LOOP_LINES[3] }, { line: LOOP_LINES[4] }]);
    await continueTo(dc, 'breakpoint');
    await continueTo(dc, 'breakpoint');
    assert.strictEqual(await currentLine(dc), LOOP_LINES[4]);
    for (const back of ['reverseContinueRequest', 'stepBackRequest']) {
      await continueTo(dc, back === 'stepBackRequest' ? 'step' : 'breakpoint', back);
      assert.strictEqual(await currentLine(dc), LOOP_LINES[3], back);
      await continueTo(dc, 'breakpoint');
      assert.strictEqual(await currentLine(dc), LOOP_LINES[4], `continue after ${back}`);
    }
  });

  it('goes back to the step that wrote a value', async () => {
    await launch(dc, { program: scale, memory: scaleMemory, stopOnEntry: true });
    await continueTo(dc, 'step', 'continueRequest');
    const stopped = dc.waitForEvent('stopped');
    const answer = await dc.customRequest('whoWrote', { target: 'mem[202]' });
    assert.strictEqual((await stopped).body.reason, 'goto');
    assert.strictEqual(answer.body.line, 13); // just after the STOREVP line
    assert.strictEqual(await evaluate(dc, 'memi[203].x'), '0');
    await assert.rejects(dc.customRequest('whoWrote', { target: 'mem[900]' }), /no earlier step/);
  });

  it('shows and sets registers, lanes, flags and timing', async () => {
    await launch(dc, { program: vectorLoop, stopOnEntry: true });
    for (let i = 0; i < 3; i++) await continueTo(dc, 'step', 'nextRequest');
    const vf = await scopeVariables(dc, 'VF');
    assert.strictEqual(vf.length, 32);
    const vf01 = vf.find((v) => v.name === 'VF01');
    assert.strictEqual(vf01.value, '(1, 1, 1, 2)');
    const lanes = await dc.variablesRequest({ variablesReference: vf01.variablesReference });
    // The lanes, then the register's timing: ready countdown, last read and last write.
    assert.deepStrictEqual(
      lanes.body.variables.map((v) => v.value),
      ['1', '1', '1', '2', 'ready', 'line 6 (program line 1)', 'line 5 (program line 0)'],
    );
    assert.deepStrictEqual(lanes.body.variables[4].presentationHint, { attributes: ['readOnly'] });
    const special = await scopeVariables(dc, 'ACC, I, Q, P, R');
    assert.deepStrictEqual(
      special.map((v) => v.name),
      ['ACC', 'I', 'Q', 'P', 'R'],
    );
    const flags = await scopeVariables(dc, 'Flags');
    assert.ok(flags.some((v) => v.name === 'status'));
    const timing = await scopeVariables(dc, 'Timing');
    assert.strictEqual(timing.find((v) => v.name === 'cycle count').value, await evaluate(dc, 'cycle'));
    assert.ok(timing.some((v) => v.name === 'line stalls'));

    const set = await dc.setVariableRequest({ variablesReference: vf01.variablesReference, name: 'y', value: '2.5' });
    assert.strictEqual(set.body.value, '2.5');
    assert.strictEqual(await evaluate(dc, 'VF01.y'), '2.5');
    const vi = await scopeVariables(dc, 'VI');
    await dc.setVariableRequest({ variablesReference: 2, name: 'VI01', value: '9' });
    assert.strictEqual(await evaluate(dc, 'VI01 + 1'), '10');
    assert.ok(vi.length === 16);
    await assert.rejects(dc.setVariableRequest({ variablesReference: 1, name: 'VF01', value: '1' }), /set one of them/);
    await assert.rejects(dc.evaluateRequest({ expression: 'VF01.x +' }), /column 9/);
  });

  it('reads and writes the data memory', async () => {
    await launch(dc, { program: scale, memory: scaleMemory, stopOnEntry: true }, [], null, {
      supportsMemoryEvent: true,
      supportsInvalidatedEvent: true,
    });
    const events = [];
    for (const name of ['memory', 'invalidated']) dc.on(name, (event) => events.push([name, event.body]));
    await dc.customRequest('readMemory', { memoryReference: 'mem[5]', offset: 0, count: 16 });
    const read = await dc.customRequest('readMemory', { memoryReference: 'data', offset: 16, count: 16 });
    const bytes = Buffer.from(read.body.data, 'base64');
    assert.strictEqual(bytes.readFloatLE(0), -1.5);
    assert.strictEqual(bytes.readFloatLE(4), 0.5);
    const word = Buffer.alloc(4);
    word.writeFloatLE(6.25);
    const written = await dc.customRequest('writeMemory', {
      memoryReference: 'data',
      offset: 5 * 16 + 8,
      data: word.toString('base64'),
    });
    assert.strictEqual(written.body.bytesWritten, 4);
    assert.strictEqual(await evaluate(dc, 'mem[5].z'), '6.25');
    // Every reference the client read through hears of the write, at its own offset.
    assert.deepStrictEqual(events, [
      ['memory', { memoryReference: 'data', offset: 88, count: 4 }],
      ['memory', { memoryReference: 'mem[5]', offset: 8, count: 4 }],
      ['invalidated', { areas: ['variables'], threadId: 1 }],
    ]);
    const tail = await dc.customRequest('readMemory', { memoryReference: 'data', offset: 15990, count: 100 });
    assert.strictEqual(Buffer.from(tail.body.data, 'base64').length, 10);
    await assert.rejects(
      dc.customRequest('writeMemory', { memoryReference: 'data', offset: 15998, data: word.toString('base64') }),
      /outside the data memory/,
    );
    // The edit stays over a step and its step back.
    await continueTo(dc, 'step', 'nextRequest');
    await continueTo(dc, 'step', 'stepBackRequest');
    assert.strictEqual(await evaluate(dc, 'mem[5].z'), '6.25');
    // A restart reads the program and the image again.
    const entry = dc.waitForEvent('stopped');
    await dc.restartRequest({});
    assert.strictEqual((await entry).body.reason, 'entry');
    assert.strictEqual(await evaluate(dc, 'mem[5].z'), '0.3');
  });

  it('stops with an exception on a run-time error and stays inspectable', async () => {
    const fs = require('fs');
    const os = require('os');
    const program = path.join(fs.mkdtempSync(path.join(os.tmpdir(), 'zarvik-dap-')), 'bad_store.zv');
    fs.writeFileSync(program, 'NOP INTADDW VI01, VI00, 2000\nNOP STOREI VI01, (VI01)\nNOP[E] NOP\n');
    await launch(dc, { program, stopOnEntry: true });
    const event = await continueTo(dc, 'exception');
    assert.ok(event.body.text.length > 0);
    const info = await dc.exceptionInfoRequest({ threadId: 1 });
    assert.strictEqual(info.body.description, event.body.text);
    assert.strictEqual(await evaluate(dc, 'VI01'), '2000');
    await continueTo(dc, 'step', 'stepBackRequest');
  });

  // The pause comes at the run's next poll (every 10 ms, a few ms typically);
  // the bound leaves room for a loaded machine and a sanitizer build (over a
  // second seen there) and still catches a run that does not look at its
  // requests, which would stop with the end of the program instead.
  for (const log of [false, true]) {
    it(`pauses a long run at once (${log ? 'with' : 'without'} the log)`, async function () {
      await pausesAtOnce(log);
    });
  }

  async function pausesAtOnce(log) {
    await launch(dc, { program: example('bench_vector_loop_long.zv'), stopOnEntry: true, log });
    const stopped = dc.waitForEvent('stopped', 20000);
    await dc.continueRequest({ threadId: 1 });
    await new Promise((resolve) => setTimeout(resolve, 300));
    const asked = Date.now();
    await dc.pauseRequest({ threadId: 1 });
    const event = await stopped;
    const waited = Date.now() - asked;
    assert.strictEqual(event.body.reason, 'pause');
    assert.ok(waited < 5000, `paused after ${waited} ms`);
    assert.notStrictEqual(await evaluate(dc, 'cycle'), '0');
  }

  it('answers requests before a launch and wrong arguments with errors', async () => {
    await dc.initializeRequest({ adapterID: 'zarvik' });
    await assert.rejects(dc.continueRequest({ threadId: 1 }), /needs a launched program/);
    await assert.rejects(dc.customRequest('noSuchRequest', {}), /unknown request/);
    await assert.rejects(dc.launchRequest({ program: 42 }), /wrong type/);
    await assert.rejects(dc.launchRequest({ program: '/no/such/file.zv' }), /Cannot open/);
    await assert.rejects(dc.initializeRequest({ adapterID: 'zarvik' }), /initialized already/);
    await dc.launchRequest({ program: vectorLoop, stopOnEntry: true });
    const stopped = dc.waitForEvent('stopped');
    await dc.configurationDoneRequest();
    await stopped;
    await assert.rejects(dc.variablesRequest({ variablesReference: 'VF' }), /wrong type/);
    await assert.rejects(dc.customRequest('readMemory', { memoryReference: 'data', count: 'many' }), /wrong type/);
    await assert.rejects(dc.setBreakpointsRequest({ source: { path: vectorLoop }, breakpoints: 3 }), /array/);
    assert.strictEqual(await currentLine(dc), LOOP_LINES[0]);
  });

  it('shows a launch that fails to the user, naming the file, the line and the cause', async () => {
    const output = [];
    dc.on('output', (event) => output.push(event.body));
    const syntax = tempProgram('syntax.zv', 'NOP NOP\nADDV VF01, VF02, VF03\nNOP[E] NOP\n');
    const badImage = tempProgram('bad.mem', '1: 1 2 3 4\n2: 1 two 3 4\n');
    await dc.initializeRequest({ adapterID: 'zarvik' });
    for (const [args, expected] of [
      [{ program: syntax }, /syntax\.zv:2:22: no lower instruction after the upper one/],
      [{ program: vectorLoop, memory: badImage }, /bad\.mem:2: the word "two" is not a number/],
    ]) {
      const response = await rawRequest(dc, 'launch', args);
      assert.strictEqual(response.success, false);
      assert.match(response.message, expected);
      assert.strictEqual(response.body.error.showUser, true);
      assert.ok(output.some((o) => o.category === 'stderr' && expected.test(o.output)), JSON.stringify(output));
    }
    // The log of the failed load is sent too.
    assert.ok(output.some((o) => /Program load fail/.test(o.output)), JSON.stringify(output));
  });

  it('takes breakpoints and data breakpoints set before the launch and verifies them at the launch', async () => {
    const changed = [];
    dc.on('breakpoint', (event) => changed.push(event.body.breakpoint));
    await dc.initializeRequest({ adapterID: 'zarvik' });
    // VS Code's order: breakpoints on "initialized", then the launch.
    const early = await dc.setBreakpointsRequest({
      source: { path: vectorLoop },
      breakpoints: [{ line: 8 }, { line: 14 }],
    });
    assert.deepStrictEqual(early.body.breakpoints.map((b) => b.verified), [false, false]);
    assert.ok(early.body.breakpoints.every((b) => /launched/.test(b.message)));
    const watch = await dc.setDataBreakpointsRequest({ breakpoints: [{ dataId: 'VF03' }] });
    assert.strictEqual(watch.body.breakpoints[0].verified, false);
    await dc.launchRequest({ program: vectorLoop });
    const stopped = dc.waitForEvent('stopped');
    await dc.configurationDoneRequest();
    const hit = await stopped;
    const byId = new Map(changed.map((b) => [b.id, b]));
    const label = byId.get(early.body.breakpoints[0].id);
    assert.deepStrictEqual([label.verified, label.line], [true, LOOP_LINES[3]]); // moved from the label
    assert.match(label.message, /moved to line 9/);
    const past = byId.get(early.body.breakpoints[1].id);
    assert.deepStrictEqual([past.verified, past.line], [false, 14]);
    assert.match(past.message, /no instruction/);
    assert.strictEqual(byId.get(watch.body.breakpoints[0].id).verified, true);
    assert.strictEqual(hit.body.reason, 'breakpoint');
    assert.deepStrictEqual(hit.body.hitBreakpointIds, [label.id]);
    assert.strictEqual(await currentLine(dc), LOOP_LINES[3]);
    await dc.setBreakpointsRequest({ source: { path: vectorLoop }, breakpoints: [] });
    const written = await continueTo(dc, 'data breakpoint');
    assert.deepStrictEqual(written.body.hitBreakpointIds, [watch.body.breakpoints[0].id]);
    assert.strictEqual(await currentLine(dc), LOOP_LINES[7]); // after the MADDV line
  });

  it('stops at a breakpoint on the first instruction line without stopOnEntry, and after a restart', async () => {
    const { set, firstStop } = await launch(dc, { program: vectorLoop }, [{ line: LOOP_LINES[0] }]);
    for (const request of [null, 'restartRequest']) {
      const stopped = request ? dc.waitForEvent('stopped') : firstStop;
      if (request) await dc[request]({});
      const event = await stopped;
      assert.strictEqual(event.body.reason, 'breakpoint');
      assert.deepStrictEqual(event.body.hitBreakpointIds, [set.body.breakpoints[0].id]);
      assert.strictEqual(await currentLine(dc), LOOP_LINES[0]);
      assert.strictEqual(await evaluate(dc, 'cycle'), '0');
    }
  });

  it('answers threads, stack, variables and evaluate during a run, and pauses it', async () => {
    await launch(dc, { program: tempProgram('forever.zv', FOREVER), log: false, stopOnEntry: true });
    const stopped = dc.waitForEvent('stopped');
    await dc.continueRequest({ threadId: 1 });
    const within = (promise) =>
      Promise.race([promise, new Promise((_, reject) => setTimeout(() => reject(new Error('no answer during the run')), 1000))]);
    const threads = await within(dc.threadsRequest());
    assert.strictEqual(threads.body.threads[0].id, 1);
    assert.strictEqual((await within(dc.stackTraceRequest({ threadId: 1 }))).body.stackFrames.length, 1);
    const vi = await within(dc.variablesRequest({ variablesReference: 2 }));
    assert.strictEqual(vi.body.variables[1].value, '1');
    const first = Number((await within(dc.evaluateRequest({ expression: 'cycle' }))).body.result);
    await new Promise((resolve) => setTimeout(resolve, 100));
    const later = Number((await within(dc.evaluateRequest({ expression: 'cycle' }))).body.result);
    assert.ok(later > first, `${first} then ${later}: the run goes on between the answers`);
    // A step asked for during the run waits for its end; cancelled, it is never taken.
    const stepSeq = dc.sequence;
    const step = rawRequest(dc, 'next', { threadId: 1 });
    await dc.customRequest('cancel', { requestId: stepSeq });
    const cancelled = await step;
    assert.deepStrictEqual([cancelled.success, cancelled.message], [false, 'cancelled']);
    await dc.pauseRequest({ threadId: 1 });
    assert.strictEqual((await stopped).body.reason, 'pause');
    // A pause while stopped is answered and stops nothing again.
    let again = false;
    dc.once('stopped', () => (again = true));
    await dc.pauseRequest({ threadId: 1 });
    await new Promise((resolve) => setTimeout(resolve, 200));
    assert.strictEqual(again, false);
  });

  it('sets a value as an expression, refuses what does not fit with the reason and marks read-only values', async () => {
    await launch(dc, { program: vectorLoop, stopOnEntry: true }, [], null, { supportsInvalidatedEvent: true });
    for (let i = 0; i < 3; i++) await continueTo(dc, 'step', 'nextRequest');
    const invalidated = [];
    dc.on('invalidated', (event) => invalidated.push(event.body));
    const set = (variablesReference, name, value) => dc.setVariableRequest({ variablesReference, name, value });
    const VF01 = 100 + 1;
    for (const [reference, name, value, result] of [
      [2, 'VI02', '0x10', '16'],
      [2, 'VI03', 'VI02 + 1', '17'],
      [2, 'VI04', '-32768', '-32768'],
      [VF01, 'y', '2.5 * 2', '5'],
      [VF01, 'z', 'VI02', '16'],
      [3, 'Q', '0.25', '0.25'],
      [1, 'VF05', 'VF01', '(1, 5, 16, 2)'],
      [1000 + 7, 'w', '-1.5', '-1.5 (0xBFC00000)'],
    ]) {
      const answer = await set(reference, name, value);
      assert.strictEqual(answer.body.value.split(' ')[0], result.split(' ')[0], `${name} = ${value}`);
    }
    assert.strictEqual(await evaluate(dc, 'mem[7].w'), '-1.5');
    assert.ok(invalidated.length >= 8 && invalidated.every((b) => b.areas.includes('variables')));
    for (const [reference, name, value, why] of [
      [2, 'VI01', 'abc', /no value/],
      [2, 'VI01', 'VI02 +', /column 7/],
      [2, 'VI01', '2.5', /whole number/],
      [2, 'VI01', '70000', /16 bits/],
      [VF01, 'x', '1e39', /too large/],
      [VF01, 'x', 'VF02', /four lanes/],
      [1, 'VF01', '1', /set one of them/],
      [4, 'status', '1', /read-only/],
      [5, 'cycle count', '1', /read-only/],
    ]) {
      await assert.rejects(set(reference, name, value), why, `${name} = ${value}`);
    }
    assert.strictEqual(await evaluate(dc, 'VI01'), '5'); // unchanged by the refusals
    const flags = await scopeVariables(dc, 'Flags');
    assert.ok(flags.every((v) => v.presentationHint && v.presentationHint.attributes.includes('readOnly')));
    const timing = await scopeVariables(dc, 'Timing');
    assert.ok(timing.every((v) => v.presentationHint && v.presentationHint.attributes.includes('readOnly')));
    // A watch edited in place.
    await dc.customRequest('setExpression', { expression: 'VF02.w', value: '8' });
    assert.strictEqual(await evaluate(dc, 'VF02.w'), '8');
    await assert.rejects(dc.customRequest('setExpression', { expression: 'VI01 + 1', value: '8' }), /no register/);
  });

  it('restarts with new launch arguments and forgets the earlier error', async () => {
    const program = tempProgram('bad_store.zv', 'NOP INTADDW VI01, VI00, 2000\nNOP STOREI VI01, (VI01)\nNOP[E] NOP\n');
    await launch(dc, { program, stopOnEntry: true });
    await continueTo(dc, 'exception');
    const entry = dc.waitForEvent('stopped');
    await dc.restartRequest({ arguments: { program: scale, memory: scaleMemory, stopOnEntry: true } });
    assert.strictEqual((await entry).body.reason, 'entry');
    const info = await dc.exceptionInfoRequest({ threadId: 1 });
    assert.strictEqual(info.body.exceptionId, 'none');
    const trace = await dc.stackTraceRequest({ threadId: 1 });
    assert.strictEqual(trace.body.stackFrames[0].source.path, scale);
    assert.strictEqual(await evaluate(dc, 'mem[1].x'), '-1.5'); // the new image
    // A restart whose program no longer loads is shown, and the old program stays.
    const response = await rawRequest(dc, 'restart', { arguments: { program: '/no/such/file.zv' } });
    assert.strictEqual(response.body.error.showUser, true);
    assert.strictEqual((await dc.stackTraceRequest({ threadId: 1 })).body.stackFrames[0].source.path, scale);
  });

  it('stops at a data breakpoint on its hit count and names it', async () => {
    const { set } = await launch(dc, { program: vectorLoop, stopOnEntry: true }, [], [{ dataId: 'VI01', hitCondition: '3' }]);
    // VI01 is written 5 (line 1), then 4, 3, 2, 1 in the loop: the third write leaves 3.
    const event = await continueTo(dc, 'data breakpoint');
    assert.strictEqual(await evaluate(dc, 'VI01'), '3');
    assert.ok(event.body.hitBreakpointIds.length === 1);
    await assert.rejects(
      dc.setDataBreakpointsRequest({ breakpoints: [{ dataId: 'VI01', hitCondition: 'often' }] }).then((r) => {
        if (!r.body.breakpoints[0].verified) throw new Error(r.body.breakpoints[0].message);
      }),
      /often/,
    );
    assert.ok(set);
  });

  it('gives absolute source paths, a memory reference per quadword and reads memory through it', async () => {
    await dc.initializeRequest({ adapterID: 'zarvik' });
    await dc.launchRequest({ program: path.relative(root, scale), memory: path.relative(root, scaleMemory), stopOnEntry: true });
    const stopped = dc.waitForEvent('stopped');
    await dc.configurationDoneRequest();
    await stopped;
    assert.strictEqual((await dc.stackTraceRequest({ threadId: 1 })).body.stackFrames[0].source.path, scale);
    const sources = await dc.customRequest('loadedSources', {});
    assert.deepStrictEqual(sources.body.sources.map((s) => s.path), [scale]);
    const page = await dc.variablesRequest({ variablesReference: 6, start: 1, count: 2 });
    assert.deepStrictEqual(page.body.variables.map((v) => v.memoryReference), ['mem[1]', 'mem[2]']);
    const read = await dc.customRequest('readMemory', { memoryReference: 'mem[1]', offset: 4, count: 4 });
    assert.strictEqual(Buffer.from(read.body.data, 'base64').readFloatLE(0), 0.5);
    assert.strictEqual((await dc.evaluateRequest({ expression: 'mem[2]' })).body.memoryReference, 'mem[2]');
    await assert.rejects(dc.customRequest('readMemory', { memoryReference: 'mem[1000]', count: 4 }), /unknown memory reference/);
  });

  it('shows values in hexadecimal when asked', async () => {
    await launch(dc, { program: vectorLoop, stopOnEntry: true });
    await continueTo(dc, 'step', 'nextRequest');
    const vi = await dc.variablesRequest({ variablesReference: 2, format: { hex: true } });
    assert.strictEqual(vi.body.variables[1].value, '0x0005');
    const lanes = await dc.variablesRequest({ variablesReference: 100 + 1, format: { hex: true } });
    assert.strictEqual(lanes.body.variables[3].value, '0x40000000'); // 2.0
    const hex = async (expression) => (await dc.evaluateRequest({ expression, format: { hex: true } })).body.result;
    assert.strictEqual(await hex('VI01 * 3'), '0xF');
    assert.strictEqual(await hex('VI01 - 6'), '-0x1');
    assert.strictEqual(await hex('VF01.w'), '0x40000000');
  });

  it('lists the instruction lines as breakpoint locations', async () => {
    await launch(dc, { program: vectorLoop, stopOnEntry: true });
    const locations = await dc.customRequest('breakpointLocations', { source: { path: vectorLoop }, line: 6, endLine: 10 });
    assert.deepStrictEqual(locations.body.breakpoints.map((b) => b.line), [6, 7, 9, 10]);
    const one = await dc.customRequest('breakpointLocations', { source: { path: vectorLoop }, line: 8 });
    assert.deepStrictEqual(one.body.breakpoints, []);
  });

  it('stops on a run-time error only while its exception filter is on', async () => {
    const program = tempProgram('bad_store.zv', 'NOP INTADDW VI01, VI00, 2000\nNOP STOREI VI01, (VI01)\nNOP[E] NOP\n');
    const { init } = await launch(dc, { program, stopOnEntry: true });
    assert.deepStrictEqual(init.body.exceptionBreakpointFilters.map((f) => [f.filter, f.default]), [['float', true], ['memory', true]]);
    await dc.setExceptionBreakpointsRequest({ filters: ['float'] });
    const output = [];
    dc.on('output', (event) => output.push(event.body));
    const exited = dc.waitForEvent('exited');
    const terminated = dc.waitForEvent('terminated');
    await dc.continueRequest({ threadId: 1 });
    assert.strictEqual((await exited).body.exitCode, 3);
    await terminated;
    assert.ok(output.some((o) => o.category === 'stderr' && /line 2/.test(o.output)), JSON.stringify(output));
  });

  it('shows the progress of a long run and stops it when the user cancels', async () => {
    await launch(dc, { program: tempProgram('forever.zv', FOREVER), log: false, stopOnEntry: true }, [], null, {
      supportsProgressReporting: true,
    });
    const start = dc.waitForEvent('progressStart', 3000);
    const stopped = dc.waitForEvent('stopped', 5000);
    await dc.continueRequest({ threadId: 1 });
    const progress = (await start).body;
    assert.strictEqual(progress.cancellable, true);
    assert.match(progress.message, /cycle \d+/);
    const end = dc.waitForEvent('progressEnd', 3000);
    await dc.customRequest('cancel', { progressId: progress.progressId });
    assert.strictEqual((await stopped).body.reason, 'pause');
    assert.strictEqual((await end).body.progressId, progress.progressId);
  });

  it('shows the progress of a long search back and leaves the program where it was when it is cancelled', async () => {
    await launch(dc, { program: tempProgram('forever.zv', FOREVER), log: false, stopOnEntry: true }, [], null, {
      supportsProgressReporting: true,
    });
    const paused = dc.waitForEvent('stopped', 10000);
    await dc.continueRequest({ threadId: 1 });
    await new Promise((resolve) => setTimeout(resolve, 1500));
    await dc.pauseRequest({ threadId: 1 });
    await paused;
    const cycles = async () => (await scopeVariables(dc, 'Timing')).find((v) => v.name === 'cycle count').value;
    const before = await cycles();
    // Nothing writes VF31: each search runs the whole run again.
    await dc.setDataBreakpointsRequest({ breakpoints: [{ dataId: 'VF31' }] });
    for (const [request, answer] of [
      ['reverseContinue', (promise) => promise],
      ['whoWrote', (promise) => assert.rejects(promise, /search back was cancelled/)],
    ]) {
      const start = dc.waitForEvent('progressStart', 10000);
      const stopped = request === 'reverseContinue' ? dc.waitForEvent('stopped', 10000) : null;
      const asked = answer(dc.customRequest(request, request === 'whoWrote' ? { target: 'VF31' } : { threadId: 1 }));
      const progress = (await start).body;
      assert.deepStrictEqual([progress.title, progress.cancellable], ['Searching back', true]);
      const end = dc.waitForEvent('progressEnd', 10000);
      await dc.customRequest('cancel', { progressId: progress.progressId });
      await asked;
      if (stopped) {
        const event = await stopped;
        assert.deepStrictEqual([event.body.reason, event.body.text], ['pause', 'the search back was cancelled; the program is where it was']);
      }
      assert.strictEqual((await end).body.progressId, progress.progressId);
      assert.strictEqual(await cycles(), before, request);
    }
  });

  it('stops where a breakpoint or data breakpoint condition cannot be evaluated and says why', async () => {
    const output = [];
    dc.on('output', (event) => output.push(event.body));
    const { set, firstStop } = await launch(dc, { program: vectorLoop, log: false }, [
      { line: LOOP_LINES[3], condition: 'cycle % 0 == 1' },
    ]);
    const event = await firstStop;
    assert.strictEqual(event.body.reason, 'exception');
    assert.deepStrictEqual(event.body.hitBreakpointIds, [set.body.breakpoints[0].id]);
    const why = /The breakpoint on line 9: the condition "cycle % 0 == 1" cannot be evaluated \(column \d+: .+\)/;
    assert.match(event.body.text, why);
    assert.strictEqual(await currentLine(dc), LOOP_LINES[3]);
    const info = await dc.exceptionInfoRequest({ threadId: 1 });
    assert.strictEqual(info.body.exceptionId, 'condition');
    assert.match(info.body.description, why);
    assert.ok(output.some((o) => o.category === 'stderr' && why.test(o.output)), JSON.stringify(output));

    // A watch's condition: VI01 counts down to 0, where mem[VI01 - 1] is out of range.
    await dc.setBreakpointsRequest({ source: { path: vectorLoop }, breakpoints: [] });
    const watch = await dc.setDataBreakpointsRequest({ breakpoints: [{ dataId: 'VI01', condition: 'mem[VI01 - 1].x == 7' }] });
    const stopped = await continueTo(dc, 'exception');
    assert.deepStrictEqual(stopped.body.hitBreakpointIds, [watch.body.breakpoints[0].id]);
    assert.match(stopped.body.text, /The data breakpoint on VI01: the condition "mem\[VI01 - 1\]\.x == 7" cannot be evaluated/);
    assert.strictEqual(await evaluate(dc, 'VI01'), '0');
    // Going on forgets it.
    await continueTo(dc, 'step', 'nextRequest');
    assert.strictEqual((await dc.exceptionInfoRequest({ threadId: 1 })).body.exceptionId, 'none');
  });
});

// Raw bytes on the adapter's input: each malformed message gets an error
// response and the adapter answers the next good one.
describe('zarvik-cli dap with malformed input', function () {
  function frame(text) {
    return `Content-Length: ${Buffer.byteLength(text)}\r\n\r\n${text}`;
  }

  // Writes the chunks and a threads request; the messages once `done` says
  // so (by default, once threads is answered).
  function talk(chunks, done = (text) => text.includes('"command":"threads"') && text.includes('"success":true')) {
    return new Promise((resolve, reject) => {
      const adapter = cp.spawn(cli, ['dap'], { cwd: root });
      let output = '';
      const timer = setTimeout(() => {
        adapter.kill();
        reject(new Error('no answer: ' + output));
      }, 8000);
      adapter.stdout.on('data', (data) => {
        output += data.toString();
        if (done(output)) {
          clearTimeout(timer);
          adapter.stdin.end();
          resolve(parse(output));
        }
      });
      adapter.on('error', reject);
      for (const chunk of chunks) adapter.stdin.write(chunk);
      adapter.stdin.write(frame('{"seq":99,"type":"request","command":"threads"}'));
    });
  }

  function parse(output) {
    const messages = [];
    let rest = output;
    for (;;) {
      const match = /^Content-Length: (\d+)\r\n\r\n/.exec(rest);
      if (!match) break;
      const start = match[0].length;
      if (rest.length < start + Number(match[1])) break; // not all here yet
      messages.push(JSON.parse(rest.slice(start, start + Number(match[1]))));
      rest = rest.slice(start + Number(match[1]));
    }
    return messages;
  }

  const errors = (messages) => messages.filter((m) => m.type === 'response' && !m.success);

  it('answers bad JSON', async () => {
    const messages = await talk([frame('{"seq":1,"type":"request",'), frame('[1, 2]')]);
    assert.strictEqual(errors(messages).length, 2);
  });

  it('answers a Content-Length that is not a number or is too long', async () => {
    const good = '{"seq":2,"type":"request","command":"threads"}';
    const messages = await talk([
      'Content-Length: lots\r\n\r\n{}',
      `Content-Length: ${good.length + 40}\r\n\r\n${good}`,
    ]);
    assert.ok(errors(messages).length >= 2, JSON.stringify(messages));
  });

  it('answers malformed input that comes during a run, and still pauses it', async () => {
    const program = JSON.stringify(example('bench_vector_loop_long.zv'));
    const messages = await talk([
      frame('{"seq":1,"type":"request","command":"initialize","arguments":{}}'),
      frame(`{"seq":2,"type":"request","command":"launch","arguments":{"program":${program},"log":false}}`),
      frame('{"seq":3,"type":"request","command":"configurationDone"}'),
      frame('{"seq":4,"type":"request","command":42}'),
      frame('{"seq":5,"type":"request",'),
      frame('{"seq":"six","type":"request","command":"pause"}'),
      frame('{"seq":7,"type":"request","command":"pause"}'),
    ], (text) => parse(text).some((m) => m.event === 'stopped'));
    const stopped = messages.find((m) => m.type === 'event' && m.event === 'stopped');
    assert.strictEqual(stopped.body.reason, 'pause');
    assert.deepStrictEqual(
      errors(messages).map((m) => m.request_seq),
      [4, 0, 0],
    );
    assert.ok(messages.some((m) => m.type === 'response' && m.request_seq === 7 && m.success));
  });

  // Numbers a client can send that no JSON number of JavaScript holds exactly.
  it('checks every offset, count and line against overflow', async () => {
    const program = JSON.stringify(vectorLoop);
    const messages = await talk([
      frame('{"seq":1,"type":"request","command":"initialize","arguments":{}}'),
      frame(`{"seq":2,"type":"request","command":"launch","arguments":{"program":${program},"stopOnEntry":true}}`),
      frame('{"seq":3,"type":"request","command":"configurationDone"}'),
      frame('{"seq":4,"type":"request","command":"writeMemory","arguments":{"memoryReference":"data","offset":9223372036854775807,"data":"fw=="}}'),
      frame('{"seq":5,"type":"request","command":"writeMemory","arguments":{"memoryReference":"mem[999]","offset":9223372036854775800,"data":"fw=="}}'),
      frame('{"seq":6,"type":"request","command":"readMemory","arguments":{"memoryReference":"data","offset":9223372036854775807,"count":16}}'),
      frame('{"seq":7,"type":"request","command":"readMemory","arguments":{"memoryReference":"mem[999]","offset":-9223372036854775808,"count":16}}'),
      frame('{"seq":8,"type":"request","command":"readMemory","arguments":{"memoryReference":"data","offset":15990,"count":9223372036854775807}}'),
      frame('{"seq":9,"type":"request","command":"setBreakpoints","arguments":{"source":{"path":' + program + '},"breakpoints":[{"line":99999999999}]}}'),
      frame('{"seq":10,"type":"request","command":"variables","arguments":{"variablesReference":6,"start":9223372036854775807,"count":9223372036854775807}}'),
      frame('{"seq":11,"type":"request","command":"variables","arguments":{"variablesReference":4294967298}}'),
      frame('{"seq":12,"type":"request","command":"readMemory","arguments":{"memoryReference":"data","offset":1.5,"count":4}}'),
      frame('{"seq":13,"type":"request","command":"evaluate","arguments":{"expression":"cycle"}}'),
    ]);
    const answer = (seq) => messages.find((m) => m.type === 'response' && m.request_seq === seq);
    for (const seq of [4, 5]) assert.match(answer(seq).message, /outside the data memory/);
    for (const seq of [6, 7]) {
      assert.strictEqual(answer(seq).body.data, '');
      assert.strictEqual(answer(seq).body.unreadableBytes, 16);
    }
    assert.strictEqual(Buffer.from(answer(8).body.data, 'base64').length, 10);
    assert.ok(answer(8).body.unreadableBytes > 9e18);
    for (const seq of [9, 11, 12]) assert.match(answer(seq).message, /whole number/, JSON.stringify(answer(seq)));
    assert.deepStrictEqual(answer(10).body.variables, []);
    assert.strictEqual(answer(13).body.result, '0'); // nothing was written
  });

  it('reads the Content-Length header in any case', async () => {
    const body = '{"seq":1,"type":"request","command":"fly"}';
    const messages = await talk([`content-length: ${body.length}\r\n\r\n${body}`, `CONTENT-LENGTH:${body.length}\r\n\r\n${body}`]);
    assert.strictEqual(errors(messages).filter((m) => /unknown request/.test(m.message)).length, 2);
  });

  it('answers an unknown command, wrong argument types and a missing seq', async () => {
    const messages = await talk([
      frame('{"seq":3,"type":"request","command":"fly"}'),
      frame('{"seq":4,"type":"request","command":"launch","arguments":"program"}'),
      frame('{"seq":5,"type":"request","command":"setBreakpoints","arguments":{"breakpoints":[{"line":"one"}]}}'),
      frame('{"type":"request","command":"threads"}'),
      frame('{"seq":6,"type":"request","command":"next"}'),
    ]);
    const failed = errors(messages);
    assert.deepStrictEqual(
      failed.map((m) => m.request_seq),
      [3, 4, 5, 0, 6],
    );
    assert.match(failed[0].message, /unknown request/);
    assert.match(failed[4].message, /launched/);
  });
});

describe('zarvik-cli dap --port', function () {
  it('serves one client on 127.0.0.1', async () => {
    const port = 30000 + (process.pid % 20000);
    const adapter = cp.spawn(cli, ['dap', '--port', String(port)], { cwd: root });
    try {
      await new Promise((resolve, reject) => {
        adapter.stderr.on('data', (data) => data.toString().includes('listening') && resolve());
        adapter.on('exit', () => reject(new Error('the adapter ended')));
      });
      const dc = new DebugClient(cli, 'dap', 'zarvik');
      await dc.start(port);
      const { stopped } = await launch(dc, { program: vectorLoop, stopOnEntry: true });
      assert.strictEqual(stopped.body.reason, 'entry');
      await dc.stop();
    } finally {
      adapter.kill();
    }
    assert.ok(net.isIP('127.0.0.1'));
  });
});

// A client that goes away during a run: the adapter stops the run and ends.
describe('zarvik-cli dap when the client goes away', function () {
  const frame = (text) => `Content-Length: ${Buffer.byteLength(text)}\r\n\r\n${text}`;
  const start = (program) => [
    frame('{"seq":1,"type":"request","command":"initialize","arguments":{}}'),
    frame(`{"seq":2,"type":"request","command":"launch","arguments":{"program":${JSON.stringify(program)},"log":false}}`),
    frame('{"seq":3,"type":"request","command":"configurationDone"}'),
  ];
  const exits = (adapter, ms) =>
    new Promise((resolve, reject) => {
      const timer = setTimeout(() => reject(new Error(`still running ${ms} ms after the client left`)), ms);
      adapter.on('exit', () => {
        clearTimeout(timer);
        resolve();
      });
    });
  // Written once the run goes on: the answer to configurationDone has come.
  const running = (stream) =>
    new Promise((resolve) => {
      let seen = '';
      stream.on('data', (data) => {
        seen += data.toString();
        if (seen.includes('"command":"configurationDone"')) setTimeout(resolve, 200);
      });
    });

  it('ends when its input closes during a run', async () => {
    const adapter = cp.spawn(cli, ['dap'], { cwd: root });
    try {
      const run = running(adapter.stdout);
      for (const chunk of start(tempProgram('forever.zv', FOREVER))) adapter.stdin.write(chunk);
      await run;
      const exited = exits(adapter, 3000);
      adapter.stdin.end();
      await exited;
    } finally {
      adapter.kill();
    }
  });

  it('ends when its socket is shut during a run', async () => {
    const port = 30000 + ((process.pid + 7) % 20000);
    const adapter = cp.spawn(cli, ['dap', '--port', String(port)], { cwd: root });
    try {
      await new Promise((resolve) => adapter.stderr.on('data', (data) => data.toString().includes('listening') && resolve()));
      const socket = net.createConnection(port, '127.0.0.1');
      const run = running(socket);
      for (const chunk of start(tempProgram('forever.zv', FOREVER))) socket.write(chunk);
      await run;
      const exited = exits(adapter, 3000);
      socket.destroy();
      await exited;
    } finally {
      adapter.kill();
    }
  });

  it('points a wrong option to the adapter\'s help', () => {
    const result = cp.spawnSync(cli, ['dap', '--port', '0'], { cwd: root });
    assert.notStrictEqual(result.status, 0);
    assert.match(result.stderr.toString(), /zarvik-cli dap --help/);
  });
});
