// Export tools: a composition as PNG, JPEG or WebP, inline or under exports/.

#include <span>
#include <string>
#include <vector>

#include "export_target.hpp"
#include "project_fs.hpp"
#include "project_store.hpp"
#include "tessaryn/base64.hpp"
#include "tessaryn/canvas.hpp"
#include "tools.hpp"

namespace tessaryn::tools {

namespace {

// The encoded image and the canvas's width and height, read after the export; the bytes leave with
// the result.
struct Rendered {
  std::vector<std::uint8_t> bytes;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// The composition rendered in `format`; the factor is always handed to the
// engine as given, so 0 and 3 are refused there.
Result<Rendered> render(ServerState& state, const std::string& id, ExportFormat format,
                        std::optional<std::uint8_t> quality, std::uint8_t supersampling) {
  Result<Canvas*> canvas = state.store.get(id);
  if (!canvas) return std::unexpected(canvas.error());
  // The hand-over and the take-back bracket the export, and the take-back runs before the result
  // is checked, so a failed export still returns the canvas to `state.ahead` with the same factor.
  state.ahead.hand_over(id, **canvas, supersampling);
  auto bytes = (*canvas)->export_image(format, quality, supersampling);
  state.ahead.take_back(id, **canvas, supersampling);
  if (!bytes) return std::unexpected(bytes.error());
  return Rendered{std::move(*bytes), (*canvas)->width(), (*canvas)->height()};
}

}  // namespace

CallToolResult export_image(ServerState& state, ExportArgs args) {
  auto failed = [](const Error& error) { return tool_error_text("export failed: " + error.message); };
  Result<ExportFormat> format = export_format_from_word(args.format);
  if (!format) return failed(format.error());
  // When no factor is given, the format picks its own default, and the summary reports the factor
  // actually used.
  const std::uint8_t supersampling = args.supersampling.value_or(default_supersampling(*format));
  Result<Rendered> image = render(state, args.composition_id, *format, args.quality, supersampling);
  if (!image) return failed(image.error());

  // The image goes out inline as Base64 with the format's MIME type, beside a JSON summary;
  // nothing is written to disk.
  Json summary = Json::object();
  summary["composition_id"] = args.composition_id;
  summary["format"] = args.format;
  summary["supersampling"] = supersampling;
  summary["width"] = image->width;
  summary["height"] = image->height;
  return tool_text_with_image_result(
      summary, ImageContent{base64_encode(image->bytes), std::string(export_mime_type(*format))});
}

CallToolResult export_composition(ServerState& state, ExportCompositionArgs args) {
  auto failed = [](const Error& error) { return tool_error_text("export_composition failed: " + error.message); };
  Result<ExportFormat> format = export_format_from_filename(args.filename);
  if (!format) return failed(format.error());
  const std::uint8_t supersampling = args.supersampling.value_or(default_supersampling(*format));
  Result<Rendered> image = render(state, args.composition_id, *format, args.quality, supersampling);
  if (!image) return failed(image.error());
  // The session is checked only after rendering, so a missing composition or a refused factor is
  // reported ahead of the lack of an open project.
  if (!state.session) return failed(Error{std::string(kNoProjectOpen)});

  const std::string& exports_dir = state.session->exports_dir;
  const auto& bytes = image->bytes;
  // The file is written from the project root under the given name; the reported path is built
  // separately from exports_dir and the same name.
  if (Result<void> written = write_export_file(
          state.session->project_root, args.filename, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
      !written) {
    return failed(written.error());
  }

  Json summary = Json::object();
  summary["saved"] = true;
  summary["composition_id"] = args.composition_id;
  summary["path"] = path_join(exports_dir, args.filename);
  // The size is the encoded file's length in bytes, widened to 64 bits for the JSON value.
  summary["bytes"] = std::uint64_t{bytes.size()};
  summary["supersampling"] = supersampling;
  summary["width"] = image->width;
  summary["height"] = image->height;
  return tool_text_result(summary);
}

}  // namespace tessaryn::tools
