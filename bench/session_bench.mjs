// Session benchmark: drives the built tessaryn-mcp over stdio with plain
// JSON-RPC lines through a drawing session on a 2048x2048 composition and
// prints the costs of undo, redo, open, save and supersampled export as ratios
// to a draw call measured in the same run.
//
// Usage: node session_bench.mjs <path to tessaryn-mcp> [draw calls, default 200]

import { spawn } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { performance } from 'node:perf_hooks';
import { createInterface } from 'node:readline';

const server = process.argv[2];
if (!server) {
  console.error('usage: node session_bench.mjs <tessaryn-mcp> [draw calls]');
  process.exit(2);
}
const calls = Number(process.argv[3] ?? 200);
const side = 2048;

const child = spawn(server, [], { stdio: ['pipe', 'pipe', 'inherit'] });
const pending = new Map();
createInterface({ input: child.stdout }).on('line', (line) => {
  const message = JSON.parse(line);
  const waiter = pending.get(message.id);
  if (waiter) {
    pending.delete(message.id);
    waiter(message);
  }
});
let nextId = 1;
function request(method, params) {
  const id = nextId++;
  return new Promise((resolve) => {
    pending.set(id, resolve);
    child.stdin.write(JSON.stringify({ jsonrpc: '2.0', id, method, params }) + '\n');
  });
}

// One tool call: its parsed result and the wall time it took, in ms.
async function tool(name, args) {
  const start = performance.now();
  const message = await request('tools/call', { name, arguments: args });
  const ms = performance.now() - start;
  const result = message.result;
  if (!result || result.isError) {
    throw new Error(`${name} failed: ${JSON.stringify(message).slice(0, 300)}`);
  }
  return { ms, json: JSON.parse(result.content[0].text) };
}

// A small deterministic generator, so every run draws the same session.
let seed = 12345;
function random() {
  seed = (seed * 1103515245 + 12345) % 2147483648;
  return seed / 2147483648;
}
const between = (lo, hi) => lo + Math.floor(random() * (hi - lo + 1));
const colours = ['#d43f3a', '#3a7bd4', '#2e9e5b', '#f0b429', '#6b3fa0', '#222222', '#ffffff'];
const colour = () => colours[between(0, colours.length - 1)];

function strokeCommand() {
  const points = [];
  let x = between(100, side - 100), y = between(100, side - 100);
  for (let i = 0, n = between(10, 50); i < n; ++i) {
    x = Math.min(side - 1, Math.max(0, x + between(-30, 30)));
    y = Math.min(side - 1, Math.max(0, y + between(-30, 30)));
    points.push([x, y, 0.5 + random() / 2]);
  }
  return { type: 'stroke', points, brush: { type: 'round', size: between(4, 24), color: colour(), opacity: 0.8 } };
}

function polygonCommand() {
  const cx = between(60, side - 60), cy = between(60, side - 60);
  const vertices = [];
  for (let i = 0, n = between(3, 7); i < n; ++i) {
    const a = (i / n) * 2 * Math.PI;
    const r = between(10, 50);
    vertices.push([cx + Math.cos(a) * r, cy + Math.sin(a) * r]);
  }
  return { type: 'fill_path', vertices, color: colour(), opacity: 0.7 };
}

// One draw call of 20 commands: strokes, small polygon fills, two text lines,
// a gradient every 10th call and a new layer every 40th.
function drawCall(index) {
  const commands = [];
  if (index % 40 === 39) commands.push({ type: 'layer_create', name: `layer${index}`, opacity: 0.9 });
  if (index % 10 === 9) {
    commands.push({ type: 'gradient', gradient_type: 'linear', x1: 0, y1: 0, x2: side, y2: side,
                    color_start: colour(), color_end: colour(), opacity: 0.05 });
  }
  for (let i = 0; i < 2; ++i) {
    commands.push({ type: 'text', x: between(0, side - 400), y: between(40, side - 10), text: `Note ${index}.${i}`,
                    font_size: between(14, 40), color: colour() });
  }
  while (commands.length < 20) commands.push(random() < 0.6 ? strokeCommand() : polygonCommand());
  return commands;
}

const median = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)];
};

const dir = mkdtempSync(join(tmpdir(), 'tessaryn-session-bench-'));
try {
  await request('initialize', { protocolVersion: '2025-06-18', capabilities: {}, clientInfo: { name: 'bench', version: '1' } });
  child.stdin.write(JSON.stringify({ jsonrpc: '2.0', method: 'notifications/initialized' }) + '\n');
  const project = (await tool('create_project', { project_name: 'bench', parent_dir: dir })).json;
  const root = project.project_root ?? join(dir, 'bench');
  const created = (await tool('create_composition', { name: 'page', width: side, height: side, background: '#fdfcf8' })).json;
  const id = created.composition_id ?? created.id;

  const draw = async (index) => (await tool('draw', { composition_id: id, commands: drawCall(index) })).ms;
  const times = [];
  for (let i = 0; i < calls; ++i) times.push(await draw(i));
  const first = median(times.slice(0, 10));
  const last = median(times.slice(-10));
  const drawMs = last;

  const undo = (await tool('undo', { composition_id: id })).ms;
  const redo = (await tool('redo', { composition_id: id })).ms;
  const save = (await tool('save_project', {})).ms;
  const open = (await tool('open_project', { project_root: root })).ms;
  const afterOpenDraw = await draw(calls);
  const saveAfterDraw = (await tool('save_project', {})).ms;
  const exportArgs = { composition_id: id, filename: 'page.png', supersampling: 2 };
  const firstExport = (await tool('export_composition', exportArgs)).ms;
  const later = [];
  for (let i = 1; i <= 10; ++i) later.push(await draw(calls + i));
  const secondExport = (await tool('export_composition', exportArgs)).ms;
  const sameExport = (await tool('export_composition', exportArgs)).ms;

  const status = readFileSync(`/proc/${child.pid}/status`, 'utf8');
  const peak = Number(/VmHWM:\s+(\d+)/.exec(status)[1]) / 1024;

  const row = (name, ms, ratio, target) =>
    console.log(`${name.padEnd(44)} ${ms.toFixed(1).padStart(9)} ms  ${ratio.toFixed(2).padStart(7)}x  (target ${target})`);
  console.log(`session: ${calls} draw calls of 20 commands on ${side}x${side}; draw call (median of calls ${calls - 9}-${calls}) ${drawMs.toFixed(1)} ms`);
  row(`draw calls ${calls - 9}-${calls} / calls 1-10`, last, last / first, '<= 1.25');
  // Undo and redo replay the commands of the call they step over; the last
  // call of a session of a multiple of ten calls carries a gradient.
  const undone = times[times.length - 1];
  row('undo / draw call', undo, undo / drawMs, '<= 2');
  row('undo / the draw call it undoes', undo, undo / undone, '<= 2');
  row('redo / draw call', redo, redo / drawMs, '<= 2');
  row('redo / the draw call it redoes', redo, redo / undone, '<= 2');
  row('open_project / save_project', open, open / save, '<= 2');
  row('save_project after one draw call / draw call', saveAfterDraw, saveAfterDraw / drawMs, '<= 3');
  row('first export at supersampling 2 / draw call', firstExport, firstExport / drawMs, '<= 60');
  row('export after ten draw calls / draw call', secondExport, secondExport / drawMs, '<= 10');
  row('same export again / draw call', sameExport, sameExport / drawMs, '-');
  console.log(`first draw call after open: ${afterOpenDraw.toFixed(1)} ms; save_project: ${save.toFixed(1)} ms; peak RSS ${peak.toFixed(0)} MiB`);
} finally {
  child.stdin.end();
  await new Promise((resolve) => child.once('exit', resolve));
  rmSync(dir, { recursive: true, force: true });
}
