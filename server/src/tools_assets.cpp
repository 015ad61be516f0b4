// Asset tools: import images into the project and describe the registry.

#include <span>
#include <string>
#include <system_error>
#include <utility>

#include "asset_import.hpp"
#include "project_file.hpp"
#include "project_fs.hpp"
#include "project_store.hpp"
#include "tessaryn/base64.hpp"
#include "tools.hpp"

namespace tessaryn::tools {

namespace {

CallToolResult import_failed(std::string_view message) {
  return tool_error_text("import_asset failed: " + std::string(message));
}

// The number of bytes a padded Base64 text decodes to, were it valid.
std::size_t base64_decoded_size(std::string_view text) {
  std::size_t padding = 0;
  while (padding < 2 && text.size() > padding && text[text.size() - 1 - padding] == '=') ++padding;
  const std::size_t groups = text.size() / 4 * 3;
  return groups > padding ? groups - padding : 0;
}

// Writes the stored copy `file_name` into the project's assets folder, which
// must resolve inside the project folder; a link standing at the target is
// never followed.
Result<void> write_stored_asset(const std::string& project_root, const std::string& file_name,
                                std::string_view bytes) {
  Result<ConfinedWalk> walk = ConfinedWalk::start(project_root);
  if (!walk) return std::unexpected(walk.error());
  if (Result<void> entered = walk->enter(kAssetsFolder, false); !entered) return entered;
  Result<Fd> file = walk->open_for_writing(file_name, kNotRegularFileMessage);
  if (!file) return std::unexpected(file.error());
  if (Result<void> written = write_all_bytes(file->get(), bytes); !written) return written;
  if (const int error = file->close_checked()) return fail(std::system_category().message(error));
  return {};
}

}  // namespace

CallToolResult import_asset(ServerState& state, ImportAssetArgs args) {
  if (!state.session) return import_failed(kNoProjectOpen);
  ProjectSession& session = *state.session;
  if (args.path.has_value() == args.data_base64.has_value()) {
    return import_failed("provide exactly one of path or data_base64");
  }
  std::string id = next_free_id("ast", session.assets);

  // The bytes stay where they were produced: the file's text, or the decoded payload.
  std::string file_bytes;
  std::vector<std::uint8_t> decoded_bytes;
  std::string_view bytes;
  if (args.path) {
    Result<std::string> read = read_regular_file(*args.path, kMaxAssetFileBytes);
    if (!read) {
      return import_failed(path_error_context(read.error(), PathContext::CannotReadAssetPath, *args.path).message);
    }
    file_bytes = std::move(*read);
    bytes = file_bytes;
  } else {
    const std::string_view payload = base64_payload(*args.data_base64);
    if (base64_decoded_size(payload) > kMaxAssetFileBytes) {
      return import_failed("asset payload " + over_limit_message(kMaxAssetFileBytes));
    }
    auto decoded = base64_decode(payload);
    if (!decoded) return import_failed("invalid base64 asset payload");
    args.data_base64.reset();  // the payload may be megabytes long; it is not needed again
    decoded_bytes = std::move(*decoded);
    bytes = std::string_view(reinterpret_cast<const char*>(decoded_bytes.data()), decoded_bytes.size());
  }

  Result<AssetNames> names = asset_names(id, {args.filename, args.path, args.mime_type});
  if (!names) return import_failed(names.error().message);
  const std::string target = path_join(session.assets_dir, names->stored_file_name);
  if (Result<void> written = write_stored_asset(session.project_root, names->stored_file_name, bytes); !written) {
    return import_failed(path_error_context(written.error(), PathContext::CannotWrite, target).message);
  }

  AssetRecord record{id, std::move(names->original_filename), std::move(names->stored_relative_path),
                     std::move(names->mime_type), std::uint64_t{bytes.size()}};
  Json result = asset_record_json(record);
  session.asset_order.push_back(id);
  session.assets.insert_or_assign(std::move(id), std::move(record));
  // A failed save keeps the registration: the asset is stored and usable, and
  // the next successful save writes it.
  if (Result<Json> saved = save_project_file(state); !saved) return import_failed(saved.error().message);
  return tool_text_result(result);
}

CallToolResult list_assets(ServerState& state) {
  if (!state.session) return tool_error_text(std::string(kNoProjectOpen));
  Json result = Json::object();
  result["assets"] = asset_json_list(*state.session);
  return tool_text_result(result);
}

CallToolResult get_asset_info(ServerState& state, AssetIdArgs args) {
  if (!state.session) return tool_error_text(std::string(kNoProjectOpen));
  const auto asset = state.session->assets.find(args.asset_id);
  if (asset == state.session->assets.end()) return tool_error_text("asset not found: " + args.asset_id);
  return tool_text_result(asset_record_json(asset->second));
}

}  // namespace tessaryn::tools
