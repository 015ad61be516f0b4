// Project tools: create, open, describe and save the project folder.
// Placeholders: each answers an error result until its tool is built.

#include "tools.hpp"

namespace tessaryn::tools {

CallToolResult create_project(ServerState&, CreateProjectArgs) {
  return tool_error_text("create_project is not available yet");
}

CallToolResult open_project(ServerState&, OpenProjectArgs) {
  return tool_error_text("open_project is not available yet");
}

CallToolResult get_project_info(ServerState&) {
  return tool_error_text("get_project_info is not available yet");
}

CallToolResult save_project(ServerState&) {
  return tool_error_text("save_project is not available yet");
}

}  // namespace tessaryn::tools
