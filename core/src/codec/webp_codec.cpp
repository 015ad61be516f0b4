// The only user of libwebp: decoding any still WebP to RGBA8 and encoding
// RGBA8 as lossless WebP.

#include <webp/decode.h>
#include <webp/encode.h>

#include <string>

#include "decoders.hpp"

namespace tessaryn::codec {

std::optional<DecodedImage> decode_webp(std::span<const std::uint8_t> bytes) {
  WebPBitstreamFeatures features;
  if (WebPGetFeatures(bytes.data(), bytes.size(), &features) != VP8_STATUS_OK) return std::nullopt;
  if (features.has_animation || !decodable_size(static_cast<std::uint64_t>(features.width),
                                                static_cast<std::uint64_t>(features.height))) {
    return std::nullopt;
  }
  DecodedImage image;
  image.width = static_cast<std::uint32_t>(features.width);
  image.height = static_cast<std::uint32_t>(features.height);
  const std::size_t row_bytes = std::size_t{image.width} * 4;
  image.pixels.resize(row_bytes * image.height);
  // MODE_RGBA is straight alpha; an image without alpha comes out with 255.
  if (WebPDecodeRGBAInto(bytes.data(), bytes.size(), image.pixels.data(), image.pixels.size(),
                         static_cast<int>(row_bytes)) == nullptr) {
    return std::nullopt;
  }
  return image;
}

namespace {

const char* encoding_error_text(WebPEncodingError error) {
  switch (error) {
    case VP8_ENC_OK: return "no error";
    case VP8_ENC_ERROR_OUT_OF_MEMORY: return "out of memory";
    case VP8_ENC_ERROR_BITSTREAM_OUT_OF_MEMORY: return "out of memory while flushing the bitstream";
    case VP8_ENC_ERROR_NULL_PARAMETER: return "null parameter";
    case VP8_ENC_ERROR_INVALID_CONFIGURATION: return "invalid configuration";
    case VP8_ENC_ERROR_BAD_DIMENSION: return "bad picture dimension";
    case VP8_ENC_ERROR_PARTITION0_OVERFLOW: return "partition 0 overflow";
    case VP8_ENC_ERROR_PARTITION_OVERFLOW: return "partition overflow";
    case VP8_ENC_ERROR_BAD_WRITE: return "write error";
    case VP8_ENC_ERROR_FILE_TOO_BIG: return "file too big";
    case VP8_ENC_ERROR_USER_ABORT: return "aborted";
    case VP8_ENC_ERROR_LAST: break;
  }
  return "unknown error";
}

struct Encoding {
  WebPPicture picture;
  WebPMemoryWriter writer;
  Encoding() {
    WebPPictureInit(&picture);
    WebPMemoryWriterInit(&writer);
  }
  ~Encoding() {
    WebPPictureFree(&picture);
    WebPMemoryWriterClear(&writer);
  }
  Encoding(const Encoding&) = delete;
  Encoding& operator=(const Encoding&) = delete;
};

}  // namespace
}  // namespace tessaryn::codec

namespace tessaryn {

Result<std::vector<std::uint8_t>> encode_webp_lossless(const RgbaImage& image) {
  if (image.width == 0 || image.height == 0 || image.width > WEBP_MAX_DIMENSION ||
      image.height > WEBP_MAX_DIMENSION || image.pixels.size() != std::uint64_t{image.width} * image.height * 4) {
    return fail("WebP encoding failed: invalid image size");
  }
  // Lossless, method 1 at the lowest effort of that method: on a 2048 x 2048
  // painting several times faster than the library's default effort for a file
  // about a third larger (the server holds its lock while it encodes), and
  // 1-20% faster than its preset 1 (method 1, effort 20) for a file within
  // 4% of that one's size. Method 0 is faster again but about 40% larger on
  // drawings. `exact` keeps the colour of pixels whose alpha is 0, which the
  // encoder otherwise rewrites.
  WebPConfig config;
  if (!WebPConfigInit(&config)) return fail("WebP encoding failed: library version mismatch");
  config.lossless = 1;
  config.method = 1;
  config.quality = 0.0f;
  config.exact = 1;
  if (!WebPValidateConfig(&config)) return fail("WebP encoding failed: invalid configuration");

  codec::Encoding encoding;
  WebPPicture& picture = encoding.picture;
  picture.use_argb = 1;
  picture.width = static_cast<int>(image.width);
  picture.height = static_cast<int>(image.height);
  if (!WebPPictureImportRGBA(&picture, image.pixels.data(), static_cast<int>(image.width * 4))) {
    return fail(std::string("WebP encoding failed: ") + codec::encoding_error_text(picture.error_code));
  }
  picture.writer = WebPMemoryWrite;
  picture.custom_ptr = &encoding.writer;
  if (!WebPEncode(&config, &picture)) {
    return fail(std::string("WebP encoding failed: ") + codec::encoding_error_text(picture.error_code));
  }
  return std::vector<std::uint8_t>(encoding.writer.mem, encoding.writer.mem + encoding.writer.size);
}

}  // namespace tessaryn
