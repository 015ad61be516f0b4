#include "export_target.hpp"

#include <cstdint>
#include <memory>
#include <string>

#include <unicode/ucasemap.h>

namespace tessaryn {

namespace {

// Full Unicode lower-casing in the root locale; the text is valid UTF-8 (it
// came out of a JSON string). Should ICU fail, ASCII lower-casing stands in:
// no character outside ASCII lower-cases to a letter of the endings tested.
std::string unicode_lower(std::string_view text) {
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<UCaseMap, decltype(&ucasemap_close)> map(ucasemap_open("", 0, &status), ucasemap_close);
  if (U_SUCCESS(status) && text.size() <= INT32_MAX / 2) {
    std::string out(text.size() + 16, '\0');
    for (int attempt = 0; attempt < 2; ++attempt) {
      status = U_ZERO_ERROR;
      const int32_t length = ucasemap_utf8ToLower(map.get(), out.data(), static_cast<int32_t>(out.size()),
                                                  text.data(), static_cast<int32_t>(text.size()), &status);
      if (status == U_BUFFER_OVERFLOW_ERROR) {
        out.resize(static_cast<std::size_t>(length));
        continue;
      }
      if (U_FAILURE(status)) break;
      out.resize(static_cast<std::size_t>(length));
      return out;
    }
  }
  std::string ascii(text);
  for (char& c : ascii) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return ascii;
}

bool has_dotdot_component(std::string_view path) {
  std::size_t start = 0;
  while (start <= path.size()) {
    auto end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    if (path.substr(start, end - start) == "..") return true;
    start = end + 1;
  }
  return false;
}

}  // namespace

Result<ExportKind> export_kind_from_word(std::string_view format) {
  if (format == "png") return ExportKind::Png;
  if (format == "jpeg" || format == "jpg") return ExportKind::Jpeg;
  if (format == "webp") return ExportKind::WebP;
  return fail("format must be png, jpeg, or webp");
}

Result<ExportKind> export_kind_from_filename(std::string_view filename) {
  if (filename.starts_with('/')) return fail("filename must be relative to exports/");
  if (has_dotdot_component(filename)) return fail(std::string(kOutsideExportsMessage));
  const std::string lower = unicode_lower(filename);
  if (lower.ends_with(".png")) return ExportKind::Png;
  if (lower.ends_with(".jpg") || lower.ends_with(".jpeg")) return ExportKind::Jpeg;
  if (lower.ends_with(".webp")) return ExportKind::WebP;
  return fail("unsupported extension in '" + std::string(filename) + "' — use .png, .jpg, or .webp");
}

std::uint8_t default_supersampling(ExportKind kind) { return kind == ExportKind::Png ? 2 : 1; }

std::string_view export_mime_type(ExportKind kind) {
  switch (kind) {
    case ExportKind::Png: return "image/png";
    case ExportKind::Jpeg: return "image/jpeg";
    case ExportKind::WebP: return "image/webp";
  }
  return "image/png";
}

}  // namespace tessaryn
