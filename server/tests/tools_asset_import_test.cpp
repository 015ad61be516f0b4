#include <gtest/gtest.h>

#include "asset_import.hpp"

namespace tessaryn {
namespace {

TEST(AssetNames, DerivedFromFilenamePathOrMimeType) {
  struct Case {
    std::optional<std::string> filename, path, mime_type;
    std::string original, stored;
    std::optional<std::string> recorded_mime;
  };
  const Case cases[] = {
      {"logo.png", {}, {}, "logo.png", "ast_001-logo.png", "image/png"},
      // Path import: the last component names it; the extension keeps its case.
      {{}, "/tmp/in/My Photo!.PNG", {}, "My Photo!.PNG", "ast_001-My-Photo.PNG", "image/png"},
      // Base64 without filename: the id and the known MIME type's extension.
      {{}, {}, "image/jpeg", "ast_001.jpg", "ast_001-ast_001.jpg", "image/jpeg"},
      {{}, {}, "image/webp", "ast_001.webp", "ast_001-ast_001.webp", "image/webp"},
      {"noext", {}, {}, "noext", "ast_001-noext.bin", std::nullopt},
      {"noext", {}, "image/webp", "noext", "ast_001-noext.webp", "image/webp"},
      // A MIME type that is given is recorded as sent, known or not.
      {"a.png", {}, "image/jpg", "a.png", "ast_001-a.png", "image/jpg"},
      {"a.JpEg", {}, {}, "a.JpEg", "ast_001-a.JpEg", "image/jpeg"},
      {"a.gif", {}, {}, "a.gif", "ast_001-a.gif", std::nullopt},
      // Folder parts and "..": recorded whole, only the last component counts.
      {"../../etc/x.png", {}, {}, "../../etc/x.png", "ast_001-x.png", "image/png"},
      {"dir/sub/", {}, {}, "dir/sub/", "ast_001-sub.bin", std::nullopt},
      {"dir/..", {}, "image/png", "dir/..", "ast_001-asset.png", "image/png"},
      {"..", {}, {}, "..", "ast_001-asset.bin", std::nullopt},
      // Stems without a usable character, and one "-" per non-ASCII character.
      {"日本語.png", {}, {}, "日本語.png", "ast_001-asset.png", "image/png"},
      {"a日本b.png", {}, {}, "a日本b.png", "ast_001-a--b.png", "image/png"},
      {"--x--.png", {}, {}, "--x--.png", "ast_001-x.png", "image/png"},
      // A leading dot that is the only one is part of the stem.
      {".png", {}, {}, ".png", "ast_001-png.bin", std::nullopt},
      {"a.b.tar.gz", {}, {}, "a.b.tar.gz", "ast_001-a-b-tar.gz", std::nullopt},
      {"a.", {}, {}, "a.", "ast_001-a.", std::nullopt},
      // filename wins over the path's own name.
      {"given.webp", "/x/y.png", {}, "given.webp", "ast_001-given.webp", "image/webp"},
      // A path with no usable last component falls back to the MIME type.
      {{}, "/", "image/png", "ast_001.png", "ast_001-ast_001.png", "image/png"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.filename.value_or("-") + " | " + c.path.value_or("-") + " | " + c.mime_type.value_or("-"));
    const auto names = asset_names("ast_001", {c.filename, c.path, c.mime_type});
    ASSERT_TRUE(names) << names.error().message;
    EXPECT_EQ(names->original_filename, c.original);
    EXPECT_EQ(names->stored_file_name, c.stored);
    EXPECT_EQ(names->stored_relative_path, "assets/" + c.stored);
    EXPECT_EQ(names->mime_type, c.recorded_mime);
  }
}

TEST(AssetNames, NoSourceNameIsRefused) {
  struct Case {
    std::optional<std::string> path, mime_type;
  };
  const Case cases[] = {{{}, {}}, {{}, "image/jpg"}, {{}, "IMAGE/PNG"}, {"/", {}}, {"a/..", "text/plain"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path.value_or("-") + " | " + c.mime_type.value_or("-"));
    const auto names = asset_names("ast_001", {std::nullopt, c.path, c.mime_type});
    ASSERT_FALSE(names);
    EXPECT_EQ(names.error().message, "filename or mime_type is required for base64 imports");
  }
}

TEST(AssetNames, SanitizeKeepsOneCharacterPerCharacter) {
  EXPECT_EQ(sanitize_asset_stem("Az09_-"), "Az09_-");
  EXPECT_EQ(sanitize_asset_stem("a b!é😀"), "a-b---");
  EXPECT_EQ(sanitize_asset_stem(""), "");
}

TEST(AssetNames, Base64PayloadAfterFirstMarker) {
  EXPECT_EQ(base64_payload("data:image/png;base64,AAAA"), "AAAA");
  EXPECT_EQ(base64_payload("AAAA"), "AAAA");
  EXPECT_EQ(base64_payload("base64,base64,QQ=="), "base64,QQ==");
  EXPECT_EQ(base64_payload("x;BASE64,QQ=="), "x;BASE64,QQ==");  // the marker is case-sensitive
  EXPECT_EQ(base64_payload(""), "");
}

TEST(AssetNames, PathFileName) {
  struct Case {
    std::string_view path;
    std::optional<std::string_view> name;
  };
  const Case cases[] = {{"a/b.png", "b.png"}, {"b.png", "b.png"}, {"a/b/", "b"},  {"a/b/.", "b"},
                        {"./x", "x"},         {"a//b", "b"},       {"/", {}},       {"", {}},
                        {".", {}},            {"..", {}},          {"a/..", {}},    {"../a", "a"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.path));
    EXPECT_EQ(path_file_name(c.path), c.name);
  }
}

}  // namespace
}  // namespace tessaryn
