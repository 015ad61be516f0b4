#pragma once
// The integer hashes behind every procedural pattern of the engine (paper
// grain, brush textures, dab jitter). All arithmetic is unsigned 32-bit and
// wraps; fold(v) = v ^ (v >> 16).

#include <array>
#include <cstdint>

namespace tessaryn {

constexpr std::uint32_t fold(std::uint32_t v) { return v ^ (v >> 16); }

// hash_mix(v): fold, * 73244475, fold, * 73244475, fold. hash_mix(0) == 0.
constexpr std::uint32_t hash_mix(std::uint32_t v) {
  v = fold(v);
  v *= 73244475u;
  v = fold(v);
  v *= 73244475u;
  return fold(v);
}

// The hash of two integers: hash_mix(a * 374761393 + b * 668265263).
constexpr std::uint32_t noise_hash(std::uint32_t a, std::uint32_t b) {
  return hash_mix(a * 374761393u + b * 668265263u);
}

// b / 255 in f32 for every byte b, divided once here: a lookup instead of a
// division where a hash's byte becomes a fraction.
inline constexpr std::array<float, 256> kByteFractions = [] {
  std::array<float, 256> out{};
  for (std::uint32_t b = 0; b < 256; ++b) out[b] = static_cast<float>(b) / 255.0f;
  return out;
}();

// The byte of `v` at bit `shift` over 255.
constexpr float byte_fraction(std::uint32_t v, unsigned shift = 0) { return kByteFractions[(v >> shift) & 0xFFu]; }

// Noise n(a, b) in 0..1: the hash's low byte over 255.
inline float noise(std::uint32_t a, std::uint32_t b) { return byte_fraction(noise_hash(a, b)); }

}  // namespace tessaryn
