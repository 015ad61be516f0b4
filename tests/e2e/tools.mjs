// End-to-end tests of the draw, asset and export tools: the built
// tessaryn-mcp driven by the MCP SDK's stdio client, each test with a fresh
// server and a fresh temporary folder.
//
// Usage: node tools.mjs <path to tessaryn-mcp>

import assert from "node:assert/strict";
import { test } from "node:test";
import { execFileSync } from "node:child_process";
import fs from "node:fs";
import path from "node:path";
import zlib from "node:zlib";

import { NO_PROJECT, call, ok, refused, start, withServer } from "./harness.mjs";

// A project "demo" under `dir` with one composition; gives the project info
// and the composition id.
async function projectWithComposition(client, dir, size = { width: 8, height: 6 }) {
  const project = await ok(client, "create_project", { project_name: "demo", parent_dir: dir });
  const composition = await ok(client, "create_composition", { name: "c", ...size });
  return { project, id: composition.composition_id };
}

// Width, height and straight RGBA bytes of a PNG of colour type 6, depth 8
// (what the server writes).
function decodePng(bytes) {
  assert.deepEqual([...bytes.subarray(0, 8)], [137, 80, 78, 71, 13, 10, 26, 10]);
  let offset = 8;
  let width = 0;
  let height = 0;
  const idat = [];
  while (offset < bytes.length) {
    const length = bytes.readUInt32BE(offset);
    const type = bytes.toString("latin1", offset + 4, offset + 8);
    const data = bytes.subarray(offset + 8, offset + 8 + length);
    if (type === "IHDR") {
      width = data.readUInt32BE(0);
      height = data.readUInt32BE(4);
      assert.equal(data[8], 8);
      assert.equal(data[9], 6);
    } else if (type === "IDAT") {
      idat.push(data);
    }
    offset += 12 + length;
  }
  const raw = zlib.inflateSync(Buffer.concat(idat));
  const stride = width * 4;
  const pixels = Buffer.alloc(stride * height);
  for (let y = 0; y < height; y++) {
    const filter = raw[y * (stride + 1)];
    const line = raw.subarray(y * (stride + 1) + 1, (y + 1) * (stride + 1));
    for (let x = 0; x < stride; x++) {
      const a = x >= 4 ? pixels[y * stride + x - 4] : 0;
      const b = y > 0 ? pixels[(y - 1) * stride + x] : 0;
      const c = x >= 4 && y > 0 ? pixels[(y - 1) * stride + x - 4] : 0;
      let predictor = 0;
      if (filter === 1) predictor = a;
      else if (filter === 2) predictor = b;
      else if (filter === 3) predictor = (a + b) >> 1;
      else if (filter === 4) {
        const p = a + b - c;
        const pa = Math.abs(p - a);
        const pb = Math.abs(p - b);
        const pc = Math.abs(p - c);
        predictor = pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
      }
      pixels[y * stride + x] = (line[x] + predictor) & 0xff;
    }
  }
  return { width, height, pixels };
}

async function canvasPng(client, id) {
  const r = await call(client, "get_canvas", { composition_id: id });
  assert.equal(r.isError, false, r.text);
  assert.equal(r.content[1].mimeType, "image/png");
  return decodePng(Buffer.from(r.content[1].data, "base64"));
}

async function info(client, id) {
  return ok(client, "get_composition_info", { composition_id: id });
}

// A small PNG to import, produced by the server itself.
async function pngBase64(client, id) {
  const r = await call(client, "export", { composition_id: id, format: "png", supersampling: 1 });
  assert.equal(r.isError, false, r.text);
  return r.content[1].data;
}

test(
  "the main road: draw, save, export under exports/, reopen and export again",
  withServer(async (client, dir) => {
    const { project, id } = await projectWithComposition(client, dir, { width: 12, height: 8 });
    await ok(client, "draw", {
      composition_id: id,
      commands: [
        { type: "fill", color: "#3366cc" },
        { type: "layer_create", name: "ink", opacity: 0.5 },
        { type: "fill", color: "#ff8000" },
        ["layer_create", "top"],
        { type: "layer_set_visible", layer: "top", visible: false },
        { type: "fill", color: "#00ff00" },
      ],
    });
    await ok(client, "save_project");
    const expected = await canvasPng(client, id);
    assert.equal(expected.width, 12);

    const exported = await ok(client, "export_composition", { composition_id: id, filename: "out/final.png" });
    const file = path.join(project.exports_dir, "out", "final.png");
    assert.deepEqual(exported, {
      saved: true,
      composition_id: id,
      path: file,
      bytes: fs.statSync(file).size,
      supersampling: 2,
      width: 12,
      height: 8,
    });
    const written = decodePng(fs.readFileSync(file));
    assert.equal(written.width, 12);
    assert.equal(written.height, 8);
    assert.deepEqual(written.pixels, expected.pixels);
    // The visible result: orange at half opacity over blue; the hidden layer adds nothing.
    assert.deepEqual([...written.pixels.subarray(0, 4)], [0x99, 0x73, 0x66, 0xff]);

    const second = await start();
    try {
      await ok(second, "open_project", { project_root: project.project_root });
      assert.deepEqual(await canvasPng(second, id), expected);
      await ok(second, "export_composition", { composition_id: id, filename: "out/again.png" });
      const again = decodePng(fs.readFileSync(path.join(project.exports_dir, "out", "again.png")));
      assert.deepEqual(again.pixels, expected.pixels);
    } finally {
      await second.close();
    }
  }),
);

test(
  "draw is all or nothing and reports the first failure",
  withServer(async (client, dir) => {
    const { id } = await projectWithComposition(client, dir);
    await ok(client, "draw", { composition_id: id, commands: [{ type: "fill", color: "#102030" }] });
    const before = await info(client, id);

    await refused(
      client,
      "draw",
      { composition_id: id, commands: [{ type: "fill", color: "#ff0000" }, { type: "clear_layer" }, { color: "#000" }] },
      "invalid command: missing field `type`",
    );
    assert.deepEqual(await info(client, id), before);

    await refused(
      client,
      "draw",
      { composition_id: id, commands: [{ type: "fill", color: "#ff0000" }, { type: "layer_select", layer: "nope" }] },
      "draw failed: layer not found: nope",
    );
    assert.deepEqual(await info(client, id), before);
    assert.deepEqual([...(await canvasPng(client, id)).pixels.subarray(0, 4)], [0x10, 0x20, 0x30, 0xff]);

    // Decoding comes before the lookup of the composition.
    const good = [{ type: "fill", color: "#ff0000" }];
    await refused(client, "draw", { composition_id: "cmp_999", commands: good }, "draw failed: canvas not found: cmp_999");
    await refused(client, "draw", { composition_id: "cmp_999", commands: [{}] }, "invalid command: missing field `type`");

    // A number beyond the 32-bit float range is refused; the project still saves and reopens.
    await refused(
      client,
      "draw",
      { composition_id: id, commands: [{ type: "fill", color: "#000", opacity: 1e39 }] },
      "invalid command: number out of range for a 32-bit float",
    );
    await ok(client, "save_project");
    const project = await ok(client, "get_project_info");
    await ok(client, "open_project", { project_root: project.project_root });
    assert.equal((await info(client, id)).command_count, before.command_count);

    // An empty list changes nothing visible and leaves nothing to undo.
    assert.deepEqual(await ok(client, "draw", { composition_id: id, commands: [] }), before);
    assert.deepEqual(await ok(client, "undo", { composition_id: id }), before);
  }),
);

test(
  "undo after draw reaches back to the call's start only, at most 100 steps",
  withServer(async (client, dir) => {
    const { id } = await projectWithComposition(client, dir);
    const start = await info(client, id);
    const three = [
      { type: "fill", color: "#111" },
      { type: "fill", color: "#222" },
      { type: "fill", color: "#333" },
    ];
    const drawn = await ok(client, "draw", { composition_id: id, commands: three });
    assert.equal(drawn.revision, start.revision + 3);
    assert.equal(drawn.command_count, 3);
    assert.deepEqual(await ok(client, "undo", { composition_id: id, steps: 3 }), start);
    assert.deepEqual(await ok(client, "undo", { composition_id: id }), start);

    const many = Array.from({ length: 120 }, (_, i) => ({ type: "fill", color: i % 2 ? "#abc" : "#cba" }));
    const after = await ok(client, "draw", { composition_id: id, commands: many });
    assert.equal(after.command_count, 120);
    const undone = await ok(client, "undo", { composition_id: id, steps: 200 });
    assert.equal(undone.command_count, 20);
    assert.equal(undone.revision, after.revision - 100);
  }),
);

test(
  "return_image adds a PNG of the canvas; unsaved drawing is gone on reopening",
  withServer(async (client, dir) => {
    const { project, id } = await projectWithComposition(client, dir);
    const plain = await call(client, "draw", { composition_id: id, commands: [] });
    assert.equal(plain.content.length, 1);
    const withImage = await call(client, "draw", {
      composition_id: id,
      commands: [{ type: "fill", color: "#ff0000" }],
      return_image: true,
    });
    assert.equal(withImage.isError, false, withImage.text);
    assert.equal(withImage.content.length, 2);
    assert.equal(withImage.content[1].mimeType, "image/png");
    const image = decodePng(Buffer.from(withImage.content[1].data, "base64"));
    assert.equal(image.width, 8);
    assert.deepEqual([...image.pixels.subarray(0, 4)], [255, 0, 0, 255]);

    await ok(client, "open_project", { project_root: project.project_root });
    assert.equal((await info(client, id)).command_count, 0);
  }),
);

test(
  "image commands resolve asset references before decoding",
  withServer(async (client, dir) => {
    const { project, id } = await projectWithComposition(client, dir);
    await ok(client, "draw", { composition_id: id, commands: [{ type: "fill", color: "#0000ff" }] });
    const png = await pngBase64(client, id);
    const asset = await ok(client, "import_asset", { data_base64: png, filename: "blue.png" });
    assert.equal(asset.asset_id, "ast_001");
    const place = { type: "image", x: 0, y: 0, width: 4, height: 3 };

    await ok(client, "draw", { composition_id: id, commands: [{ ...place, asset_id: "ast_001" }] });
    await ok(client, "draw", { composition_id: id, commands: [{ ...place, assetId: "ast_001" }] });
    await ok(client, "draw", { composition_id: id, commands: [{ ...place, asset_id: "ast_001", data: null }] });
    // A text `data` is used as it is: the asset is never looked up.
    await ok(client, "draw", { composition_id: id, commands: [{ ...place, asset_id: "ast_404", data: png }] });

    const noData = "invalid command: missing field `data`";
    await refused(client, "draw", { composition_id: id, commands: [{ ...place, asset_id: 5, assetId: "ast_001" }] }, noData);
    await refused(
      client,
      "draw",
      { composition_id: id, commands: [{ ...place, type: "mask_image", asset_id: "ast_001" }] },
      noData,
    );
    const capital = await call(client, "draw", { composition_id: id, commands: [{ ...place, type: "Image", asset_id: "ast_001" }] });
    assert.match(capital.text, /^invalid command: unknown variant `Image`/);
    const listForm = await call(client, "draw", { composition_id: id, commands: [["image", 0, 0, 4, 3]] });
    assert.equal(listForm.text, "invalid command: invalid length 4, expected struct variant DrawCommand::Image with 6 elements");
    await refused(
      client,
      "draw",
      { composition_id: id, commands: [{ ...place, asset_id: "ast_404" }] },
      "invalid command: asset not found: ast_404",
    );

    // Bytes that are no image pass decoding and fail in the engine.
    await ok(client, "import_asset", { data_base64: Buffer.from("not an image").toString("base64"), filename: "x.png" });
    await refused(
      client,
      "draw",
      { composition_id: id, commands: [{ ...place, asset_id: "ast_002" }] },
      "draw failed: failed to decode image data",
    );

    const stored = path.join(project.project_root, asset.stored_relative_path);
    fs.rmSync(stored);
    await refused(
      client,
      "draw",
      { composition_id: id, commands: [{ ...place, asset_id: "ast_001" }] },
      `invalid command: cannot read asset '${stored}'`,
    );
  }),
);

test(
  "a stored asset path from the project file is used only inside assets/",
  withServer(async (client, dir) => {
    const { project, id } = await projectWithComposition(client, dir);
    const png = await pngBase64(client, id);
    await ok(client, "import_asset", { data_base64: png, filename: "a.png" });
    await ok(client, "save_project");
    // A project file whose asset points at the project file itself.
    const text = fs.readFileSync(project.project_file, "utf8");
    fs.writeFileSync(project.project_file, text.replace("assets/ast_001-a.png", "assets/../project.tessaryn"));
    await ok(client, "open_project", { project_root: project.project_root });
    const r = await call(client, "draw", {
      composition_id: id,
      commands: [{ type: "image", x: 0, y: 0, width: 1, height: 1, asset_id: "ast_001" }],
    });
    assert.equal(r.text, `invalid command: cannot read asset '${project.project_root}/assets/../project.tessaryn'`);
  }),
);

test(
  "draw without an open project",
  withServer(async (client) => {
    await refused(
      client,
      "draw",
      { composition_id: "cmp_001", commands: [{ type: "fill", color: "#000" }] },
      "draw failed: canvas not found: cmp_001",
    );
    await refused(
      client,
      "draw",
      { composition_id: "cmp_001", commands: [{ type: "image", asset_id: "ast_001" }] },
      `invalid command: ${NO_PROJECT}`,
    );
  }),
);

test(
  "import_asset names, stores and registers assets",
  withServer(async (client, dir) => {
    await refused(client, "import_asset", { data_base64: "", filename: "a.png" }, `import_asset failed: ${NO_PROJECT}`);
    await refused(client, "list_assets", {}, NO_PROJECT);
    await refused(client, "get_asset_info", { asset_id: "ast_001" }, NO_PROJECT);
    const project = await ok(client, "create_project", { project_name: "demo", parent_dir: dir });
    assert.deepEqual(await ok(client, "list_assets"), { assets: [] });

    const uri = await ok(client, "import_asset", { data_base64: "data:image/jpeg;base64,/9j/", mime_type: "image/jpeg" });
    assert.deepEqual(uri, {
      asset_id: "ast_001",
      mime_type: "image/jpeg",
      original_filename: "ast_001.jpg",
      size_bytes: 3,
      stored_relative_path: "assets/ast_001-ast_001.jpg",
    });
    assert.deepEqual([...fs.readFileSync(path.join(project.project_root, uri.stored_relative_path))], [0xff, 0xd8, 0xff]);

    const source = path.join(dir, "My Photo!.PNG");
    fs.writeFileSync(source, "abc");
    const byPath = await ok(client, "import_asset", { path: source });
    assert.deepEqual(byPath, {
      asset_id: "ast_002",
      mime_type: "image/png",
      original_filename: "My Photo!.PNG",
      size_bytes: 3,
      stored_relative_path: "assets/ast_002-My-Photo.PNG",
    });

    const empty = await ok(client, "import_asset", { data: "", filename: "../../evil/x" });
    assert.equal(empty.stored_relative_path, "assets/ast_003-x.bin");
    assert.equal(empty.mime_type, null);
    assert.equal(empty.size_bytes, 0);
    assert.ok(fs.existsSync(path.join(project.assets_dir, "ast_003-x.bin")));

    await refused(client, "import_asset", { path: source, data_base64: "" }, "import_asset failed: provide exactly one of path or data_base64");
    await refused(client, "import_asset", {}, "import_asset failed: provide exactly one of path or data_base64");
    await refused(client, "import_asset", { data_base64: "QQ==\n", filename: "a.png" }, "import_asset failed: invalid base64 asset payload");
    await refused(client, "import_asset", { data_base64: "QQ", filename: "a.png" }, "import_asset failed: invalid base64 asset payload");
    await refused(
      client,
      "import_asset",
      { data_base64: "QQ==", mime_type: "image/jpg" },
      "import_asset failed: filename or mime_type is required for base64 imports",
    );

    // Only regular files are read: a FIFO, a folder or a device is refused at once.
    const fifo = path.join(dir, "pipe.png");
    execFileSync("mkfifo", [fifo]);
    const notRegular = ": not a regular file";
    for (const [p, cause] of [[fifo, notRegular], [dir, ""], ["/dev/zero", notRegular], [path.join(dir, "missing.png"), ""]]) {
      await refused(client, "import_asset", { path: p }, `import_asset failed: cannot read asset path '${p}'${cause}`);
    }

    const listed = await ok(client, "list_assets");
    assert.deepEqual(
      listed.assets.map((a) => a.asset_id),
      ["ast_001", "ast_002", "ast_003"],
    );
    assert.deepEqual(await ok(client, "get_asset_info", { assetId: "ast_002" }), byPath);
    await refused(client, "get_asset_info", { asset_id: "ast_404" }, "asset not found: ast_404");
    // The registry reached the project file.
    const saved = JSON.parse(fs.readFileSync(project.project_file, "utf8"));
    assert.deepEqual(saved.assets, listed.assets);
  }),
);

test(
  "export returns the image inline; format words are exact",
  withServer(async (client, dir) => {
    const { id } = await projectWithComposition(client, dir);
    const png = await call(client, "export", { composition_id: id, format: "png" });
    assert.equal(png.isError, false, png.text);
    assert.deepEqual(png.json, { composition_id: id, format: "png", supersampling: 2, width: 8, height: 6 });
    assert.equal(png.content[1].mimeType, "image/png");
    assert.equal(decodePng(Buffer.from(png.content[1].data, "base64")).height, 6);

    const jpg = await call(client, "export", { composition_id: id, format: "jpg", quality: 50 });
    assert.deepEqual(jpg.json, { composition_id: id, format: "jpg", supersampling: 1, width: 8, height: 6 });
    assert.equal(jpg.content[1].mimeType, "image/jpeg");
    assert.deepEqual([...Buffer.from(jpg.content[1].data, "base64").subarray(0, 2)], [0xff, 0xd8]);
    const webp = await call(client, "export", { composition_id: id, format: "webp", supersampling: 4 });
    assert.equal(webp.json.supersampling, 4);
    assert.equal(webp.content[1].mimeType, "image/webp");

    const badFormat = "export failed: format must be png, jpeg, or webp";
    await refused(client, "export", { composition_id: id, format: "PNG" }, badFormat);
    await refused(client, "export", { composition_id: id, format: "" }, badFormat);
    await refused(client, "export", { composition_id: "cmp_999", format: "gif" }, badFormat);
    await refused(client, "export", { composition_id: "cmp_999", format: "png" }, "export failed: canvas not found: cmp_999");
    for (const supersampling of [0, 3]) {
      await refused(
        client,
        "export",
        { composition_id: id, format: "png", supersampling },
        "export failed: supersampling must be one of: 1, 2, 4",
      );
    }
  }),
);

test(
  "export_composition writes only inside exports/",
  withServer(async (client, dir) => {
    const { project, id } = await projectWithComposition(client, dir);
    const failed = "export_composition failed: ";
    const within = `${failed}filename must stay within exports/`;
    await refused(client, "export_composition", { composition_id: id, filename: "../x.png" }, within);
    await refused(client, "export_composition", { composition_id: id, filename: "sub/../x.png" }, within);
    await refused(client, "export_composition", { composition_id: id, filename: "../x.gif" }, within);
    await refused(
      client,
      "export_composition",
      { composition_id: id, filename: "/tmp/x.png" },
      `${failed}filename must be relative to exports/`,
    );
    await refused(
      client,
      "export_composition",
      { composition_id: id, filename: "x.gif" },
      `${failed}unsupported extension in 'x.gif' \u2014 use .png, .jpg, or .webp`,
    );

    // Links inside exports/ that lead outside: a folder and a file.
    const outside = path.join(dir, "outside");
    fs.mkdirSync(outside);
    fs.symlinkSync(outside, path.join(project.exports_dir, "away"));
    await refused(client, "export_composition", { composition_id: id, filename: "away/x.png" }, within);
    await refused(client, "export_composition", { composition_id: id, filename: "away/deeper/x.png" }, within);
    const victim = path.join(outside, "victim.png");
    fs.writeFileSync(victim, "keep");
    fs.symlinkSync(victim, path.join(project.exports_dir, "link.png"));
    await refused(client, "export_composition", { composition_id: id, filename: "link.png" }, within);
    assert.equal(fs.readFileSync(victim, "utf8"), "keep");
    assert.deepEqual(fs.readdirSync(outside), ["victim.png"]);

    // A FIFO where the file goes is refused without waiting for a reader.
    execFileSync("mkfifo", [path.join(project.exports_dir, "pipe.png")]);
    const pipe = await call(client, "export_composition", { composition_id: id, filename: "pipe.png" });
    assert.equal(pipe.isError, true);

    // Accepted names: a capital ending in a new sub-folder, ".jpeg", a second write.
    const shot = await ok(client, "export_composition", { composition_id: id, filename: "Sub/Shot.PNG" });
    assert.equal(shot.supersampling, 2);
    assert.equal(shot.path, path.join(project.exports_dir, "Sub", "Shot.PNG"));
    assert.equal(fs.statSync(shot.path).size, shot.bytes);
    const jpeg = await ok(client, "export_composition", { composition_id: id, filename: "a.jpeg", quality: 10 });
    assert.equal(jpeg.supersampling, 1);
    await ok(client, "draw", { composition_id: id, commands: [{ type: "fill", color: "#ff0000" }] });
    const again = await ok(client, "export_composition", { composition_id: id, filename: "Sub/Shot.PNG", supersampling: 1 });
    assert.equal(fs.statSync(again.path).size, again.bytes);
    assert.deepEqual([...decodePng(fs.readFileSync(again.path)).pixels.subarray(0, 4)], [255, 0, 0, 255]);
  }),
);

test(
  "asset and export links that leave the project are not followed",
  withServer(async (client, dir) => {
    const { project, id } = await projectWithComposition(client, dir);
    const leaves = "link leads outside the project";
    const stored = path.join(project.assets_dir, "ast_001-a.png");
    await ok(client, "import_asset", { data_base64: await pngBase64(client, id), filename: "a.png" });
    fs.rmSync(stored);
    fs.symlinkSync("/etc/passwd", stored);
    await refused(
      client,
      "draw",
      { composition_id: id, commands: [{ type: "image", x: 0, y: 0, width: 1, height: 1, asset_id: "ast_001" }] },
      `invalid command: cannot read asset '${stored}': ${leaves}`,
    );

    const outside = path.join(dir, "outside");
    fs.mkdirSync(outside);
    fs.rmSync(project.exports_dir, { recursive: true });
    fs.symlinkSync(outside, project.exports_dir);
    await refused(
      client,
      "export_composition",
      { composition_id: id, filename: "x.png" },
      "export_composition failed: exports folder leads outside the project",
    );
    assert.deepEqual(fs.readdirSync(outside), []);
  }),
);

test(
  "export_composition needs a project only after rendering",
  withServer(async (client) => {
    await refused(
      client,
      "export_composition",
      { composition_id: "cmp_001", filename: "x.bmp" },
      "export_composition failed: unsupported extension in 'x.bmp' \u2014 use .png, .jpg, or .webp",
    );
    await refused(
      client,
      "export_composition",
      { composition_id: "cmp_001", filename: "x.png" },
      "export_composition failed: canvas not found: cmp_001",
    );
  }),
);

// The six vector shapes of one scene on a white 40 x 30 canvas, with a pixel
// inside each and its colour.
const SHAPE_SCENE = [
  [{ type: "rect", x: 2, y: 2, width: 10, height: 6, fill: "#ff0000", radius: 2 }, [6, 4], [255, 0, 0]],
  [{ type: "ellipse", cx: 20, cy: 6, rx: 5, ry: 3.5, fill: "#00ff00", stroke: "#000000" }, [20, 6], [0, 255, 0]],
  [{ type: "line", x1: 2, y1: 14, x2: 12, y2: 14, width: 2, color: "#0000ff" }, [6, 13], [0, 0, 255]],
  [{ type: "arrow", x1: 16, y1: 14, x2: 34, y2: 14, width: 2, color: "#202020" }, [30, 14], [32, 32, 32]],
  [{ type: "polygon", cx: 8, cy: 23, r: 5, sides: 6, fill: "#ffff00", stroke: "#000000" }, [8, 23], [255, 255, 0]],
  [
    {
      type: "path_shape",
      segments: [
        { type: "move_to", x: 20, y: 18 },
        { type: "line_to", x: 38, y: 18 },
        ["line_to", 38, 29],
        { type: "close" },
      ],
      fill: "#ff00ff",
      stroke: "#000000",
      stroke_width: 1.5,
    },
    [34, 21],
    [255, 0, 255],
  ],
];

function pixelAt(image, [x, y]) {
  const i = (y * image.width + x) * 4;
  return [...image.pixels.subarray(i, i + 4)];
}

test(
  "each vector shape draws through the draw tool and exports, plain and supersampled",
  withServer(async (client, dir) => {
    const project = await ok(client, "create_project", { project_name: "demo", parent_dir: dir });
    const { composition_id: id } = await ok(client, "create_composition", {
      name: "shapes",
      width: 40,
      height: 30,
      background: "#ffffff",
    });
    for (const [index, [command]] of SHAPE_SCENE.entries()) {
      const drawn = await ok(client, "draw", { composition_id: id, commands: [command] });
      assert.equal(drawn.command_count, index + 1);
    }

    await ok(client, "export_composition", { composition_id: id, filename: "plain.png", supersampling: 1 });
    const fine = await ok(client, "export_composition", { composition_id: id, filename: "fine.png", supersampling: 2 });
    assert.equal(fine.supersampling, 2);
    const one = decodePng(fs.readFileSync(path.join(project.exports_dir, "plain.png")));
    const two = decodePng(fs.readFileSync(fine.path));
    for (const image of [one, two]) {
      assert.equal(image.width, 40);
      assert.equal(image.height, 30);
      // Inside every shape its colour, in both; the corner stays white.
      for (const [command, at, rgb] of SHAPE_SCENE) {
        assert.deepEqual(pixelAt(image, at), [...rgb, 255], `${command.type} at ${at}`);
      }
      assert.deepEqual(pixelAt(image, [0, 29]), [255, 255, 255, 255]);
    }
    // The supersampled shapes have edges between their colour and white.
    assert.notDeepEqual(two.pixels, one.pixels);
    const greys = new Set();
    for (let i = 0; i < two.pixels.length; i += 4) greys.add(two.pixels[i + 1]);
    assert.ok([...greys].some((g) => g !== 0 && g !== 255 && g !== 32));

    // A shape that fails when applied fails the whole draw.
    const bad = await call(client, "draw", {
      composition_id: id,
      commands: [{ type: "polygon", cx: 5, cy: 5, r: 4, sides: 2, fill: "#000000" }],
    });
    assert.equal(bad.text, "draw failed: polygon requires at least 3 sides and a positive radius");
  }),
);
