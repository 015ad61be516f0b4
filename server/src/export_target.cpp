#include "export_target.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <unicode/ucasemap.h>

#include <cerrno>
#include <cstdint>
#include <memory>

#include "project_fs.hpp"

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

// The number of sub-folders a filename names before its last part ("." and
// empty parts name none).
std::size_t folder_depth(std::string_view filename) {
  std::size_t depth = 0;
  for (auto slash = filename.find('/'); slash != std::string_view::npos; slash = filename.find('/')) {
    const std::string_view part = filename.substr(0, slash);
    if (!part.empty() && part != ".") ++depth;
    filename.remove_prefix(slash + 1);
  }
  return depth;
}

}  // namespace

Result<ExportFormat> export_format_from_word(std::string_view format) {
  if (format == "png") return ExportFormat::Png;
  if (format == "jpeg" || format == "jpg") return ExportFormat::Jpeg;
  if (format == "webp") return ExportFormat::Webp;
  return fail("format must be png, jpeg, or webp");
}

Result<ExportFormat> export_format_from_filename(std::string_view filename) {
  if (filename.starts_with('/')) return fail("filename must be relative to exports/");
  if (has_dotdot_component(filename)) return fail(std::string(kOutsideExportsMessage));
  const std::string lower = unicode_lower(filename);
  ExportFormat format;
  if (lower.ends_with(".png")) {
    format = ExportFormat::Png;
  } else if (lower.ends_with(".jpg") || lower.ends_with(".jpeg")) {
    format = ExportFormat::Jpeg;
  } else if (lower.ends_with(".webp")) {
    format = ExportFormat::Webp;
  } else {
    return fail("unsupported extension in '" + std::string(filename) + "' — use .png, .jpg, or .webp");
  }
  if (folder_depth(filename) > kMaxExportFolders) {
    return fail("filename names more than " + std::to_string(kMaxExportFolders) + " nested folders");
  }
  return format;
}

std::uint8_t default_supersampling(ExportFormat format) { return format == ExportFormat::Png ? 2 : 1; }

std::string_view export_mime_type(ExportFormat format) {
  switch (format) {
    case ExportFormat::Png: return "image/png";
    case ExportFormat::Jpeg: return "image/jpeg";
    case ExportFormat::Webp: return "image/webp";
  }
  return "image/webp";  // the engine treats any other value as WebP
}

Result<void> write_export_file(const std::string& project_root, std::string_view filename, std::string_view bytes) {
  if (filename.find('\0') != std::string_view::npos) return fail(std::string(kNulInPathMessage));
  // The project folder is where the caller says it is; from there on each
  // step opens one name relative to the last, so no path is resolved twice.
  if (Result<void> made = create_dir_all(project_root); !made) return made;
  Result<ConfinedWalk> walk = ConfinedWalk::start(project_root);
  if (!walk) return std::unexpected(walk.error());
  if (Result<void> entered = walk->enter(kExportsFolder, true); !entered) {
    if (entered.error().message == kLeavesProjectMessage) return fail(std::string(kExportsLeaveProjectMessage));
    return entered;
  }
  walk->confine_here();

  // A link among the sub-folders that leads out of exports/ is refused
  // before anything is created beyond it.
  std::string_view rest = filename;
  for (auto slash = rest.find('/'); slash != std::string_view::npos; slash = rest.find('/')) {
    const std::string_view part = rest.substr(0, slash);
    rest.remove_prefix(slash + 1);
    if (Result<void> entered = walk->enter(part, true); !entered) {
      if (entered.error().message == kLeavesProjectMessage) return fail(std::string(kOutsideExportsMessage));
      return entered;
    }
  }
  Result<Fd> file = walk->open_for_writing(rest, kOutsideExportsMessage);
  if (!file) return std::unexpected(file.error());
  if (Result<void> written = write_all_bytes(file->get(), bytes); !written) return written;
  if (const int error = file->close_checked()) return fail_errno(error);
  return {};
}

}  // namespace tessaryn
