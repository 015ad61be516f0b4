#include "project_fs.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace tessaryn {
namespace {

namespace fs = std::filesystem;

class ProjectFs : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "tessaryn-fs-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::string path(std::string_view name) const { return path_join(dir_, name); }
  std::string dir_;
};

TEST(PathJoin, Rules) {
  struct Case {
    std::string_view left, right, joined;
  };
  const Case cases[] = {
      {"", "x", "x"},
      {"a", "b", "a/b"},
      {"a/", "b", "a/b"},
      {"a", "/b", "/b"},
      {"/a/../b", "./c", "/a/../b/./c"},
      {"a", "", "a/"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.left) + " + " + std::string(c.right));
    EXPECT_EQ(path_join(c.left, c.right), c.joined);
  }
}

TEST_F(ProjectFs, ReadsOnlyRegularFiles) {
  ASSERT_TRUE(write_whole_file(path("f"), std::string("a\0b", 3)));
  Result<std::string> content = read_regular_file(path("f"), kMaxProjectFileBytes);
  ASSERT_TRUE(content) << content.error().message;
  EXPECT_EQ(*content, std::string("a\0b", 3));

  Result<std::string> folder = read_regular_file(dir_, kMaxProjectFileBytes);
  ASSERT_FALSE(folder);
  EXPECT_EQ(folder.error().message, "Is a directory");

  // A FIFO without a writer would block a plain open or read forever.
  ASSERT_EQ(::mkfifo(path("fifo").c_str(), 0600), 0);
  EXPECT_FALSE(read_regular_file(path("fifo"), kMaxProjectFileBytes));
  EXPECT_FALSE(read_regular_file("/dev/zero", kMaxProjectFileBytes));

  Result<std::string> missing = read_regular_file(path("none"), kMaxProjectFileBytes);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message, "No such file or directory");
}

TEST_F(ProjectFs, NulInPathIsRefusedBeforeTouchingDisk) {
  std::string with_nul = path("a") + std::string(1, '\0') + "b";
  EXPECT_EQ(read_regular_file(with_nul, kMaxProjectFileBytes).error().message, kNulInPathMessage);
  EXPECT_EQ(write_whole_file(with_nul, "x").error().message, kNulInPathMessage);
  EXPECT_EQ(replace_file(with_nul, "x").error().message, kNulInPathMessage);
  EXPECT_EQ(create_dir_all(with_nul).error().message, kNulInPathMessage);
  EXPECT_FALSE(path_exists(with_nul));
  EXPECT_FALSE(fs::exists(path("a")));
}

TEST_F(ProjectFs, ReplaceFileSwapsWholeContentAndLeavesNoTemporary) {
  ASSERT_TRUE(replace_file(path("p"), "first version, longer"));
  ASSERT_TRUE(replace_file(path("p"), "second"));
  EXPECT_EQ(*read_regular_file(path("p"), kMaxProjectFileBytes), "second");
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1);

  // A folder in the way: the write fails and nothing is left behind.
  ASSERT_TRUE(create_dir_all(path("d")));
  Result<void> onto_folder = replace_file(path("d"), "x");
  ASSERT_FALSE(onto_folder);
  EXPECT_EQ(onto_folder.error().message, "Is a directory");
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 2);

  EXPECT_FALSE(replace_file(path("missing/p"), "x"));
}

TEST_F(ProjectFs, CreateDirAll) {
  ASSERT_TRUE(create_dir_all(path("a/b//c/")));
  EXPECT_TRUE(fs::is_directory(path("a/b/c")));
  EXPECT_TRUE(create_dir_all(path("a/b")));  // already there
  EXPECT_TRUE(create_dir_all(""));

  ASSERT_TRUE(write_whole_file(path("file"), "x"));
  Result<void> onto_file = create_dir_all(path("file"));
  ASSERT_FALSE(onto_file);
  EXPECT_EQ(onto_file.error().message, "File exists");
  Result<void> under_file = create_dir_all(path("file/sub/deeper"));
  ASSERT_FALSE(under_file);
  EXPECT_EQ(under_file.error().message, "Not a directory");
}

TEST_F(ProjectFs, LookIntoFolder) {
  using Status = FolderListing::Status;
  EXPECT_EQ(look_into_folder(dir_).status, Status::Empty);
  ASSERT_TRUE(write_whole_file(path("f"), ""));
  EXPECT_EQ(look_into_folder(dir_).status, Status::NotEmpty);
  FolderListing file = look_into_folder(path("f"));
  EXPECT_EQ(file.status, Status::CannotList);
  EXPECT_EQ(file.os_message, "Not a directory");
  EXPECT_TRUE(path_exists(path("f")));
  EXPECT_FALSE(path_exists(path("g")));
}

}  // namespace
}  // namespace tessaryn
