#pragma once
// The open project in memory and the records of its project file.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace tessaryn {

// The project's metadata of one composition; its canvas lives in the
// CanvasStore under the same id.
struct CompositionMeta {
  std::string composition_id;
  std::string name;
  std::optional<std::string> kind;
};

// One imported asset. `stored_relative_path` is relative to the project root
// and always uses '/'.
struct AssetRecord {
  std::string asset_id;
  std::string original_filename;
  std::string stored_relative_path;
  std::optional<std::string> mime_type;
  std::uint64_t size_bytes = 0;
};

// The open project. The maps carry no order: listings, counts and the project
// file follow the two order lists, looking each id up in its map.
struct ProjectSession {
  std::string project_name;
  std::string project_root;
  std::string project_file;
  std::string assets_dir;
  std::string exports_dir;
  std::vector<std::string> composition_order;
  std::vector<std::string> asset_order;
  std::map<std::string, CompositionMeta, std::less<>> compositions;
  std::map<std::string, AssetRecord, std::less<>> assets;
};

// One composition inside the project file: its metadata and its canvas file
// in standard padded Base64.
struct ProjectCompositionFile {
  std::string composition_id;
  std::string name;
  std::optional<std::string> kind;
  std::string canvas_base64;
};

// The project file's top-level record, fields in written order.
struct ProjectFile {
  std::string format_version;
  std::string project_name;
  std::vector<ProjectCompositionFile> compositions;
  std::vector<AssetRecord> assets;
};

}  // namespace tessaryn
