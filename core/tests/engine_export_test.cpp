/*
 * Checks how the canvas turns its layers into one image and then into encoded files. flatten
 * composites the visible layers over the background, using each layer's opacity, and encode_image
 * writes PNG, JPEG or WebP from that result. export_image adds optional supersampling: it replays
 * the recorded commands on a canvas k times larger and averages back down without touching the
 * live canvas. The helpers build uniform layers, repeat pixels, decode exported bytes and wrap
 * pixels as a base64 PNG image command, so results compare byte for byte.
 */
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "canvas_fixture.hpp"
#include "tessaryn/base64.hpp"
#include "tessaryn/canvas.hpp"
#include "tessaryn/codec.hpp"

namespace tessaryn {
namespace {

using Pixel = std::array<std::uint8_t, 4>;

using fixtures::make_canvas;

void add_layer(Canvas& canvas, std::string name, Pixel fill, float opacity, bool visible = true) {
  std::vector<std::uint8_t> pixels;
  // The count is widened to size_t before multiplying, so width * height cannot wrap in 32 bits.
  for (std::size_t i = 0; i < std::size_t{canvas.width()} * canvas.height(); ++i) {
    pixels.insert(pixels.end(), fill.begin(), fill.end());
  }
  // The layer gets one four-byte copy of `fill` per pixel.
  canvas.add_layer(Layer{std::move(name), std::move(pixels), opacity, visible});
}

std::vector<std::uint8_t> repeated(Pixel pixel, std::size_t count) {
  std::vector<std::uint8_t> bytes;
  for (std::size_t i = 0; i < count; ++i) bytes.insert(bytes.end(), pixel.begin(), pixel.end());
  return bytes;
}

DecodedImage decoded(const Result<std::vector<std::uint8_t>>& bytes) {
  // The message is streamed only on failure, so a failed encode shows its reason next to the
  // failed expectation.
  EXPECT_TRUE(bytes.has_value()) << (bytes ? "" : bytes.error().message);
  return decode_image_bytes(bytes.value()).value();
}

// An image command drawing `pixels` (width x height, straight RGBA) at (x, y).
DrawCommand image_command(const std::vector<std::uint8_t>& pixels, std::uint32_t width, std::uint32_t height,
                          float x, float y, float w, float h) {
  // PNG then base64 is the data form Image commands decode, and the command draws at full opacity.
  const std::string data = base64_encode(encode_png({pixels, width, height}).value());
  return Image{x, y, w, h, data, 1.0f};
}

TEST(Flatten, WorkedExamples) {
  struct Case {
    const char* name;
    std::optional<std::string_view> background;
    Pixel layer;
    float opacity;
    Pixel expected;
  };
  // Worked values: 255 * 0.5 = 127.5 gives alpha 128. Black at 128/255 over white leaves 255 *
  // 127/255 = 127. Red at 0.25 over white keeps 255 * 0.75 = 191 in green and blue. #102030 is 16,
  // 32, 48.
  const Case cases[] = {
      {"opaque red at 0.5 over nothing", std::nullopt, {255, 0, 0, 255}, 0.5f, {255, 0, 0, 128}},
      {"half black over white", "#ffffff", {0, 0, 0, 128}, 1.0f, {127, 127, 127, 255}},
      {"red at 0.25 over white", "#ffffff", {255, 0, 0, 255}, 0.25f, {255, 191, 191, 255}},
      {"alpha 0 leaves the pixel", "#102030", {255, 0, 0, 0}, 1.0f, {16, 32, 48, 255}},
      {"opacity 0 contributes nothing", "#102030", {255, 0, 0, 255}, 0.0f, {16, 32, 48, 255}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Two pixels per canvas check that every pixel gets the same result.
    Canvas canvas = make_canvas(2, 1, c.background);
    add_layer(canvas, "top", c.layer, c.opacity);
    EXPECT_EQ(canvas.flatten(), repeated(c.expected, 2));
  }
}

TEST(Flatten, HalfRedOverHalfBlueAndHiddenLayers) {
  Canvas canvas = make_canvas(1, 1, std::nullopt);
  canvas.edit_layer(0).mutable_pixels() = {0, 0, 255, 128};
  add_layer(canvas, "hidden", {0, 255, 0, 255}, 1.0f, false);
  add_layer(canvas, "top", {255, 0, 0, 128}, 1.0f);
  // Over-operator: alpha = 128/255 + 128/255 * 127/255 ≈ 0.752, read back as 192. Red = 255 *
  // 0.502 / 0.752 ≈ 170 and blue = 255 * 0.25 / 0.752 ≈ 85. The hidden green layer adds nothing.
  EXPECT_EQ(canvas.flatten(), (std::vector<std::uint8_t>{170, 0, 85, 192}));
}

TEST(ExportImage, RefusesFactorsOtherThanOneTwoFour) {
  const Canvas canvas = make_canvas(2, 2, std::nullopt);
  // Zero is refused too; it is not read as "no supersampling" the way std::nullopt is.
  for (const int k : {0, 3, 5, 8, 255}) {
    SCOPED_TRACE(k);
    const auto result = canvas.export_image(ExportFormat::Png, std::nullopt, static_cast<std::uint8_t>(k));
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().message, "supersampling must be one of: 1, 2, 4");
  }
}

TEST(ExportImage, FactorOneIsNoFactorAndQualityOnlyReachesJpeg) {
  Canvas canvas = make_canvas(5, 3, "#336699");
  add_layer(canvas, "top", {200, 10, 20, 100}, 0.7f);
  for (const ExportFormat format : {ExportFormat::Png, ExportFormat::Jpeg, ExportFormat::Webp}) {
    SCOPED_TRACE(static_cast<int>(format));
    // k = 1 must give the same bytes as plain encoding, so that factor means no replay and no
    // scaling.
    EXPECT_EQ(canvas.export_image(format, std::nullopt, 1).value(), canvas.encode_image(format, std::nullopt).value());
  }
  // PNG and WebP ignore quality. JPEG without a quality encodes the same bytes as quality 90, and
  // 20 changes them.
  EXPECT_EQ(canvas.encode_image(ExportFormat::Png, 5).value(), canvas.encode_image(ExportFormat::Png, std::nullopt).value());
  EXPECT_EQ(canvas.encode_image(ExportFormat::Webp, 5).value(), canvas.encode_image(ExportFormat::Webp, std::nullopt).value());
  EXPECT_EQ(canvas.encode_image(ExportFormat::Jpeg, 90).value(), canvas.encode_image(ExportFormat::Jpeg, std::nullopt).value());
  EXPECT_NE(canvas.encode_image(ExportFormat::Jpeg, 20).value(), canvas.encode_image(ExportFormat::Jpeg, std::nullopt).value());
}

TEST(ExportImage, EachFormatCarriesTheFlattenedImage) {
  Canvas canvas = make_canvas(7, 5, std::nullopt);
  canvas.edit_layer(0).mutable_pixels() = repeated({10, 20, 30, 0}, 35);
  add_layer(canvas, "top", {200, 10, 20, 100}, 1.0f);
  // Pixel 0 of the top layer gets red 0 and alpha 0, so one flattened pixel differs from the rest.
  canvas.edit_layer(canvas.layers().size() - 1).mutable_pixels()[0] = 0;
  canvas.edit_layer(canvas.layers().size() - 1).mutable_pixels()[3] = 0;
  const std::vector<std::uint8_t> flat = canvas.flatten();
  // PNG and WebP must round-trip the flattened bytes exactly.
  EXPECT_EQ(decoded(canvas.encode_image(ExportFormat::Png, std::nullopt)).pixels, flat);
  EXPECT_EQ(decoded(canvas.encode_image(ExportFormat::Webp, std::nullopt)).pixels, flat);
  const DecodedImage jpeg = decoded(canvas.encode_image(ExportFormat::Jpeg, 100));
  ASSERT_EQ(jpeg.width, 7u);
  ASSERT_EQ(jpeg.height, 5u);
  // JPEG is lossy and has no alpha, so from pixel 1 on, red stays within 6 of 200 and alpha reads
  // back 255. Pixel 0 is skipped because its flattened value differs.
  for (std::size_t i = 4; i < jpeg.pixels.size(); i += 4) {
    EXPECT_NEAR(jpeg.pixels[i], 200, 6);
    EXPECT_EQ(jpeg.pixels[i + 3], 255);
  }
}

TEST(ExportImage, TransparentCanvasIsBlackAsJpegAndClearOtherwise) {
  const Canvas canvas = make_canvas(4, 4, "transparent");
  for (const std::optional<std::uint8_t> k : {std::optional<std::uint8_t>{}, std::optional<std::uint8_t>{2}}) {
    EXPECT_EQ(decoded(canvas.export_image(ExportFormat::Png, std::nullopt, k)).pixels, repeated({0, 0, 0, 0}, 16));
    EXPECT_EQ(decoded(canvas.export_image(ExportFormat::Webp, std::nullopt, k)).pixels, repeated({0, 0, 0, 0}, 16));
    // JPEG has no transparency, so the clear canvas reads back opaque black, with or without
    // supersampling.
    EXPECT_EQ(decoded(canvas.export_image(ExportFormat::Jpeg, std::nullopt, k)).pixels, repeated({0, 0, 0, 255}, 16));
  }
}

TEST(ExportImage, SupersampledCanvasWithoutCommandsIsItsBackground) {
  const Canvas canvas = make_canvas(3, 2, "#336699");
  for (const std::uint8_t k : {std::uint8_t{2}, std::uint8_t{4}}) {
    SCOPED_TRACE(k);
    const DecodedImage image = decoded(canvas.export_image(ExportFormat::Png, std::nullopt, k));
    // The output keeps the canvas size; supersampling changes only the working resolution.
    EXPECT_EQ(image.width, 3u);
    EXPECT_EQ(image.height, 2u);
    EXPECT_EQ(image.pixels, repeated({0x33, 0x66, 0x99, 255}, 6));
  }
}

TEST(ExportImage, SupersamplingRedrawsTheHistoryAndAveragesWithIntegerDivision) {
  // A 2x2 picture with red 255, 255, 255, 254 drawn into a 1x1 canvas: plain
  // export samples its top-left pixel; at k = 2 all four land on the large
  // canvas and average to 1019 / 4 = 254.
  Canvas canvas = make_canvas(1, 1, std::nullopt);
  const std::vector<std::uint8_t> picture = {255, 0, 0, 255, 255, 0, 0, 255, 255, 0, 0, 255, 254, 0, 0, 255};
  const DrawCommand command = image_command(picture, 2, 2, 0, 0, 1, 1);
  ASSERT_TRUE(canvas.apply_commands(std::span(&command, 1)).has_value());
  // Taken after the draw, so the check below shows the export leaves the revision alone.
  const std::uint64_t revision = canvas.revision();
  EXPECT_EQ(decoded(canvas.export_image(ExportFormat::Png, std::nullopt, std::nullopt)).pixels,
            (std::vector<std::uint8_t>{255, 0, 0, 255}));
  EXPECT_EQ(decoded(canvas.export_image(ExportFormat::Png, std::nullopt, 2)).pixels,
            (std::vector<std::uint8_t>{254, 0, 0, 255}));
  // The canvas itself is not touched by the large replay.
  EXPECT_EQ(canvas.revision(), revision);
  EXPECT_EQ(canvas.history().command_history.size(), 1u);
  EXPECT_EQ(canvas.layers().size(), 1u);
  EXPECT_EQ(canvas.flatten(), (std::vector<std::uint8_t>{255, 0, 0, 255}));
}

TEST(ExportImage, SupersampledReplayStartsFromTheRecordedBackgroundAndKeepsLayerSettings) {
  Canvas canvas = make_canvas(2, 2, "#ffffff");
  const std::vector<std::uint8_t> red = repeated({255, 0, 0, 255}, 4);
  const std::vector<DrawCommand> commands = {LayerCreate{"top", 0.5f}, image_command(red, 2, 2, 0, 0, 2, 2)};
  ASSERT_TRUE(canvas.apply_commands(commands).has_value());
  const std::vector<std::uint8_t> plain = decoded(canvas.export_image(ExportFormat::Png, std::nullopt, 1)).pixels;
  // Red at layer opacity 0.5 over white: green and blue come to 255 * 0.5 = 127.5 and read back as
  // 127.
  EXPECT_EQ(plain, repeated({255, 127, 127, 255}, 4));
  // At k = 4 the replay starts from the recorded white background and keeps the 0.5 opacity, so it
  // matches the plain export.
  EXPECT_EQ(decoded(canvas.export_image(ExportFormat::Png, std::nullopt, 4)).pixels, plain);
}

TEST(ExportImage, ReplayErrorsEndTheSupersampledExport) {
  Canvas canvas = make_canvas(2, 2, std::nullopt);
  // Editing the recorded commands directly puts a command that cannot replay into history without
  // ever running it.
  canvas.edit_recorded_commands().push_back(LayerSelect{"missing"});
  const auto result = canvas.export_image(ExportFormat::Png, std::nullopt, 2);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().message, "layer not found: missing");
  // k = 1 does not replay history, so the same canvas still exports.
  EXPECT_TRUE(canvas.export_image(ExportFormat::Png, std::nullopt, 1).has_value());
}

// The sizes are checked before any pixel memory is taken, so these canvases
// need no layers.
TEST(ExportImage, RefusesSupersampledSizesThatDoNotFit) {
  const std::string too_large = "supersampled export too large: its layers would need more than 2 GiB";
  struct Case {
    std::uint32_t width, height;
    std::uint8_t k;
    int layer_creates;
    std::string message;
  };
  // Worked sizes: 0x80000000 * 2 and 0x40000000 * 4 both reach 2^32, past std::uint32_t. 32768
  // squared * 4 bytes is 4 GiB, and 32768 * 16388 * 4 = 2,148,007,936 is just over 2^31. 8192
  // squared * 4 is 256 MiB per layer, and eight recorded creates plus base make nine layers.
  const Case cases[] = {
      {0x80000000u, 1, 2, 0, "supersampled width overflow"},
      {1, 0x80000000u, 2, 0, "supersampled height overflow"},
      {0x40000000u, 0x40000000u, 4, 0, "supersampled width overflow"},
      {8192, 8192, 4, 0, too_large},              // 4 GiB for the layer "base" alone
      {8192, 4097, 4, 0, too_large},              // just above 2 GiB
      {4096, 4096, 2, 8, too_large},              // nine layers of 256 MiB
      {0x7fffffffu, 0x7fffffffu, 2, 0, too_large},  // sides fit, their product nearly 2^64
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    Canvas canvas;
    canvas.set_size(c.width, c.height);
    // Only LayerCreate commands are pushed; the size check counts these as extra layers at the
    // larger size.
    for (int i = 0; i < c.layer_creates; ++i) canvas.edit_recorded_commands().push_back(LayerCreate{std::to_string(i)});
    const auto result = canvas.export_image(ExportFormat::Png, std::nullopt, c.k);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().message, c.message);
  }
}

TEST(ImageCommand, DecodesBeforeLookingUpTheLayer) {
  Canvas canvas = make_canvas(2, 2, std::nullopt);
  const std::vector<std::uint8_t> red = repeated({255, 0, 0, 255}, 1);
  // The case list below calls this payload GIF, and the Image command must refuse it.
  const std::string gif = "R0lGODlhAQABAIAAAP///wAAACH5BAEAAAAALAAAAAABAAEAAAICRAEAOw==";
  struct Case {
    const char* name;
    std::string data;
    std::string active_layer;
    std::string message;
  };
  const std::string png = std::get<Image>(image_command(red, 1, 1, 0, 0, 1, 1)).data;
  // A trailing line break and a data URI prefix are both refused, so data must be bare base64. The
  // last two cases show decoding runs before the layer lookup.
  const Case cases[] = {
      {"GIF", gif, "base", "failed to decode image data"},
      {"trailing line break", png + "\n", "base", "failed to decode image data"},
      {"data URI", "data:image/png;base64," + png, "base", "failed to decode image data"},
      {"bad data and no layer", "", "missing", "failed to decode image data"},
      {"good data and no layer", png, "missing", "layer not found: missing"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    canvas.set_active_layer(c.active_layer);
    const DrawCommand command = Image{0, 0, 2, 2, c.data, 1.0f};
    const auto result = canvas.apply_command(command, false);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().message, c.message);
    // The canvas is reused, so after each failure the base layer must still be fully transparent.
    EXPECT_EQ(canvas.layers().front().pixels(), repeated({0, 0, 0, 0}, 4));
  }
  canvas.set_active_layer("base");
  const DrawCommand command = Image{0, 0, 2, 2, png, 1.0f};
  // The 1 x 1 red PNG stretched over the 2 x 2 rectangle covers all four pixels.
  ASSERT_TRUE(canvas.apply_command(command, false).has_value());
  EXPECT_EQ(canvas.layers().front().pixels(), repeated({255, 0, 0, 255}, 4));
}

}  // namespace
}  // namespace tessaryn
