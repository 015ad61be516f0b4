// End-to-end tests: the built tessaryn-mcp driven by the MCP SDK's stdio
// client, plus a few raw sessions over a pipe.
//
// Usage: TESSARYN_VERSION=<project version> node e2e.mjs <path to tessaryn-mcp>

import assert from 'node:assert/strict';
import { spawn, spawnSync } from 'node:child_process';
import { test } from 'node:test';

import { server, start } from './harness.mjs';

// Runs `body` with a client connected to a fresh server, then closes both.
async function withClient(body) {
  const client = await start();
  try {
    await body(client);
  } finally {
    await client.close();
  }
}

const initialize = JSON.stringify({
  jsonrpc: '2.0', id: 1, method: 'initialize',
  params: { protocolVersion: '2025-06-18', capabilities: {}, clientInfo: { name: 'sh', version: '1' } },
});
const initialized = JSON.stringify({ jsonrpc: '2.0', method: 'notifications/initialized' });
const toolsList = JSON.stringify({ jsonrpc: '2.0', id: 2, method: 'tools/list' });

function runRaw(lines) {
  return spawnSync(server, [], { input: lines.join('\n') + '\n', encoding: 'utf8', timeout: 30000 });
}

test('handshake announces the server', async () => {
  await withClient(async (client) => {
    assert.deepEqual(client.getServerVersion(), { name: 'tessaryn', version: process.env.TESSARYN_VERSION });
    assert.deepEqual(client.getServerCapabilities(), { tools: {} });
    assert.match(client.getInstructions(), /^Tessaryn: AI drawing engine/);
    assert.deepEqual(await client.ping(), {});
  });
});

test('twenty tools, sorted by name, accepted by the SDK', async () => {
  await withClient(async (client) => {
    const { tools, nextCursor } = await client.listTools();
    assert.equal(tools.length, 20);
    assert.equal(nextCursor, undefined);
    const names = tools.map((tool) => tool.name);
    assert.deepEqual(names, [...names].sort());
    assert.equal(names[0], 'create_composition');
    assert.equal(names[19], 'undo');
    for (const tool of tools) assert.deepEqual(Object.keys(tool), ['name', 'description', 'inputSchema']);
  });
});

test('help returns the 97-line guide', async () => {
  await withClient(async (client) => {
    const result = await client.callTool({ name: 'help', arguments: {} });
    assert.equal(result.isError, false);
    assert.equal(result.content.length, 1);
    assert.equal(result.content[0].type, 'text');
    const guide = JSON.parse(result.content[0].text).help;
    assert.equal(guide.split('\n').length - 1, 97);
    assert.ok(guide.startsWith('# Tessaryn Quick-Start Guide\n'));
  });
});

test('bad arguments are refused with -32602', async () => {
  await withClient(async (client) => {
    await assert.rejects(
      client.callTool({ name: 'draw', arguments: { composition_id: 7, commands: [] } }),
      (error) => {
        assert.equal(error.code, -32602);
        assert.match(error.message,
          /failed to deserialize parameters: invalid type: integer `7`, expected a string/);
        return true;
      });
    await assert.rejects(client.callTool({ name: 'Draw', arguments: {} }),
      (error) => error.code === -32602 && /tool not found/.test(error.message));
  });
});

test('piped session: both answers, exit 0, empty stderr', () => {
  const run = runRaw([initialize, initialized, toolsList]);
  assert.equal(run.status, 0);
  assert.equal(run.stderr, '');
  const answers = run.stdout.trimEnd().split('\n').map((line) => JSON.parse(line));
  assert.equal(answers.length, 2);
  assert.equal(answers[0].id, 1);
  assert.equal(answers[0].result.protocolVersion, '2025-06-18');
  assert.equal(answers[1].id, 2);
  assert.equal(answers[1].result.tools.length, 20);
});

test('a first message other than initialize exits 1', () => {
  const run = runRaw([toolsList]);
  assert.equal(run.status, 1);
  assert.equal(run.stdout, '');
  assert.match(run.stderr, /^Error: expect initialized request, but received: /);
  const early = runRaw([initialize]);
  assert.equal(early.status, 1);
  assert.equal(early.stderr, 'Error: connection closed: initialize notification\n');
});

// Starts the server on pipes; `drive` writes to it and may close its stdout.
// Resolves with the exit code, the signal and standard error.
function runPiped(drive) {
  const child = spawn(server, [], { stdio: ['pipe', 'pipe', 'pipe'] });
  let stderr = '';
  child.stderr.on('data', (chunk) => { stderr += chunk; });
  const done = new Promise((resolve) => child.once('exit', (code, signal) => resolve({ code, signal })));
  drive(child);
  return done.then((exit) => ({ ...exit, stderr }));
}

test('a closed stdout fails the handshake without a signal', async () => {
  const run = await runPiped((child) => {
    child.stdout.destroy();
    child.stdin.end([initialize, initialized].join('\n') + '\n');
  });
  assert.deepEqual([run.code, run.signal], [1, null]);
  assert.match(run.stderr, /^Error: Send message error .*, when sending initialize response\n$/);
});

test('a stdout closed after the handshake loses answers only', async () => {
  const run = await runPiped((child) => {
    child.stdin.write(initialize + '\n');
    child.stdout.once('data', () => {
      child.stdout.destroy();
      const ping = JSON.stringify({ jsonrpc: '2.0', id: 3, method: 'ping' });
      const help = JSON.stringify({ jsonrpc: '2.0', id: 4, method: 'tools/call', params: { name: 'help' } });
      child.stdin.end([initialized, ping, help, toolsList].join('\n') + '\n');
    });
  });
  assert.deepEqual([run.code, run.signal], [0, null]);
  assert.equal(run.stderr, '');
});
