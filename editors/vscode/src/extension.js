// The Zarvik extension: starts `zarvik-cli dap` as the debug adapter, fills
// in a launch configuration for F5 on an open program, offers one for each
// program of the workspace, runs a program as a task whose messages land in
// the Problems view, and offers "go back to the step that wrote this" on a
// register or memory word.
'use strict';
const vscode = require('vscode');

const path = require('path');
const { startLanguageClient, stopLanguageClient } = require('./language_client');

// The setting as given: a bare name is looked up on PATH, a relative path
// is taken from the session's workspace folder.
function cliPath(folder) {
  const setting = vscode.workspace.getConfiguration('zarvik').get('cliPath') || 'zarvik-cli';
  if (path.isAbsolute(setting) || !setting.includes('/') || !folder) return setting;
  return path.join(folder.uri.fsPath, setting);
}

class AdapterFactory {
  createDebugAdapterDescriptor(session) {
    const folder = session.workspaceFolder;
    const options = folder ? { cwd: folder.uri.fsPath } : undefined;
    return new vscode.DebugAdapterExecutable(cliPath(folder), ['dap'], options);
  }
}

class ConfigurationProvider {
  // F5 without a launch.json debugs the program in the active editor.
  resolveDebugConfiguration(folder, config) {
    if (!config.type && !config.request && !config.name) {
      const editor = vscode.window.activeTextEditor;
      if (editor && editor.document.languageId === 'zarvik') {
        config.type = 'zarvik';
        config.name = 'Debug the current program';
        config.request = 'launch';
        config.program = '${file}';
        config.stopOnEntry = true;
      }
    }
    if (!config.program) {
      return vscode.window.showInformationMessage('Open a Zarvik program (.zv) or name one in "program".').then(
        () => undefined,
      );
    }
    return config;
  }
}

// The launch configurations offered in the Run and Debug view's list: one
// for each program of the folder, with the memory image of the same name
// when there is one.
class DynamicConfigurationProvider {
  async provideDebugConfigurations(folder, token) {
    const pattern = folder ? new vscode.RelativePattern(folder, '**/*.zv') : '**/*.zv';
    const programs = await vscode.workspace.findFiles(pattern, '**/node_modules/**', 50, token);
    const images = new Set(
      (await vscode.workspace.findFiles(folder ? new vscode.RelativePattern(folder, '**/*.mem') : '**/*.mem', null, 200, token)).map(
        (uri) => uri.fsPath,
      ),
    );
    return programs
      .map((uri) => uri.fsPath)
      .sort()
      .map((program) => {
        const config = { type: 'zarvik', request: 'launch', name: `Debug ${path.basename(program)}`, program, stopOnEntry: true };
        const image = program.replace(/\.zv$/, '.mem');
        if (images.has(image)) config.memory = image;
        return config;
      });
  }
}

// "zarvik" tasks run a program with `zarvik-cli run`; the runner's
// FILE:LINE[:COLUMN] messages go to the Problems view through the "zarvik"
// problem matcher.
function runTask(definition, folder) {
  const args = ['run', definition.program, ...(definition.args || [])];
  const execution = new vscode.ProcessExecution(cliPath(folder), args, folder ? { cwd: folder.uri.fsPath } : undefined);
  const name = `run ${definition.program === '${file}' ? 'the current program' : path.basename(definition.program)}`;
  return new vscode.Task(definition, folder || vscode.TaskScope.Workspace, name, 'zarvik', execution, ['$zarvik']);
}

class TaskProvider {
  provideTasks() {
    const folder = vscode.workspace.workspaceFolders ? vscode.workspace.workspaceFolders[0] : undefined;
    return [runTask({ type: 'zarvik', program: '${file}' }, folder)];
  }
  resolveTask(task) {
    if (!task.definition.program) return undefined;
    const folder = typeof task.scope === 'object' ? task.scope : undefined;
    return runTask(task.definition, folder);
  }
}

// A register (VF02, VI01, ACC, Q, ...), a lane (VF02.x) or a memory word
// (mem[12]): from the Variables view's menu or typed in.
async function whoWrote(context) {
  const session = vscode.debug.activeDebugSession;
  if (!session || session.type !== 'zarvik') return;
  let target = context && context.variable ? context.variable.evaluateName || context.variable.name : undefined;
  if (!target) {
    target = await vscode.window.showInputBox({
      prompt: 'Register, lane or memory word',
      placeHolder: 'VF02.x, VI01, ACC, mem[12]',
    });
  }
  if (!target) return;
  try {
    await session.customRequest('whoWrote', { target });
  } catch (error) {
    vscode.window.showWarningMessage(error.message || String(error));
  }
}

function activate(context) {
  context.subscriptions.push(
    vscode.debug.registerDebugAdapterDescriptorFactory('zarvik', new AdapterFactory()),
    vscode.debug.registerDebugConfigurationProvider('zarvik', new ConfigurationProvider()),
    vscode.debug.registerDebugConfigurationProvider(
      'zarvik',
      new DynamicConfigurationProvider(),
      vscode.DebugConfigurationProviderTriggerKind.Dynamic,
    ),
    vscode.tasks.registerTaskProvider('zarvik', new TaskProvider()),
    vscode.commands.registerCommand('zarvik.whoWrote', whoWrote),
  );
  startLanguageClient(context, cliPath);
}

function deactivate() {
  return stopLanguageClient();
}

module.exports = { activate, deactivate, DynamicConfigurationProvider, TaskProvider, ConfigurationProvider };
