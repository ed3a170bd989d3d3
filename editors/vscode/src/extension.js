// The Zarvik extension: starts `zarvik-cli dap` as the debug adapter, fills
// in a launch configuration for F5 on an open program, and offers "go back
// to the step that wrote this" on a register or memory word.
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
    vscode.commands.registerCommand('zarvik.whoWrote', whoWrote),
  );
  startLanguageClient(context, cliPath);
}

function deactivate() {
  return stopLanguageClient();
}

module.exports = { activate, deactivate };
