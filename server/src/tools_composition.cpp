// Composition tools: create, list, describe, rename and delete compositions.
// The three that change a composition write the project file before answering.

#include <utility>

#include "project_store.hpp"
#include "tools.hpp"

namespace tessaryn::tools {
namespace {

// Used when the call gives no dpi.
constexpr std::uint32_t kDefaultDpi = 72;

// Puts "<tool> failed: " in front of the cause, as tools.hpp requires for tools that change state.
// The read-only tools further down call tool_error instead and report the cause alone.
CallToolResult failed(std::string_view tool, const Error& error) {
  return tool_error_text(std::string(tool) + " failed: " + error.message);
}

}  // namespace

CallToolResult create_composition(ServerState& state, CreateCompositionArgs args) {
  constexpr std::string_view tool = "create_composition";
  // The size is checked before anything else, open project included.
  if (args.width == 0 || args.height == 0 || args.width > kMaxCanvasSide ||
      args.height > kMaxCanvasSide) {
    return failed(tool, Error{"width and height must be 1-8192"});
  }
  if (!state.session) return failed(tool, Error{std::string(kNoProjectOpen)});
  ProjectSession& session = *state.session;
  // Only the id is chosen here; nothing is reserved, so a check that fails below leaves no trace
  // of it.
  std::string id = next_free_id("cmp", session.compositions);

  // The product is taken in 64 bits at four bytes a pixel, so it cannot wrap. For example, 1000 by
  // 500 asks for 2,000,000 bytes of room.
  if (Result<void> room = state.store.check_total_room(std::uint64_t{args.width} * args.height * 4); !room) {
    return failed(tool, room.error());
  }
  // The view points into args.background, which outlives the Canvas::create call.
  std::optional<std::string_view> background;
  if (args.background) background = *args.background;
  Result<Canvas> canvas =
      Canvas::create(args.width, args.height, args.dpi.value_or(kDefaultDpi), background);
  if (!canvas) return failed(tool, canvas.error());
  // The id is set before the canvas is moved into the store.
  canvas->set_id(id);
  state.store.insert(std::move(*canvas));
  // The order list and the map both need the id: list_compositions walks the order, while lookups
  // use the map.
  session.composition_order.push_back(id);
  session.compositions.insert_or_assign(id, CompositionMeta{id, std::move(args.name), std::move(args.kind)});

  // A failed save leaves the composition created in memory.
  if (Result<Json> saved = save_project_file(state); !saved) return failed(tool, saved.error());
  // The info is read back after the save, so the answer reflects the stored canvas.
  Result<Json> info = composition_info(state, id);
  return info ? tool_text_result(*info) : failed(tool, info.error());
}

CallToolResult list_compositions(ServerState& state) {
  if (!state.session) return tool_error_text(std::string(kNoProjectOpen));
  Json list = Json::array();
  // A single failing lookup fails the whole list; no partial list is returned.
  for (const std::string& id : state.session->composition_order) {
    Result<Json> info = composition_info(state, id);
    if (!info) return tool_error(info.error());
    list.push_back(std::move(*info));
  }
  Json result = Json::object();
  result["compositions"] = std::move(list);
  return tool_text_result(result);
}

CallToolResult get_composition_info(ServerState& state, CompositionIdArgs args) {
  Result<Json> info = composition_info(state, args.composition_id);
  return info ? tool_text_result(*info) : tool_error(info.error());
}

CallToolResult rename_composition(ServerState& state, RenameCompositionArgs args) {
  constexpr std::string_view tool = "rename_composition";
  if (!state.session) return failed(tool, Error{std::string(kNoProjectOpen)});
  auto meta = state.session->compositions.find(args.composition_id);
  if (meta == state.session->compositions.end()) {
    return failed(tool, Error{"composition not found: " + args.composition_id});
  }
  // Only the metadata name changes; the id, the canvas and its history stay as they were.
  meta->second.name = std::move(args.name);
  if (Result<Json> saved = save_project_file(state); !saved) return failed(tool, saved.error());
  Result<Json> info = composition_info(state, args.composition_id);
  return info ? tool_text_result(*info) : failed(tool, info.error());
}

CallToolResult delete_composition(ServerState& state, CompositionIdArgs args) {
  constexpr std::string_view tool = "delete_composition";
  if (!state.session) return failed(tool, Error{std::string(kNoProjectOpen)});
  ProjectSession& session = *state.session;
  auto meta = session.compositions.find(args.composition_id);
  if (meta == session.compositions.end()) {
    return failed(tool, Error{"composition not found: " + args.composition_id});
  }
  // Metadata, order, the saved canvas and the drawing-ahead draft are dropped before the store
  // entry. If the store entry turns out to be missing, the error returns with these already gone
  // and without writing the project file.
  session.compositions.erase(meta);
  remove_id(session.composition_order, args.composition_id);
  state.saved_canvases.erase(args.composition_id);
  state.ahead.forget(args.composition_id);
  if (!state.store.remove(args.composition_id)) {
    return failed(tool, Error{"composition store entry missing: " + args.composition_id});
  }
  // This runs after the removal, so the replays see the store without the deleted canvas.
  state.replays.follow(state.store);
  if (Result<Json> saved = save_project_file(state); !saved) return failed(tool, saved.error());
  Json result = Json::object();
  result["composition_id"] = std::move(args.composition_id);
  result["deleted"] = true;
  return tool_text_result(result);
}

}  // namespace tessaryn::tools
