#pragma once
// The open project as the tools see it: saving it to its project file, the
// summaries that the project, composition and view tools return, the naming of
// new ids, and the messages shared by every tool that needs a project.
//
// Every function taking a ServerState runs under the state lock held by the
// calling tool.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "project_records.hpp"
#include "results.hpp"
#include "server_state.hpp"
#include "tessaryn/canvas.hpp"
#include "tessaryn/json.hpp"
#include "tessaryn/result.hpp"

namespace tessaryn {

// The failure of every operation that needs an open project and finds none.
inline constexpr std::string_view kNoProjectOpen =
    "no project open \xE2\x80\x94 call create_project or open_project first";

// A failure of reading, writing or parsing shown under a message that names
// the file or path concerned; the cause's own message is not shown, unless it
// is a refusal by the file rules (is_file_rule_refusal), which follows after ": ".
enum class PathContext {
  CannotRead,           // "cannot read '<root>'": a folder that cannot be listed
  InvalidProjectFile,   // "invalid project file '<file>'"
  CannotReadAssetPath,  // "cannot read asset path '<path as sent>'"
  CannotWrite,          // "cannot write '<asset copy>'"
  CannotReadAsset,      // "cannot read asset '<asset file>'"
};
Error path_error_context(const Error& cause, PathContext context, std::string_view value);

// Writes the project folders and the project file from the open project and
// the canvas store, then removes temporaries that earlier saves killed midway
// left behind. Gives {saved, project_file, bytes, composition_count,
// asset_count}; changes nothing in memory. A text beyond kMaxProjectFileBytes
// is not written, since it could not be opened again.
Result<Json> save_project_file(ServerState& state);

// What open_project reads of a project file before it reads the rest: enough
// to refuse a file that does not begin like one (a large file of another kind,
// say) without holding it, and a small part of any real project file.
inline constexpr std::size_t kProjectFilePrefixBytes = std::size_t{64} << 10;

// The text of the project file at `path` (read_regular_file within
// kMaxProjectFileBytes). When its first kProjectFilePrefixBytes already show
// that it is not a project file, only they are read, and `refusal` holds what
// parse_project_file gives the whole text.
struct ProjectFileText {
  std::string bytes;
  std::optional<Error> refusal;
};
Result<ProjectFileText> read_project_file_text(const std::string& path);

// A session with no compositions or assets whose project file and both
// folders lie inside `root`.
ProjectSession session_at(std::string project_name, std::string root);

// One composition as the project file stores it: metadata and the canvas file
// in Base64. The literal form of what save_project_file writes for it.
Result<ProjectCompositionFile> composition_file_entry(ServerState& state, std::string_view id);

// The project summary that create_project, open_project and get_project_info
// return.
Result<Json> project_info(const ServerState& state);

// The composition summary that the composition, draw and view tools return.
Result<Json> composition_info(ServerState& state, std::string_view id);

// The canvas as an inline PNG without supersampling; an encoder failure gives
// empty data, still marked "image/png".
ImageContent composition_png_content(const Canvas& canvas);

// prefix + "_" + the number, zero-padded to at least three digits.
std::string numbered_id(std::string_view prefix, std::uint64_t number);

// The id with the smallest number from 1 that `in_use` (a map or set keyed by
// id) does not hold: "cmp_001", ..., "cmp_999", "cmp_1000".
template <class Ids>
std::string next_free_id(std::string_view prefix, const Ids& in_use) {
  for (std::uint64_t number = 1;; ++number) {
    std::string id = numbered_id(prefix, number);
    if (!in_use.contains(id)) return id;
  }
}

// Removes every entry equal to `id`, keeping the others in order.
void remove_id(std::vector<std::string>& ids, std::string_view id);

// The text without the characters of the Unicode White_Space property at
// either end.
std::string trim_white_space(std::string_view text);

}  // namespace tessaryn
