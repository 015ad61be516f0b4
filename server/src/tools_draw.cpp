// The draw tool: decode a command list and apply it to a composition, all or nothing.
// Placeholders: each answers an error result until its tool is built.

#include "tools.hpp"

namespace tessaryn::tools {

CallToolResult draw(ServerState&, DrawArgs) {
  return tool_error_text("draw is not available yet");
}

}  // namespace tessaryn::tools
