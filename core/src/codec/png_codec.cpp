// The only user of libpng: decoding any PNG to RGBA8 and encoding RGBA8 as PNG.
//
// libpng reports errors by longjmp. Each setjmp sits in a function whose own
// locals are trivially destructible and never changed after the setjmp; C++
// objects live in a context owned by the caller, so a longjmp skips no
// destructor and reads no indeterminate local.

#include <png.h>

#include <csetjmp>
#include <cstring>
#include <limits>
#include <new>

#include "decoders.hpp"

namespace tessaryn::codec {
namespace {

// The PNG's own size fields are 31-bit; libpng refuses anything larger than
// its user limits before any row memory is taken.
constexpr png_uint_32 kMaxSide = 1u << 24;

// libpng's message, kept for the encoder's error.
struct MessageBuffer {
  char text[192] = {};
};

void on_error(png_structp png, png_const_charp message) {
  if (auto* buffer = static_cast<MessageBuffer*>(png_get_error_ptr(png)); buffer != nullptr) {
    std::strncpy(buffer->text, message != nullptr ? message : "", sizeof buffer->text - 1);
  }
  png_longjmp(png, 1);
}

void on_warning(png_structp, png_const_charp) {}

struct ReadContext {
  std::span<const std::uint8_t> bytes;
  std::size_t position = 0;
  MessageBuffer message;
  png_structp png = nullptr;
  png_infop info = nullptr;
  DecodedImage image;
  std::vector<png_bytep> rows;

  ~ReadContext() {
    if (png != nullptr) png_destroy_read_struct(&png, info != nullptr ? &info : nullptr, nullptr);
  }
};

void read_bytes(png_structp png, png_bytep out, png_size_t count) {
  auto* context = static_cast<ReadContext*>(png_get_io_ptr(png));
  if (count > context->bytes.size() - context->position) png_error(png, "truncated PNG data");
  std::memcpy(out, context->bytes.data() + context->position, count);
  context->position += count;
}

// Sets the transforms that turn every colour type and depth into RGBA8:
// palette to RGB, low-depth grey to 8 bits and tRNS to alpha (expand), 16-bit
// samples scaled with rounding, grey to RGB, and an opaque alpha added where
// the image has none. No gamma transform is set, so sample values pass through.
void request_rgba8(png_structp png, png_infop info) {
  const png_byte color_type = png_get_color_type(png, info);
  png_set_expand(png);
  png_set_scale_16(png);
  if (color_type == PNG_COLOR_TYPE_GRAY || color_type == PNG_COLOR_TYPE_GRAY_ALPHA) {
    png_set_gray_to_rgb(png);
  }
  png_set_add_alpha(png, 0xff, PNG_FILLER_AFTER);
  png_set_interlace_handling(png);
  png_read_update_info(png, info);
}

// Returns false when libpng failed or the picture is refused.
bool run_read(ReadContext& context) {
  if (setjmp(png_jmpbuf(context.png))) return false;
  png_set_user_limits(context.png, kMaxSide, kMaxSide);
  png_set_read_fn(context.png, &context, read_bytes);
  png_read_info(context.png, context.info);
  const png_uint_32 width = png_get_image_width(context.png, context.info);
  const png_uint_32 height = png_get_image_height(context.png, context.info);
  if (!decodable_size(width, height)) return false;
  request_rgba8(context.png, context.info);
  const std::size_t row_bytes = std::size_t{width} * 4;
  if (png_get_rowbytes(context.png, context.info) != row_bytes) return false;

  context.image.width = width;
  context.image.height = height;
  context.image.pixels.resize(row_bytes * height);
  context.rows.resize(height);
  for (std::size_t y = 0; y < height; ++y) context.rows[y] = context.image.pixels.data() + y * row_bytes;
  png_read_image(context.png, context.rows.data());
  // Reading to IEND makes a file cut short after its pixel data a failure too.
  png_read_end(context.png, nullptr);
  return true;
}

struct WriteContext {
  const RgbaImage* image = nullptr;
  MessageBuffer message;
  png_structp png = nullptr;
  png_infop info = nullptr;
  std::vector<std::uint8_t> bytes;
  std::vector<png_const_bytep> rows;

  ~WriteContext() {
    if (png != nullptr) png_destroy_write_struct(&png, info != nullptr ? &info : nullptr);
  }
};

void write_bytes(png_structp png, png_bytep data, png_size_t count) {
  auto* context = static_cast<WriteContext*>(png_get_io_ptr(png));
  try {
    context->bytes.insert(context->bytes.end(), data, data + count);
  } catch (const std::bad_alloc&) {
    png_error(png, "out of memory");
  }
}

void flush_bytes(png_structp) {}

bool run_write(WriteContext& context) {
  if (setjmp(png_jmpbuf(context.png))) return false;
  const RgbaImage& image = *context.image;
  png_set_write_fn(context.png, &context, write_bytes, flush_bytes);
  png_set_IHDR(context.png, context.info, image.width, image.height, 8, PNG_COLOR_TYPE_RGB_ALPHA,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_BASE, PNG_FILTER_TYPE_BASE);
  png_set_compression_level(context.png, 1);
  png_set_filter(context.png, PNG_FILTER_TYPE_BASE, PNG_ALL_FILTERS);
  png_write_info(context.png, context.info);
  // libpng takes non-const row pointers but does not write through them.
  png_write_image(context.png, const_cast<png_bytepp>(context.rows.data()));
  png_write_end(context.png, nullptr);
  return true;
}

}  // namespace

std::optional<DecodedImage> decode_png(std::span<const std::uint8_t> bytes) {
  ReadContext context;
  context.bytes = bytes;
  context.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &context.message, on_error, on_warning);
  if (context.png == nullptr) return std::nullopt;
  context.info = png_create_info_struct(context.png);
  if (context.info == nullptr) return std::nullopt;
  if (!run_read(context)) return std::nullopt;
  return std::move(context.image);
}

}  // namespace tessaryn::codec

namespace tessaryn {

namespace codec {

Result<std::vector<std::uint8_t>> encode_png_whole(const RgbaImage& image) {
  WriteContext context;
  context.image = &image;
  context.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &context.message, on_error, on_warning);
  if (context.png == nullptr) return fail("PNG encoding failed: out of memory");
  context.info = png_create_info_struct(context.png);
  if (context.info == nullptr) return fail("PNG encoding failed: out of memory");
  const std::size_t row_bytes = std::size_t{image.width} * 4;
  context.rows.resize(image.height);
  for (std::size_t y = 0; y < image.height; ++y) context.rows[y] = image.pixels.data() + y * row_bytes;
  // Level 1 output is about a third of the raw size for drawings; reserving it
  // saves most regrowth of the byte buffer.
  context.bytes.reserve(image.pixels.size() / 3 + 1024);
  if (!run_write(context)) return fail(std::string("PNG encoding failed: ") + context.message.text);
  return std::move(context.bytes);
}

}  // namespace codec

Result<std::vector<std::uint8_t>> encode_png(const RgbaImage& image, const RangeRunner& run) {
  if (image.width == 0 || image.height == 0 ||
      image.pixels.size() != std::uint64_t{image.width} * image.height * 4) {
    return fail("PNG encoding failed: invalid image size");
  }
  return codec::encode_png_bands(image, run);
}

Result<std::vector<std::uint8_t>> encode_png_rows(const RgbaRows& rows, const RangeRunner& run) {
  // Each band's rows are held at once, so the size of a row must not wrap.
  if (rows.width == 0 || rows.height == 0 || !rows.fill ||
      std::uint64_t{rows.width} * rows.height > std::numeric_limits<std::size_t>::max() / 8) {
    return fail("PNG encoding failed: invalid image size");
  }
  return codec::encode_png_bands(rows, run);
}

}  // namespace tessaryn
