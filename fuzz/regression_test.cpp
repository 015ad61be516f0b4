// Every kept fuzz input run through the targets' bodies in the ordinary test
// builds (so under ASan and UBSan too): the seeds, and each input that once
// broke a target, kept in its corpus folder as `crash-<what it did>`.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "targets.hpp"

namespace tessaryn::fuzz {
namespace {

TEST(FuzzCrashRegression, KeptInputsRunClean) {
  const std::filesystem::path root = TESSARYN_FUZZ_CORPUS_DIR;
  for (const Target& target : kTargets) {
    const std::filesystem::path folder = root / target.name;
    ASSERT_TRUE(std::filesystem::is_directory(folder)) << folder;
    std::size_t inputs = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
      SCOPED_TRACE(entry.path().string());
      std::ifstream file(entry.path(), std::ios::binary);
      const std::string input{std::istreambuf_iterator<char>(file), {}};
      EXPECT_EQ(target.run(reinterpret_cast<const std::uint8_t*>(input.data()), input.size()), 0);
      ++inputs;
    }
    EXPECT_GT(inputs, 0u) << target.name << " has no seeds";
  }
}

}  // namespace
}  // namespace tessaryn::fuzz
