/*
 * Tests the project file. project_file_text writes an exact indented layout in field order that
 * reads back to the same text. parse_project_file accepts objects or positional arrays and refuses
 * with a message and a line and column. It must agree with parse_project_file_whole and
 * parse_project_file_in_place on many edited texts. A refusal that project_file_refusal_in finds
 * in a prefix must be the refusal of the whole text. asset_json_list follows the session's asset
 * order.
 */
#include "project_file.hpp"

#include <gtest/gtest.h>

#include <random>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tessaryn {
namespace {

// A ProjectFile at format version "1" with the given name and no compositions or assets.
ProjectFile empty_project(std::string name) {
  return ProjectFile{"1", std::move(name), {}, {}};
}

TEST(ProjectFileText, EmptyProjectIsTheExactSixLines) {
  std::string text = project_file_text(empty_project("demo"));
  EXPECT_EQ(text,
            "{\n"
            "  \"format_version\": \"1\",\n"
            "  \"project_name\": \"demo\",\n"
            "  \"compositions\": [],\n"
            "  \"assets\": []\n"
            "}");
  // The size is 2 + 25 + 26 + 22 + 15 + 1 = 91 bytes, one per line of the layout, with no line
  // feed after the closing brace.
  EXPECT_EQ(text.size(), 91u);
  EXPECT_EQ(text.back(), '}');
}

TEST(ProjectFileText, EntriesInFieldOrderWithNullOptionals) {
  ProjectFile file = empty_project("p");
  // Composition records list the composition id, name, optional kind and payload, which is the
  // order the writer prints them in.
  file.compositions.push_back({"cmp_001", "Cover", std::nullopt, "QUJD"});
  file.compositions.push_back({"cmp_002", "Back", "poster", "RA=="});
  // A null mime_type is printed as null; the largest u64 size is printed as an exact integer.
  file.assets.push_back({"ast_001", "a b.png", "assets/ast_001-a_b.png", std::nullopt, 0});
  file.assets.push_back({"ast_002", "c.jpg", "assets/ast_002-c.jpg", "image/jpeg",
                         18446744073709551615ull});
  EXPECT_EQ(project_file_text(file),
            R"({
  "format_version": "1",
  "project_name": "p",
  "compositions": [
    {
      "composition_id": "cmp_001",
      "name": "Cover",
      "kind": null,
      "canvas_base64": "QUJD"
    },
    {
      "composition_id": "cmp_002",
      "name": "Back",
      "kind": "poster",
      "canvas_base64": "RA=="
    }
  ],
  "assets": [
    {
      "asset_id": "ast_001",
      "original_filename": "a b.png",
      "stored_relative_path": "assets/ast_001-a_b.png",
      "mime_type": null,
      "size_bytes": 0
    },
    {
      "asset_id": "ast_002",
      "original_filename": "c.jpg",
      "stored_relative_path": "assets/ast_002-c.jpg",
      "mime_type": "image/jpeg",
      "size_bytes": 18446744073709551615
    }
  ]
})");

  // What is written reads back as the same records.
  Result<ProjectFile> read = parse_project_file(project_file_text(file));
  ASSERT_TRUE(read) << read.error().message;
  ASSERT_EQ(read->compositions.size(), 2u);
  EXPECT_EQ(read->compositions[0].kind, std::nullopt);
  EXPECT_EQ(read->compositions[1].kind, "poster");
  EXPECT_EQ(read->compositions[1].canvas_base64, "RA==");
  ASSERT_EQ(read->assets.size(), 2u);
  EXPECT_EQ(read->assets[0].mime_type, std::nullopt);
  EXPECT_EQ(read->assets[1].size_bytes, 18446744073709551615ull);
  EXPECT_EQ(read->assets[1].stored_relative_path, "assets/ast_002-c.jpg");
  // Every field survives the round: written again, the text is the same.
  EXPECT_EQ(project_file_text(*read), project_file_text(file));
}

TEST(ProjectFileText, NameEscapes) {
  std::string name = "say \"hi\"\\ now\nnext\t\x01/é漢";
  std::string text = project_file_text(empty_project(name));
  EXPECT_NE(text.find(R"("project_name": "say \"hi\"\\ now\nnext\t\u0001/é漢",)"), std::string::npos)
      << text;
  Result<ProjectFile> read = parse_project_file(text);
  ASSERT_TRUE(read) << read.error().message;
  EXPECT_EQ(read->project_name, name);
}

// A valid document with one composition and one asset; `%C` and `%A` mark
// where a test puts extra composition and asset text.
std::string document(std::string_view composition_extra = "", std::string_view asset_extra = "",
                     std::string_view size = "7", std::string_view version = R"("1")") {
  // One composition and one asset, with `size` put in place of %S and `version` as the raw
  // format_version value, so a test can make either one any JSON.
  std::string text = R"({"format_version": )" + std::string(version) +
                     R"(, "project_name": "demo", "compositions": [{"composition_id": "cmp_001", "name": "A", "canvas_base64": "QQ=="%C}], "assets": [{"asset_id": "ast_001", "original_filename": "x.png", "stored_relative_path": "assets/ast_001-x.png", "mime_type": "image/png", "size_bytes": %S%A}]})";
  // Only the first occurrence of each mark is replaced, and each mark occurs once in the template.
  auto put = [&](std::string_view mark, std::string_view with) {
    text.replace(text.find(mark), mark.size(), with);
  };
  put("%C", composition_extra);
  put("%A", asset_extra);
  put("%S", size);
  return text;
}

// One to three edits at random places: an insertion of one of `pieces`, or
// the deletion of up to eight bytes.
void edit_at_random(std::string& text, std::mt19937& rng, std::span<const std::string_view> pieces) {
  // One to three edits. Insertions may land at the end of the text. A deletion drawn at the end is
  // skipped, and erase stops at the end of the text when fewer than the drawn count of bytes are
  // left.
  for (int edits = 1 + static_cast<int>(rng() % 3); edits > 0; --edits) {
    const std::size_t at = rng() % (text.size() + 1);
    if (rng() % 2) {
      text.insert(at, pieces[rng() % pieces.size()]);
    } else if (at < text.size()) {
      text.erase(at, 1 + rng() % 8);
    }
  }
}

TEST(ParseProjectFile, AcceptsAndRefuses) {
  struct Case {
    std::string label;
    std::string text;
    std::string error;  // empty: accepted; else the reason before " at line"
  };
  // An unknown member may hold anything, including a duplicate "name" inside it: duplicates are
  // refused only among a record's own fields.
  const std::string deep = R"({"x": [1, {"y": {"name": 1, "name": 2}}, [[[[]]]], null]})";
  // Details the cases pin down. A size past u64 reads as floating point, so only its leading text
  // is fixed. A byte-order mark, comments and trailing commas are refused, while trailing white
  // space is not. A fifth array element is "trailing characters", not a length error. 100000
  // nested arrays in an unknown member are accepted.
  const Case cases[] = {
      {"plain", document(), ""},
      {"extra members at every depth",
       R"({"zz": )" + deep + ", " + document(R"(, "extra": )" + deep, R"(, "more": [true])").substr(1),
       ""},
      {"deeply nested extra member",
       document(", \"deep\": " + std::string(100000, '[') + std::string(100000, ']')), ""},
      {"kind null", document(R"(, "kind": null)"), ""},
      {"kind a number", document(R"(, "kind": 5)"), "invalid type: integer `5`, expected a string"},
      {"version 2", document("", "", "7", R"("2")"), ""},
      {"version a number", document("", "", "7", "1"), "invalid type: integer `1`, expected a string"},
      {"size 0", document("", "", "0"), ""},
      {"size max", document("", "", "18446744073709551615"), ""},
      {"size beyond u64", document("", "", "18446744073709551616"),
       "invalid type: floating point `1.8446744073709552e"},
      {"size 12.0", document("", "", "12.0"), "invalid type: floating point `12.0`, expected u64"},
      {"size 1e3", document("", "", "1e3"), "invalid type: floating point `1000.0`, expected u64"},
      {"size -1", document("", "", "-1"), "invalid value: integer `-1`, expected u64"},
      {"size -0", document("", "", "-0"), "invalid type: floating point `-0.0`, expected u64"},
      {"size a string", document("", "", "\"7\""), "invalid type: string \"7\", expected u64"},
      {"byte-order mark", "\xEF\xBB\xBF" + document(), "expected value"},
      {"trailing white space", document() + " \n\t\r\n ", ""},
      {"trailing text", document() + " x", "trailing characters"},
      {"second document", document() + "{}", "trailing characters"},
      {"NUL after the document", document() + std::string("\0{}", 3), "trailing characters"},
      {"NUL between members", [] {
         // Puts a NUL byte just before the project_name member, inside the top-level object.
         std::string text = document();
         return text.insert(text.find(", \"project_name\""), 1, '\0');
       }(), "syntax error while parsing object - unexpected end of input"},
      {"comment", "// c\n" + document(), "syntax error"},
      {"trailing comma in object", document(R"(, "kind": "a",)"), "trailing comma"},
      {"duplicate name", document(R"(, "name": "B")"), "duplicate field `name`"},
      {"duplicate list", R"({"assets": [], )" + document().substr(1), "duplicate field `assets`"},
      {"missing payload", R"({"format_version": "1", "project_name": "p", "compositions": [{"composition_id": "c", "name": "n"}], "assets": []})",
       "missing field `canvas_base64`"},
      {"missing assets", R"({"format_version": "1", "project_name": "p", "compositions": []})",
       "missing field `assets`"},
      {"name null", R"({"format_version": "1", "project_name": null, "compositions": [], "assets": []})",
       "invalid type: null, expected a string"},
      {"array of four", R"(["1", "demo", [["cmp_001", "A", null, "QQ=="]], [["ast_001", "x", "assets/ast_001-x", null, 3]]])", ""},
      {"array of three", R"(["1", "demo", []])",
       "invalid length 3, expected struct ProjectFile with 4 elements"},
      {"array of five", R"(["1", "demo", [], [], 5])", "trailing characters"},
      {"array with trailing comma", R"(["1", "demo", [], [],])", "trailing comma"},
      {"asset array of four", R"(["1", "demo", [], [["ast_001", "x", "assets/x", null]]])",
       "invalid length 4, expected struct AssetRecord with 5 elements"},
      {"composition as text", R"({"format_version": "1", "project_name": "p", "compositions": ["c"], "assets": []})",
       "invalid type: string \"c\", expected struct ProjectCompositionFile"},
      {"compositions an object", R"({"format_version": "1", "project_name": "p", "compositions": {}, "assets": []})",
       "invalid type: map, expected a sequence"},
      {"top level a number", "5", "invalid type: integer `5`, expected struct ProjectFile"},
      {"invalid UTF-8", "{\"format_version\": \"\xFF\"}", "syntax error"},
      {"empty", "", "EOF while parsing a value"},
      {"cut short", document().substr(0, 40), "EOF while parsing a value"},
  };
  // Each refusal must begin with the expected reason and also name a position with " at line ".
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Result<ProjectFile> read = parse_project_file(c.text);
    if (c.error.empty()) {
      EXPECT_TRUE(read) << read.error().message;
    } else {
      ASSERT_FALSE(read);
      EXPECT_TRUE(read.error().message.starts_with(c.error)) << read.error().message;
      EXPECT_NE(read.error().message.find(" at line "), std::string::npos) << read.error().message;
    }
  }
}

// The reading that cuts the payloads out against reading the whole text, on a
// text with payloads in every kind of place (records, unknown members, a
// duplicate, array-form records, escapes, non-ASCII) and on every one-byte
// deletion and seeded random edits of it: the same records or the same refusal.
TEST(ParseProjectFile, CuttingThePayloadsOutReadsLikeTheWholeText) {
  // Payload-like text sits where it must not be taken for one: a top-level member, a name that
  // contains the key text, an unknown nested member and an asset. There are also an array-form
  // record, an escaped payload and non-ASCII text. The duplicate payload of cmp_004 makes this
  // text a refusal.
  const std::string base = R"({
  "format_version": "1",
  "canvas_base64": "QUJD",
  "project_name": "p",
  "compositions": [
    {
      "composition_id": "cmp_001",
      "name": "\"canvas_base64\": \"x\"",
      "kind": null,
      "canvas_base64": "QUJDRA==QUJDRA==QUJDRA==QUJDRA=="
    },
    ["cmp_002", "Back", "poster", "RA=="],
    {
      "canvas_base64": "c2\u0041",
      "composition_id": "cmp_003",
      "name": "N",
      "extra": {"canvas_base64": "cafÃ©"}
    },
    {
      "composition_id": "cmp_004",
      "name": "",
      "canvas_base64": "",
      "canvas_base64": "QQ=="
    }
  ],
  "assets": [
    {
      "asset_id": "ast_001",
      "original_filename": "a.png",
      "stored_relative_path": "assets/ast_001-a.png",
      "mime_type": null,
      "size_bytes": 3,
      "canvas_base64": "Zm9v"
    }
  ]
})";
  // The payload-cutting reader, the whole-text reader and the in-place reader must all give the
  // same records or the same refusal message.
  auto check = [](const std::string& text) {
    Result<ProjectFile> cut = parse_project_file(text);
    Result<ProjectFile> whole = parse_project_file_whole(text);
    ASSERT_EQ(cut.has_value(), whole.has_value());
    if (cut) {
      EXPECT_EQ(project_file_text(*cut), project_file_text(*whole));
    } else {
      EXPECT_EQ(cut.error().message, whole.error().message);
    }
    // Leaving the payloads in the text reads the same, each payload where
    // the records say.
    Result<ProjectFileInPlace> in_place = parse_project_file_in_place(text);
    ASSERT_EQ(in_place.has_value(), whole.has_value());
    if (!in_place) {
      EXPECT_EQ(in_place.error().message, whole.error().message);
      return;
    }
    ProjectFile file = in_place->file;
    // The in-place result has one payload slot per composition. A set slot means the payload was
    // left in the text and the record's own field is empty; payload(i) gives the text either way.
    ASSERT_EQ(in_place->payloads.size(), file.compositions.size());
    for (std::size_t i = 0; i < file.compositions.size(); ++i) {
      EXPECT_EQ(in_place->payload(i), whole->compositions[i].canvas_base64);
      if (in_place->payloads[i]) {
        EXPECT_EQ(file.compositions[i].canvas_base64, "");
        file.compositions[i].canvas_base64 = *in_place->payloads[i];
      }
    }
    EXPECT_EQ(project_file_text(file), project_file_text(*whole));
  };
  check(base);
  // Without the duplicate the text is read, payloads and all.
  std::string readable = base;
  // Removes the 20-byte empty duplicate member and the line feed after it, leaving the "QQ=="
  // payload of cmp_004.
  readable.erase(readable.find(R"("canvas_base64": "",)"), 21);
  ASSERT_TRUE(parse_project_file(readable));
  EXPECT_EQ(parse_project_file(readable)->compositions.back().canvas_base64, "QQ==");
  // Plain payloads of records in object form stay in the text; the others
  // are copied out.
  Result<ProjectFileInPlace> in_place = parse_project_file_in_place(readable);
  ASSERT_TRUE(in_place);
  const bool left[] = {true, false, false, true};
  for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(in_place->payloads[i].has_value(), left[i]) << i;
  for (const std::string& text : {base, readable}) {
    // Every one-byte deletion of both texts, refusals and acceptances alike.
    for (std::size_t i = 0; i < text.size(); ++i) {
      SCOPED_TRACE(i);
      check(std::string(text).erase(i, 1));
    }
  }
  // Every byte value at every place of a payload: only plain printable ASCII
  // other than a backslash is cut out.
  const std::size_t payload = readable.find("QUJDRA==QUJDRA==");
  // Every third byte of the first 32 payload bytes, each set in turn to all 256 byte values,
  // against the readable text.
  for (std::size_t at = payload; at < payload + 32; at += 3) {
    for (int byte = 0; byte < 256; ++byte) {
      std::string text = readable;
      text[at] = static_cast<char>(byte);
      check(text);
    }
  }
  std::mt19937 rng(23);
  const std::string_view inserts[] = {"\"", "\\", ",", "}", "]", " ", "\n", "A", "\xC3", "\x01", "\"canvas_base64\": \""};
  for (int round = 0; round < 2000; ++round) {
    SCOPED_TRACE(round);
    // Each round starts from the refused text or the readable one, with an equal chance.
    std::string text = rng() % 2 ? base : readable;
    edit_at_random(text, rng, inserts);
    check(text);
  }
}

// A refusal found in a prefix is the refusal of every text it begins: seeded
// random texts (edited project files, and runs of bytes that may open one),
// each against all of its prefixes.
TEST(ParseProjectFile, RefusalInAPrefixIsTheWholeTextsRefusal) {
  // The pieces include structural characters, a NUL, a lone lead byte of a UTF-8 sequence, a
  // byte-order mark and whole members, so that texts fail at many different places.
  std::mt19937 rng(41);
  const std::string_view pieces[] = {"{", "[", "]", "}", "\"", ",", ":", " ", "\n", {"\0", 1}, "1", "-0", "x",
                                     "\\", "null", "true", "\"name\"", "\"canvas_base64\": \"QQ==\"", "\xC3",
                                     "\xEF\xBB\xBF", "\"format_version\": \"1\""};
  int refused_early = 0;
  for (int round = 0; round < 1000; ++round) {
    std::string text;
    if (round % 2 == 0) {
      text = document();
      edit_at_random(text, rng, pieces);
    } else {
      // Odd rounds are one to twelve random pieces, which may or may not begin a project file.
      for (int count = 1 + static_cast<int>(rng() % 12); count > 0; --count) text += pieces[rng() % std::size(pieces)];
    }
    SCOPED_TRACE(text);
    const Result<ProjectFile> whole = parse_project_file(text);
    // Every prefix of a short text; of a longer one, some.
    std::vector<std::size_t> lengths;
    // Every prefix of a text of up to 64 bytes; for a longer one, each prefix with a chance of one
    // in 16.
    for (std::size_t length = 0; length <= text.size(); ++length) {
      if (text.size() <= 64 || rng() % 16 == 0) lengths.push_back(length);
    }
    for (const std::size_t length : lengths) {
      // A refusal found in a prefix must be final: the whole text must also be refused, with the
      // identical message, position included.
      const std::optional<Error> refusal = project_file_refusal_in(std::string_view(text).substr(0, length));
      if (!refusal) continue;
      ++refused_early;
      ASSERT_FALSE(whole) << length;
      ASSERT_EQ(refusal->message, whole.error().message) << length;
    }
  }
  // More than 1000 early refusals over 1000 rounds, so the comparison has been made often enough
  // to count.
  EXPECT_GT(refused_early, 1000) << "too few refusals found early to tell anything";
}

// Members may come in any order, and format_version "9" is accepted as it stands. Composition
// records keep their order from the file.
TEST(ParseProjectFile, ReadsValuesInFileOrder) {
  Result<ProjectFile> read = parse_project_file(
      R"({"assets": [], "compositions": [{"canvas_base64": "QQ==", "name": "Two", "composition_id": "cmp_002", "kind": "poster"},)"
      R"( {"composition_id": "cmp_001", "name": "One", "canvas_base64": "Qg=="}], "project_name": "demo", "format_version": "9"})");
  ASSERT_TRUE(read) << read.error().message;
  EXPECT_EQ(read->format_version, "9");
  EXPECT_EQ(read->project_name, "demo");
  ASSERT_EQ(read->compositions.size(), 2u);
  EXPECT_EQ(read->compositions[0].composition_id, "cmp_002");
  EXPECT_EQ(read->compositions[0].kind, "poster");
  EXPECT_EQ(read->compositions[1].composition_id, "cmp_001");
  EXPECT_EQ(read->compositions[1].kind, std::nullopt);
  EXPECT_EQ(read->compositions[1].canvas_base64, "Qg==");
}

TEST(ParseProjectFile, RefusalNamesLineAndColumn) {
  Result<ProjectFile> read = parse_project_file("{\n  \"format_version\": 1\n}");
  ASSERT_FALSE(read);
  EXPECT_TRUE(read.error().message.starts_with("invalid type: integer `1`, expected a string at line 2 column "))
      << read.error().message;
}

TEST(AssetJson, ListFollowsOrderAndSkipsUnknownIds) {
  ProjectSession session;
  // asset_order gives the list order. "ast_009" has no record and is skipped, so the list holds
  // two entries, in the order ast_002 then ast_001.
  session.asset_order = {"ast_002", "ast_009", "ast_001"};
  session.assets["ast_001"] = {"ast_001", "a.png", "assets/ast_001-a.png", "image/png", 12};
  session.assets["ast_002"] = {"ast_002", "b", "assets/ast_002-b", std::nullopt, 0};
  Json list = asset_json_list(session);
  EXPECT_EQ(json_compact(list),
            R"([{"asset_id":"ast_002","mime_type":null,"original_filename":"b","size_bytes":0,"stored_relative_path":"assets/ast_002-b"},)"
            R"({"asset_id":"ast_001","mime_type":"image/png","original_filename":"a.png","size_bytes":12,"stored_relative_path":"assets/ast_001-a.png"}])");
}

}  // namespace
}  // namespace tessaryn
