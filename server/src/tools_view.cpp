// Canvas view and history tools: the picture, the structure, undo and redo.
// Placeholders: each answers an error result until its tool is built.

#include "tools.hpp"

namespace tessaryn::tools {

CallToolResult get_canvas(ServerState&, CompositionIdArgs) {
  return tool_error_text("get_canvas is not available yet");
}

CallToolResult inspect_canvas(ServerState&, CompositionIdArgs) {
  return tool_error_text("inspect_canvas is not available yet");
}

CallToolResult undo(ServerState&, UndoRedoArgs) {
  return tool_error_text("undo is not available yet");
}

CallToolResult redo(ServerState&, UndoRedoArgs) {
  return tool_error_text("redo is not available yet");
}

}  // namespace tessaryn::tools
