// Fuzz target bodies for the server: the project file, the tool argument
// records and whole sessions through the in-memory transport.

#include <string>
#include <string_view>
#include <utility>

#include "args.hpp"
#include "memory_transport.hpp"
#include "project_file.hpp"
#include "protocol.hpp"
#include "targets.hpp"
#include "tessaryn/json.hpp"

namespace tessaryn::fuzz {

namespace {

std::string_view as_text(const std::uint8_t* data, std::size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

template <class Record>
void read_args(Json arguments) {
  (void)parse_tool_args<Record>(std::move(arguments));
}

// Tools that reach outside the process's memory: a session under fuzzing must
// not create or open projects anywhere on the machine.
bool names_file_tool(const Json& value) {
  auto names = [](std::string_view text) {
    return text.find("create_project") != std::string_view::npos ||
           text.find("open_project") != std::string_view::npos;
  };
  if (value.is_string()) return names(value.get_ref<const std::string&>());
  if (value.is_array()) {
    for (const Json& element : value) {
      if (names_file_tool(element)) return true;
    }
  }
  if (value.is_object()) {
    for (const auto& [key, element] : value.items()) {
      if (names(key) || names_file_tool(element)) return true;
    }
  }
  return false;
}

}  // namespace

int project_file(const std::uint8_t* data, std::size_t size) {
  auto file = parse_project_file(as_text(data, size));
  if (!file) return 0;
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
  const std::string_view input = as_text(data, size);
  for (std::size_t start = 0; start < input.size();) {
    std::size_t end = input.find('\n', start);
    if (end == std::string_view::npos) end = input.size();
    auto line = parse_json(input.substr(start, end - start));
    if (line && names_file_tool(*line)) return 0;
    start = end + 1;
  }
  DrawingServer server;
  testing::MemoryTransport transport(input);
  (void)run_server(server, transport);
  return 0;
}

}  // namespace tessaryn::fuzz
