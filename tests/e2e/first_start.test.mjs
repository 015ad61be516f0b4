// The server started the way the README tells a client to register it:
// scripts/run.sh as the command, under the SDK's stdio client and its default
// request timeout. Where the build is already done this is the everyday start;
// where it is not, run.sh builds first and says so in one line on stderr.

import { test } from "node:test";
import assert from "node:assert/strict";
import path from "node:path";
import { fileURLToPath } from "node:url";

import { Client } from "@modelcontextprotocol/sdk/client/index.js";
import { StdioClientTransport } from "@modelcontextprotocol/sdk/client/stdio.js";

const here = path.dirname(fileURLToPath(import.meta.url));
const runScript = path.join(here, "..", "..", "scripts", "run.sh");

test("scripts/run.sh answers initialize and tools/list within the client's timeout", async () => {
  const transport = new StdioClientTransport({ command: runScript, args: [], stderr: "pipe" });
  let stderr = "";
  transport.stderr.on("data", (chunk) => {
    stderr += chunk;
  });
  const client = new Client({ name: "tessaryn-e2e", version: "1.0.0" });
  await client.connect(transport);
  const exited = new Promise((resolve) => transport._process.once("exit", (code) => resolve(code)));
  try {
    assert.equal(client.getServerVersion().name, "tessaryn");
    const { tools } = await client.listTools();
    assert.equal(tools.length, 20);
  } finally {
    await client.close();
  }
  assert.equal(await exited, 0);
  // Nothing but the one line that announces a build.
  assert.match(stderr, /^(tessaryn: building [^\n]*\n)?$/);
});
