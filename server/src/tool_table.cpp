// The registration list: every tool's name, description and handler.

#include "router.hpp"
#include "tools.hpp"

namespace tessaryn {

namespace {

// The draw tool's description is kept apart because of its length; it names every command type a
// draw call accepts and points the client to the inspect_canvas and help tools, both registered
// below.
constexpr std::string_view kDrawDescription =
    "Execute drawing commands on a composition. Each command is a JSON object with a \"type\" "
    "field.\n"
    "\n"
    "Paint commands: stroke, fill, erase, scatter, fill_path, bezier, smudge\n"
    "Effect commands: diffuse, set_paper_grain, gradient, shadow, blur\n"
    "Vector/text: text (supports align: left/center/right), text_box, rect, ellipse, line, "
    "arrow, polygon\n"
    "Path commands: path_stroke, path_shape\n"
    "Image: either provide data:\"<base64>\" directly, or import an asset first and use "
    "{\"type\":\"image\",\"asset_id\":\"ast_001\",...}\n"
    "Clip commands: clip_rect, clip_ellipse, clip_path\n"
    "Mask commands: mask_image, mask_layer\n"
    "Layer commands: layer_create, layer_select, layer_set_opacity, layer_set_visible, "
    "clear_layer\n"
    "Transform commands: translate, rotate, scale, flip\n"
    "\n"
    "Use return_image=true only when you need to visually inspect the result. Use "
    "inspect_canvas for structural state. Call `help` for full command reference with "
    "examples.";

}  // namespace

// A fresh vector is built on each call, and the routes come back in the order they are pushed;
// nothing here sorts them or checks the names for duplicates.
std::vector<ToolRoute> tool_routes() {
  using namespace tools;
  std::vector<ToolRoute> routes;
  // Each route pairs the name a client calls with the handler given as a template argument. As
  // tools.hpp describes, the route reads the call's arguments into that handler's record before
  // the state lock is taken, so create_project only ever sees arguments that fit.
  routes.push_back(make_route<&create_project>(
      "create_project",
      "Create a new Tessaryn project under parent_dir/project_name. Initializes "
      "project.tessaryn, assets/, and exports/. A project must be open before you can create "
      "compositions or import assets."));
  // Its description says all compositions are restored into the current session, which is the
  // state that the other composition tools then work on.
  routes.push_back(make_route<&open_project>(
      "open_project",
      "Open an existing Tessaryn project root. Restores all compositions into the current "
      "session and reuses the project's assets/ and exports/ directories."));
  routes.push_back(make_route<&get_project_info>(
      "get_project_info",
      "Return the current project root, project file, assets/ and exports/ directories, plus "
      "the current compositions and assets."));
  routes.push_back(make_route<&save_project>(
      "save_project",
      "Persist the current project to project.tessaryn inside the current project root. Saves "
      "every composition together with the current asset registry."));
  // The composition_id it returns is the key that draw, the inspect tools, undo, redo and both
  // export tools take.
  routes.push_back(make_route<&create_composition>(
      "create_composition",
      "Create a new editable composition inside the current project. Returns a stable "
      "composition_id that all draw/inspect/export tools use."));
  routes.push_back(make_route<&list_compositions>(
      "list_compositions",
      "List all compositions in the current project with IDs, names, sizes, and command "
      "counts."));
  routes.push_back(make_route<&get_composition_info>(
      "get_composition_info",
      "Return metadata for a composition, including its dimensions, revision, layer count, and "
      "command count."));
  routes.push_back(make_route<&rename_composition>(
      "rename_composition", "Rename a composition without changing its composition_id."));
  routes.push_back(make_route<&delete_composition>(
      "delete_composition", "Delete a composition from the current project."));
  routes.push_back(make_route<&import_asset>(
      "import_asset",
      "Import an external asset into the current project's assets/ directory. Provide either "
      "path or data_base64. Returns an asset_id that image commands can reference via "
      "asset_id."));
  routes.push_back(make_route<&list_assets>(
      "list_assets", "List all imported assets registered in the current project."));
  routes.push_back(make_route<&get_asset_info>(
      "get_asset_info",
      "Return metadata for a single asset, including its stored_relative_path inside "
      "assets/."));
  // draw is the one route whose description comes from a named constant rather than an inline
  // literal.
  routes.push_back(make_route<&draw>("draw", kDrawDescription));
  routes.push_back(make_route<&get_canvas>(
      "get_canvas", "Get the current rendered image of a composition together with its metadata."));
  routes.push_back(make_route<&inspect_canvas>(
      "inspect_canvas",
      "Return structured inspection data for a composition: size, revision, command_count, "
      "active_layer, and per-layer visibility/non-empty pixel count/bounds."));
  routes.push_back(
      make_route<&undo>("undo", "Undo the last drawing operation(s) on a composition."));
  routes.push_back(
      make_route<&redo>("redo", "Redo a previously undone operation on a composition."));
  // The client-facing name is "export", but the handler is called export_image because export is a
  // reserved word in C++.
  routes.push_back(make_route<&export_image>(
      "export",
      "Export a composition as a base64 image in the specified format (png, jpeg, webp). "
      "Prefer export_composition for large outputs that should be saved directly under "
      "exports/."));
  routes.push_back(make_route<&export_composition>(
      "export_composition",
      "Save a rendered composition under the current project's exports/ directory. The "
      "filename must be relative to exports/ and its extension determines the output format."));
  // help takes no ServerState, so it touches no state and is answered at once on the reading
  // thread instead of waiting behind a running tool call.
  routes.push_back(make_route<&help>(
      "help",
      "Show a quick-start guide and list all available MCP tools and drawing commands with "
      "usage examples."));
  // All twenty handlers declared in tools.hpp have a route here.
  return routes;
}

}  // namespace tessaryn
