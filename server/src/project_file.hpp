#pragma once
// The project file `project.tessaryn`: its written text, its reader, and the
// JSON form of assets that the tools return.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "project_records.hpp"
#include "tessaryn/json.hpp"
#include "tessaryn/result.hpp"

namespace tessaryn {

// The written form: pretty JSON with two-space indentation, members in field
// order, absent optionals written null, no line feed after the final brace.
// Takes the records by value: the canvas payloads are moved, not copied.
std::string project_file_text(ProjectFile file);

// project_file_text of `file`, whose compositions' canvas_base64 are all
// empty, cut where each of those texts goes: one more piece than there are
// compositions, so that joining them with each composition's text in order
// gives the file.
std::vector<std::string> project_file_text_around_payloads(ProjectFile file);

// Reads one whole project file. Strict JSON, no byte-order mark; each record
// is an object (members in any order, unknown members skipped whatever they
// hold, a known member twice refused) or an array of exactly its field values.
// A refusal reads "<reason> at line L column C".
Result<ProjectFile> parse_project_file(std::string_view bytes);
// The same with each composition's payload, where it can be, left in `bytes`
// (which must outlive the result) instead of copied out of it.
struct ProjectFileInPlace {
  ProjectFile file;
  // Per composition: its payload in `bytes`, its canvas_base64 then empty;
  // absent where canvas_base64 holds it.
  std::vector<std::optional<std::string_view>> payloads;

  std::string_view payload(std::size_t composition) const {
    return payloads[composition] ? *payloads[composition] : file.compositions[composition].canvas_base64;
  }
};
Result<ProjectFileInPlace> parse_project_file_in_place(std::string_view bytes);
// The same read character by character over the whole text, as
// parse_project_file must read it.
Result<ProjectFile> parse_project_file_whole(std::string_view bytes);

// The refusal parse_project_file gives every text that starts with `prefix`,
// when the reading of `prefix` already stops at a fault before its end: the
// reader goes through the text once, front to back, and decides from the
// bytes it has taken alone. Nullopt when the reading reaches the end of
// `prefix` (what follows may still make a project file) or succeeds.
std::optional<Error> project_file_refusal_in(std::string_view prefix);

// {asset_id, mime_type (or null), original_filename, size_bytes,
// stored_relative_path}.
Json asset_record_json(const AssetRecord& asset);

// asset_record_json of every id of `asset_order` that has a registry entry,
// in that order.
Json asset_json_list(const ProjectSession& session);

}  // namespace tessaryn
