// The project, composition and view tools driven through the SDK's stdio
// client against the built server, each test in a fresh temporary folder.

import { test } from "node:test";
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";

import { NO_PROJECT, call, ok, start, withServer } from "./harness.mjs";

test(
  "create_project trims the name and lays out the folder",
  withServer(async (client, dir) => {
    const info = await ok(client, "create_project", { project_name: " \t demo\u3000 ", parent_dir: dir });
    const root = path.join(dir, "demo");
    assert.deepEqual(info, {
      project_name: "demo",
      project_root: root,
      project_file: path.join(root, "project.tessaryn"),
      assets_dir: path.join(root, "assets"),
      exports_dir: path.join(root, "exports"),
      composition_count: 0,
      asset_count: 0,
      compositions: [],
      assets: [],
    });
    const file = fs.readFileSync(info.project_file, "utf8");
    assert.equal(file.length, 91);
    assert.ok(file.endsWith("}"));
    assert.ok(fs.statSync(info.assets_dir).isDirectory());
    assert.ok(fs.statSync(info.exports_dir).isDirectory());

    const again = await call(client, "create_project", { project_name: "demo", parent_dir: dir });
    assert.equal(again.isError, true);
    assert.equal(
      again.text,
      `create_project failed: project already exists at '${root}' \u2014 use open_project instead`,
    );

    fs.mkdirSync(path.join(dir, "full"));
    fs.writeFileSync(path.join(dir, "full", "note.txt"), "x");
    const full = await call(client, "create_project", { project_name: "full", parent_dir: dir });
    assert.equal(
      full.text,
      `create_project failed: project root '${path.join(dir, "full")}' already exists and is not empty`,
    );

    fs.writeFileSync(path.join(dir, "plain"), "x");
    const plain = await call(client, "create_project", { project_name: "plain", parent_dir: dir });
    assert.equal(plain.text, `create_project failed: cannot read '${path.join(dir, "plain")}'`);

    const blank = await call(client, "create_project", { project_name: " \u3000\t", parent_dir: dir });
    assert.equal(blank.text, "create_project failed: project_name cannot be empty");

    // The failures left the first project open.
    assert.equal((await ok(client, "get_project_info")).project_name, "demo");
  }),
);

test(
  "tools that need a project say so before one is open",
  withServer(async (client) => {
    const info = await call(client, "get_project_info");
    assert.equal(info.isError, true);
    assert.equal(info.text, NO_PROJECT);
    assert.equal((await call(client, "save_project")).text, `save_project failed: ${NO_PROJECT}`);
    assert.equal((await call(client, "list_compositions")).text, NO_PROJECT);
    const create = await call(client, "create_composition", { name: "a", width: 10, height: 10 });
    assert.equal(create.text, `create_composition failed: ${NO_PROJECT}`);
    // The size is checked first.
    for (const [width, height] of [[0, 10], [8193, 10], [10, 0]]) {
      const r = await call(client, "create_composition", { name: "a", width, height });
      assert.equal(r.text, "create_composition failed: width and height must be 1-8192");
    }
    assert.equal((await call(client, "get_canvas", { composition_id: "cmp_001" })).text,
                 "canvas not found: cmp_001");
  }),
);

test(
  "a saved project opens in a second process with the same compositions",
  withServer(async (client, dir) => {
    const project = await ok(client, "create_project", { project_name: "trip", parent_dir: dir });
    const a = await ok(client, "create_composition", { name: "Cover", width: 8192, height: 1, kind: "poster" });
    const b = await ok(client, "create_composition", { name: "Back", width: 20, height: 30, dpi: 300, background: "#f80" });
    assert.equal(a.composition_id, "cmp_001");
    assert.equal(b.composition_id, "cmp_002");
    assert.equal(a.kind, "poster");
    assert.equal(b.kind, null);
    assert.equal(a.dpi, 72);
    assert.equal(b.dpi, 300);
    const drawn = await call(client, "draw", {
      composition_id: "cmp_002",
      commands: [{ type: "layer_create", name: "ink" }, ["layer_create", "wash", 0.5]],
    });
    assert.equal(drawn.isError, false, drawn.text);
    const saved = await ok(client, "save_project");
    assert.equal(saved.saved, true);
    assert.equal(saved.composition_count, 2);
    assert.equal(saved.bytes, fs.statSync(project.project_file).size);
    const before = (await ok(client, "list_compositions")).compositions;
    assert.equal(before[1].command_count, 2);

    const second = await start();
    try {
      const opened = await ok(second, "open_project", { project_root: project.project_root + "/" });
      assert.equal(opened.project_root, project.project_root + "/");
      assert.equal(opened.project_file, project.project_file);
      assert.equal(opened.composition_count, 2);
      assert.deepEqual((await ok(second, "list_compositions")).compositions, before);
    } finally {
      await second.close();
    }
  }),
);

test(
  "a damaged payload refuses the file and keeps the open project",
  withServer(async (client, dir) => {
    const first = await ok(client, "create_project", { project_name: "first", parent_dir: dir });
    const other = await ok(client, "create_project", { project_name: "other", parent_dir: dir });
    await ok(client, "create_composition", { name: "a", width: 4, height: 4 });
    await ok(client, "create_composition", { name: "b", width: 4, height: 4 });
    const doc = JSON.parse(fs.readFileSync(other.project_file, "utf8"));
    doc.compositions[1].canvas_base64 = doc.compositions[1].canvas_base64.slice(0, -1);
    fs.writeFileSync(other.project_file, JSON.stringify(doc));

    await ok(client, "open_project", { project_root: first.project_root });
    const r = await call(client, "open_project", { project_root: other.project_root });
    assert.equal(r.text, "open_project failed: invalid composition payload: cmp_002");
    assert.equal((await ok(client, "get_project_info")).project_name, "first");

    fs.writeFileSync(other.project_file, "\uFEFF" + JSON.stringify(doc));
    const bom = await call(client, "open_project", { project_root: other.project_root });
    assert.equal(bom.text, `open_project failed: invalid project file '${other.project_file}'`);
    const none = await call(client, "open_project", { project_root: dir });
    assert.equal(none.text, `open_project failed: project file not found: '${path.join(dir, "project.tessaryn")}'`);
  }),
);

test(
  "composition ids are reused, renames keep places, reading leaves the file alone",
  withServer(async (client, dir) => {
    const project = await ok(client, "create_project", { project_name: "ids", parent_dir: dir });
    for (const name of ["one", "two", "three"]) {
      await ok(client, "create_composition", { name, width: 3, height: 3 });
    }
    const deleted = await ok(client, "delete_composition", { composition_id: "cmp_001" });
    assert.deepEqual(deleted, { composition_id: "cmp_001", deleted: true });
    const gone = await call(client, "get_composition_info", { composition_id: "cmp_001" });
    assert.equal(gone.text, "composition not found: cmp_001");
    const again = await ok(client, "create_composition", { name: "four", width: 3, height: 3 });
    assert.equal(again.composition_id, "cmp_001");
    const renamed = await ok(client, "rename_composition", { composition_id: "cmp_002", name: "" });
    assert.equal(renamed.name, "");

    const bytes = fs.readFileSync(project.project_file);
    const list = (await ok(client, "list_compositions")).compositions;
    assert.deepEqual(list.map((c) => [c.composition_id, c.name]),
                     [["cmp_002", ""], ["cmp_003", "three"], ["cmp_001", "four"]]);
    await ok(client, "get_composition_info", { composition_id: "cmp_003" });
    await ok(client, "get_project_info");
    assert.deepEqual(fs.readFileSync(project.project_file), bytes);
    const onDisk = JSON.parse(bytes.toString("utf8"));
    assert.deepEqual(onDisk.compositions.map((c) => c.composition_id), ["cmp_002", "cmp_003", "cmp_001"]);
  }),
);

test(
  "view and history tools",
  withServer(async (client, dir) => {
    await ok(client, "create_project", { project_name: "view", parent_dir: dir });
    const created = await ok(client, "create_composition", { name: "pic", width: 7, height: 5, background: "#123456" });
    for (const tool of ["undo", "redo"]) {
      assert.deepEqual(await ok(client, tool, { composition_id: "cmp_001", steps: 3 }), created);
    }
    const inspected = await ok(client, "inspect_canvas", { composition_id: "cmp_001" });
    assert.equal(inspected.composition_id, "cmp_001");
    assert.equal(inspected.kind, null);
    assert.equal(inspected.name, "pic");
    assert.equal(inspected.inspect.layers[0].non_empty_pixels, 35);
    assert.deepEqual(inspected.inspect.layers[0].bounds, [0, 0, 6, 4]);

    assert.equal((await call(client, "undo", { composition_id: "nope" })).text, "canvas not found: nope");
  }),
);

test(
  "get_canvas returns the summary and a PNG of the canvas's size",
  withServer(async (client, dir) => {
    await ok(client, "create_project", { project_name: "png", parent_dir: dir });
    const created = await ok(client, "create_composition", { name: "pic", width: 7, height: 5 });
    const canvas = await call(client, "get_canvas", { canvas_id: "cmp_001" });
    assert.equal(canvas.isError, false, canvas.text);
    assert.deepEqual(canvas.json, created);
    assert.equal(canvas.content.length, 2);
    assert.equal(canvas.content[1].type, "image");
    assert.equal(canvas.content[1].mimeType, "image/png");
    const png = Buffer.from(canvas.content[1].data, "base64");
    assert.equal(png.subarray(1, 4).toString("latin1"), "PNG");
    assert.equal(png.readUInt32BE(16), 7);
    assert.equal(png.readUInt32BE(20), 5);
  }),
);
