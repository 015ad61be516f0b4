#include "project_store.hpp"

#include <algorithm>
#include <utility>

#include "project_file.hpp"
#include "project_fs.hpp"
#include "tessaryn/base64.hpp"
#include "tessaryn/codec.hpp"
#include "tessaryn/raster/row_pool.hpp"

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
  return ProjectCompositionFile{meta->second.composition_id, meta->second.name, meta->second.kind,
                                base64_encode(*bytes)};
}

namespace {

// A composition as the save writes it: its record with the payload left empty,
// and its canvas file.
struct SavedComposition {
  ProjectCompositionFile record;
  CanvasFileParts canvas_file;
};

Result<SavedComposition> saved_composition(ServerState& state, std::string_view id) {
  const ProjectSession& session = *state.session;
  auto meta = session.compositions.find(id);
  if (meta == session.compositions.end()) {
    return fail("composition metadata missing: " + std::string(id));
  }
  Result<Canvas*> canvas = state.store.get(id);
  if (!canvas) return std::unexpected(canvas.error());
  Result<CanvasFileParts> parts = (*canvas)->to_file_parts();
  if (!parts) return std::unexpected(parts.error());
  // Shares the layers and the compressed blocks with the stored canvas: it
  // costs what those layers' later changes leave behind, one state per
  // composition.
  state.saved_canvases.erase(std::string(id));
  if ((*canvas)->matches_replay()) {
    if (Result<Canvas> read_back = (*canvas)->working_copy()) {
      state.saved_canvases.insert_or_assign(std::string(id), ServerState::SavedCanvas{*parts, std::move(*read_back)});
    }
  }
  return SavedComposition{
      ProjectCompositionFile{meta->second.composition_id, meta->second.name, meta->second.kind, std::string()},
      std::move(*parts)};
}

// The bytes [begin, end) of the pieces joined.
std::vector<std::span<const std::uint8_t>> slice(std::span<const std::span<const std::uint8_t>> pieces,
                                                 std::uint64_t begin, std::uint64_t end) {
  std::vector<std::span<const std::uint8_t>> out;
  std::uint64_t at = 0;
  for (std::span<const std::uint8_t> piece : pieces) {
    const std::uint64_t from = std::max(begin, at), to = std::min(end, at + piece.size());
    if (from < to) out.push_back(piece.subspan(static_cast<std::size_t>(from - at), static_cast<std::size_t>(to - from)));
    at += piece.size();
  }
  return out;
}

// Writes the Base64 text of the pieces joined, encoded in slices of whole
// groups on the row pool, a round of slices at a time, so that the text is
// never held whole.
int write_base64(int fd, std::span<const std::span<const std::uint8_t>> pieces, std::uint64_t size) {
  constexpr std::uint64_t kSliceBytes = std::uint64_t{3} << 18;  // a multiple of 3: 1 MiB of text
  const std::uint64_t slices_per_round = std::max(1u, pixel_threads());
  std::string text(static_cast<std::size_t>(slices_per_round * base64_length(kSliceBytes)), '\0');
  for (std::uint64_t begin = 0; begin < size; begin += slices_per_round * kSliceBytes) {
    const std::uint64_t round_end = std::min(size, begin + slices_per_round * kSliceBytes);
    const std::size_t slices = static_cast<std::size_t>((round_end - begin + kSliceBytes - 1) / kSliceBytes);
    parallel_rows(slices, 1, [&](std::size_t first, std::size_t last) {
      for (std::size_t k = first; k < last; ++k) {
        const std::uint64_t from = begin + k * kSliceBytes, to = std::min(round_end, from + kSliceBytes);
        base64_encode_into(slice(pieces, from, to), text.data() + k * base64_length(kSliceBytes));
      }
    });
    const std::size_t length = static_cast<std::size_t>(base64_length(round_end - begin));
    if (int error = write_all(fd, std::string_view(text).substr(0, length))) return error;
  }
  return 0;
}

}  // namespace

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

  // The canvas files are written in Base64 straight from their parts, between
  // the pieces of the text around them: the same bytes as project_file_text
  // of the records with their payloads.
  ProjectFile file{"1", session.project_name, {}, {}};
  file.compositions.reserve(session.composition_order.size());
  std::vector<CanvasFileParts> canvas_files;
  for (const std::string& id : session.composition_order) {
    Result<SavedComposition> saved = saved_composition(state, id);
    if (!saved) return std::unexpected(saved.error());
    file.compositions.push_back(std::move(saved->record));
    canvas_files.push_back(std::move(saved->canvas_file));
  }
  for (const std::string& id : session.asset_order) {
    if (auto asset = session.assets.find(id); asset != session.assets.end()) {
      file.assets.push_back(asset->second);
    }
  }

  const std::vector<std::string> text = project_file_text_around_payloads(std::move(file));
  std::uint64_t size = 0;
  for (const std::string& piece : text) size += piece.size();
  for (const CanvasFileParts& canvas_file : canvas_files) size += base64_length(canvas_file.size());
  // A file beyond the limit could not be opened again: the previous one stays.
  if (size > kMaxProjectFileBytes) return fail("project file " + over_limit_message(kMaxProjectFileBytes));
  Result<void> written = replace_file_with(session.project_file, [&](int fd) {
    for (std::size_t i = 0; i < canvas_files.size(); ++i) {
      if (int error = write_all(fd, text[i])) return error;
      if (int error = write_base64(fd, canvas_files[i].pieces(), canvas_files[i].size())) return error;
    }
    return write_all(fd, text.back());
  });
  if (!written) return std::unexpected(written.error());
  remove_stale_temporaries(session.project_file);
  Json summary = Json::object();
  summary["saved"] = true;
  summary["project_file"] = session.project_file;
  summary["bytes"] = size;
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
