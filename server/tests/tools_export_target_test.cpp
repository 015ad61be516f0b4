#include <gtest/gtest.h>

#include "export_target.hpp"

namespace tessaryn {
namespace {

TEST(ExportTarget, FormatWordIsExact) {
  struct Case {
    std::string_view word;
    std::optional<ExportKind> kind;
  };
  const Case cases[] = {{"png", ExportKind::Png},   {"jpeg", ExportKind::Jpeg}, {"jpg", ExportKind::Jpeg},
                        {"webp", ExportKind::WebP}, {"PNG", {}},                {"", {}},
                        {" png", {}},               {"png ", {}},               {"gif", {}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.word));
    const auto kind = export_kind_from_word(c.word);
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
    std::optional<ExportKind> kind;
    std::string message;
  };
  const Case cases[] = {
      {"final.png", ExportKind::Png, ""},
      {"out/Final.PNG", ExportKind::Png, ""},
      {"./a/./b.jpg", ExportKind::Jpeg, ""},
      {"x.JPEG", ExportKind::Jpeg, ""},
      {"x.WebP", ExportKind::WebP, ""},
      {"..x.png", ExportKind::Png, ""},  // a name beginning with dots is no ".." component
      {"a..b/c.png", ExportKind::Png, ""},
      // Full Unicode lower-casing: a capital outside ASCII before the ending.
      {"ÉTÉ.PNG", ExportKind::Png, ""},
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
    const auto kind = export_kind_from_filename(c.filename);
    if (c.kind) {
      ASSERT_TRUE(kind) << kind.error().message;
      EXPECT_EQ(*kind, *c.kind);
    } else {
      ASSERT_FALSE(kind);
      EXPECT_EQ(kind.error().message, c.message);
    }
  }
}

TEST(ExportTarget, DefaultsFollowTheFormat) {
  EXPECT_EQ(default_supersampling(ExportKind::Png), 2);
  EXPECT_EQ(default_supersampling(ExportKind::Jpeg), 1);
  EXPECT_EQ(default_supersampling(ExportKind::WebP), 1);
  EXPECT_EQ(export_mime_type(ExportKind::Png), "image/png");
  EXPECT_EQ(export_mime_type(ExportKind::Jpeg), "image/jpeg");
  EXPECT_EQ(export_mime_type(ExportKind::WebP), "image/webp");
}

}  // namespace
}  // namespace tessaryn
