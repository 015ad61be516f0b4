#pragma once
// Naming of an imported asset: where its bytes come from in a Base64 import,
// the name it is recorded under, the name of its stored copy, and its MIME type.
//
// The stored copy is always one plain file name directly inside the assets
// folder: "<asset id>-<stem>.<extension>", where the stem holds only ASCII
// letters, digits, "_" and "-", and the extension is taken from the last
// component of the source file name, so it never holds a "/".

#include <optional>
#include <string>
#include <string_view>

#include "tessaryn/result.hpp"

namespace tessaryn {

// Every ASCII letter, digit, "_" and "-" copied, every other character (one
// UTF-8 sequence, whatever its length) replaced by one "-".
std::string sanitize_asset_stem(std::string_view text);

// The payload of a `data_base64` argument: what follows the first "base64,"
// (so a data URI gives its payload), else the whole text.
std::string_view base64_payload(std::string_view data_base64);

// "image/png" for "png", "image/jpeg" for "jpg" and "jpeg", "image/webp" for
// "webp", compared without regard to ASCII case; none for anything else.
std::optional<std::string> mime_type_for_extension(std::string_view extension);

// The last component of a slash-separated path, as a file name: trailing
// slashes and "." components are passed over; none when the path ends in
// "..", is a root, or is empty.
std::optional<std::string_view> path_file_name(std::string_view path);

// What an import needs besides its id and bytes.
struct AssetImportSource {
  std::optional<std::string> filename;   // the `filename` argument
  std::optional<std::string> path;       // the `path` argument (path imports only)
  std::optional<std::string> mime_type;  // the `mime_type` argument
};

struct AssetNames {
  std::string original_filename;     // the source file name
  std::string stored_file_name;      // "<id>-<stem>.<extension>"
  std::string stored_relative_path;  // "assets/" + stored_file_name
  std::optional<std::string> mime_type;
};

// The assets folder's name inside the project folder.
inline constexpr std::string_view kAssetsFolder = "assets";

inline constexpr std::string_view kNoSourceNameMessage =
    "filename or mime_type is required for base64 imports";

// The names of an import with id `asset_id`. Fails with kNoSourceNameMessage
// when neither `filename`, nor the path's last component, nor a known MIME
// type gives a source file name.
Result<AssetNames> asset_names(std::string_view asset_id, const AssetImportSource& source);

}  // namespace tessaryn
