#include "project_store.hpp"

#include <algorithm>
#include <utility>

#include "project_file.hpp"
#include "project_fs.hpp"
#include "tessaryn/base64.hpp"
#include "tessaryn/codec.hpp"

namespace tessaryn {

Error path_error_context(const Error& cause, PathContext context, std::string_view value) {
  std::string_view lead;
  switch (context) {
    case PathContext::CannotRead: lead = "cannot read '"; break;
    case PathContext::InvalidProjectFile: lead = "invalid project file '"; break;
    case PathContext::CannotReadAssetPath: lead = "cannot read asset path '"; break;
    case PathContext::CannotWrite: lead = "cannot write '"; break;
    case PathContext::CannotReadAsset: lead = "cannot read asset '"; break;
  }
  std::string message = std::string(lead) + std::string(value) + "'";
  // A refusal by the file rules says what is wrong; an operating-system
  // error stays hidden behind the context.
  if (is_file_rule_refusal(cause)) message += ": " + cause.message;
  return Error{std::move(message)};
}

Result<ProjectCompositionFile> composition_file_entry(ServerState& state, std::string_view id) {
  if (!state.session) return fail(std::string(kNoProjectOpen));
  const ProjectSession& session = *state.session;
  auto meta = session.compositions.find(id);
  if (meta == session.compositions.end()) {
    return fail("composition metadata missing: " + std::string(id));
  }
  Result<Canvas*> canvas = state.store.get(id);
  if (!canvas) return std::unexpected(canvas.error());
  Result<std::vector<std::uint8_t>> bytes = (*canvas)->to_bytes();
  if (!bytes) return std::unexpected(bytes.error());
  // Shares the layers with the stored canvas: it costs what those layers'
  // later changes leave behind, one state per composition.
  state.saved_canvases.erase(std::string(id));
  if ((*canvas)->matches_replay()) {
    if (Result<Canvas> read_back = (*canvas)->working_copy()) {
      state.saved_canvases.insert_or_assign(std::string(id), ServerState::SavedCanvas{*bytes, std::move(*read_back)});
    }
  }
  return ProjectCompositionFile{meta->second.composition_id, meta->second.name, meta->second.kind,
                                base64_encode(*bytes)};
}

ProjectSession session_at(std::string project_name, std::string root) {
  ProjectSession session;
  session.project_name = std::move(project_name);
  session.project_file = path_join(root, "project.tessaryn");
  session.assets_dir = path_join(root, "assets");
  session.exports_dir = path_join(root, "exports");
  session.project_root = std::move(root);
  return session;
}

Result<Json> save_project_file(ServerState& state) {
  if (!state.session) return fail(std::string(kNoProjectOpen));
  const ProjectSession& session = *state.session;
  for (const std::string* dir : {&session.project_root, &session.assets_dir, &session.exports_dir}) {
    if (Result<void> made = create_dir_all(*dir); !made) return std::unexpected(made.error());
  }

  ProjectFile file{"1", session.project_name, {}, {}};
  file.compositions.reserve(session.composition_order.size());
  for (const std::string& id : session.composition_order) {
    Result<ProjectCompositionFile> entry = composition_file_entry(state, id);
    if (!entry) return std::unexpected(entry.error());
    file.compositions.push_back(std::move(*entry));
  }
  for (const std::string& id : session.asset_order) {
    if (auto asset = session.assets.find(id); asset != session.assets.end()) {
      file.assets.push_back(asset->second);
    }
  }

  std::string text = project_file_text(std::move(file));
  // A file beyond the limit could not be opened again: the previous one stays.
  if (text.size() > kMaxProjectFileBytes) return fail("project file " + over_limit_message(kMaxProjectFileBytes));
  if (Result<void> written = replace_file(session.project_file, text); !written) {
    return std::unexpected(written.error());
  }
  remove_stale_temporaries(session.project_file);
  Json summary = Json::object();
  summary["saved"] = true;
  summary["project_file"] = session.project_file;
  summary["bytes"] = std::uint64_t{text.size()};
  summary["composition_count"] = std::uint64_t{session.composition_order.size()};
  summary["asset_count"] = std::uint64_t{session.asset_order.size()};
  return summary;
}

Result<Json> project_info(const ServerState& state) {
  if (!state.session) return fail(std::string(kNoProjectOpen));
  const ProjectSession& session = *state.session;
  Json compositions = Json::array();
  for (const std::string& id : session.composition_order) {
    auto meta = session.compositions.find(id);
    if (meta == session.compositions.end()) continue;
    Json summary = Json::object();
    summary["composition_id"] = meta->second.composition_id;
    summary["name"] = meta->second.name;
    summary["kind"] = meta->second.kind ? Json(*meta->second.kind) : Json(nullptr);
    compositions.push_back(std::move(summary));
  }
  Json assets = asset_json_list(session);

  Json info = Json::object();
  info["project_name"] = session.project_name;
  info["project_root"] = session.project_root;
  info["project_file"] = session.project_file;
  info["assets_dir"] = session.assets_dir;
  info["exports_dir"] = session.exports_dir;
  info["composition_count"] = std::uint64_t{compositions.size()};
  info["asset_count"] = std::uint64_t{assets.size()};
  info["compositions"] = std::move(compositions);
  info["assets"] = std::move(assets);
  return info;
}

Result<Json> composition_info(ServerState& state, std::string_view id) {
  if (!state.session) return fail(std::string(kNoProjectOpen));
  auto meta = state.session->compositions.find(id);
  if (meta == state.session->compositions.end()) {
    return fail("composition not found: " + std::string(id));
  }
  Result<Canvas*> found = state.store.get(id);
  if (!found) return std::unexpected(found.error());
  const Canvas& canvas = **found;

  Json layers = Json::array();
  for (const Layer& layer : canvas.layers()) layers.push_back(layer.name);
  Json info = Json::object();
  info["composition_id"] = meta->second.composition_id;
  info["name"] = meta->second.name;
  info["kind"] = meta->second.kind ? Json(*meta->second.kind) : Json(nullptr);
  info["width"] = canvas.width();
  info["height"] = canvas.height();
  info["dpi"] = canvas.dpi();
  info["revision"] = canvas.revision();
  info["active_layer"] = canvas.active_layer();
  info["layer_count"] = std::uint64_t{canvas.layers().size()};
  info["layers"] = std::move(layers);
  info["command_count"] = std::uint64_t{canvas.history().command_history.size()};
  return info;
}

ImageContent composition_png_content(const Canvas& canvas) {
  Result<std::vector<std::uint8_t>> png = canvas.encode_image(ExportFormat::Png, std::nullopt);
  std::string data = png ? base64_encode(*png) : std::string();
  return ImageContent{std::move(data), "image/png"};
}

std::string numbered_id(std::string_view prefix, std::uint64_t number) {
  std::string digits = std::to_string(number);
  if (digits.size() < 3) digits.insert(0, 3 - digits.size(), '0');
  return std::string(prefix) + "_" + digits;
}

void remove_id(std::vector<std::string>& ids, std::string_view id) {
  std::erase_if(ids, [&](const std::string& entry) { return entry == id; });
}

namespace {

// Code points with the Unicode White_Space property.
bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
         c == 0x205F || c == 0x3000;
}

// The code point whose UTF-8 form starts at text[at], with its length; a
// malformed sequence gives length 0.
std::pair<char32_t, std::size_t> decode_at(std::string_view text, std::size_t at) {
  auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  unsigned char lead = byte(at);
  std::size_t length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 0;
  if (length == 0 || at + length > text.size()) return {0, 0};
  if (length == 1) return {lead, 1};
  char32_t c = lead & (0x7F >> length);
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(at + i) & 0xC0) != 0x80) return {0, 0};
    c = (c << 6) | (byte(at + i) & 0x3F);
  }
  return {c, length};
}

}  // namespace

std::string trim_white_space(std::string_view text) {
  std::size_t begin = 0;
  while (begin < text.size()) {
    auto [c, length] = decode_at(text, begin);
    if (length == 0 || !is_white_space(c)) break;
    begin += length;
  }
  std::size_t end = text.size();
  while (end > begin) {
    std::size_t start = end - 1;
    while (start > begin && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
    auto [c, length] = decode_at(text, start);
    if (length != end - start || !is_white_space(c)) break;
    end = start;
  }
  return std::string(text.substr(begin, end - begin));
}

}  // namespace tessaryn
