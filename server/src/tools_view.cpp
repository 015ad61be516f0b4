// Canvas view and history tools: the picture, the structure, undo and redo.
// None of them writes the project file; undo and redo change the canvas in
// memory, and the next saving tool carries the change to disk.

#include <utility>

#include "project_store.hpp"
#include "tools.hpp"
#include "canvas_json.hpp"

namespace tessaryn::tools {
namespace {

// The composition summary after stepping the canvas's history.
CallToolResult step_history(ServerState& state, const UndoRedoArgs& args, bool forward) {
  Result<Canvas*> canvas = state.store.get(args.composition_id);
  if (!canvas) return tool_error(canvas.error());
  std::uint64_t steps = args.steps.value_or(1);
  Result<void> stepped = forward ? (*canvas)->redo(steps) : (*canvas)->undo(steps);
  state.ahead.follow_back(args.composition_id, **canvas);
  if (!stepped) return tool_error(stepped.error());
  Result<Json> info = composition_info(state, args.composition_id);
  return info ? tool_text_result(*info) : tool_error(info.error());
}

}  // namespace

CallToolResult get_canvas(ServerState& state, CompositionIdArgs args) {
  // The canvas is looked up first, so a missing one is reported as such even
  // with no project open.
  Result<Canvas*> canvas = state.store.get(args.composition_id);
  if (!canvas) return tool_error(canvas.error());
  Result<Json> info = composition_info(state, args.composition_id);
  if (!info) return tool_error(info.error());
  return tool_text_with_image_result(*info, composition_png_content(**canvas));
}

CallToolResult inspect_canvas(ServerState& state, CompositionIdArgs args) {
  Result<Canvas*> canvas = state.store.get(args.composition_id);
  if (!canvas) return tool_error(canvas.error());
  if (!state.session) return tool_error_text(std::string(kNoProjectOpen));
  auto meta = state.session->compositions.find(args.composition_id);
  if (meta == state.session->compositions.end()) {
    return tool_error_text("composition not found: " + args.composition_id);
  }
  Json result = Json::object();
  result["composition_id"] = meta->second.composition_id;
  result["name"] = meta->second.name;
  result["kind"] = meta->second.kind ? Json(*meta->second.kind) : Json(nullptr);
  result["inspect"] = canvas_info_to_json((*canvas)->info());
  return tool_text_result(result);
}

CallToolResult undo(ServerState& state, UndoRedoArgs args) {
  return step_history(state, args, /*forward=*/false);
}

CallToolResult redo(ServerState& state, UndoRedoArgs args) {
  return step_history(state, args, /*forward=*/true);
}

}  // namespace tessaryn::tools
