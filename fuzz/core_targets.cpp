// Fuzz target bodies for the core: the command reader, the canvas file, the
// image decoders, command lists applied to a canvas and the deflate encoder.

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string_view>
#include <vector>

#include "targets.hpp"
#include "tessaryn/canvas.hpp"
#include "canvas_json.hpp"
#include "tessaryn/codec.hpp"
#include "tessaryn/command_json.hpp"
#include "tessaryn/commands.hpp"
#include "tessaryn/deflate_fast.hpp"
#include "tessaryn/json.hpp"
#include "tessaryn/zlib.hpp"

namespace tessaryn::fuzz {

namespace {

// True when each command passes check_finite_numbers, so an empty list is true.
bool all_finite(std::span<const DrawCommand> commands) {
  for (const DrawCommand& command : commands) {
    if (!check_finite_numbers(command)) return false;
  }
  return true;
}

// Larger canvases cost time and memory per input without reaching more code.
constexpr std::uint64_t kMaxFileSide = 128;

// Returns false only when the header parses as an object and its width or height is an unsigned
// number above 128. Any other input, short or malformed, returns true and still reaches the
// reader.
bool small_canvas_header(const std::uint8_t* data, std::size_t size) {
  constexpr std::size_t kPrefix = 14;  // magic and header length
  if (size < kPrefix) return true;
  std::uint64_t length = 0;
  // Bytes 6 to 13 give the header length, with byte 6 as the lowest byte. For example, 05 followed
  // by seven zero bytes gives 5.
  for (int i = 13; i >= 6; --i) length = (length << 8) | data[i];
  // size is at least 14 here, so size - kPrefix cannot wrap. Comparing against it avoids adding a
  // huge length to the offset.
  if (length > size - kPrefix) return true;  // refused before any canvas is made
  auto header = parse_json(as_text(data + kPrefix, static_cast<std::size_t>(length)));
  if (!header || !header->is_object()) return true;
  for (const char* key : {"width", "height"}) {
    auto it = header->find(key);
    if (it != header->end() && json_kind(*it) == JsonKind::Unsigned && it->get<std::uint64_t>() > kMaxFileSide) {
      return false;
    }
  }
  return true;
}

bool same_layers(const Canvas& a, const Canvas& b) {
  // Layers match when the count, the active index and each layer's name, pixels, opacity and
  // visibility are equal.
  if (a.layers().size() != b.layers().size() || a.active_layer() != b.active_layer()) return false;
  for (std::size_t i = 0; i < a.layers().size(); ++i) {
    const Layer& x = a.layers()[i];
    const Layer& y = b.layers()[i];
    if (x.name != y.name || x.pixels() != y.pixels() || x.opacity != y.opacity || x.visible != y.visible) return false;
  }
  return true;
}

}  // namespace

// Prints what failed and aborts, so the fuzzer records the input as a crash.
void check(bool holds, std::string_view what) {
  if (holds) return;
  std::fprintf(stderr, "fuzz invariant failed: %.*s\n", static_cast<int>(what.size()), what.data());
  std::abort();
}

int command_json(const std::uint8_t* data, std::size_t size) {
  auto parsed = parse_json(as_text(data, size));
  if (!parsed) return 0;
  auto commands = draw_commands_from_json(std::move(*parsed));
  // Inputs that fail to read or that hold non-finite numbers are skipped. The rest must write,
  // parse and read back to equal commands.
  if (!commands || !all_finite(*commands)) return 0;
  const std::string written = json_compact(draw_commands_to_json(*commands));
  auto reparsed = parse_json(written);
  check(reparsed.has_value(), "written commands parse");
  auto reread = draw_commands_from_json(std::move(*reparsed));
  check(reread.has_value(), "written commands read back");
  check(*reread == *commands, "written commands read back unchanged");
  return 0;
}

int canvas_file(const std::uint8_t* data, std::size_t size) {
  // Files declaring sides above 128 are skipped before any canvas is made.
  if (!small_canvas_header(data, size)) return 0;
  auto canvas = Canvas::from_bytes(std::span(data, size));
  if (!canvas) return 0;
  const CanvasInfo info = canvas->info();
  auto bytes = canvas->to_bytes();
  check(bytes.has_value(), "a read canvas writes");
  std::vector<const DrawCommand*> items = canvas->history().command_history.items();
  // A history with non-finite numbers ends the run before the written bytes are read back.
  for (const DrawCommand* command : items) {
    if (!check_finite_numbers(*command)) return 0;
  }
  auto again = Canvas::from_bytes(*bytes);
  check(again.has_value(), "a written canvas reads back");
  // The two canvases are compared through their info written as JSON.
  check(canvas_info_to_json(again->info()) == canvas_info_to_json(info), "a written canvas reads back unchanged");
  return 0;
}

int image_data(const std::uint8_t* data, std::size_t size) {
  auto image = decode_image_bytes(std::span(data, size));
  if (!image) return 0;
  check(image->width >= 1 && image->height >= 1, "decoded sides are at least 1");
  check(std::uint64_t{image->width} * image->height <= kMaxDecodedPixels, "decoded size within the limit");
  check(image->pixels.size() == std::size_t{image->width} * image->height * 4, "decoded pixels fill the picture");
  return 0;
}

int deflate(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  // The first byte picks one to four pieces, and the rest is the data. For example, 10 bytes in 3
  // pieces start at 0, 3 and 6, giving sizes 3, 3 and 4.
  const std::size_t pieces = 1 + data[0] % 4;
  const std::span<const std::uint8_t> input(data + 1, size - 1);
  std::vector<std::uint8_t> stream(std::begin(kFastZlibHeader), std::end(kFastZlibHeader));
  std::uint32_t adler = adler32_of({});
  for (std::size_t k = 0; k < pieces; ++k) {
    const std::span<const std::uint8_t> piece =
        input.subspan(input.size() * k / pieces, input.size() * (k + 1) / pieces - input.size() * k / pieces);
    // Only the last piece is marked final.
    const std::vector<std::uint8_t> deflated = deflate_fast_piece(piece, k + 1 == pieces);
    stream.insert(stream.end(), deflated.begin(), deflated.end());
    // Each piece's checksum is folded into the running one using that piece's length, so the total
    // covers the whole input.
    adler = adler32_join(adler, adler32_of(piece), piece.size());
  }
  // The checksum goes after the deflated data, highest byte first.
  for (const int shift : {24, 16, 8, 0}) stream.push_back(static_cast<std::uint8_t>(adler >> shift));
  const auto inflated = zlib_inflate(stream);
  check(inflated.has_value(), "a deflated stream inflates");
  check(std::ranges::equal(*inflated, input), "a deflated stream inflates to its input");
  return 0;
}

int command_list(const std::uint8_t* data, std::size_t size) {
  auto parsed = parse_json(as_text(data, size));
  if (!parsed) return 0;
  auto commands = draw_commands_from_json(std::move(*parsed));
  if (!commands) return 0;
  auto canvas = Canvas::create(64, 48, 72, "#f0e0d0");
  check(canvas.has_value(), "the canvas is made");
  (void)canvas->apply_commands(*commands);
  (void)canvas->flatten();
  if (!canvas->matches_replay()) {
    (void)canvas->undo(1);
    return 0;
  }
  // A canvas that claims to match its replay: the in-memory copy, the canvas
  // file read back, and undo then redo (both replays) must agree to the byte.
  auto bytes = canvas->to_bytes();
  check(bytes.has_value(), "the canvas writes");
  auto read = Canvas::from_bytes(*bytes);
  check(read.has_value(), "the written canvas reads back");
  check(same_layers(*read, *canvas), "the canvas file replays to the live layers");
  auto copy = canvas->working_copy();
  check(copy.has_value() && same_layers(*copy, *read), "the working copy equals the canvas file read back");
  // Redo is checked only when something was on the undo stack before the undo.
  const bool undone = !canvas->undo_stack().empty();
  check(canvas->undo(1).has_value(), "undo replays");
  if (undone) {
    check(canvas->redo(1).has_value(), "redo replays");
    check(same_layers(*canvas, *read), "undo then redo restores the layers");
  }
  return 0;
}

}  // namespace tessaryn::fuzz
