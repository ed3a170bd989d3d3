// The table of programs every front end runs (tests/front_ends/cases.json),
// through the adapter under the official DAP test client: each case stops
// for the same reason, at the same line, with the same 64-bit cycle total
// (the Timing scope's "cycle count") and the same registers as the runner's
// `run --json -` state.
//   ZARVIK_CLI=build/bin/zarvik-cli npx mocha front_ends.test.js
'use strict';
const assert = require('assert');
const cp = require('child_process');
const fs = require('fs');
const path = require('path');
const { DebugClient } = require('@vscode/debugadapter-testsupport');

const root = path.resolve(__dirname, '..', '..');
const cli = process.env.ZARVIK_CLI || path.join(root, 'build', 'bin', 'zarvik-cli');
const cases = JSON.parse(fs.readFileSync(path.join(root, 'tests', 'front_ends', 'cases.json'), 'utf8'));

// The text lines (1-based) of a source's program lines: a line holds an
// instruction when something is left of it without its comment and label.
function textLinesOfProgram(file) {
  const lines = [];
  fs.readFileSync(file, 'utf8').split('\n').forEach((text, index) => {
    const code = text.replace(/;.*/, '').replace(/^\s*[A-Za-z_][A-Za-z0-9_]*:/, '').trim();
    if (code !== '') lines.push(index + 1);
  });
  return lines;
}

function runnerState(c) {
  const args = ['run', '--json', '-', '--max-steps', String(c.max_steps || 0)];
  if (c.defs) args.push('--defs', path.join(root, c.defs));
  for (const line of c.break || []) args.push('--break', c.condition ? `${line}:${c.condition}` : String(line));
  if (c.watch) args.push('--watch', c.watch);
  args.push(path.join(root, c.program));
  // A condition that cannot be evaluated ends the runner with a status of its own.
  const run = cp.spawnSync(cli, args, { cwd: root });
  assert.ok(run.stdout.length > 0, run.stderr.toString());
  return JSON.parse(run.stdout.toString());
}

// The runner's status for a stopped event, or null for a stop no case ends with.
function statusOf(event) {
  const { reason, description } = event.body;
  if (reason === 'breakpoint') return 'breakpoint';
  if (reason === 'data breakpoint') return 'watchpoint';
  if (reason === 'step' && description === 'End of Program') return 'end';
  if (reason === 'exception' && /condition that cannot be evaluated/.test(description)) return 'condition-error';
  return null;
}

async function stopAfter(dc, request) {
  const stopped = dc.waitForEvent('stopped');
  await dc[request]({ threadId: 1 });
  return stopped;
}

async function variables(dc, scopes, scopeName) {
  const scope = scopes.find((s) => s.name === scopeName);
  const list = await dc.variablesRequest({ variablesReference: scope.variablesReference, format: { hex: true } });
  return list.body.variables;
}

// Where the adapter stands: the program line (the frame's name begins
// with it), the cycle total and every register's lanes as the runner's
// 0x-words (a VI register as its value).
async function endingOf(dc) {
  const frame = (await dc.stackTraceRequest({ threadId: 1 })).body.stackFrames[0];
  const line = Number(/^line (\d+):/.exec(frame.name)[1]);
  const scopes = (await dc.scopesRequest({ frameId: frame.id })).body.scopes;
  const timing = new Map((await variables(dc, scopes, 'Timing')).map((v) => [v.name, v.value]));
  const registers = new Map();
  for (const scope of ['VF', 'VI', 'ACC, I, Q, P, R']) {
    for (const v of await variables(dc, scopes, scope)) {
      registers.set(v.name, scope === 'VI' ? Number.parseInt(v.value, 16) : v.value.match(/0x[0-9A-F]{8}/g));
    }
  }
  return { line, cycles: timing.get('cycle count'), registers };
}

describe('the table of programs through the adapter', function () {
  let dc;
  beforeEach(() => {
    dc = new DebugClient(cli, 'dap', 'zarvik', { cwd: root });
    dc.defaultTimeout = 20000;
    return dc.start();
  });
  afterEach(() => dc.stop());

  for (const c of cases) {
    it(c.name, async () => {
      const program = path.join(root, c.program);
      const textLines = textLinesOfProgram(program);
      await dc.initializeRequest({ adapterID: 'zarvik', linesStartAt1: true, columnsStartAt1: true });
      const launch = { program, stopOnEntry: true, log: c.log !== false };
      if (c.defs) launch.definitions = path.join(root, c.defs);
      await dc.launchRequest(launch);
      const breakpoints = (c.break || []).map((line) => ({ line: textLines[line], ...(c.condition && { condition: c.condition }) }));
      const set = await dc.setBreakpointsRequest({ source: { path: program }, breakpoints });
      assert.ok(set.body.breakpoints.every((b) => b.verified), JSON.stringify(set.body));
      if (c.watch) await dc.setDataBreakpointsRequest({ breakpoints: [{ dataId: c.watch }] });
      const entry = dc.waitForEvent('stopped');
      await dc.configurationDoneRequest();
      assert.strictEqual((await entry).body.reason, 'entry');

      // The protocol has no bound on a run's steps: a bound of N is N steps
      // ("next"), which the cases with a bound set nothing else for.
      let status;
      if (c.max_steps) {
        for (let k = 0; k < c.max_steps; k++) {
          const event = await stopAfter(dc, 'nextRequest');
          assert.strictEqual(event.body.reason, 'step', JSON.stringify(event.body));
        }
        status = 'max-steps';
      } else {
        const event = await stopAfter(dc, 'continueRequest');
        status = statusOf(event);
        assert.ok(status, JSON.stringify(event.body));
      }

      const expected = runnerState(c);
      const ending = await endingOf(dc);
      assert.strictEqual(status, c.status);
      assert.strictEqual(status, expected.status);
      if (c.line !== undefined) assert.strictEqual(ending.line, c.line);
      assert.strictEqual(ending.line, expected.current_line);
      assert.strictEqual(ending.cycles, String(expected.cycle_count));
      assert.ok(BigInt(ending.cycles) >= BigInt(c.min_cycles || 1), ending.cycles);
      for (const [name, reg] of Object.entries(expected.registers)) {
        const shown = ending.registers.get(name);
        if (name.startsWith('VI')) assert.strictEqual(shown & 0xffff, reg.value & 0xffff, name);
        else assert.deepStrictEqual(shown, reg.lanes.slice(0, shown.length), name);
      }
    });
  }
});
