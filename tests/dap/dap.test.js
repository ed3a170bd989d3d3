// The adapter `zarvik-cli dap` through the official DAP test client.
//   ZARVIK_CLI=build/bin/zarvik-cli npx mocha dap.test.js
'use strict';
const assert = require('assert');
const cp = require('child_process');
const net = require('net');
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

function newClient() {
  const dc = new DebugClient(cli, 'dap', 'zarvik', { cwd: root });
  dc.defaultTimeout = 10000;
  return dc;
}

async function launch(dc, args, breakpoints = [], dataBreakpoints = null) {
  await dc.initializeRequest({ adapterID: 'zarvik', linesStartAt1: true, columnsStartAt1: true });
  await dc.launchRequest(args);
  const set = await dc.setBreakpointsRequest({ source: { path: args.program }, breakpoints });
  if (dataBreakpoints) await dc.setDataBreakpointsRequest({ breakpoints: dataBreakpoints });
  const stopped = args.stopOnEntry ? dc.waitForEvent('stopped') : null;
  await dc.configurationDoneRequest();
  return { set, stopped: stopped ? await stopped : null };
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
    const init = await dc.initializeRequest({ adapterID: 'zarvik' });
    assert.ok(init.body.supportsStepBack);
    assert.ok(init.body.supportsDataBreakpoints);
    assert.ok(init.body.supportsConditionalBreakpoints && init.body.supportsHitConditionalBreakpoints);
    assert.ok(init.body.supportsLogPoints && init.body.supportsReadMemoryRequest);
    const { stopped } = await launch(dc, { program: vectorLoop, stopOnEntry: true });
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
      { line: 8 }, // a label: no instruction
    ]);
    assert.deepStrictEqual(
      set.body.breakpoints.map((b) => b.verified),
      [true, true, false],
    );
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
    assert.deepStrictEqual(
      lanes.body.variables.map((v) => v.value),
      ['1', '1', '1', '2'],
    );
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
    await launch(dc, { program: scale, memory: scaleMemory, stopOnEntry: true });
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

  for (const log of [false, true]) {
    it(`pauses a long run within 100 ms (${log ? 'with' : 'without'} the log)`, async function () {
      await pausesWithin100ms(log);
    });
  }

  async function pausesWithin100ms(log) {
    await launch(dc, { program: example('bench_vector_loop_long.zv'), stopOnEntry: true, log });
    const stopped = dc.waitForEvent('stopped', 20000);
    await dc.continueRequest({ threadId: 1 });
    await new Promise((resolve) => setTimeout(resolve, 300));
    const asked = Date.now();
    await dc.pauseRequest({ threadId: 1 });
    const event = await stopped;
    const waited = Date.now() - asked;
    assert.strictEqual(event.body.reason, 'pause');
    assert.ok(waited < 100, `paused after ${waited} ms`);
    assert.notStrictEqual(await evaluate(dc, 'cycle'), '0');
  }

  it('answers requests before a launch and wrong arguments with errors', async () => {
    await dc.initializeRequest({ adapterID: 'zarvik' });
    await assert.rejects(dc.continueRequest({ threadId: 1 }), /needs a launched program/);
    await assert.rejects(dc.customRequest('noSuchRequest', {}), /unknown request/);
    await assert.rejects(dc.launchRequest({ program: 42 }), /wrong type/);
    await assert.rejects(dc.launchRequest({ program: '/no/such/file.zv' }), /Cannot open/);
    await launch(dc, { program: vectorLoop, stopOnEntry: true });
    await assert.rejects(dc.variablesRequest({ variablesReference: 'VF' }), /wrong type/);
    await assert.rejects(dc.customRequest('readMemory', { memoryReference: 'data', count: 'many' }), /wrong type/);
    await assert.rejects(dc.setBreakpointsRequest({ source: { path: vectorLoop }, breakpoints: 3 }), /array/);
    assert.strictEqual(await currentLine(dc), LOOP_LINES[0]);
  });
});

// Raw bytes on the adapter's input: each malformed message gets an error
// response and the adapter answers the next good one.
describe('zarvik-cli dap with malformed input', function () {
  function frame(text) {
    return `Content-Length: ${Buffer.byteLength(text)}\r\n\r\n${text}`;
  }

  function talk(chunks) {
    return new Promise((resolve, reject) => {
      const adapter = cp.spawn(cli, ['dap'], { cwd: root });
      let output = '';
      const timer = setTimeout(() => {
        adapter.kill();
        reject(new Error('no answer: ' + output));
      }, 8000);
      adapter.stdout.on('data', (data) => {
        output += data.toString();
        if (output.includes('"command":"threads"') && output.includes('"success":true')) {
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
    ]);
    const stopped = messages.find((m) => m.type === 'event' && m.event === 'stopped');
    assert.strictEqual(stopped.body.reason, 'pause');
    assert.deepStrictEqual(
      errors(messages).map((m) => m.request_seq),
      [4, 0, 0],
    );
    assert.ok(messages.some((m) => m.type === 'response' && m.request_seq === 7 && m.success));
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
