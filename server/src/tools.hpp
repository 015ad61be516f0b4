#pragma once
// The twenty tool handlers.
//
// A handler is a plain synchronous function. Its route (tool_table.cpp) reads
// the call's arguments into the handler's record before any lock is taken,
// so a handler never sees arguments that do not fit and never answers with a
// JSON-RPC error. Three shapes:
//
//   CallToolResult name(ServerState& state, SomeArgs args);  // tool with a record
//   CallToolResult name(ServerState& state);                 // no arguments
//   CallToolResult name();                                   // touches no state (help)
//
// A handler given `ServerState&` runs with the state lock held for its whole
// work (file access and image encoding included). It may wait for a helper
// thread, hurried first (server_state.hpp): export for the command under
// way of the drawing ahead, every way to a stored canvas for the replay
// under way of that canvas.
// Every failure of its work is an error result (tool_error_text /
// tool_error): tools that change or export state put "<tool> failed: " in
// front of the cause, read-only tools, undo and redo report the cause alone.
// An exception that escapes a handler becomes an error result; the server
// keeps serving.

#include "args.hpp"
#include "results.hpp"
#include "server_state.hpp"

namespace tessaryn::tools {

// tools_project.cpp
CallToolResult create_project(ServerState& state, CreateProjectArgs args);
CallToolResult open_project(ServerState& state, OpenProjectArgs args);
CallToolResult get_project_info(ServerState& state);
CallToolResult save_project(ServerState& state);

// tools_composition.cpp
CallToolResult create_composition(ServerState& state, CreateCompositionArgs args);
CallToolResult list_compositions(ServerState& state);
CallToolResult get_composition_info(ServerState& state, CompositionIdArgs args);
CallToolResult rename_composition(ServerState& state, RenameCompositionArgs args);
CallToolResult delete_composition(ServerState& state, CompositionIdArgs args);

// tools_assets.cpp
CallToolResult import_asset(ServerState& state, ImportAssetArgs args);
CallToolResult list_assets(ServerState& state);
CallToolResult get_asset_info(ServerState& state, AssetIdArgs args);

// tools_draw.cpp
CallToolResult draw(ServerState& state, DrawArgs args);

// tools_view.cpp
CallToolResult get_canvas(ServerState& state, CompositionIdArgs args);
CallToolResult inspect_canvas(ServerState& state, CompositionIdArgs args);
CallToolResult undo(ServerState& state, UndoRedoArgs args);
CallToolResult redo(ServerState& state, UndoRedoArgs args);

// tools_export.cpp
CallToolResult export_image(ServerState& state, ExportArgs args);  // the `export` tool
CallToolResult export_composition(ServerState& state, ExportCompositionArgs args);

// help.cpp
CallToolResult help();

}  // namespace tessaryn::tools
