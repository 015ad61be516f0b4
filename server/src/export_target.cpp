#include "export_target.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <unicode/ucasemap.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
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

// The path with every link and "." or ".." resolved, or the system's error.
Result<std::string> resolved_path(const std::string& path) {
  std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.c_str(), nullptr), std::free);
  if (!resolved) return fail_errno(errno);
  return std::string(resolved.get());
}

bool lies_within(std::string_view path, std::string_view folder) {
  if (path == folder) return true;
  if (folder.ends_with('/')) return path.starts_with(folder);  // the root folder
  return path.size() > folder.size() && path.starts_with(folder) && path[folder.size()] == '/';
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
  if (lower.ends_with(".png")) return ExportFormat::Png;
  if (lower.ends_with(".jpg") || lower.ends_with(".jpeg")) return ExportFormat::Jpeg;
  if (lower.ends_with(".webp")) return ExportFormat::Webp;
  return fail("unsupported extension in '" + std::string(filename) + "' — use .png, .jpg, or .webp");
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

Result<void> write_export_file(const std::string& exports_dir, std::string_view filename, std::string_view bytes) {
  if (filename.find('\0') != std::string_view::npos) return fail(std::string(kNulInPathMessage));
  if (Result<void> made = create_dir_all(exports_dir); !made) return made;
  Result<std::string> folder = resolved_path(exports_dir);
  if (!folder) return std::unexpected(folder.error());

  // Walk down the sub-folders named in the filename, creating each one that
  // is missing and resolving it before going further: a link that leads out
  // of exports/ is refused before anything is created or written beyond it.
  std::string_view rest = filename;
  std::string parent = exports_dir;
  Result<std::string> resolved_parent = folder;
  for (auto slash = rest.find('/'); slash != std::string_view::npos; slash = rest.find('/')) {
    const std::string_view part = rest.substr(0, slash);
    rest.remove_prefix(slash + 1);
    if (part.empty() || part == ".") continue;
    parent = path_join(parent, part);
    if (Result<void> made = create_dir_all(parent); !made) return made;
    resolved_parent = resolved_path(parent);
    if (!resolved_parent) return std::unexpected(resolved_parent.error());
    if (!lies_within(*resolved_parent, *folder)) return fail(std::string(kOutsideExportsMessage));
  }
  const std::string name(rest);

  Fd dir(::open(resolved_parent->c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.get() < 0) return fail_errno(errno);
  // O_NONBLOCK: a FIFO standing at the target must not hold the call (and
  // the state lock) waiting for a reader.
  Fd file(::openat(dir.get(), name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC,
                   0666));
  if (file.get() < 0) {
    return errno == ELOOP ? fail(std::string(kOutsideExportsMessage)) : fail_errno(errno);
  }
  struct stat st;
  if (::fstat(file.get(), &st) != 0) return fail_errno(errno);
  if (!S_ISREG(st.st_mode)) return fail_errno(S_ISDIR(st.st_mode) ? EISDIR : EINVAL);
  while (!bytes.empty()) {
    const ssize_t n = ::write(file.get(), bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail_errno(errno);
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  if (const int error = file.close_checked()) return fail_errno(error);
  return {};
}

}  // namespace tessaryn
