/*
 * Checks how export targets are chosen and written. export_format_from_word maps an exact format
 * word. export_format_from_filename validates a path relative to exports/ and takes the format
 * from its ending. default_supersampling and export_mime_type give per-format values. The
 * ExportFile fixture calls write_export_file on a temporary project to check that folders are
 * created, existing files replaced, and symbolic links followed only while they stay inside the
 * exports folder. The filename checks run in a fixed order, so cases failing several checks show
 * which message wins.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <iterator>
#include <string>

#include "export_target.hpp"
#include "project_fs.hpp"
#include "temp_project.hpp"

namespace tessaryn {
namespace {

TEST(ExportTarget, FormatWordIsExact) {
  struct Case {
    std::string_view word;
    std::optional<ExportFormat> kind;
  };
  // Only lower-case words with no surrounding spaces pass, "jpg" also maps to Jpeg, and every
  // refusal carries the same message.
  const Case cases[] = {{"png", ExportFormat::Png},   {"jpeg", ExportFormat::Jpeg}, {"jpg", ExportFormat::Jpeg},
                        {"webp", ExportFormat::Webp}, {"PNG", {}},                {"", {}},
                        {" png", {}},               {"png ", {}},               {"gif", {}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.word));
    const auto kind = export_format_from_word(c.word);
    if (c.kind) {
      ASSERT_TRUE(kind);
      EXPECT_EQ(*kind, *c.kind);
    } else {
      ASSERT_FALSE(kind);
      EXPECT_EQ(kind.error().message, "format must be png, jpeg, or webp");
    }
  }
}

TEST(ExportTarget, FilenameChecksInOrder) {
  const std::string outside = "filename must stay within exports/";
  const std::string absolute = "filename must be relative to exports/";
  auto unsupported = [](std::string_view f) {
    return "unsupported extension in '" + std::string(f) + "' — use .png, .jpg, or .webp";
  };
  struct Case {
    std::string_view filename;
    std::optional<ExportFormat> kind;
    std::string message;
  };
  // The absolute-path check comes first, even for "/tmp/../x.gif", which also has ".." and a bad
  // ending; any ".." component is next; the ending last. Endings match regardless of case and "."
  // components are skipped, while a trailing slash or space leaves no recognised ending.
  const Case cases[] = {
      {"final.png", ExportFormat::Png, ""},
      {"out/Final.PNG", ExportFormat::Png, ""},
      {"./a/./b.jpg", ExportFormat::Jpeg, ""},
      {"x.JPEG", ExportFormat::Jpeg, ""},
      {"x.WebP", ExportFormat::Webp, ""},
      {"..x.png", ExportFormat::Png, ""},  // a name beginning with dots is no ".." component
      {"a..b/c.png", ExportFormat::Png, ""},
      // Full Unicode lower-casing: a capital outside ASCII before the ending.
      {"ÉTÉ.PNG", ExportFormat::Png, ""},
      {"/tmp/x.png", {}, absolute},
      {"/tmp/../x.gif", {}, absolute},
      {"../x.png", {}, outside},
      {"sub/../x.png", {}, outside},
      {"sub/..", {}, outside},
      {"../x.gif", {}, outside},  // ".." is reported before the ending
      {"x.gif", {}, unsupported("x.gif")},
      {"x", {}, unsupported("x")},
      {"", {}, unsupported("")},
      {"x.png/", {}, unsupported("x.png/")},
      {"x.png ", {}, unsupported("x.png ")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.filename));
    const auto kind = export_format_from_filename(c.filename);
    if (c.kind) {
      ASSERT_TRUE(kind) << kind.error().message;
      EXPECT_EQ(*kind, *c.kind);
    } else {
      ASSERT_FALSE(kind);
      EXPECT_EQ(kind.error().message, c.message);
    }
  }
}

TEST(ExportTarget, FolderDepthIsCapped) {
  // nested(n) repeats step n times before "x.png", e.g. nested(2) is "d/d/x.png", so n is the
  // count of folder components.
  auto nested = [](std::size_t folders, std::string_view step = "d/") {
    std::string name;
    for (std::size_t i = 0; i < folders; ++i) name += step;
    return name + "x.png";
  };
  const std::string too_deep = "filename names more than 64 nested folders";
  struct Case {
    std::string filename;
    std::string message;
  };
  // kMaxExportFolders folders pass and one more fails. A prefix of 2000 "./" steps adds nothing,
  // because "." and empty components are not counted. The .gif case gets the extension message,
  // not the depth one, so the depth check comes after the ending check.
  const Case cases[] = {
      {nested(10), ""},
      {nested(kMaxExportFolders), ""},
      {nested(kMaxExportFolders + 1), too_deep},
      {nested(2000), too_deep},
      // "." and empty parts name no folder.
      {nested(2000, "./") + nested(kMaxExportFolders, "d//"), ""},
      // The other checks come first.
      {nested(2000) + ".gif", "unsupported extension in '" + nested(2000) + ".gif' — use .png, .jpg, or .webp"},
  };
  for (const Case& c : cases) {
    // The trace is cut to 40 characters because some names run to thousands.
    SCOPED_TRACE(c.filename.substr(0, 40));
    const auto kind = export_format_from_filename(c.filename);
    // An empty string stands for success, so one comparison covers both outcomes.
    EXPECT_EQ(kind ? "" : kind.error().message, c.message);
  }
}

TEST(ExportTarget, DefaultsFollowTheFormat) {
  // PNG defaults to 2x supersampling; JPEG and WebP to 1x.
  EXPECT_EQ(default_supersampling(ExportFormat::Png), 2);
  EXPECT_EQ(default_supersampling(ExportFormat::Jpeg), 1);
  EXPECT_EQ(default_supersampling(ExportFormat::Webp), 1);
  EXPECT_EQ(export_mime_type(ExportFormat::Png), "image/png");
  EXPECT_EQ(export_mime_type(ExportFormat::Jpeg), "image/jpeg");
  EXPECT_EQ(export_mime_type(ExportFormat::Webp), "image/webp");
}

namespace fs = std::filesystem;

// SetUp creates only outside_, a sibling of the project that escaping links point at. The project
// and its exports folder are left for write_export_file or the test itself to create.
class ExportFile : public test_support::TempDirTest {
 protected:
  void SetUp() override { fs::create_directory(outside_); }

  Result<void> write(std::string_view filename, std::string_view bytes = "png") {
    return write_export_file(project_, filename, bytes);
  }
  // Success maps to an empty string, so each test compares one string.
  static std::string error_of(const Result<void>& result) { return result ? "" : result.error().message; }

  const std::string project_ = path("project");
  const std::string exports_ = path_join(project_, "exports");
  const std::string outside_ = path("outside");
};

TEST_F(ExportFile, CreatesFoldersAndReplacesTheFile) {
  ASSERT_TRUE(write("a/b/./x.png", "first")) << "missing exports folder and sub-folders are created";
  ASSERT_TRUE(write("a/b/x.png", "2nd"));
  // The second write replaced the first file's content instead of failing or appending.
  EXPECT_EQ(read_regular_file(path_join(exports_, "a/b/x.png"), kMaxProjectFileBytes).value(), "2nd");
  // A link inside exports/ that stays inside is fine.
  fs::create_directory_symlink(path_join(exports_, "a"), path_join(exports_, "alias"));
  // alias resolves to exports/a, which is still inside exports/, so the file lands in a/.
  ASSERT_TRUE(write("alias/y.png"));
  EXPECT_TRUE(fs::is_regular_file(path_join(exports_, "a/y.png")));
}

TEST_F(ExportFile, LinksLeadingOutsideAreRefused) {
  ASSERT_TRUE(create_dir_all(exports_));
  fs::create_directory_symlink(outside_, path_join(exports_, "away"));
  fs::create_directory_symlink("/", path_join(exports_, "root"));
  const std::string victim = path_join(outside_, "victim.png");
  ASSERT_TRUE(write_whole_file(victim, "keep"));
  fs::create_symlink(victim, path_join(exports_, "link.png"));
  fs::create_symlink(path_join(outside_, "new.png"), path_join(exports_, "dangling.png"));

  // Each name escapes in a different way: a folder link to outside_; a deeper path that would need
  // folders made outside; a link to the filesystem root; a file link to an existing file; a
  // dangling link whose target does not exist yet. All get the same refusal.
  for (const std::string_view filename : {"away/x.png", "away/deeper/x.png", "root/tmp/x.png", "link.png",
                                          "dangling.png"}) {
    SCOPED_TRACE(std::string(filename));
    EXPECT_EQ(error_of(write(filename)), "filename must stay within exports/");
  }
  // The victim's content is intact, so the file link was not written through.
  EXPECT_EQ(read_regular_file(victim, kMaxProjectFileBytes).value(), "keep");
  // Nothing was created beyond the link either.
  EXPECT_EQ(std::distance(fs::directory_iterator(outside_), fs::directory_iterator()), 1);
  }

TEST_F(ExportFile, ExportsFolderMustResolveInsideTheProject) {
  fs::create_directory(project_);
  fs::create_directory_symlink(outside_, exports_);
  // When exports/ itself leads out, the message differs from the per-file one. outside_ staying
  // empty shows that sub/ was not created there either.
  EXPECT_EQ(error_of(write("x.png")), "exports folder leads outside the project");
  EXPECT_EQ(error_of(write("sub/x.png")), "exports folder leads outside the project");
  EXPECT_TRUE(fs::is_empty(outside_));

  // A link to a folder inside the project is the exports folder.
  fs::remove(exports_);
  fs::create_directory(path_join(project_, "out"));
  // The relative target "out" resolves against project_, so the link stays inside and serves as
  // the exports folder.
  fs::create_directory_symlink("out", exports_);
  ASSERT_TRUE(write("sub/x.png"));
  EXPECT_TRUE(fs::is_regular_file(path_join(project_, "out/sub/x.png")));
}

// Ten folder levels, each made in turn; the read limit of 10 bytes is enough for "deep".
TEST_F(ExportFile, NestedFoldersAreMadeOneStepAtATime) {
  std::string filename;
  for (int i = 0; i < 10; ++i) filename += "f" + std::to_string(i) + "/";
  filename += "x.png";
  ASSERT_TRUE(write(filename, "deep"));
  EXPECT_EQ(read_regular_file(path_join(exports_, filename), 10).value(), "deep");
}

TEST_F(ExportFile, OnlyRegularFilesAreWritten) {
  ASSERT_TRUE(create_dir_all(path_join(exports_, "dir.png")));
  // A directory at the target yields the system error text for EISDIR.
  EXPECT_EQ(error_of(write("dir.png")), "Is a directory");
  // No reader: refused at once instead of waiting.
  ASSERT_EQ(::mkfifo(path_join(exports_, "pipe.png").c_str(), 0600), 0);
  EXPECT_EQ(error_of(write("pipe.png")), kNotRegularFileMessage);
  // The 7-byte view keeps the NUL. Because exports/a was never created, the refusal happens before
  // any folder is made.
  EXPECT_EQ(error_of(write(std::string_view("a\0b.png", 7))), "file name contained an unexpected NUL byte");
  EXPECT_FALSE(fs::exists(path_join(exports_, "a")));
}

}  // namespace
}  // namespace tessaryn
