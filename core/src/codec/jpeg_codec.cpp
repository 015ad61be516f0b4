// The only user of libjpeg: decoding any JPEG to RGBA8 and encoding RGBA8 as
// baseline 4:4:4 JPEG.
//
// libjpeg's default error handler prints to standard error and calls exit();
// here error_exit keeps the message and longjmps back, and output_message
// prints nothing. The setjmp discipline is that of the PNG codec: C++ objects
// live in a caller-owned context, never in the frame that calls setjmp.

#include <cstdio>  // jpeglib.h needs FILE and size_t declared first

#include <jerror.h>
#include <jpeglib.h>

#include <algorithm>
#include <csetjmp>
#include <cstdlib>

#include "decoders.hpp"

namespace tessaryn::codec {
namespace {

struct ErrorManager {
  jpeg_error_mgr base;  // first member: libjpeg's err pointer is cast back to this
  std::jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
};

void on_error_exit(j_common_ptr cinfo) {
  auto* manager = reinterpret_cast<ErrorManager*>(cinfo->err);
  manager->base.format_message(cinfo, manager->message);
  std::longjmp(manager->jump, 1);
}

void on_output_message(j_common_ptr) {}

// Warnings that mean the data is damaged or cut short: libjpeg would pad the
// missing part with grey and go on, but a damaged picture is not decoded.
bool is_damage_warning(int code) {
  switch (code) {
    case JWRN_BOGUS_PROGRESSION:
    case JWRN_HIT_MARKER:
    case JWRN_HUFF_BAD_CODE:
    case JWRN_JPEG_EOF:
    case JWRN_MUST_RESYNC:
    case JWRN_NOT_SEQUENTIAL:
      return true;
    default:
      return false;
  }
}

void on_emit_message(j_common_ptr cinfo, int level) {
  if (level < 0 && is_damage_warning(cinfo->err->msg_code)) on_error_exit(cinfo);
}

void install_error_manager(ErrorManager& manager) {
  jpeg_std_error(&manager.base);
  manager.base.error_exit = on_error_exit;
  manager.base.output_message = on_output_message;
  manager.base.emit_message = on_emit_message;
  manager.message[0] = '\0';
}

struct ReadContext {
  std::span<const std::uint8_t> bytes;
  ErrorManager errors;
  jpeg_decompress_struct cinfo{};
  bool created = false;
  DecodedImage image;
  std::vector<JSAMPROW> rows;

  ~ReadContext() {
    if (created) jpeg_destroy_decompress(&cinfo);
  }
};

// Adobe CMYK and YCCK files store inverted ink values, so a sample already is
// 255 - ink and red = (255 - cyan) * (255 - black) / 255, rounded.
void cmyk_to_rgba(std::span<std::uint8_t> pixels) {
  for (std::size_t i = 0; i + 4 <= pixels.size(); i += 4) {
    const unsigned k = pixels[i + 3];
    for (std::size_t c = 0; c < 3; ++c) pixels[i + c] = static_cast<std::uint8_t>((pixels[i + c] * k + 127) / 255);
    pixels[i + 3] = 255;
  }
}

bool run_read(ReadContext& context) {
  if (setjmp(context.errors.jump)) return false;
  jpeg_create_decompress(&context.cinfo);
  context.created = true;
  jpeg_mem_src(&context.cinfo, context.bytes.data(), static_cast<unsigned long>(context.bytes.size()));
  jpeg_read_header(&context.cinfo, TRUE);
  if (!decodable_size(context.cinfo.image_width, context.cinfo.image_height)) return false;
  const bool cmyk = context.cinfo.jpeg_color_space == JCS_CMYK || context.cinfo.jpeg_color_space == JCS_YCCK;
  context.cinfo.out_color_space = cmyk ? JCS_CMYK : JCS_EXT_RGBA;
  jpeg_start_decompress(&context.cinfo);
  if (context.cinfo.output_components != 4) return false;

  const std::uint32_t width = context.cinfo.output_width;
  const std::uint32_t height = context.cinfo.output_height;
  const std::size_t row_bytes = std::size_t{width} * 4;
  context.image.width = width;
  context.image.height = height;
  context.image.pixels.resize(row_bytes * height);
  context.rows.resize(height);
  for (std::size_t y = 0; y < height; ++y) context.rows[y] = context.image.pixels.data() + y * row_bytes;
  while (context.cinfo.output_scanline < height) {
    const JDIMENSION done = context.cinfo.output_scanline;
    if (jpeg_read_scanlines(&context.cinfo, context.rows.data() + done, height - done) == 0) return false;
  }
  jpeg_finish_decompress(&context.cinfo);
  if (cmyk) cmyk_to_rgba(context.image.pixels);
  return true;
}

struct WriteContext {
  const RgbaImage* image = nullptr;
  std::uint8_t quality = kDefaultJpegQuality;
  ErrorManager errors;
  jpeg_compress_struct cinfo{};
  bool created = false;
  unsigned char* buffer = nullptr;  // malloc'd by jpeg_mem_dest
  unsigned long size = 0;
  std::vector<JSAMPROW> rows;

  ~WriteContext() {
    if (created) jpeg_destroy_compress(&cinfo);
    std::free(buffer);
  }
};

bool run_write(WriteContext& context) {
  if (setjmp(context.errors.jump)) return false;
  jpeg_create_compress(&context.cinfo);
  context.created = true;
  jpeg_mem_dest(&context.cinfo, &context.buffer, &context.size);
  context.cinfo.image_width = context.image->width;
  context.cinfo.image_height = context.image->height;
  // RGBA rows go in as they are; libjpeg-turbo reads red, green and blue and
  // skips the fourth byte.
  context.cinfo.input_components = 4;
  context.cinfo.in_color_space = JCS_EXT_RGBA;
  jpeg_set_defaults(&context.cinfo);
  jpeg_set_quality(&context.cinfo, std::clamp<int>(context.quality, 1, 100), TRUE);
  for (int c = 0; c < context.cinfo.num_components; ++c) {
    context.cinfo.comp_info[c].h_samp_factor = 1;
    context.cinfo.comp_info[c].v_samp_factor = 1;
  }
  jpeg_start_compress(&context.cinfo, TRUE);
  const JDIMENSION height = context.image->height;
  while (context.cinfo.next_scanline < height) {
    const JDIMENSION done = context.cinfo.next_scanline;
    jpeg_write_scanlines(&context.cinfo, context.rows.data() + done, height - done);
  }
  jpeg_finish_compress(&context.cinfo);
  return true;
}

}  // namespace

std::optional<DecodedImage> decode_jpeg(std::span<const std::uint8_t> bytes) {
  ReadContext context;
  context.bytes = bytes;
  install_error_manager(context.errors);
  context.cinfo.err = &context.errors.base;
  if (!run_read(context)) return std::nullopt;
  return std::move(context.image);
}

}  // namespace tessaryn::codec

namespace tessaryn {

Result<std::vector<std::uint8_t>> encode_jpeg(const RgbaImage& image, std::uint8_t quality) {
  if (image.width == 0 || image.height == 0 || image.width > JPEG_MAX_DIMENSION ||
      image.height > JPEG_MAX_DIMENSION || image.pixels.size() != std::uint64_t{image.width} * image.height * 4) {
    return fail("JPEG encoding failed: invalid image size");
  }
  codec::WriteContext context;
  context.image = &image;
  context.quality = quality;
  codec::install_error_manager(context.errors);
  context.cinfo.err = &context.errors.base;
  const std::size_t row_bytes = std::size_t{image.width} * 4;
  context.rows.resize(image.height);
  // libjpeg takes non-const rows but only reads them when compressing.
  auto* base = const_cast<JSAMPLE*>(image.pixels.data());
  for (std::size_t y = 0; y < image.height; ++y) context.rows[y] = base + y * row_bytes;
  if (!codec::run_write(context)) {
    return fail(std::string("JPEG encoding failed: ") + context.errors.message);
  }
  return std::vector<std::uint8_t>(context.buffer, context.buffer + context.size);
}

}  // namespace tessaryn
