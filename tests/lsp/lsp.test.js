// The language server `zarvik-cli lsp` through the LSP client library.
//   ZARVIK_CLI=build/bin/zarvik-cli npx mocha lsp.test.js
'use strict';
const assert = require('assert');
const cp = require('child_process');
const fs = require('fs');
const path = require('path');
const rpc = require('vscode-languageserver-protocol/node');

const root = path.resolve(__dirname, '..', '..');
const cli = process.env.ZARVIK_CLI || path.join(root, 'build', 'bin', 'zarvik-cli');
const uri = 'file:///work/p.zv';

before(function () {
  try {
    fs.accessSync(cli, fs.constants.X_OK);
  } catch (error) {
    throw new Error(`the server ${cli} is not there (build zarvik-cli or set ZARVIK_CLI): ${error.message}`);
  }
});

// A server and a client connection to it; diagnostics are kept by document.
class Session {
  constructor(args = []) {
    this.server = cp.spawn(cli, ['lsp', ...args], { stdio: ['pipe', 'pipe', 'inherit'] });
    this.exited = new Promise((resolve) => this.server.on('exit', (code) => resolve(code)));
    this.connection = rpc.createProtocolConnection(
      new rpc.StreamMessageReader(this.server.stdout),
      new rpc.StreamMessageWriter(this.server.stdin));
    this.diagnostics = new Map();
    this.waiters = [];
    this.connection.onNotification(rpc.PublishDiagnosticsNotification.type, (params) => {
      this.diagnostics.set(params.uri, params.diagnostics);
      const waiting = this.waiters;
      this.waiters = [];
      waiting.forEach((resolve) => resolve(params));
    });
    this.connection.listen();
  }

  nextDiagnostics() { return new Promise((resolve) => this.waiters.push(resolve)); }

  async initialize(options) {
    const result = await this.connection.sendRequest(rpc.InitializeRequest.type, {
      processId: process.pid, rootUri: null, capabilities: {}, initializationOptions: options,
    });
    this.connection.sendNotification(rpc.InitializedNotification.type, {});
    return result;
  }

  async open(text, documentUri = uri) {
    const published = this.nextDiagnostics();
    this.connection.sendNotification(rpc.DidOpenTextDocumentNotification.type, {
      textDocument: { uri: documentUri, languageId: 'zarvik', version: 1, text },
    });
    return (await published).diagnostics;
  }

  async change(text, version) {
    const published = this.nextDiagnostics();
    this.connection.sendNotification(rpc.DidChangeTextDocumentNotification.type, {
      textDocument: { uri, version }, contentChanges: [{ text }],
    });
    return (await published).diagnostics;
  }

  request(type, position, extra = {}) {
    return this.connection.sendRequest(type, { textDocument: { uri }, position, ...extra });
  }

  async close() {
    await this.connection.sendRequest(rpc.ShutdownRequest.type);
    this.connection.sendNotification(rpc.ExitNotification.type);
    const code = await this.exited;
    this.connection.dispose();
    return code;
  }
}

const PROGRAM = [
  '; a loop',                                     // 0
  'loop:',                                        // 1
  '  ADDV VF01, VF02, VI03   INTSUBW VI01, VI01, 1', // 2
  'NOP BRGTZ VI01, loop',                         // 3
  'NOP NOP',                                      // 4
  'NOP[E] NOP',                                   // 5
].join('\n');

describe('the language server', function () {
  let session;
  beforeEach(function () { session = new Session(); });
  afterEach(async function () {
    if (session) await session.close();
  });

  it('answers initialize with its capabilities and ends with status 0 after shutdown', async function () {
    const result = await session.initialize();
    assert.strictEqual(result.capabilities.hoverProvider, true);
    assert.strictEqual(result.capabilities.textDocumentSync.change, 1);
    assert.deepStrictEqual(result.capabilities.semanticTokensProvider.legend.tokenTypes,
      ['keyword', 'variable', 'number', 'function', 'comment']);
    const code = await session.close();
    session = null;
    assert.strictEqual(code, 0);
  });

  it('publishes errors and warnings as the text is opened and changed', async function () {
    await session.initialize();
    let diagnostics = await session.open(PROGRAM);
    assert.deepStrictEqual(diagnostics.map((d) => [d.range.start.line, d.range.start.character, d.range.end.character, d.severity]),
      [[2, 19, 23, 2]]);
    assert.match(diagnostics[0].message, /"VI03" is no VF register: it reads as VF00/);
    diagnostics = await session.change('NOP NOP\n\tWRONG NOP\nNOP BOGUS\n', 2);
    assert.deepStrictEqual(diagnostics.map((d) => [d.range.start.line, d.range.start.character, d.severity, d.message]), [
      [1, 1, 1, 'unknown upper mnemonic "WRONG"'],
      [2, 4, 1, 'unknown lower mnemonic "BOGUS"'],
    ]);
    diagnostics = await session.change('NOP NOP\nNOP[E] NOP\n', 3);
    assert.deepStrictEqual(diagnostics, []);
  });

  it('counts columns in UTF-16 code units', async function () {
    await session.initialize();
    const diagnostics = await session.open('NOP NOP ; \u00e9\u{1F600}\n\u{1F600}X NOP\n');
    assert.strictEqual(diagnostics.length, 1);
    assert.deepStrictEqual(diagnostics[0].range, { start: { line: 1, character: 0 }, end: { line: 1, character: 3 } });
  });

  it('tells on hover what a mnemonic, a register and a label are', async function () {
    await session.initialize();
    await session.open(PROGRAM);
    const mnemonic = await session.request(rpc.HoverRequest.type, { line: 2, character: 3 });
    assert.match(mnemonic.contents.value, /\*\*ADDV\*\*: vector add \(upper unit, definition 1\)/);
    assert.match(mnemonic.contents.value, /operand 1: `VFDEST`/);
    assert.match(mnemonic.contents.value, /Throughput: 1/);
    assert.match(mnemonic.contents.value, /Forms: ADDVi, ADDVx/);
    assert.deepStrictEqual(mnemonic.range, { start: { line: 2, character: 2 }, end: { line: 2, character: 6 } });
    const register = await session.request(rpc.HoverRequest.type, { line: 2, character: 8 });
    assert.match(register.contents.value, /\*\*VF01\*\*: vector register/);
    const label = await session.request(rpc.HoverRequest.type, { line: 3, character: 17 });
    assert.match(label.contents.value, /\*\*loop\*\* \(label\): program line 0, defined on line 2/);
    assert.match(label.contents.value, /Named on line 4\./);
    assert.strictEqual(await session.request(rpc.HoverRequest.type, { line: 0, character: 3 }), null);
  });

  it('completes mnemonics of the unit, masks, registers and labels in their column', async function () {
    await session.initialize();
    await session.open('loop:\nAD\nNOP BR\nADDV.xy\nADDV VF\nNOP BRGTZ VI01, \n');
    const labels = async (line, character) =>
      (await session.request(rpc.CompletionRequest.type, { line, character })).map((item) => item.label);
    const upper = await labels(1, 2);
    assert.ok(upper.includes('ADDV') && upper.includes('ADDVAx'), upper.join(' '));
    assert.ok(!upper.includes('BRA'));
    const lower = await labels(2, 6);
    assert.ok(lower.includes('BRA') && lower.includes('BRGTZ') && !lower.includes('ADDV'));
    assert.ok((await labels(3, 7)).includes('xyz'));
    const registers = await labels(4, 7);
    assert.strictEqual(registers.length, 32);
    assert.strictEqual(registers[31], 'VF31');
    assert.deepStrictEqual(await labels(5, 16), ['loop']);
  });

  it('goes to a label, finds its references and renames it', async function () {
    await session.initialize();
    await session.open(PROGRAM + '\nNOP BRA loop+1\n');
    const definition = await session.request(rpc.DefinitionRequest.type, { line: 6, character: 9 });
    assert.deepStrictEqual(definition.range, { start: { line: 1, character: 0 }, end: { line: 1, character: 4 } });
    const references = await session.request(rpc.ReferencesRequest.type, { line: 1, character: 2 },
      { context: { includeDeclaration: true } });
    assert.deepStrictEqual(references.map((r) => [r.range.start.line, r.range.start.character, r.range.end.character]),
      [[1, 0, 4], [3, 16, 20], [6, 8, 12]]);
    const rename = await session.request(rpc.RenameRequest.type, { line: 3, character: 17 }, { newName: 'again' });
    const edits = rename.changes[uri].map((e) => [e.range.start.line, e.range.start.character, e.newText]);
    assert.deepStrictEqual(edits, [[1, 0, 'again'], [3, 16, 'again'], [6, 8, 'again']]);
    await assert.rejects(session.request(rpc.RenameRequest.type, { line: 3, character: 17 }, { newName: 'two words' }),
      /cannot be a label/);
    const symbols = await session.connection.sendRequest(rpc.DocumentSymbolRequest.type, { textDocument: { uri } });
    assert.deepStrictEqual(symbols.map((s) => s.name), ['loop']);
  });

  it('gives semantic tokens', async function () {
    await session.initialize();
    await session.open('loop: ; here\nADDV VF01, VF02, VF03 BRA loop\n');
    const tokens = await session.connection.sendRequest(rpc.SemanticTokensRequest.type, { textDocument: { uri } });
    // line delta, start delta, length, type, modifiers
    assert.deepStrictEqual(tokens.data, [
      0, 0, 4, 3, 1, 0, 6, 6, 4, 0,
      1, 0, 4, 0, 0, 0, 5, 4, 1, 0, 0, 6, 4, 1, 0, 0, 6, 4, 1, 0, 0, 5, 3, 0, 0, 0, 4, 4, 3, 0,
    ]);
  });

  it('formats the columns without changing what loads', async function () {
    await session.initialize();
    await session.open('loop:   ; top\n  ADDV VF01,VF02,  VF03 NOP ; add\nNOP[E]    BRA loop\n');
    const edits = await session.connection.sendRequest(rpc.DocumentFormattingRequest.type,
      { textDocument: { uri }, options: { tabSize: 8, insertSpaces: true } });
    assert.strictEqual(edits.length, 1);
    assert.strictEqual(edits[0].newText, [
      'loop:                               ; top',
      '        ADDV VF01, VF02, VF03  NOP  ; add',
      '        NOP[E]                 BRA loop',
      '',
    ].join('\n'));
  });

  it('takes the definitions from --defs and from a setting', async function () {
    session.connection.dispose();
    session.server.kill();
    const defs = path.join(root, 'data', 'instructions.txt');
    session = new Session(['--defs', '/nonexistent/defs.txt']);
    await session.initialize();
    let diagnostics = await session.open('NOP NOP\nNOP[E] NOP\n');
    assert.ok(diagnostics.some((d) => /definitions file "\/nonexistent\/defs.txt": the file cannot be opened/.test(d.message)));
    const published = session.nextDiagnostics();
    session.connection.sendNotification(rpc.DidChangeConfigurationNotification.type,
      { settings: { zarvik: { definitions: defs } } });
    diagnostics = (await published).diagnostics;
    assert.deepStrictEqual(diagnostics, []);
  });
});

// Raw bytes to the server: what a broken client may send.
class RawServer {
  constructor() {
    this.server = cp.spawn(cli, ['lsp'], { stdio: ['pipe', 'pipe', 'inherit'] });
    this.exited = new Promise((resolve) => this.server.on('exit', (code) => resolve(code)));
    this.buffer = Buffer.alloc(0);
    this.messages = [];
    this.waiters = [];
    this.server.stdout.on('data', (chunk) => {
      this.buffer = Buffer.concat([this.buffer, chunk]);
      for (;;) {
        const end = this.buffer.indexOf('\r\n\r\n');
        if (end < 0) return;
        const length = Number(/Content-Length: (\d+)/.exec(this.buffer.slice(0, end).toString())[1]);
        if (this.buffer.length < end + 4 + length) return;
        this.messages.push(JSON.parse(this.buffer.slice(end + 4, end + 4 + length).toString()));
        this.buffer = this.buffer.slice(end + 4 + length);
        this.waiters.splice(0).forEach((resolve) => resolve());
      }
    });
  }
  send(bytes) { this.server.stdin.write(bytes); }
  frame(object) {
    const body = Buffer.from(typeof object === 'string' ? object : JSON.stringify(object));
    this.send(Buffer.concat([Buffer.from(`Content-Length: ${body.length}\r\n\r\n`), body]));
  }
  async next() {
    while (this.messages.length === 0) await new Promise((resolve) => this.waiters.push(resolve));
    return this.messages.shift();
  }
}

describe('the language server on malformed input', function () {
  let raw;
  beforeEach(function () { raw = new RawServer(); });
  afterEach(async function () {
    raw.frame({ jsonrpc: '2.0', id: 99, method: 'shutdown' });
    raw.frame({ jsonrpc: '2.0', method: 'exit' });
    assert.strictEqual(await raw.exited, 0, 'the server kept running and ended cleanly');
  });

  const initialize = async () => {
    raw.frame({ jsonrpc: '2.0', id: 1, method: 'initialize', params: { capabilities: {} } });
    assert.strictEqual((await raw.next()).id, 1);
  };

  it('answers a request before initialize with an error', async function () {
    raw.frame({ jsonrpc: '2.0', id: 7, method: 'textDocument/hover', params: {} });
    const reply = await raw.next();
    assert.strictEqual(reply.id, 7);
    assert.strictEqual(reply.error.code, -32002);
    await initialize();
  });

  it('answers bad JSON, a header without its length and bad parameters with errors', async function () {
    await initialize();
    raw.frame('{"jsonrpc": "2.0", "id": 2, "method":');
    let reply = await raw.next();
    assert.strictEqual(reply.id, null);
    assert.strictEqual(reply.error.code, -32700);
    raw.send('Content-Type: application/json\r\n\r\n');
    reply = await raw.next();
    assert.strictEqual(reply.error.code, -32700);
    assert.match(reply.error.message, /without Content-Length/);
    raw.frame({ jsonrpc: '2.0', id: 3, method: 'textDocument/hover', params: { textDocument: { uri: 5 } } });
    reply = await raw.next();
    assert.strictEqual(reply.id, 3);
    assert.strictEqual(reply.error.code, -32602);
    raw.frame({ jsonrpc: '2.0', id: 4, method: 'no/such/method' });
    assert.strictEqual((await raw.next()).error.code, -32601);
    raw.frame([1, 2, 3]);
    assert.strictEqual((await raw.next()).error.code, -32600);
  });

  it('refuses a file of 10 MB with an error and goes on serving', async function () {
    await initialize();
    const text = 'NOP NOP ; ' + 'x'.repeat(10 * 1024 * 1024) + '\nNOP[E] NOP\n';
    raw.frame({ jsonrpc: '2.0', method: 'textDocument/didOpen',
      params: { textDocument: { uri, languageId: 'zarvik', version: 1, text } } });
    const reply = await raw.next();
    assert.strictEqual(reply.error.code, -32700);
    assert.match(reply.error.message, /more than the 8 MiB a message may have/);
    raw.frame({ jsonrpc: '2.0', method: 'textDocument/didOpen',
      params: { textDocument: { uri, languageId: 'zarvik', version: 1, text: 'NOP NOP\nNOP[E] NOP\n' } } });
    const published = await raw.next();
    assert.strictEqual(published.method, 'textDocument/publishDiagnostics');
    assert.deepStrictEqual(published.params.diagnostics, []);
  });
});
