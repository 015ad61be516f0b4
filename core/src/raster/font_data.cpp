// The built-in font files, embedded whole in the program's read-only data by
// the assembler (.incbin), so the program needs no font installed where it
// runs. The paths are the ones CMake found at configure time.

#include "font_data.hpp"

#include "font_paths.hpp"

// Each file gets a start label and a 64-bit size computed by the assembler, so
// the C++ side never subtracts pointers into different objects.
#define TESSARYN_EMBED(name, path)                 \
  ".section .rodata." #name ",\"a\",@progbits\n"   \
  ".balign 16\n"                                   \
  ".globl " #name "_data\n"                        \
  ".hidden " #name "_data\n"                       \
  ".type " #name "_data, @object\n"                \
  #name "_data:\n"                                 \
  ".incbin \"" path "\"\n"                         \
  #name "_end:\n"                                  \
  ".size " #name "_data, " #name "_end - " #name "_data\n" \
  ".balign 8\n"                                    \
  ".globl " #name "_size\n"                        \
  ".hidden " #name "_size\n"                       \
  ".type " #name "_size, @object\n"                \
  #name "_size:\n"                                 \
  ".quad " #name "_end - " #name "_data\n"         \
  ".size " #name "_size, 8\n"                      \
  ".previous\n"

__asm__(TESSARYN_EMBED(tessaryn_font_inter_regular, TESSARYN_FONT_INTER_REGULAR_PATH));
__asm__(TESSARYN_EMBED(tessaryn_font_inter_bold, TESSARYN_FONT_INTER_BOLD_PATH));
__asm__(TESSARYN_EMBED(tessaryn_font_noto_cjk, TESSARYN_FONT_NOTO_CJK_PATH));

extern "C" {
extern const unsigned char tessaryn_font_inter_regular_data[];
extern const std::uint64_t tessaryn_font_inter_regular_size;
extern const unsigned char tessaryn_font_inter_bold_data[];
extern const std::uint64_t tessaryn_font_inter_bold_size;
extern const unsigned char tessaryn_font_noto_cjk_data[];
extern const std::uint64_t tessaryn_font_noto_cjk_size;
}

namespace tessaryn {

namespace {
std::span<const std::uint8_t> bytes(const unsigned char* data, std::uint64_t size) {
  return {reinterpret_cast<const std::uint8_t*>(data), static_cast<std::size_t>(size)};
}
}  // namespace

std::span<const std::uint8_t> inter_regular_file() {
  return bytes(tessaryn_font_inter_regular_data, tessaryn_font_inter_regular_size);
}
std::span<const std::uint8_t> inter_bold_file() {
  return bytes(tessaryn_font_inter_bold_data, tessaryn_font_inter_bold_size);
}
std::span<const std::uint8_t> noto_cjk_file() {
  return bytes(tessaryn_font_noto_cjk_data, tessaryn_font_noto_cjk_size);
}

}  // namespace tessaryn
