#pragma once
// How the export tools pick the image format (from a format word or from the
// file name's ending), where a file may be written, and the defaults that
// follow from the format.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "tessaryn/codec.hpp"
#include "tessaryn/result.hpp"

namespace tessaryn {

// `export`'s format word, compared byte for byte: "png", "jpeg", "jpg" or
// "webp"; anything else (case and white space included) fails with
// "format must be png, jpeg, or webp".
Result<ExportFormat> export_format_from_word(std::string_view format);

// `export_composition`'s filename, checked in this order: not absolute ("filename
// must be relative to exports/"), no ".." component ("filename must stay within
// exports/"), an ending, after full Unicode lower-casing, of ".png",
// ".jpg", ".jpeg" or ".webp" ("unsupported extension in '<filename>' — use
// .png, .jpg, or .webp"), and at most kMaxExportFolders sub-folders
// ("filename names more
// than 64 nested folders").
Result<ExportFormat> export_format_from_filename(std::string_view filename);

// Supersampling used when the caller gives none: PNG 2, JPEG and WebP 1.
std::uint8_t default_supersampling(ExportFormat format);

// "image/png", "image/jpeg" or "image/webp".
std::string_view export_mime_type(ExportFormat format);

inline constexpr std::string_view kOutsideExportsMessage = "filename must stay within exports/";

// Sub-folders an export filename may name; each costs a folder on disk.
inline constexpr std::size_t kMaxExportFolders = 64;

// The exports folder's name inside the project folder.
inline constexpr std::string_view kExportsFolder = "exports";
inline constexpr std::string_view kExportsLeaveProjectMessage = "exports folder leads outside the project";

// Writes `bytes` to `filename` (a relative name without ".." components, as
// export_format_from_filename accepts it) inside the exports folder of
// `project_root`, creating the missing folders on the way, in time linear in
// the filename's length. The exports folder must resolve inside the project
// folder (else kExportsLeaveProjectMessage), and the file must land inside
// the exports folder as the system resolves it: a link among the sub-folders
// that leads elsewhere is refused before anything is created beyond it, and a
// link standing at the target itself is never followed; both fail with
// kOutsideExportsMessage. A folder at the target fails with the system's text,
// a FIFO, socket or device with kNotRegularFileMessage, without waiting.
// Other failures carry the operating system's description of the error.
Result<void> write_export_file(const std::string& project_root, std::string_view filename, std::string_view bytes);

}  // namespace tessaryn
