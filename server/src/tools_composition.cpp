// Composition tools: create, list, describe, rename and delete compositions.
// Placeholders: each answers an error result until its tool is built.

#include "tools.hpp"

namespace tessaryn::tools {

CallToolResult create_composition(ServerState&, CreateCompositionArgs) {
  return tool_error_text("create_composition is not available yet");
}

CallToolResult list_compositions(ServerState&) {
  return tool_error_text("list_compositions is not available yet");
}

CallToolResult get_composition_info(ServerState&, CompositionIdArgs) {
  return tool_error_text("get_composition_info is not available yet");
}

CallToolResult rename_composition(ServerState&, RenameCompositionArgs) {
  return tool_error_text("rename_composition is not available yet");
}

CallToolResult delete_composition(ServerState&, CompositionIdArgs) {
  return tool_error_text("delete_composition is not available yet");
}

}  // namespace tessaryn::tools
