// Fuzz target bodies for the server: the project file, the tool argument
// records and whole sessions through the in-memory transport.

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>

#include "args.hpp"
#include "memory_transport.hpp"
#include "project_file.hpp"
#include "protocol.hpp"
#include "targets.hpp"
#include "tessaryn/json.hpp"

namespace tessaryn::fuzz {

namespace {

// The parsed record is thrown away; only the reading itself runs, under the rules every target
// keeps.
template <class Record>
void read_args(Json arguments) {
  (void)parse_tool_args<Record>(std::move(arguments));
}

// What a session under fuzzing must not do: create or open projects anywhere
// on the machine, or import a file by path. It draws only on small canvases.
bool out_of_bounds(const Json& value) {
  // A substring match, so a string that merely contains either tool name anywhere also counts.
  auto names_file_tool = [](std::string_view text) {
    return text.find("create_project") != std::string_view::npos ||
           text.find("open_project") != std::string_view::npos;
  };
  if (value.is_string()) return names_file_tool(value.get_ref<const std::string&>());
  if (value.is_array()) {
    for (const Json& element : value) {
      if (out_of_bounds(element)) return true;
    }
  }
  if (value.is_object()) {
    for (const auto& [key, element] : value.items()) {
      // A key named "path" at any depth rejects the whole value, whatever it holds.
      if (names_file_tool(key) || key == "path" || out_of_bounds(element)) return true;
      // Written as a negated `<= 128` so that a value the comparison fails on counts too; 128
      // passes, 129 is rejected. A width that is not a number is not judged here.
      if ((key == "width" || key == "height") && element.is_number() && !(element.get<double>() <= 128)) {
        return true;
      }
    }
  }
  // Numbers, booleans and null never count on their own.
  return false;
}

// A fresh folder holding the session's project, removed with everything in it.
class TempFolder {
 public:
  TempFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "tessaryn-fuzz-XXXXXX").string();
    // On failure `path_` stays empty, which `protocol` checks and the destructor skips.
    if (::mkdtemp(pattern.data()) != nullptr) path_ = pattern;
  }
  ~TempFolder() {
    // The error-code form of `remove_all` keeps the destructor from throwing when removal fails.
    std::error_code ignored;
    if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
  }
  // A copy would remove the same folder when the first of the two is destroyed.
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

std::string session_prefix(std::string_view parent_dir) {
  // Built as JSON and written compactly, so the folder's path is escaped as a string rather than
  // spliced in as raw text.
  Json project = {{"jsonrpc", "2.0"}, {"id", "p"}, {"method", "tools/call"},
                  {"params", {{"name", "create_project"},
                              {"arguments", {{"project_name", "fuzz"}, {"parent_dir", parent_dir}}}}}};
  // Handshake, then the project in the fresh folder, then the composition. Each message is one
  // line, as the transport reads them.
  return R"({"jsonrpc":"2.0","id":"i","method":"initialize","params":{"protocolVersion":"2025-06-18",)"
         R"("capabilities":{},"clientInfo":{"name":"fuzz","version":"1"}}})" "\n"
         R"({"jsonrpc":"2.0","method":"notifications/initialized"})" "\n" +
         json_compact(project) + "\n" +
         R"({"jsonrpc":"2.0","id":"c","method":"tools/call","params":{"name":"create_composition",)"
         R"("arguments":{"name":"c","width":64,"height":48,"background":"#ffffff"}}})" "\n";
}

}  // namespace

int project_file(const std::uint8_t* data, std::size_t size) {
  auto file = parse_project_file(as_text(data, size));
  if (!file) return 0;
  // The check is that one write reaches a fixed point: the input's text itself may differ from
  // what is written.
  const std::string text = project_file_text(std::move(*file));
  auto again = parse_project_file(text);
  check(again.has_value(), "a written project file reads back");
  check(project_file_text(std::move(*again)) == text, "a written project file reads back unchanged");
  return 0;
}

int tool_args(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  auto parsed = parse_json(as_text(data + 1, size - 1));
  if (!parsed) return 0;
  Json arguments = std::move(*parsed);
  // Eleven records; any first byte of 10 or more modulo 11, such as 10 or 21, reads the last one.
  switch (data[0] % 11) {
    case 0: read_args<CreateProjectArgs>(std::move(arguments)); break;
    case 1: read_args<OpenProjectArgs>(std::move(arguments)); break;
    case 2: read_args<CreateCompositionArgs>(std::move(arguments)); break;
    case 3: read_args<CompositionIdArgs>(std::move(arguments)); break;
    case 4: read_args<RenameCompositionArgs>(std::move(arguments)); break;
    case 5: read_args<ImportAssetArgs>(std::move(arguments)); break;
    case 6: read_args<AssetIdArgs>(std::move(arguments)); break;
    case 7: read_args<DrawArgs>(std::move(arguments)); break;
    case 8: read_args<UndoRedoArgs>(std::move(arguments)); break;
    case 9: read_args<ExportArgs>(std::move(arguments)); break;
    default: read_args<ExportCompositionArgs>(std::move(arguments)); break;
  }
  return 0;
}

int protocol(const std::uint8_t* data, std::size_t size) {
  std::string_view input = as_text(data, size);
  // A leading byte 1 asks for a session that starts inside a fresh project
  // with one 64 x 48 composition "cmp_001"; otherwise the input is the whole
  // session, handshake included.
  const bool in_project = input.starts_with('\x01');
  if (in_project) input.remove_prefix(1);
  // Each line is screened on its own. A line that does not parse as JSON is not screened but is
  // still passed to the server.
  for (std::size_t start = 0; start < input.size();) {
    std::size_t end = input.find('\n', start);
    if (end == std::string_view::npos) end = input.size();
    auto line = parse_json(input.substr(start, end - start));
    if (line && out_of_bounds(*line)) return 0;
    // On the last line `end` equals the size, so `start` goes one past it and the loop ends.
    start = end + 1;
  }
  std::string session;
  std::optional<TempFolder> folder;
  if (in_project) {
    // Declared before the server, so the folder and its project outlive the server and transport
    // and are removed last.
    folder.emplace();
    check(!folder->path().empty(), "a temporary folder is made");
    session = session_prefix(folder->path());
  }
  session += input;
  DrawingServer server;
  testing::MemoryTransport transport(session);
  (void)run_server(server, transport);
  return 0;
}

}  // namespace tessaryn::fuzz
