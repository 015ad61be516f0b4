#include "project_store.hpp"

#include <fcntl.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <optional>
#include <span>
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

// Writes the Base64 text of a byte stream given piece by piece, so that the
// text is never held whole: the whole groups of each piece are encoded in
// slices on the row pool, and the bytes of a group that straddles pieces wait
// for the next one.
class Base64Writer {
 public:
  explicit Base64Writer(int fd) : fd_(fd) {}

  int add(std::span<const std::uint8_t> piece) {
    if (held_ > 0) {
      const std::size_t take = std::min(piece.size(), carry_.size() - held_);
      std::copy_n(piece.begin(), take, carry_.begin() + static_cast<std::ptrdiff_t>(held_));
      held_ += take;
      piece = piece.subspan(take);
      if (held_ < carry_.size()) return 0;
      held_ = 0;
      if (int error = write_text(carry_)) return error;
    }
    const std::size_t whole = piece.size() / 3 * 3;
    if (int error = write_groups(piece.first(whole))) return error;
    held_ = piece.size() - whole;
    std::copy_n(piece.begin() + static_cast<std::ptrdiff_t>(whole), held_, carry_.begin());
    return 0;
  }

  // The last group, padded.
  int finish() {
    const std::size_t held = std::exchange(held_, 0);
    return held == 0 ? 0 : write_text(std::span<const std::uint8_t>(carry_).first(held));
  }

 private:
  static constexpr std::size_t kSliceBytes = std::size_t{3} << 18;  // a multiple of 3: 1 MiB of text

  int write_text(std::span<const std::uint8_t> bytes) {
    char text[4];
    const std::span<const std::uint8_t> pieces[] = {bytes};
    base64_encode_into(pieces, text);
    return write_all(fd_, std::string_view(text, sizeof text));
  }

  // `bytes` holds whole groups alone.
  int write_groups(std::span<const std::uint8_t> bytes) {
    const std::size_t per_round = std::max(1u, pixel_threads()) * kSliceBytes;
    for (std::size_t begin = 0; begin < bytes.size(); begin += per_round) {
      const std::span<const std::uint8_t> round = bytes.subspan(begin, std::min(per_round, bytes.size() - begin));
      text_.resize(base64_length(round.size()));
      parallel_rows((round.size() + kSliceBytes - 1) / kSliceBytes, 1, [&](std::size_t first, std::size_t last) {
        for (std::size_t k = first; k < last; ++k) {
          const std::span<const std::uint8_t> slice[] = {
              round.subspan(k * kSliceBytes, std::min(kSliceBytes, round.size() - k * kSliceBytes))};
          base64_encode_into(slice, text_.data() + k * base64_length(kSliceBytes));
        }
      });
      if (int error = write_all(fd_, text_)) return error;
      (void)::sync_file_range(fd_, 0, 0, SYNC_FILE_RANGE_WRITE);
    }
    return 0;
  }

  int fd_;
  std::array<std::uint8_t, 3> carry_{};
  std::size_t held_ = 0;
  std::string text_;
};

}  // namespace

Result<ProjectFileText> read_project_file_text(const std::string& path) {
  ProjectFileText text;
  Result<std::string> bytes =
      read_regular_file(path, kMaxProjectFileBytes, kProjectFilePrefixBytes, [&](std::string_view prefix) {
        text.refusal = project_file_refusal_in(prefix);
        return !text.refusal;
      });
  if (!bytes) return std::unexpected(bytes.error());
  text.bytes = std::move(*bytes);
  return text;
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

  // The canvas files are written in Base64 straight from their parts, between
  // the pieces of the text around them: the same bytes as project_file_text
  // of the records with their payloads. The layer blocks not kept yet are
  // compressed on a thread of their own while what comes before them in the
  // file is written.
  ProjectFile file{"1", session.project_name, {}, {}};
  file.compositions.reserve(session.composition_order.size());
  std::vector<CanvasFileParts> canvas_files;
  std::vector<const Canvas*> canvases;
  for (const std::string& id : session.composition_order) {
    auto meta = session.compositions.find(id);
    if (meta == session.compositions.end()) return fail("composition metadata missing: " + id);
    Result<Canvas*> canvas = state.store.get(id);
    if (!canvas) return std::unexpected(canvas.error());
    file.compositions.push_back(
        ProjectCompositionFile{meta->second.composition_id, meta->second.name, meta->second.kind, std::string()});
    canvas_files.push_back((*canvas)->kept_file_parts());
    canvases.push_back(*canvas);
  }
  for (const std::string& id : session.asset_order) {
    if (auto asset = session.assets.find(id); asset != session.assets.end()) {
      file.assets.push_back(asset->second);
    }
  }
  const std::vector<std::string> text = project_file_text_around_payloads(std::move(file));
  // The blocks still to be compressed, by composition and layer.
  std::vector<std::pair<std::size_t, std::size_t>> missing;
  LayerBlockWork work;
  for (std::size_t i = 0; i < canvas_files.size(); ++i) {
    for (std::size_t k = 0; k < canvas_files[i].blocks.size(); ++k) {
      if (!canvas_files[i].blocks[k].bytes) {
        missing.emplace_back(i, k);
        canvases[i]->add_block_work(work, k);
      }
    }
  }

  // Writes on from where it stopped: up to the first missing block when
  // `stop_at_missing`, else to the end of the file.
  std::size_t composition = 0, block = 0;
  std::optional<Base64Writer> payload;
  auto write_on = [&](int fd, bool stop_at_missing) -> int {
    for (; composition < canvas_files.size(); ++composition, block = 0) {
      const CanvasFileParts& parts = canvas_files[composition];
      if (!payload) {
        if (int error = write_all(fd, text[composition])) return error;
        payload.emplace(fd);
        if (int error = payload->add(parts.head)) return error;
      }
      for (; block < parts.blocks.size(); ++block) {
        if (stop_at_missing && std::ranges::find(missing, std::pair{composition, block}) != missing.end()) return 0;
        if (int error = payload->add(parts.blocks[block].length)) return error;
        if (int error = payload->add(*parts.blocks[block].bytes)) return error;
      }
      if (int error = payload->finish()) return error;
      payload.reset();
    }
    return write_all(fd, text.back());
  };

  // Every size is known once the blocks are: a file beyond the limit could
  // not be opened again, so the previous one stays.
  std::uint64_t size = 0;
  auto check_size = [&]() -> Result<void> {
    for (const std::string& piece : text) size += piece.size();
    for (const CanvasFileParts& canvas_file : canvas_files) size += base64_length(canvas_file.size());
    if (size > kMaxProjectFileBytes) return fail("project file " + over_limit_message(kMaxProjectFileBytes));
    return {};
  };
  if (missing.empty()) {
    if (Result<void> fits = check_size(); !fits) return std::unexpected(fits.error());
  }
  std::optional<Error> refusal;
  Result<void> written = replace_file_with(session.project_file, [&](int fd) {
    if (missing.empty()) return write_on(fd, false);
    // The missing blocks are compressed on the row pool while what comes
    // before the first of them is written, and what is written so far starts
    // on its way to the disk.
    int prefix_error = 0;
    work.run([&] {
      prefix_error = write_on(fd, true);
      if (prefix_error == 0) (void)::sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE);
    });
    for (std::size_t m = 0; m < missing.size(); ++m) {
      auto made = work.take(m);
      if (!made) {
        refusal = made.error();
        return EIO;
      }
      const auto [i, k] = missing[m];
      canvases[i]->keep_block(canvas_files[i], k, std::move(*made));
    }
    if (Result<void> fits = check_size(); !fits) {
      refusal = fits.error();
      return EFBIG;
    }
    missing.clear();
    return prefix_error != 0 ? prefix_error : write_on(fd, false);
  });
  if (refusal) return std::unexpected(*refusal);
  if (!written) return std::unexpected(written.error());

  // The canvas each file reads back as, kept for the next open. It shares the
  // layers and the compressed blocks with the stored canvas: it costs what
  // those layers' later changes leave behind, one state per composition.
  for (std::size_t i = 0; i < canvases.size(); ++i) {
    const std::string& id = session.composition_order[i];
    state.saved_canvases.erase(id);
    if (canvases[i]->matches_replay()) {
      if (Result<Canvas> read_back = canvases[i]->working_copy()) {
        state.saved_canvases.insert_or_assign(id, ServerState::SavedCanvas{canvas_files[i], std::move(*read_back)});
      }
    }
  }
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
