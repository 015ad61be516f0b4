#pragma once
// How the export tools pick the image format (from a format word or from the
// file name's ending), where a file may be written, and the defaults that
// follow from the format.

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
// exports/"), and an ending, after full Unicode lower-casing, of ".png",
// ".jpg", ".jpeg" or ".webp" ("unsupported extension in '<filename>' — use
// .png, .jpg, or .webp").
Result<ExportFormat> export_format_from_filename(std::string_view filename);

// Supersampling used when the caller gives none: PNG 2, JPEG and WebP 1.
std::uint8_t default_supersampling(ExportFormat format);

// "image/png", "image/jpeg" or "image/webp".
std::string_view export_mime_type(ExportFormat format);

inline constexpr std::string_view kOutsideExportsMessage = "filename must stay within exports/";

// Writes `bytes` to `filename` (a relative name without ".." components, as
// export_format_from_filename accepts it) inside `exports_dir`, creating the
// missing folders on the way. The file must land inside the exports folder as
// the system resolves it: a link among the sub-folders that leads elsewhere
// is refused before anything is created beyond it, and a link standing at the
// target itself is never followed; both fail with kOutsideExportsMessage. A
// folder or FIFO at the target is refused without waiting. Other failures
// carry the operating system's description of the error.
Result<void> write_export_file(const std::string& exports_dir, std::string_view filename, std::string_view bytes);

}  // namespace tessaryn
