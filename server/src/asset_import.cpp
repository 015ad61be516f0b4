/*
 * Derives the names an imported asset is recorded and stored under. asset_names takes a source
 * name from the filename argument, else the path's last component, else the asset id plus a known
 * MIME type's extension. It splits that name at its last dot, keeps only letters, digits, "_" and
 * "-" in the stem, and trims outer hyphens. The extension comes from the name, else the MIME type,
 * else "bin". The helpers work on their arguments alone and keep no state.
 */
#include "asset_import.hpp"

#include <array>
#include <utility>

namespace tessaryn {

namespace {

struct KnownImageType {
  std::string_view mime_type;
  std::string_view extension;  // the one a name without extension is given
};
// extension_for_mime_type scans these entries in order. The JPEG entry gives "jpg", so a nameless
// JPEG import is stored with that extension.
constexpr std::array<KnownImageType, 3> kKnownImageTypes{{
    {"image/png", "png"},
    {"image/jpeg", "jpg"},
    {"image/webp", "webp"},
}};

// The extension given to a source without one: only the three MIME types
// this system encodes count, compared exactly ("image/jpg" is not one).
std::optional<std::string_view> extension_for_mime_type(const std::optional<std::string>& mime_type) {
  if (!mime_type) return std::nullopt;
  for (const auto& known : kKnownImageTypes) {
    if (*mime_type == known.mime_type) return known.extension;
  }
  return std::nullopt;
}

// Only A-Z are folded, so bytes outside ASCII must match exactly.
bool ascii_iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

bool is_stem_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
         c == '-';
}

// A file name split at its last dot; a name whose only dot is its first
// character (".png") has no extension.
struct StemAndExtension {
  std::string_view stem;
  std::optional<std::string_view> extension;
};
StemAndExtension split_extension(std::string_view file_name) {
  const auto dot = file_name.rfind('.');
  // For example "a.b.png" gives "a.b" and "png", while "name." gives an extension that is present
  // but empty.
  if (dot == std::string_view::npos || dot == 0) return {file_name, std::nullopt};
  return {file_name.substr(0, dot), file_name.substr(dot + 1)};
}

std::string_view trim_hyphens(std::string_view text) {
  const auto first = text.find_first_not_of('-');
  if (first == std::string_view::npos) return {};
  // A first non-hyphen exists here, so a last one does too: "--ab-" gives first 2 and last 3,
  // hence "ab".
  return text.substr(first, text.find_last_not_of('-') - first + 1);
}

}  // namespace

std::string sanitize_asset_stem(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if ((byte & 0xC0) == 0x80) continue;  // UTF-8 continuation: already counted with its lead byte
    out.push_back(is_stem_char(c) ? c : '-');
  }
  return out;
}

std::string_view base64_payload(std::string_view data_base64) {
  constexpr std::string_view kMarker = "base64,";
  const auto at = data_base64.find(kMarker);
  return at == std::string_view::npos ? data_base64 : data_base64.substr(at + kMarker.size());
}

std::optional<std::string> mime_type_for_extension(std::string_view extension) {
  if (ascii_iequals(extension, "png")) return "image/png";
  if (ascii_iequals(extension, "jpg") || ascii_iequals(extension, "jpeg")) return "image/jpeg";
  if (ascii_iequals(extension, "webp")) return "image/webp";
  return std::nullopt;
}

std::optional<std::string_view> path_file_name(std::string_view path) {
  std::optional<std::string_view> last;
  std::size_t start = 0;
  // The loop runs once with start equal to the size, so the part after the last slash is seen.
  // "a/b/" yields "b", "a/../b" yields "b", and "/" yields nothing.
  while (start <= path.size()) {
    auto end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    const auto part = path.substr(start, end - start);
    if (!part.empty() && part != ".") last = part;
    start = end + 1;
  }
  if (!last || *last == "..") return std::nullopt;
  return last;
}

Result<AssetNames> asset_names(std::string_view asset_id, const AssetImportSource& source) {
  std::string original;
  if (source.filename) {
    original = *source.filename;
  } else if (auto name = source.path ? path_file_name(*source.path) : std::nullopt) {
    original = *name;
  } else if (auto extension = extension_for_mime_type(source.mime_type)) {
    // With id "x1" and "image/jpeg" this gives "x1.jpg".
    original = std::string(asset_id) + "." + std::string(*extension);
  } else {
    return fail(std::string(kNoSourceNameMessage));
  }

  StemAndExtension parts{"asset", std::nullopt};
  // The chosen name goes through path_file_name again, so a filename argument with slashes keeps
  // only its last part. A name with no usable part, such as "" or "..", leaves the stem "asset"
  // with no extension.
  if (const auto file_name = path_file_name(original)) parts = split_extension(*file_name);
  const std::string extension(
      parts.extension.value_or(extension_for_mime_type(source.mime_type).value_or("bin")));

  const std::string sanitized = sanitize_asset_stem(parts.stem);
  std::string_view stem = trim_hyphens(sanitized);
  // "日本.png" sanitizes to "--", trims to nothing and so becomes "asset".
  if (stem.empty()) stem = "asset";

  AssetNames names;
  names.original_filename = std::move(original);
  // For id "a7" and filename "My Photo.PNG" this is "a7-My-Photo.PNG", since the extension keeps
  // its case.
  names.stored_file_name = std::string(asset_id) + "-" + std::string(stem) + "." + extension;
  names.stored_relative_path = "assets/" + names.stored_file_name;
  // A given MIME type is kept even when it disagrees with the extension. Otherwise "PNG" gives
  // image/png and "bin" gives none.
  names.mime_type = source.mime_type ? source.mime_type : mime_type_for_extension(extension);
  return names;
}

}  // namespace tessaryn
