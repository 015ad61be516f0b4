// Project tools: create, open, describe and save the project folder.

#include <algorithm>
#include <functional>
#include <set>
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
  // The compositions whose canvas was taken from the last save's.
  std::set<std::string, std::less<>> taken;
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

// The layer memory of the canvases of a project being opened, which are read
// one at a time beside everything the open replaces: the open project's
// canvases and the canvases its saves kept. Those stay until the open
// succeeds, and then go, but for the saved canvases the new project takes,
// whose layers its canvases share.
class OpenBudget {
 public:
  OpenBudget(const ServerState& state, std::vector<Canvas>& read)
      : read_(read), replaced_(state.store.canvases()), outside_(state.layer_bytes_held_outside) {
    for (const auto& [id, saved] : state.saved_canvases) replaced_.push_back(&saved.canvas);
  }

  // What a canvas may hold once the open has succeeded: the canvases read so
  // far are all it is held beside (those whose replay waits at the most they
  // will hold).
  LayerBudget after() const { return {kCompositionLayerBudgetBytes, together(false, true)}; }

  // What a canvas replayed during the open may hold: its layers are made
  // beside those of the canvases replaced too.
  LayerBudget now() const { return {kCompositionLayerBudgetBytes, together(true, true)}; }

  // Runs the replays of the canvases read so far that wait, each where it
  // fits beside what is held at the moment (the others count at the most they
  // will hold): the budgets above are then exact as far as memory allows.
  Result<void> settle() {
    for (Canvas& canvas : read_) {
      if (!canvas.replay_pending()) continue;
      const std::uint64_t held = together(true, false);
      const std::uint64_t more = canvas.held_pixel_bytes_at_most();
      if (held > kTotalLayerBudgetBytes || more > kTotalLayerBudgetBytes - held) continue;
      if (Result<void> finished = canvas.finish_replay(); !finished) return finished;
    }
    return {};
  }

 private:
  // The bytes the replaced canvases (with `replaced`) and the canvases read
  // (those whose replay waits with `pending`) hold, each buffer counted once.
  std::uint64_t together(bool replaced, bool pending) const {
    std::vector<const Canvas*> canvases;
    if (replaced) canvases = replaced_;
    for (const Canvas& canvas : read_) {
      if (pending || !canvas.replay_pending()) canvases.push_back(&canvas);
    }
    return Canvas::held_pixel_bytes_together(canvases) + outside_;
  }

  std::vector<Canvas>& read_;
  std::vector<const Canvas*> replaced_;
  std::uint64_t outside_;
};

// The canvas a canvas file reads back as: the kept one when there is one (see
// kept_canvas), which costs no memory of its own, replayed from `bytes`
// otherwise. That replay waits for the canvas's first use, which comes once
// the open has succeeded, when `pending` allows and it is proven to succeed,
// and to be the same, within any budget up to budget.after(); otherwise it
// runs here, within budget.now().
Result<Canvas> read_canvas(const ServerState::SavedCanvas* kept, std::span<const std::uint8_t> bytes,
                           OpenBudget& budget, bool pending) {
  auto now = [&]() -> Result<LayerBudget> {
    if (Result<void> settled = budget.settle(); !settled) return std::unexpected(settled.error());
    return budget.now();
  };
  if (pending && !kept) return Canvas::from_bytes_pending(bytes, budget.after(), now);
  if (kept) {
    if (Result<void> settled = budget.settle(); !settled) return std::unexpected(settled.error());
    // The copy shares the kept canvas's layers, so it is made within no
    // budget of the moment; the new project must hold them within its own.
    Canvas source = kept->canvas;
    source.set_layer_budget(LayerBudget{});
    Result<Canvas> canvas = source.working_copy();
    if (!canvas) return canvas;
    canvas->set_layer_budget(budget.after());
    // The replay would have allocated these layers one by one within the budget.
    if (auto room = canvas->check_layer_room(0); !room) return std::unexpected(room.error());
    return canvas;
  }
  Result<LayerBudget> exact = now();
  if (!exact) return std::unexpected(exact.error());
  return Canvas::from_bytes(bytes, *exact);
}

Result<OpenedProject> read_project(const ServerState& state, const std::string& root) {
  OpenedProject opened{session_at({}, root), CanvasStore{}, {}};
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

  std::vector<Canvas> canvases;
  canvases.reserve(file.compositions.size());
  OpenBudget budget(state, canvases);
  for (std::size_t i = 0; i < file.compositions.size(); ++i) {
    ProjectCompositionFile& entry = file.compositions[i];
    const std::string_view payload = read->payload(i);
    const ServerState::SavedCanvas* kept = kept_canvas(state, entry.composition_id, payload);
    std::optional<std::vector<std::uint8_t>> canvas_bytes;
    if (!kept) {
      canvas_bytes = base64_decode(payload);
      if (!canvas_bytes) return fail("invalid composition payload: " + entry.composition_id);
    }
    Result<Canvas> canvas = read_canvas(kept, canvas_bytes ? std::span<const std::uint8_t>(*canvas_bytes)
                                                           : std::span<const std::uint8_t>(),
                                        budget, state.replay_on_first_use);
    if (!canvas) {
      // A refusal by a layer budget says which one: the file is sound, the
      // memory it asks for is not granted.
      std::string reason = is_layer_budget_error(canvas.error()) ? ": " + canvas.error().message : "";
      return fail("cannot load composition: " + entry.composition_id + reason);
    }
    canvas->set_id(entry.composition_id);
    // A later entry of the same id takes the place of the earlier one.
    auto same = std::ranges::find(canvases, entry.composition_id, &Canvas::id);
    if (same != canvases.end()) {
      *same = std::move(*canvas);
    } else {
      canvases.push_back(std::move(*canvas));
    }
    if (kept) {
      opened.taken.insert(entry.composition_id);
    } else {
      opened.taken.erase(entry.composition_id);
    }
    session.composition_order.push_back(entry.composition_id);
    CompositionMeta meta{entry.composition_id, std::move(entry.name), std::move(entry.kind)};
    session.compositions.insert_or_assign(std::move(entry.composition_id), std::move(meta));
  }
  for (Canvas& canvas : canvases) opened.store.insert(std::move(canvas));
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
  Result<OpenedProject> opened = read_project(state, args.project_root);
  if (!opened) return tool_error_text("open_project failed: " + opened.error().message);
  state.store = std::move(opened->store);
  // A saved canvas the new project did not take would hold its layers beside it.
  std::erase_if(state.saved_canvases, [&](const auto& saved) { return !opened->taken.contains(saved.first); });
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
