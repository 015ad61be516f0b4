// Inputs that once broke a fuzz target, kept literally, and every kept corpus
// input, run through the targets' bodies in the ordinary test builds.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "targets.hpp"

namespace tessaryn::fuzz {
namespace {

int run_target(std::string_view name, std::string_view input) {
  for (const Target& target : kTargets) {
    if (target.name == name) {
      return target.run(reinterpret_cast<const std::uint8_t*>(input.data()), input.size());
    }
  }
  ADD_FAILURE() << "no fuzz target " << name;
  return -1;
}

struct Case {
  const char* target;
  std::string input;
  const char* fault;  // what the input once did
};

TEST(FuzzCrashRegression, KeptInputsRunClean) {
  const Case cases[] = {
      {"command_json", "[]", "placeholder"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.target) + ": " + c.fault);
    EXPECT_EQ(run_target(c.target, c.input), 0);
  }
}

TEST(FuzzCrashRegression, CorpusRunsClean) {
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
