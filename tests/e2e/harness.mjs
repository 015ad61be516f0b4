// What the end-to-end suites share: the server under test, a connected SDK
// client per server, fresh temporary folders and the tool-call helpers. The
// suites run under node:test, whether started by `node --test <suite>` or by
// `node <suite> <tessaryn-mcp>`.
import assert from "node:assert/strict";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";

import { Client } from "@modelcontextprotocol/sdk/client/index.js";
import { StdioClientTransport } from "@modelcontextprotocol/sdk/client/stdio.js";

const here = path.dirname(fileURLToPath(import.meta.url));

// The server: the first argument, else $TESSARYN_MCP, else the release build.
export const server =
  process.argv[2] ??
  process.env.TESSARYN_MCP ??
  path.join(here, "..", "..", "build", "release", "server", "tessaryn-mcp");

export const NO_PROJECT = "no project open \u2014 call create_project or open_project first";

// Starts a server (`command`, the server under test by default) under the SDK
// client. The client's close() also checks that the server exited 0 and that
// what it wrote on standard error matches `stderrPattern` (nothing by default).
export async function start(command = server, stderrPattern = /^$/) {
  const transport = new StdioClientTransport({ command, args: [], stderr: "pipe" });
  let stderr = "";
  transport.stderr.on("data", (chunk) => {
    stderr += chunk;
  });
  const client = new Client({ name: "tessaryn-e2e", version: "1.0.0" });
  await client.connect(transport);
  // The SDK keeps the child process to itself; its exit code is checked here.
  const exited = new Promise((resolve) => transport._process.once("exit", (code) => resolve(code)));
  const close = client.close.bind(client);
  client.close = async () => {
    await close();
    assert.equal(await exited, 0);
    assert.match(stderr, stderrPattern);
  };
  return client;
}

export function tempDir() {
  return fs.mkdtempSync(path.join(os.tmpdir(), "tessaryn-e2e-"));
}

// A test body run with a fresh server and folder, closing and removing both afterwards.
export function withServer(body) {
  return async () => {
    const dir = tempDir();
    const client = await start();
    try {
      await body(client, dir);
    } finally {
      await client.close();
      fs.rmSync(dir, { recursive: true, force: true });
    }
  };
}

// One tool call: the text content, parsed as JSON when the call succeeded.
export async function call(client, name, args = {}) {
  const result = await client.callTool({ name, arguments: args });
  const text = result.content[0].text;
  return {
    isError: result.isError === true,
    text,
    json: result.isError ? undefined : JSON.parse(text),
    content: result.content,
  };
}

// A tool call that must succeed: its JSON result.
export async function ok(client, name, args) {
  const r = await call(client, name, args);
  assert.equal(r.isError, false, `${name}: ${r.text}`);
  return r.json;
}

// A tool call that must fail with exactly `message`.
export async function refused(client, name, args, message) {
  const r = await call(client, name, args);
  assert.equal(r.isError, true, `${name} should fail: ${r.text}`);
  assert.equal(r.text, message);
}
