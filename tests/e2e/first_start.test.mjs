// The server started the way the README tells a client to register it:
// scripts/run.sh as the command, under the SDK's stdio client and its default
// request timeout. Where the build is already done this is the everyday start;
// where it is not, run.sh builds first and says so in one line on stderr.

import { test } from "node:test";
import assert from "node:assert/strict";
import path from "node:path";
import { fileURLToPath } from "node:url";

import { start } from "./harness.mjs";

const here = path.dirname(fileURLToPath(import.meta.url));
const runScript = path.join(here, "..", "..", "scripts", "run.sh");

test("scripts/run.sh answers initialize and tools/list within the client's timeout", async () => {
  // Nothing on stderr but the one line that announces a build.
  const client = await start(runScript, /^(tessaryn: building [^\n]*\n)?$/);
  try {
    assert.equal(client.getServerVersion().name, "tessaryn");
    const { tools } = await client.listTools();
    assert.equal(tools.length, 20);
  } finally {
    await client.close();
  }
});
