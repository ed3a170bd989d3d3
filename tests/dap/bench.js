// The adapter's run of a program to its end, timed from the continue to the
// stop, beside the runner's run of the same program without a log:
//   node bench.js PATH/TO/zarvik-cli PROGRAM [log]
// Prints one JSON line: {"program", "log", "adapter_ms", "runner_ms", "ratio"}.
'use strict';
const cp = require('child_process');

const [cli, program, withLog] = process.argv.slice(2);
const log = withLog === 'log';

function frame(message) {
  const text = JSON.stringify(message);
  return `Content-Length: ${Buffer.byteLength(text)}\r\n\r\n${text}`;
}

function adapterRun() {
  return new Promise((resolve, reject) => {
    const adapter = cp.spawn(cli, ['dap']);
    let output = '';
    let started = 0;
    adapter.on('error', reject);
    adapter.stdout.on('data', (data) => {
      // Only the tail matters: the log's output events can be long.
      output = (output + data.toString()).slice(-4096);
      if (!started && output.includes('"reason":"entry"')) {
        output = '';
        started = process.hrtime.bigint();
        adapter.stdin.write(frame({ seq: 4, type: 'request', command: 'continue', arguments: { threadId: 1 } }));
      } else if (started && output.includes('"event":"stopped"')) {
        const ms = Number(process.hrtime.bigint() - started) / 1e6;
        adapter.stdin.end();
        adapter.kill();
        resolve(ms);
      }
    });
    adapter.stdin.write(frame({ seq: 1, type: 'request', command: 'initialize', arguments: {} }));
    adapter.stdin.write(
      frame({ seq: 2, type: 'request', command: 'launch', arguments: { program, log, stopOnEntry: true } }),
    );
    adapter.stdin.write(frame({ seq: 3, type: 'request', command: 'configurationDone' }));
  });
}

function runnerRun() {
  const started = process.hrtime.bigint();
  cp.execFileSync(cli, ['run', '--max-steps', '0', program], { stdio: ['ignore', 'ignore', 'inherit'] });
  return Number(process.hrtime.bigint() - started) / 1e6;
}

(async () => {
  const adapter = await adapterRun();
  const runner = runnerRun();
  const round = (x) => Math.round(x * 10) / 10;
  console.log(JSON.stringify({ program, log, adapter_ms: round(adapter), runner_ms: round(runner), ratio: round(adapter / runner) }));
})();
