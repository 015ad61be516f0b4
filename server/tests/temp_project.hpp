#pragma once
// Temporary folders for the server tests: each test gets a fresh one under the
// system's temporary folder, removed with all it holds when the test ends,
// whether it passed or not.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>

#include "project_fs.hpp"

namespace tessaryn::test_support {

class TempDir {
 public:
  TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "tessaryn-test-XXXXXX").string();
    // Thrown from a fixture's constructor, this fails the test before its body runs.
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("cannot create " + pattern);
    dir_ = std::move(pattern);
  }
  ~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& str() const { return dir_; }
  std::string path(std::string_view name) const { return path_join(dir_, name); }

 private:
  std::string dir_;
};

// A fixture whose tests work inside `dir_`.
class TempDirTest : public ::testing::Test {
 protected:
  std::string path(std::string_view name) const { return temp_.path(name); }

  TempDir temp_;
  const std::string dir_ = temp_.str();
};

}  // namespace tessaryn::test_support
