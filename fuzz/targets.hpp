#pragma once
// The fuzz targets' bodies. Each takes one input of any bytes, must return
// without a sanitizer report, an abort or an escaped exception, and returns 0
// (the libFuzzer convention). The fuzz executables wrap one each; the crash
// regression test runs them over kept inputs in the ordinary test builds.

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace tessaryn::fuzz {

// A JSON text read as a command list; commands that hold only finite numbers
// must read back unchanged from their written form.
int command_json(const std::uint8_t* data, std::size_t size);
// A canvas file read back (its history replayed); small canvases only.
int canvas_file(const std::uint8_t* data, std::size_t size);
// Image bytes sniffed and decoded as PNG, JPEG or WebP.
int image_data(const std::uint8_t* data, std::size_t size);
// A project file read; what reads must write and read back to the same text.
int project_file(const std::uint8_t* data, std::size_t size);
// The first byte picks one of the tool argument records, the rest is the JSON
// "arguments" value it is read from.
int tool_args(const std::uint8_t* data, std::size_t size);
// A whole session's input through the in-memory transport; a leading byte 1
// starts it inside a fresh temporary project with one small composition.
// Inputs that would create or open projects, import by path or make large
// canvases are skipped.
int protocol(const std::uint8_t* data, std::size_t size);
// A JSON command list applied to a small canvas, then undone once.
int command_list(const std::uint8_t* data, std::size_t size);
// Any bytes through the fast deflate encoder, cut into as many pieces as the
// first byte says (1 to 4), joined into one zlib stream and inflated back.
int deflate(const std::uint8_t* data, std::size_t size);
// The first byte picks a pixel operation (dabs, blends, gradients,
// transforms, blur, flattening, bilinear samples), the rest its layer and
// parameters; its fast routine in every lane set must give the bytes (float
// planes: the bits) of its literal routine.
int pixel_paths(const std::uint8_t* data, std::size_t size);

struct Target {
  std::string_view name;  // also the corpus folder's name
  int (*run)(const std::uint8_t*, std::size_t);
};
inline constexpr Target kTargets[] = {
    {"command_json", command_json}, {"canvas_file", canvas_file}, {"image_data", image_data},
    {"project_file", project_file}, {"tool_args", tool_args},     {"protocol", protocol},
    {"command_list", command_list}, {"deflate", deflate},         {"pixel_paths", pixel_paths},
};

inline std::string_view as_text(const std::uint8_t* data, std::size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

// Aborts with `what` on standard error when an invariant of a target fails.
void check(bool holds, std::string_view what);

}  // namespace tessaryn::fuzz
