// Asset tools: import images into the project and describe the registry.
// Placeholders: each answers an error result until its tool is built.

#include "tools.hpp"

namespace tessaryn::tools {

CallToolResult import_asset(ServerState&, ImportAssetArgs) {
  return tool_error_text("import_asset is not available yet");
}

CallToolResult list_assets(ServerState&) {
  return tool_error_text("list_assets is not available yet");
}

CallToolResult get_asset_info(ServerState&, AssetIdArgs) {
  return tool_error_text("get_asset_info is not available yet");
}

}  // namespace tessaryn::tools
