// The draw tool: decode a command list and apply it to a composition, all or nothing.

#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "draw_assets.hpp"
#include "project_fs.hpp"
#include "project_store.hpp"
#include "tessaryn/base64.hpp"
#include "tessaryn/canvas.hpp"
#include "tessaryn/command_json.hpp"
#include "tessaryn/commands.hpp"
#include "tools.hpp"

namespace tessaryn::tools {

namespace {

// The content of the stored asset file `stored` ("assets/" and one plain file
// name). The file is opened beneath the project folder one name at a time: a
// link is followed only when it resolves inside the project.
Result<std::string> read_stored_asset(const std::string& project_root, std::string_view stored) {
  Result<ConfinedWalk> walk = ConfinedWalk::start(project_root);
  if (!walk) return std::unexpected(walk.error());
  const std::size_t slash = stored.find('/');
  if (Result<void> entered = walk->enter(stored.substr(0, slash), false); !entered) {
    return std::unexpected(entered.error());
  }
  Result<Fd> file = walk->open_for_reading(stored.substr(slash + 1));
  if (!file) return std::unexpected(file.error());
  return read_opened_file(file->get(), kMaxAssetFileBytes);
}

// The Base64 text of an asset's stored file. A stored path that is not one
// plain file name inside assets/ (a project file may hold anything there) is
// refused like a file that cannot be read, without opening it.
Result<std::string> asset_base64(const ServerState& state, std::string_view id) {
  if (!state.session) return fail(std::string(kNoProjectOpen));
  const ProjectSession& session = *state.session;
  const auto asset = session.assets.find(id);
  if (asset == session.assets.end()) return fail("asset not found: " + std::string(id));
  const std::string& stored = asset->second.stored_relative_path;
  const std::string path = path_join(session.project_root, stored);
  Result<std::string> bytes = is_plain_asset_path(stored) ? read_stored_asset(session.project_root, stored)
                                                          : fail("not a plain file name inside assets/");
  if (!bytes) return std::unexpected(path_error_context(bytes.error(), PathContext::CannotReadAsset, path));
  return base64_encode(std::span(reinterpret_cast<const std::uint8_t*>(bytes->data()), bytes->size()));
}

// Command i through its parsed value, asset references resolved first.
Result<DrawCommand> decode_value(const ServerState& state, DrawArgs& args, std::size_t i) {
  // A kept text was checked to be JSON with the whole line: it parses.
  Json value = args.command_texts ? parse_json(args.command_texts->text(i)).value() : std::move(args.commands[i]);
  Result<void> resolved = resolve_image_asset(value, [&](std::string_view id) { return asset_base64(state, id); });
  if (!resolved) return std::unexpected(resolved.error());
  return draw_command_from_json(std::move(value));
}

// Every command decoded in order; the first failure ends the decoding. A
// number beyond the 32-bit float range is refused here: as an infinity it
// could not be written to the canvas file, and the composition could no
// longer be copied or saved.
Result<std::vector<DrawCommand>> decode_commands(const ServerState& state, DrawArgs& args) {
  const std::size_t count = args.command_texts ? args.command_texts->spans.size() : args.commands.size();
  std::vector<DrawCommand> commands;
  commands.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    // A path's segments are read from its text where they can be (a path
    // refers to no asset); anything else goes through its parsed value.
    std::optional<DrawCommand> direct =
        args.command_texts ? path_command_from_text(args.command_texts->text(i)) : std::nullopt;
    Result<DrawCommand> command = direct ? Result<DrawCommand>(std::move(*direct)) : decode_value(state, args, i);
    if (!command) return std::unexpected(command.error());
    if (Result<void> finite = check_finite_numbers(*command); !finite) return std::unexpected(finite.error());
    commands.push_back(std::move(*command));
  }
  return commands;
}

// The stored canvas as its canvas file would give it back (layers rebuilt
// from the history, undo and redo stacks empty), with the commands applied
// (moved into its history).
Result<Canvas> drawn_copy(ServerState& state, const std::string& id, std::vector<DrawCommand> commands) {
  Result<Canvas*> stored = state.store.get(id);
  if (!stored) return std::unexpected(stored.error());
  Result<Canvas> copy = (*stored)->working_copy();
  if (!copy) return std::unexpected(copy.error());
  copy->set_id(id);
  if (Result<void> applied = copy->apply_commands(std::move(commands)); !applied) return std::unexpected(applied.error());
  return copy;
}

}  // namespace

CallToolResult draw(ServerState& state, DrawArgs args) {
  Result<std::vector<DrawCommand>> commands = decode_commands(state, args);
  if (!commands) return tool_error_text("invalid command: " + commands.error().message);
  Result<Canvas> copy = drawn_copy(state, args.composition_id, std::move(*commands));
  if (!copy) return tool_error_text("draw failed: " + copy.error().message);
  state.store.insert(std::move(*copy));
  if (Result<Canvas*> stored = state.store.get(args.composition_id)) state.ahead.follow(args.composition_id, **stored);

  Result<Json> info = composition_info(state, args.composition_id);
  if (!info) return tool_error(info.error());
  if (!args.return_image) return tool_text_result(*info);
  Result<Canvas*> canvas = state.store.get(args.composition_id);
  if (!canvas) return tool_error(canvas.error());
  return tool_text_with_image_result(*info, composition_png_content(**canvas));
}

}  // namespace tessaryn::tools
