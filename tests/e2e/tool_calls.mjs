// Tool-call helpers shared by the end-to-end suites.
import assert from "node:assert/strict";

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
