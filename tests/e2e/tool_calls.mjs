// Tool-call helpers shared by the end-to-end suites.
import assert from "node:assert/strict";

import { Client } from "@modelcontextprotocol/sdk/client/index.js";
import { StdioClientTransport } from "@modelcontextprotocol/sdk/client/stdio.js";

// Starts `command` under the SDK's stdio client. `finish()` closes the client
// and gives the server's exit code and all it wrote on standard error.
export async function connect(command) {
  const transport = new StdioClientTransport({ command, args: [], stderr: "pipe" });
  let stderr = "";
  transport.stderr.on("data", (chunk) => {
    stderr += chunk;
  });
  const client = new Client({ name: "tessaryn-e2e", version: "1.0.0" });
  await client.connect(transport);
  const exited = new Promise((resolve) => transport._process.once("exit", (code) => resolve(code)));
  const close = client.close.bind(client);
  const finish = async () => {
    await close();
    return { code: await exited, stderr };
  };
  return { client, finish };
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
