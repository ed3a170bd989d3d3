// The language client: starts `zarvik-cli lsp` for Zarvik programs, with the
// definitions file of the "zarvik.definitions" setting.
'use strict';
const vscode = require('vscode');
const { LanguageClient, TransportKind } = require('vscode-languageclient/node');

let client;

function startLanguageClient(context, cliPath) {
  const folder = vscode.workspace.workspaceFolders ? vscode.workspace.workspaceFolders[0] : undefined;
  const command = cliPath(folder);
  const server = { command, args: ['lsp'], transport: TransportKind.stdio };
  const definitions = () => vscode.workspace.getConfiguration('zarvik').get('definitions') || '';
  client = new LanguageClient('zarvik', 'Zarvik language server', { run: server, debug: server }, {
    documentSelector: [{ language: 'zarvik' }],
    initializationOptions: { definitions: definitions() },
    synchronize: { configurationSection: 'zarvik' },
  });
  context.subscriptions.push({ dispose: () => stopLanguageClient() });
  return client.start().catch((error) => {
    vscode.window.showWarningMessage(`The Zarvik language server (${command} lsp) did not start: ${error.message || error}`);
  });
}

function stopLanguageClient() {
  if (!client) return undefined;
  const stopping = client.stop();
  client = undefined;
  return stopping;
}

module.exports = { startLanguageClient, stopLanguageClient };
