#pragma once
// The draw tool's asset references: an image command object may name an
// imported asset under `asset_id` (or, when that key is absent, `assetId`)
// in place of carrying its image data.

#include <optional>
#include <string>
#include <string_view>

#include "tessaryn/json.hpp"
#include "tessaryn/result.hpp"

namespace tessaryn {

// The asset that `command` names in place of its data, when it is to be
// resolved: an object whose `type` is the text "image", whose `data` is
// absent or not a text, and whose reference (`asset_id` when present, else
// `assetId`) is a text. An `asset_id` that is not a text blocks the
// reference even when `assetId` holds one. Array-form commands never refer.
std::optional<std::string_view> image_asset_reference(const Json& command);

// Puts the Base64 text of the referenced asset under `data` when `command`
// refers to an asset; `read_asset_base64` gives that text for an asset id or
// the failure to report. The reference keys stay (the image reader ignores them).
template <class ReadAssetBase64>
Result<void> resolve_image_asset(Json& command, ReadAssetBase64&& read_asset_base64) {
  const auto reference = image_asset_reference(command);
  if (!reference) return {};
  Result<std::string> data = read_asset_base64(*reference);
  if (!data) return std::unexpected(std::move(data.error()));
  command["data"] = std::move(*data);
  return {};
}

// Whether a stored path recorded for an asset may be opened: "assets/"
// followed by one plain file name (not empty, not "." or "..", no "/" and no
// NUL). A project file can hold any text here; nothing else is read.
bool is_plain_asset_path(std::string_view stored_relative_path);

}  // namespace tessaryn
