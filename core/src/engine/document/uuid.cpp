/*
 * Makes random version-4 UUID text: 16 bytes from getrandom, or from std::random_device where
 * getrandom fails, with the version and variant bits set, written out as hyphenated lower-case
 * hex.
 */
#include "document/uuid.hpp"

#include <sys/random.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <random>

namespace tessaryn {

namespace {

void fill_random(std::array<std::uint8_t, 16>& bytes) {
  std::size_t got = 0;
  while (got < bytes.size()) {
    // getrandom may return fewer bytes than asked for, and EINTR is simply retried, so the loop
    // runs until all 16 bytes are filled.
    const ssize_t n = getrandom(bytes.data() + got, bytes.size() - got, 0);
    if (n > 0) {
      got += static_cast<std::size_t>(n);
    } else if (n < 0 && errno != EINTR) {
      // No getrandom on this kernel: the library's device reads the same pool.
      std::random_device device;
      // Only the low 8 bits of each draw are kept.
      for (; got < bytes.size(); ++got) bytes[got] = static_cast<std::uint8_t>(device());
    }
  }
}

}  // namespace

std::string new_uuid_v4() {
  std::array<std::uint8_t, 16> bytes;
  fill_random(bytes);
  // Keeps the low nibble and sets the high nibble to 4.
  bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0F) | 0x40);  // version 4
  // Sets the top two bits to 10.
  bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3F) | 0x80);  // RFC 4122 variant
  static constexpr char kHex[] = "0123456789abcdef";
  std::string text;
  text.reserve(36);
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    // Hyphens before bytes 4, 6, 8 and 10 give the 8-4-4-4-12 grouping.
    if (i == 4 || i == 6 || i == 8 || i == 10) text += '-';
    text += kHex[bytes[i] >> 4];
    text += kHex[bytes[i] & 0x0F];
  }
  return text;
}

}  // namespace tessaryn
