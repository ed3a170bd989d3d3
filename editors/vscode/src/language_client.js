// The language client: starts `zarvik-cli lsp` for Zarvik programs, with the
// definitions file of the "zarvik.definitions" setting.
'use strict';
const vscode = require('vscode');

let client;

// The client library travels in the packaged extension; without it (a copy
// run from the source tree without its modules) the editor still debugs.
function clientLibrary() {
  try {
    return require('vscode-languageclient/node');
  } catch (error) {
    return undefined;
  }
}

function startLanguageClient(context, cliPath) {
  const library = clientLibrary();
  if (!library || !vscode.window.showWarningMessage) return undefined;
  const { LanguageClient, TransportKind } = library;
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
