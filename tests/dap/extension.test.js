// The VS Code extension's debugger parts with a stand-in for the editor's
// API: the configurations it offers, its task, and its problem matcher over
// the runner's real messages.
'use strict';
const assert = require('assert');
const cp = require('child_process');
const fs = require('fs');
const Module = require('module');
const os = require('os');
const path = require('path');

const root = path.resolve(__dirname, '..', '..');
const extensionDir = path.join(root, 'editors', 'vscode');
const manifest = JSON.parse(fs.readFileSync(path.join(extensionDir, 'package.json'), 'utf8'));
const cli = process.env.ZARVIK_CLI || path.join(root, 'build', 'bin', 'zarvik-cli');

// Just enough of the `vscode` module for the extension to register and run.
function fakeVscode(files) {
  const registered = [];
  const register = (kind) => (...args) => {
    registered.push({ kind, args });
    return { dispose() {} };
  };
  class RelativePattern {
    constructor(base, pattern) {
      this.base = base.uri ? base.uri.fsPath : base;
      this.pattern = pattern;
    }
  }
  return {
    registered,
    RelativePattern,
    DebugAdapterExecutable: class {
      constructor(command, args, options) {
        Object.assign(this, { command, args, options });
      }
    },
    ProcessExecution: class {
      constructor(process, args, options) {
        Object.assign(this, { process, args, options });
      }
    },
    Task: class {
      constructor(definition, scope, name, source, execution, problemMatchers) {
        Object.assign(this, { definition, scope, name, source, execution, problemMatchers });
      }
    },
    TaskScope: { Workspace: 2 },
    DebugConfigurationProviderTriggerKind: { Initial: 1, Dynamic: 2 },
    workspace: {
      workspaceFolders: [{ uri: { fsPath: root } }],
      getConfiguration: () => ({ get: () => undefined }),
      findFiles: async (pattern) => {
        const extension = pattern.pattern.slice(pattern.pattern.lastIndexOf('.'));
        return files.filter((f) => f.endsWith(extension)).map((fsPath) => ({ fsPath }));
      },
    },
    debug: {
      registerDebugAdapterDescriptorFactory: register('factory'),
      registerDebugConfigurationProvider: register('configurations'),
    },
    tasks: { registerTaskProvider: register('tasks') },
    commands: { registerCommand: register('command') },
    window: {},
  };
}

function loadExtension(vscode) {
  const original = Module._load;
  Module._load = function (request, ...rest) {
    return request === 'vscode' ? vscode : original.call(this, request, ...rest);
  };
  try {
    const file = require.resolve(path.join(extensionDir, 'src', 'extension.js'));
    delete require.cache[file];
    return require(file);
  } finally {
    Module._load = original;
  }
}

describe('the VS Code extension', function () {
  const examples = fs.readdirSync(path.join(root, 'examples')).map((f) => path.join(root, 'examples', f));

  it('registers the adapter, both configuration providers, the task provider and its command', () => {
    const vscode = fakeVscode(examples);
    const extension = loadExtension(vscode);
    extension.activate({ subscriptions: [] });
    const kinds = vscode.registered.map((r) => r.kind).sort();
    assert.deepStrictEqual(kinds, ['command', 'configurations', 'configurations', 'factory', 'tasks']);
    const dynamic = vscode.registered.filter((r) => r.kind === 'configurations').find((r) => r.args[2] === 2);
    assert.ok(dynamic, 'a provider for the dynamic configurations');
    assert.ok(manifest.activationEvents.includes('onDebugDynamicConfigurations:zarvik'));
  });

  it('offers a configuration for each program, with the memory image of the same name', async () => {
    const extension = loadExtension(fakeVscode(examples));
    const folder = { uri: { fsPath: path.join(root, 'examples') } };
    const configs = await new extension.DynamicConfigurationProvider().provideDebugConfigurations(folder);
    const programs = examples.filter((f) => f.endsWith('.zv'));
    assert.strictEqual(configs.length, programs.length);
    const scale = configs.find((c) => c.program.endsWith('scale.zv'));
    assert.deepStrictEqual(scale, {
      type: 'zarvik',
      request: 'launch',
      name: 'Debug scale.zv',
      program: path.join(root, 'examples', 'scale.zv'),
      stopOnEntry: true,
      memory: path.join(root, 'examples', 'scale.mem'),
    });
    assert.ok(!configs.find((c) => c.program.endsWith('vector_loop.zv')).memory);
  });

  it('runs the current program as a task whose messages the problem matcher reads', () => {
    const extension = loadExtension(fakeVscode(examples));
    const [task] = new extension.TaskProvider().provideTasks();
    assert.deepStrictEqual(task.execution.args, ['run', '${file}']);
    assert.deepStrictEqual(task.problemMatchers, ['$zarvik']);
    const resolved = new extension.TaskProvider().resolveTask({ definition: { type: 'zarvik', program: 'a.zv', args: ['--max-steps', '0'] }, scope: 2 });
    assert.deepStrictEqual(resolved.execution.args, ['run', 'a.zv', '--max-steps', '0']);
    assert.ok(manifest.contributes.taskDefinitions.some((d) => d.type === 'zarvik'));

    const matcher = manifest.contributes.problemMatchers.find((m) => m.name === 'zarvik');
    const pattern = new RegExp(matcher.pattern.regexp);
    const program = path.join(fs.mkdtempSync(path.join(os.tmpdir(), 'zarvik-task-')), 'syntax.zv');
    fs.writeFileSync(program, 'NOP NOP\nADDV VF01, VF02, VF03\nNOP[E] NOP\n');
    const run = cp.spawnSync(cli, ['run', program]);
    const found = run.stderr
      .toString()
      .split('\n')
      .map((line) => pattern.exec(line))
      .filter(Boolean);
    assert.ok(found.length > 0, run.stderr.toString());
    const group = (match, name) => match[matcher.pattern[name]];
    assert.strictEqual(group(found[0], 'file'), program);
    assert.strictEqual(group(found[0], 'line'), '2');
    // The same matcher reads diagnostics that give the column and the severity.
    const full = pattern.exec('a.zv:3:14: warning: an operand that loads as 0');
    assert.deepStrictEqual([1, 2, 3, 4, 5].map((i) => full[i]), ['a.zv', '3', '14', 'warning', 'an operand that loads as 0']);
  });

  it('documents the launch attributes the adapter reads and ships its licence', () => {
    const launch = manifest.contributes.debuggers[0].configurationAttributes.launch.properties;
    for (const name of ['program', 'definitions', 'memory', 'stopOnEntry', 'log']) assert.ok(launch[name], name);
    assert.strictEqual(launch.log.type, 'boolean');
    assert.ok(fs.existsSync(path.join(extensionDir, 'LICENSE')));
    assert.strictEqual(manifest.license, 'MIT');
    // The project has no public address: the manifest names none rather than a made-up one.
    assert.ok(!JSON.stringify(manifest).includes('.invalid'));
  });
});
