// Export tools: a composition as PNG, JPEG or WebP, inline or under exports/.
// Placeholders: each answers an error result until its tool is built.

#include "tools.hpp"

namespace tessaryn::tools {

CallToolResult export_image(ServerState&, ExportArgs) {
  return tool_error_text("export is not available yet");
}

CallToolResult export_composition(ServerState&, ExportCompositionArgs) {
  return tool_error_text("export_composition is not available yet");
}

}  // namespace tessaryn::tools
