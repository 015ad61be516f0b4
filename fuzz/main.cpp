// One libFuzzer executable per target: TESSARYN_FUZZ_TARGET names the body.

#include "targets.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return tessaryn::fuzz::TESSARYN_FUZZ_TARGET(data, size);
}
