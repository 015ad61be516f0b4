/*
 * Checks made before an image command's asset is read: which command names an asset in place of
 * inline data, and whether a stored path from the project file may be opened.
 */
#include "draw_assets.hpp"

namespace tessaryn {

std::optional<std::string_view> image_asset_reference(const Json& command) {
  if (!command.is_object()) return std::nullopt;
  const auto type = command.find("type");
  if (type == command.end() || !type->is_string() || type->get_ref<const std::string&>() != "image") {
    return std::nullopt;
  }
  const auto data = command.find("data");
  // Text data wins, so such a command keeps its inline image and no asset is looked up.
  if (data != command.end() && data->is_string()) return std::nullopt;
  auto reference = command.find("asset_id");
  if (reference == command.end()) reference = command.find("assetId");
  if (reference == command.end() || !reference->is_string()) return std::nullopt;
  return std::string_view(reference->get_ref<const std::string&>());
}

bool is_plain_asset_path(std::string_view stored_relative_path) {
  constexpr std::string_view kFolder = "assets/";
  if (!stored_relative_path.starts_with(kFolder)) return false;
  const std::string_view name = stored_relative_path.substr(kFolder.size());
  // "assets/a7-x.png" passes; "assets/", "assets/.." and "assets/sub/x.png" do not.
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
         name.find('\0') == std::string_view::npos;
}

}  // namespace tessaryn
