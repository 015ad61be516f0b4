// Project tools: create, open, describe and save the project folder.

#include <algorithm>
#include <functional>
#include <span>
#include <utility>

#include "project_file.hpp"
#include "project_fs.hpp"
#include "project_store.hpp"
#include "tessaryn/base64.hpp"
#include "tools.hpp"

namespace tessaryn::tools {
namespace {

Result<void> check_new_root(const std::string& root) {
  if (path_exists(path_join(root, "project.tessaryn"))) {
    return fail("project already exists at '" + root +
                "' \xE2\x80\x94 use open_project instead");
  }
  if (!path_exists(root)) return {};
  FolderListing listing = look_into_folder(root);
  switch (listing.status) {
    case FolderListing::Status::CannotList:
      return std::unexpected(path_error_context(Error{listing.os_message}, PathContext::CannotRead, root));
    case FolderListing::Status::EntryError:
      return fail(listing.os_message);
    case FolderListing::Status::NotEmpty:
      return fail("project root '" + root + "' already exists and is not empty");
    case FolderListing::Status::Empty:
      break;
  }
  return {};
}

// The project file's content as a session and its canvases, built apart from
// the state so that a refused file leaves the open project as it was.
struct OpenedProject {
  ProjectSession session;
  CanvasStore store;
};

// The canvas the last save of composition `id` kept, when that save wrote the
// very canvas file `payload` holds. The payload is compared with the saved
// parts as text, without decoding it: a byte string has one accepted text.
const ServerState::SavedCanvas* kept_canvas(const ServerState& state, const std::string& id,
                                            std::string_view payload) {
  auto saved = state.saved_canvases.find(id);
  if (saved == state.saved_canvases.end() || !base64_is_text_of(payload, saved->second.file.pieces())) {
    return nullptr;
  }
  return &saved->second;
}

// The canvas a canvas file reads back as, within the budget `exact` gives:
// the kept one when there is one (see kept_canvas), replayed from `bytes`
// otherwise. That replay waits for the canvas's first use when `pending`
// allows and it is proven to succeed within `bound`, and also, unless the
// bound is exact, to be the same for every budget up to it (which exact()
// need not be worked out for).
Result<Canvas> read_canvas(const ServerState::SavedCanvas* kept, std::span<const std::uint8_t> bytes,
                           LayerBudget bound, bool bound_is_exact, const std::function<Result<LayerBudget>()>& exact,
                           bool pending) {
  if (pending && !kept) return Canvas::from_bytes_pending(bytes, bound, bound_is_exact ? nullptr : exact);
  Result<LayerBudget> budget = exact();
  if (!budget) return std::unexpected(budget.error());
  if (kept) {
    Result<Canvas> canvas = kept->canvas.working_copy();
    if (!canvas) return canvas;
    canvas->set_layer_budget(*budget);
    // The replay would have allocated these layers one by one within the budget.
    if (auto room = canvas->check_layer_room(0); !room) return std::unexpected(room.error());
    return canvas;
  }
  return Canvas::from_bytes(bytes, *budget);
}

// `held` is the layer memory of the open project, which stays in memory
// until the new one has been read.
Result<OpenedProject> read_project(const ServerState& state, const std::string& root, std::uint64_t held) {
  OpenedProject opened{session_at({}, root), CanvasStore{}};
  ProjectSession& session = opened.session;
  if (!path_exists(session.project_file)) {
    return fail("project file not found: '" + session.project_file + "'");
  }
  Result<ProjectFileText> bytes = read_project_file_text(session.project_file);
  if (!bytes) {
    // The system's own text as it is; a refusal by the file rules names the file.
    if (!is_file_rule_refusal(bytes.error())) return std::unexpected(bytes.error());
    return fail("project file '" + session.project_file + "': " + bytes.error().message);
  }
  Result<ProjectFileInPlace> read = std::unexpected(Error{});
  if (bytes->refusal) {
    read = std::unexpected(*bytes->refusal);
  } else {
    read = parse_project_file_in_place(bytes->bytes);
  }
  if (!read) {
    return std::unexpected(
        path_error_context(read.error(), PathContext::InvalidProjectFile, session.project_file));
  }
  ProjectFile& file = read->file;
  session.project_name = std::move(file.project_name);

  for (std::size_t i = 0; i < file.compositions.size(); ++i) {
    ProjectCompositionFile& entry = file.compositions[i];
    const std::string_view payload = read->payload(i);
    const ServerState::SavedCanvas* kept = kept_canvas(state, entry.composition_id, payload);
    std::optional<std::vector<std::uint8_t>> canvas_bytes;
    if (!kept) {
      canvas_bytes = base64_decode(payload);
      if (!canvas_bytes) return fail("invalid composition payload: " + entry.composition_id);
    }
    // The canvases read so far count as replayed: at the most they will
    // hold, or exactly (those whose replay waits are then replayed here).
    const LayerBudget bound{kCompositionLayerBudgetBytes, held + opened.store.held_pixel_bytes_at_most()};
    auto exact = [&]() -> Result<LayerBudget> {
      Result<std::uint64_t> read_so_far = opened.store.held_pixel_bytes();
      if (!read_so_far) return std::unexpected(read_so_far.error());
      return LayerBudget{kCompositionLayerBudgetBytes, held + *read_so_far};
    };
    Result<Canvas> canvas = read_canvas(kept, canvas_bytes ? std::span<const std::uint8_t>(*canvas_bytes)
                                                           : std::span<const std::uint8_t>(), bound,
                                        !opened.store.has_pending_replays(), exact, state.replay_on_first_use);
    if (!canvas) {
      // A refusal by a layer budget says which one: the file is sound, the
      // memory it asks for is not granted.
      std::string reason = is_layer_budget_error(canvas.error()) ? ": " + canvas.error().message : "";
      return fail("cannot load composition: " + entry.composition_id + reason);
    }
    canvas->set_id(entry.composition_id);
    opened.store.insert(std::move(*canvas));
    session.composition_order.push_back(entry.composition_id);
    CompositionMeta meta{entry.composition_id, std::move(entry.name), std::move(entry.kind)};
    session.compositions.insert_or_assign(std::move(entry.composition_id), std::move(meta));
  }
  for (AssetRecord& asset : file.assets) {
    session.asset_order.push_back(asset.asset_id);
    std::string id = asset.asset_id;
    session.assets.insert_or_assign(std::move(id), std::move(asset));
  }
  return opened;
}

}  // namespace

CallToolResult create_project(ServerState& state, CreateProjectArgs args) {
  auto failed = [](const Error& error) {
    return tool_error_text("create_project failed: " + error.message);
  };
  std::string name = trim_white_space(args.project_name);
  if (name.empty()) return failed(Error{"project_name cannot be empty"});
  std::string root = path_join(args.parent_dir, name);
  if (Result<void> fresh = check_new_root(root); !fresh) return failed(fresh.error());
  ProjectSession session = session_at(std::move(name), std::move(root));
  for (const std::string* dir : {&session.assets_dir, &session.exports_dir}) {
    if (Result<void> made = create_dir_all(*dir); !made) return failed(made.error());
  }

  state.store = CanvasStore{};
  state.saved_canvases.clear();
  state.ahead.forget_all();
  state.replays.follow(state.store);
  state.session = std::move(session);
  if (Result<Json> saved = save_project_file(state); !saved) return failed(saved.error());
  Result<Json> info = project_info(state);
  return info ? tool_text_result(*info) : failed(info.error());
}

CallToolResult open_project(ServerState& state, OpenProjectArgs args) {
  // The open project's canvases count as replayed (those whose replay waits
  // are replayed here).
  Result<std::uint64_t> held = state.store.held_pixel_bytes();
  if (!held) return tool_error_text("open_project failed: " + held.error().message);
  Result<OpenedProject> opened = read_project(state, args.project_root, *held);
  if (!opened) return tool_error_text("open_project failed: " + opened.error().message);
  state.store = std::move(opened->store);
  std::erase_if(state.saved_canvases, [&](const auto& saved) { return !state.store.contains(saved.first); });
  state.session = std::move(opened->session);
  state.ahead.reopened(state.store);
  state.replays.follow(state.store);
  Result<Json> info = project_info(state);
  return info ? tool_text_result(*info) : tool_error_text("open_project failed: " + info.error().message);
}

CallToolResult get_project_info(ServerState& state) {
  Result<Json> info = project_info(state);
  return info ? tool_text_result(*info) : tool_error(info.error());
}

CallToolResult save_project(ServerState& state) {
  Result<Json> saved = save_project_file(state);
  return saved ? tool_text_result(*saved)
               : tool_error_text("save_project failed: " + saved.error().message);
}

}  // namespace tessaryn::tools
