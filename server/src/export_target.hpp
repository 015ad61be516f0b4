#pragma once
// How the export tools pick the image format (from a format word or from the
// file name's ending), where a file may be written, and the defaults that
// follow from the format.

#include <cstdint>
#include <string_view>

#include "tessaryn/result.hpp"

namespace tessaryn {

enum class ExportKind { Png, Jpeg, WebP };

// `export`'s format word, compared byte for byte: "png", "jpeg", "jpg" or
// "webp"; anything else (case and white space included) fails with
// "format must be png, jpeg, or webp".
Result<ExportKind> export_kind_from_word(std::string_view format);

// `export_composition`'s filename, checked in this order: not absolute ("filename
// must be relative to exports/"), no ".." component ("filename must stay within
// exports/"), and an ending, after full Unicode lower-casing, of ".png",
// ".jpg", ".jpeg" or ".webp" ("unsupported extension in '<filename>' — use
// .png, .jpg, or .webp").
Result<ExportKind> export_kind_from_filename(std::string_view filename);

// Supersampling used when the caller gives none: PNG 2, JPEG and WebP 1.
std::uint8_t default_supersampling(ExportKind kind);

// "image/png", "image/jpeg" or "image/webp".
std::string_view export_mime_type(ExportKind kind);

inline constexpr std::string_view kOutsideExportsMessage = "filename must stay within exports/";

}  // namespace tessaryn
