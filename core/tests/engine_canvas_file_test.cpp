/*
 * Tests for reading and writing the canvas file, which holds a six-byte magic, a little-endian
 * 64-bit header length, the JSON header text, and then for each layer a 64-bit length followed by
 * a zlib stream. The helpers build such files byte by byte. read_error reads each file through
 * both Canvas::from_bytes and Canvas::from_bytes_pending and requires the two outcomes to match.
 * The tests pin down the exact bytes the writer produces and check that file parts join to the
 * literal file with one or many threads. They also cover the reader's error messages and the order
 * of its checks, lenient header defaults, layers rebuilt from the history rather than from the
 * blocks, round trips, and layer blocks that inflate only a bounded amount.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "tessaryn/command_json.hpp"
#include "tessaryn/zlib.hpp"
#include "tessaryn/canvas.hpp"
#include "tessaryn/layer_block.hpp"
#include "tessaryn/raster/row_pool.hpp"

namespace tessaryn {
namespace {

using Bytes = std::vector<std::uint8_t>;
using Commands = std::vector<DrawCommand>;

// Writes v least significant byte first, so 0x0102 becomes 02 01 followed by six zero bytes.
void put_u64(Bytes& out, std::uint64_t v) {
  for (int i = 0; i < 8; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// Rebuilds the value starting from the byte at at + 7, so it inverts put_u64. Callers check that
// at + 8 lies within in before calling.
std::uint64_t get_u64(const Bytes& in, std::size_t at) {
  std::uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = (v << 8) | in[at + i];
  return v;
}

// Level 1 produces the zlib header 0x78 0x01 that ExactBytesOfASmallCanvas expects from the
// writer.
Bytes zlib_of(const Bytes& pixels) { return *zlib_compress(pixels, 1); }

// A canvas file with the given header text and layer blocks (length + stream).
Bytes file_with(std::string_view header, const std::vector<Bytes>& blocks = {}) {
  // The magic takes offsets 0 to 5, the header length 6 to 13, and the header text starts at 14.
  Bytes out{'T', 'S', 'R', 'Y', 'N', '1'};
  put_u64(out, header.size());
  out.insert(out.end(), header.begin(), header.end());
  for (const Bytes& block : blocks) {
    put_u64(out, block.size());
    out.insert(out.end(), block.begin(), block.end());
  }
  return out;
}

// Returns "(read)" on success and the reader's error message otherwise, so success and each
// failure can share one EXPECT_EQ.
std::string read_error(const Bytes& bytes) {
  auto canvas = Canvas::from_bytes(bytes);
  std::string outcome = canvas ? std::string("(read)") : canvas.error().message;
  // The read that checks the history while the blocks inflate, leaving the
  // replay for later, fails alike.
  auto pending = Canvas::from_bytes_pending(bytes);
  EXPECT_EQ(pending ? std::string("(read)") : pending.error().message, outcome);
  return outcome;
}

// A 2 x 1 canvas needs 8 pixel bytes, which gives the "pixel_bytes":8 in the header. The header
// keys appear in alphabetical order and the history is empty.
TEST(CanvasFile, ExactBytesOfASmallCanvas) {
  auto canvas = Canvas::create(2, 1, 72, "#ff0000");
  ASSERT_TRUE(canvas);
  canvas->set_id("cmp_001");
  auto bytes = canvas->to_bytes();
  ASSERT_TRUE(bytes);
  const std::string header =
      R"({"active_layer":"base","background_rgba":[255,0,0,255],"command_history":[],"dpi":72,"height":1,)"
      R"("id":"cmp_001","layers":[{"name":"base","opacity":1.0,"pixel_bytes":8,"visible":true}],"revision":1,)"
      R"("surface":{"paper_grain_intensity":0.0,"paper_grain_type":"none"},"tessaryn_version":"0.6","width":2})";
  // The smallest possible size is 14 bytes of magic and length, then the header, then one 8-byte
  // block length.
  ASSERT_GE(bytes->size(), 14 + header.size() + 8);
  EXPECT_EQ(std::string(bytes->begin(), bytes->begin() + 6), "TSRYN1");
  EXPECT_EQ(get_u64(*bytes, 6), header.size());
  EXPECT_EQ(std::string(bytes->begin() + 14, bytes->begin() + 14 + header.size()), header);
  const std::size_t block = 14 + header.size();
  const std::uint64_t length = get_u64(*bytes, block);
  // The single layer block must end the file exactly, with nothing after its stream.
  ASSERT_EQ(bytes->size(), block + 8 + length);
  auto pixels = zlib_inflate(std::span(*bytes).subspan(block + 8));
  ASSERT_TRUE(pixels);
  // Each of the two pixels is the background #ff0000 with full alpha.
  EXPECT_EQ(*pixels, (Bytes{0xff, 0, 0, 0xff, 0xff, 0, 0, 0xff}));
  EXPECT_EQ((*bytes)[block + 8], 0x78);  // zlib header, fastest level
  EXPECT_EQ((*bytes)[block + 9], 0x01);
}

// The file in parts, with the blocks kept from earlier writes and the missing
// ones compressed side by side (from the pieces of earlier blocks where rows
// are unchanged), against the file made literally: the head, then each
// layer's block made from scratch one after another. The file as the
// single-stream writer made it (each layer one zlib stream) reads back the
// same.
TEST(CanvasFile, PartsJoinToTheLiteralFile) {
  // Four batches of commands; after each batch the parts, the literal file and the reread canvases
  // are compared.
  const Commands calls[] = {
      {Fill{"#ff8800", 0.5f}, LayerCreate{"ink", 0.5f}, Fill{"#123456", 0.75f}, LayerCreate{"wash", 1.0f}},
      {Diffuse{2, 0.5f}},
      {LayerSelect{"base"}, Fill{"#00ff00", 0.25f}, LayerSelect{"ink"}, Diffuse{1, 1.0f}},
      {LayerCreate{"top", 0.75f}},
  };
  // The whole sequence runs once with set_pixel_threads(1) and once with 0, so both thread
  // settings must produce the same bytes.
  for (unsigned threads : {1u, 0u}) {
    set_pixel_threads(threads);
    // Rows of 1200 bytes: three pieces a layer, the last short.
    auto canvas = std::move(*Canvas::create(300, 500, 72, "#336699"));
    for (const Commands& call : calls) {
      ASSERT_TRUE(canvas.apply_commands(call));
      auto parts = canvas.to_file_parts();
      ASSERT_TRUE(parts);
      // The head starts with the 14 bytes of magic and length, and the header text is everything
      // after them.
      const std::string header(parts->head.begin() + 14, parts->head.end());
      std::vector<Bytes> blocks, single_streams;
      for (const Layer& layer : canvas.layers()) {
        // layer_block_of builds each block from scratch from the layer's pixels and the canvas
        // width; single_streams holds one plain zlib stream per layer for the same pixels.
        blocks.push_back(layer_block_of(layer.pixels(), canvas.width())->stream);
        single_streams.push_back(zlib_of(layer.pixels()));
      }
      const Bytes literal = file_with(header, blocks);
      auto read = Canvas::from_bytes(literal);
      auto read_single = Canvas::from_bytes(file_with(header, single_streams));
      ASSERT_TRUE(read && read_single);
      EXPECT_EQ(*read->to_bytes(), *read_single->to_bytes());
      // Reading the literal file and writing it again must give back the same bytes, so the
      // writer's output is stable.
      EXPECT_EQ(*read->to_bytes(), literal);
      EXPECT_EQ(parts->joined(), literal);
      EXPECT_EQ(*canvas.to_bytes(), literal);
      EXPECT_EQ(parts->size(), literal.size());
      EXPECT_TRUE(parts->equals(literal));
      Bytes changed = literal;
      // Flipping one bit in the middle, or dropping the last byte, must both make equals fail.
      changed[changed.size() / 2] ^= 1;
      EXPECT_FALSE(parts->equals(changed));
      EXPECT_FALSE(parts->equals(std::span(literal).first(literal.size() - 1)));
    }
  }
  // Restores the setting so later tests run with 0.
  set_pixel_threads(0);
}

TEST(CanvasFile, ReaderMessages) {
  const std::string layers1 = R"({"layers":[{"name":"base"}]})";
  const std::string layers2 = R"({"layers":[{},{}]})";
  // A valid stream of 100 x 100 x 4 zero bytes, which matches the default 100 x 100 canvas.
  const Bytes good = zlib_of(Bytes(100 * 100 * 4));
  Bytes short_length = file_with(layers1);
  // The declared length is one byte longer than the stream, so the block runs past the end of the
  // file.
  put_u64(short_length, good.size() + 1);
  short_length.insert(short_length.end(), good.begin(), good.end());
  Bytes huge_length = file_with(layers1);
  // A length of 2^64-1 must be refused as truncation without overflowing the end offset.
  put_u64(huge_length, ~std::uint64_t{0});
  huge_length.insert(huge_length.end(), good.begin(), good.end());
  Bytes huge_header{'T', 'S', 'R', 'Y', 'N', '1'};
  put_u64(huge_header, ~std::uint64_t{0});
  huge_header.push_back('{');
  Bytes one_past = file_with("{}");
  // Raises the low byte of the header length from 2 to 3, one byte more than the file holds.
  one_past[6] = 3;
  Bytes cut_stream = good;
  // Dropping the last three bytes cuts into the four-byte Adler-32 trailer.
  cut_stream.resize(cut_stream.size() - 3);

  struct Row {
    const char* name;
    Bytes bytes;
    std::string error;
  };
  Bytes wrong_magic = file_with(R"({"layers":[]})");
  // Changes the magic's final '1' to '2'.
  wrong_magic[5] = '2';
  const Row rows[] = {
      {"wrong magic", wrong_magic, "not a valid .tessaryn file"},
      {"header length 2^64-1", huge_header, "truncated .tessaryn file (header)"},
      {"header length one past the end", one_past, "truncated .tessaryn file (header)"},
      {"empty header", file_with(""), parse_json("").error().message},
      {"header not JSON", file_with("{\"layers\":[]} x"), parse_json("{\"layers\":[]} x").error().message},
      {"header is an array", file_with("[]"), "missing layers in project file"},
      {"layers not an array", file_with(R"({"layers":{}})"), "missing layers in project file"},
      {"command_history not a list", file_with(R"({"command_history":{},"layers":[]})"),
       draw_commands_from_json(Json::object()).error().message},
      {"command_history null", file_with(R"({"command_history":null,"layers":[]})"),
       draw_commands_from_json(Json(nullptr)).error().message},
      {"null in a required number", file_with(R"({"command_history":[{"type":"blur","radius":null}],"layers":[]})"),
       draw_commands_from_json(*parse_json(R"([{"type":"blur","radius":null}])")).error().message},
      {"two layers, one block", file_with(layers2, {good}), "truncated .tessaryn file (layer data)"},
      {"block length one too long", short_length, "truncated .tessaryn file (pixel data)"},
      {"block length near 2^64", huge_length, "truncated .tessaryn file (pixel data)"},
      {"not zlib", file_with(layers1, {Bytes{1, 2, 3, 4}}), "incorrect header check"},
      {"zlib stream cut short", file_with(layers1, {cut_stream}), "unexpected end of zlib stream"},
      {"width 0", file_with(R"({"layers":[],"width":0})"),
       "canvas size out of range: 0x100 (each side must be 1 to 8192 pixels)"},
      {"height 8193", file_with(R"({"height":8193,"layers":[]})"),
       "canvas size out of range: 100x8193 (each side must be 1 to 8192 pixels)"},
      {"sides beyond 32 bits", file_with(R"({"height":4294967296,"layers":[],"width":4294967297})"),
       "canvas size out of range: 4294967297x4294967296 (each side must be 1 to 8192 pixels)"},
      {"replayed command fails", file_with(R"({"command_history":[["layer_select","x"]],"layers":[]})"),
       "layer not found: x"},
      // The order of the checks: layers, then the history, then the blocks, then the replay.
      {"no layers and a bad history", file_with(R"({"command_history":7})"), "missing layers in project file"},
      {"a bad history and a missing block", file_with(R"({"command_history":7,"layers":[{}]})"),
       draw_commands_from_json(Json(7)).error().message},
      {"a missing block and a failing replay",
       file_with(R"({"command_history":[["layer_select","x"]],"layers":[{}]})"),
       "truncated .tessaryn file (layer data)"},
      // The blocks in file order, though they inflate side by side.
      {"a bad block before a missing one", file_with(R"({"layers":[{},{},{}]})", {good, Bytes{1, 2, 3, 4}}),
       "incorrect header check"},
      {"two bad blocks", file_with(layers2, {cut_stream, Bytes{1, 2, 3, 4}}), "unexpected end of zlib stream"},
      {"two bad blocks, the later longer", file_with(layers2, {Bytes{1, 2, 3, 4}, cut_stream}),
       "incorrect header check"},
  };
  // Every prefix shorter than 14 bytes gives the magic error. This includes prefixes of 6 to 13
  // bytes whose magic is correct but whose length field is incomplete.
  for (std::size_t n = 0; n < 14; ++n) {
    SCOPED_TRACE(n);
    EXPECT_EQ(read_error(Bytes(wrong_magic.begin(), wrong_magic.begin() + n)), "not a valid .tessaryn file");
  }
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Guards against a computed message being empty, which would make the comparison below say
    // nothing.
    EXPECT_FALSE(row.error.empty());
    EXPECT_EQ(read_error(row.bytes), row.error);
  }
}

TEST(CanvasFile, DeepHeaderIsRefusedNotRecursed) {
  std::string deep(100000, '[');
  // A 100000-deep array must fail as an error rather than exhaust the stack; only the failure is
  // checked, not its message.
  EXPECT_NE(read_error(file_with(deep)), "(read)");
}

TEST(CanvasFile, LenientDefaults) {
  struct Case {
    const char* header;
    std::uint32_t width, height, dpi;
    std::uint64_t revision;
    Rgba background;
    SurfaceState surface;
  };
  // The defaults used whenever a header value is missing or unusable are width and height 100, dpi
  // 72, revision 1, a zero background and no grain. The cases below show which values fall back to
  // them.
  const SurfaceState none{PaperGrainType::None, 0.0f};
  // For example, dpi -5, 6.4e2 or 4294967296 gives 72, and width 640.0 gives 100. A background of
  // [300,-1,2.5,255] becomes {255,0,0,255}, while a three-entry background becomes all zeros. A
  // grain type of {"coarse":null} is taken as Coarse, but {"coarse":{}} falls back to none.
  const Case cases[] = {
      {R"({"layers":[]})", 100, 100, 72, 1, {0, 0, 0, 0}, none},
      {R"({"dpi":-5,"height":3,"layers":[],"width":640.0})", 100, 3, 72, 1, {0, 0, 0, 0}, none},
      {R"({"dpi":6.4e2,"layers":[],"revision":18446744073709551615,"width":7})", 7, 100, 72,
       18446744073709551615u, {0, 0, 0, 0}, none},
      {R"({"background_rgba":[300,-1,2.5,255],"dpi":4294967296,"layers":[]})", 100, 100, 72, 1, {255, 0, 0, 255}, none},
      {R"({"background_rgba":[1,2,3],"layers":[],"tessaryn_version":9})", 100, 100, 72, 1, {0, 0, 0, 0}, none},
      {R"({"layers":[],"surface":{"paper_grain_type":"fine"}})", 100, 100, 72, 1, {0, 0, 0, 0}, none},
      {R"({"layers":[],"surface":{"paper_grain_intensity":1,"paper_grain_type":{"coarse":null}}})", 100, 100, 72, 1,
       {0, 0, 0, 0}, {PaperGrainType::Coarse, 1.0f}},
      {R"({"layers":[],"surface":{"paper_grain_intensity":1,"paper_grain_type":{"coarse":{}}}})", 100, 100, 72, 1,
       {0, 0, 0, 0}, none},
      {R"({"layers":[],"surface":["medium",0.25]})", 100, 100, 72, 1, {0, 0, 0, 0}, {PaperGrainType::Medium, 0.25f}},
      {R"({"layers":[],"surface":"fine"})", 100, 100, 72, 1, {0, 0, 0, 0}, none},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.header);
    auto canvas = Canvas::from_bytes(file_with(c.header));
    ASSERT_TRUE(canvas) << canvas.error().message;
    EXPECT_EQ(canvas->width(), c.width);
    EXPECT_EQ(canvas->height(), c.height);
    EXPECT_EQ(canvas->dpi(), c.dpi);
    EXPECT_EQ(canvas->revision(), c.revision);
    // Each header lacks an id and a history, so the replay leaves one empty "base" layer of width
    // x height x 4 bytes.
    EXPECT_EQ(canvas->id(), "");
    EXPECT_EQ(canvas->history().background_rgba, c.background);
    EXPECT_EQ(canvas->background_rgba(), c.background);
    EXPECT_EQ(canvas->history().surface, c.surface);
    ASSERT_EQ(canvas->layers().size(), 1u);
    EXPECT_EQ(canvas->layers()[0].name, "base");
    EXPECT_EQ(canvas->layers()[0].pixels().size(), std::size_t{c.width} * c.height * 4);
    EXPECT_EQ(canvas->active_layer(), "base");
    // A grain map exists exactly when the surface names a grain type other than None.
    EXPECT_EQ(canvas->paper_grain_map() != nullptr, c.surface.paper_grain_type != PaperGrainType::None);
  }
}

TEST(CanvasFile, BlocksAreCheckedNotKept) {
  // Blocks whose sizes disagree with pixel_bytes, and bytes after the last
  // block, are accepted; the recorded active layer may name no layer.
  Bytes bytes = file_with(R"({"active_layer":"ghost","height":2,"layers":[{"pixel_bytes":16},{}],"width":2})",
                          {zlib_of(Bytes(3, 7)), zlib_of(Bytes(1000, 1))});
  // A trailing byte after the last block is ignored.
  bytes.push_back(0xAB);
  auto canvas = Canvas::from_bytes(bytes);
  ASSERT_TRUE(canvas) << canvas.error().message;
  ASSERT_EQ(canvas->layers().size(), 1u);
  // The result is 16 zeros, which is 2 x 2 x 4 from the replayed empty history, not either block's
  // contents; the header's second layer is dropped as well.
  EXPECT_EQ(canvas->layers()[0].pixels(), Bytes(16, 0));
  EXPECT_EQ(canvas->active_layer(), "ghost");
  // The kept active layer name makes any command on the active layer fail until another layer is
  // selected.
  EXPECT_EQ(canvas->apply_commands(Commands{ClearLayer{}}).error().message, "layer not found: ghost");
}

TEST(CanvasFile, RoundTripEqualsLiveDrawing) {
  auto made = Canvas::create(13, 9, 300, "#336699");
  ASSERT_TRUE(made);
  Canvas live = std::move(*made);
  live.set_id("cmp_007");
  const Commands commands{
      Fill{"#ff8800", 0.5f},
      LayerCreate{"ink", 0.3f},
      Diffuse{0, 0.5f},
      SetPaperGrain{PaperGrainType::Canvas, 0.75f},
      LayerSetVisible{"base", false},
      Fill{"abc", 0.75f},
      LayerCreate{"wash", 1.0f},
      LayerSelect{"ink"},
  };
  ASSERT_TRUE(live.apply_commands(commands));
  // Paint a lone pixel so diffuse has something to spread, then record it.
  ASSERT_TRUE(live.apply_commands(Commands{LayerSelect{"wash"}, Fill{"#000", 1.0f}, ClearLayer{}, Diffuse{3, 1.0f}}));

  auto bytes = live.to_bytes();
  ASSERT_TRUE(bytes);
  auto read = Canvas::from_bytes(*bytes);
  ASSERT_TRUE(read) << read.error().message;
  EXPECT_EQ(read->id(), "cmp_007");
  EXPECT_EQ(read->width(), 13u);
  EXPECT_EQ(read->height(), 9u);
  EXPECT_EQ(read->dpi(), 300u);
  EXPECT_EQ(read->revision(), live.revision());
  EXPECT_EQ(read->active_layer(), live.active_layer());
  EXPECT_EQ(read->history().active_layer, live.history().active_layer);
  EXPECT_EQ(read->history().background_rgba, live.history().background_rgba);
  EXPECT_EQ(read->history().surface, live.history().surface);
  EXPECT_EQ(read->history().command_history.to_vector(), live.history().command_history.to_vector());
  // Undo and redo stacks are not stored in the file, so a read canvas starts with both empty.
  EXPECT_TRUE(read->undo_stack().empty());
  EXPECT_TRUE(read->redo_stack().empty());
  ASSERT_EQ(read->layers().size(), live.layers().size());
  for (std::size_t i = 0; i < live.layers().size(); ++i) {
    SCOPED_TRACE(live.layers()[i].name);
    EXPECT_EQ(read->layers()[i].name, live.layers()[i].name);
    EXPECT_EQ(read->layers()[i].opacity, live.layers()[i].opacity);
    EXPECT_EQ(read->layers()[i].visible, live.layers()[i].visible);
    EXPECT_EQ(read->layers()[i].pixels(), live.layers()[i].pixels());
  }
  auto again = read->to_bytes();
  ASSERT_TRUE(again);
  // Writing the read canvas reproduces the file byte for byte, so the round trip is stable.
  EXPECT_EQ(*again, *bytes);
}

}  // namespace
}  // namespace tessaryn

namespace tessaryn {
namespace {

TEST(Zlib, LargeInflationGoesThroughTheScratchBuffer) {
  // 8 MiB of zeros with one byte set every 4096 bytes, which compresses to less than a fiftieth of
  // its size.
  Bytes big(8u << 20);
  for (std::size_t i = 0; i < big.size(); i += 4096) big[i] = static_cast<std::uint8_t>(i >> 12);
  auto stream = zlib_compress(big, 1);
  ASSERT_TRUE(stream);
  EXPECT_LT(stream->size(), big.size() / 50);
  // zlib_inflate_discard counts the inflated bytes without keeping them, and the count must equal
  // the full length.
  auto count = zlib_inflate_discard(*stream);
  ASSERT_TRUE(count);
  EXPECT_EQ(*count, big.size());
  EXPECT_EQ(*zlib_inflate(*stream), big);
  Bytes corrupt = *stream;
  corrupt[corrupt.size() - 1] ^= 1;  // Adler-32 checksum
  EXPECT_EQ(zlib_inflate_discard(corrupt).error().message, "incorrect data check");
  // Stopping early reads no further than the scratch buffer past the point.
  auto early = zlib_inflate_discard(corrupt, 100);
  ASSERT_TRUE(early);
  EXPECT_GT(*early, 100u);
  // The count stops somewhere past the 100 bytes asked for, but by no more than 64 KiB.
  EXPECT_LE(*early, 100u + (64u << 10));
}

// A layer block is inflated no further than just past the layer's size
// (1 x 1: 4 bytes): what a full inflation accepts is accepted, a block damaged
// beyond that point is no longer refused, and damage within it still is.
TEST(CanvasFile, LayerBlocksInflateNoFurtherThanTheLayer) {
  const std::string header = R"({"width":1,"height":1,"layers":[{"name":"base"}]})";
  // Flips the low bit of the stream's last byte.
  auto damaged = [](Bytes stream) {
    stream.back() ^= 1;  // Adler-32 checksum
    return stream;
  };
  struct Case {
    const char* what;
    Bytes block;
    std::string result;
  };
  const Case cases[] = {
      {"the layer's size", zlib_of(Bytes(4, 7)), "(read)"},
      {"shorter than the layer", zlib_of(Bytes(1, 7)), "(read)"},
      {"far longer than the layer", zlib_of(Bytes(1u << 20, 7)), "(read)"},
      {"far longer, damaged at its end", damaged(zlib_of(Bytes(1u << 20, 7))), "(read)"},
      {"the layer's size, damaged", damaged(zlib_of(Bytes(4, 7))), "incorrect data check"},
      {"not zlib", Bytes{1, 2, 3}, "incorrect header check"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(read_error(file_with(header, {c.block})), c.result);
  }
}

}  // namespace
}  // namespace tessaryn
