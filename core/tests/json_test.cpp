/*
 * Exercises the JSON layer through its public functions: parse_json and is_json_text for reading,
 * json_kind, json_to_f32 and json_to_u32 for classifying and narrowing numbers, float_text,
 * json_compact and json_pretty for printing, and the msg_* and describe_json_value helpers for
 * reading messages. Most tests are tables of cases, each run under SCOPED_TRACE so a failure names
 * its input. The parsed helper reads text that must be valid and is shared by most tests.
 * is_json_text is checked against parse_json over seeded random mutations, and printed text is
 * read back to check round trips.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "tessaryn/json.hpp"

namespace tessaryn {
namespace {

// Reads text the test expects to be valid. On failure it records a non-fatal failure with the
// parser's message and returns a default Json, so the caller's own checks still run and fail
// instead of dereferencing an empty Result.
Json parsed(std::string_view text) {
  Result<Json> r = parse_json(text);
  // The ternary reads error() only when r holds no value.
  EXPECT_TRUE(r.has_value()) << text << ": " << (r ? "" : r.error().message);
  return r ? *r : Json();
}

// Object keys come out in byte order, not insertion order. Uppercase 'B' sorts before the
// lowercase keys, and the multi-byte key, whose lead byte is above 0x7F, sorts last. OrderedJson,
// tested at the end, keeps insertion order instead.
TEST(Json, ValueTypeKeepsKeysInByteOrder) {
  Json j = {{"b", 1}, {"a", 2}, {"B", 3}, {"\xC3\xA9", 4}};
  EXPECT_EQ(json_compact(j), "{\"B\":3,\"a\":2,\"b\":1,\"\xC3\xA9\":4}");
}

// The kind follows the written text, not only the value. Integers that fit uint64 are Unsigned,
// and negatives down to the int64 minimum are Negative. Any fraction, any exponent, -0, and
// integers one past either range are Float.
TEST(JsonKind, ClassifiesNumbersByWhatWasWritten) {
  struct Case {
    std::string_view text;
    JsonKind kind;
  };
  // 18446744073709551615 is 2^64 - 1, the largest Unsigned, and one more becomes Float.
  // -9223372036854775808 is the int64 minimum, and one below it becomes Float.
  const Case cases[] = {
      {"null", JsonKind::Null},
      {"false", JsonKind::Bool},
      {"0", JsonKind::Unsigned},
      {"18446744073709551615", JsonKind::Unsigned},
      {"-1", JsonKind::Negative},
      {"-9223372036854775808", JsonKind::Negative},
      {"5.0", JsonKind::Float},
      {"5e0", JsonKind::Float},
      {"-0", JsonKind::Float},
      {"18446744073709551616", JsonKind::Float},
      {"-9223372036854775809", JsonKind::Float},
      {"\"x\"", JsonKind::String},
      {"[]", JsonKind::Array},
      {"{}", JsonKind::Object},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(json_kind(parsed(c.text)), c.kind);
  }
  // A value built in code as a signed integer still counts by its sign.
  EXPECT_EQ(json_kind(Json(std::int64_t{7})), JsonKind::Unsigned);
  EXPECT_EQ(json_kind(Json(std::int64_t{-7})), JsonKind::Negative);
}

// Every spelling of -0 must give a float with the sign bit set. The special handling must reach
// only a -0 number token: not 0, not -0.5, not 1e-0, and not text inside strings, even after an
// escaped quote. The printed list shows this: -0 prints as -0.0, 0 stays an integer, and 1e-0
// becomes 1.0.
TEST(ParseJson, NegativeZeroIsAFloatAndOnlyThatToken) {
  for (std::string_view text : {"-0", " -0 ", "-0.0", "-0e0", "-0E+0"}) {
    SCOPED_TRACE(text);
    const Json j = parsed(text);
    ASSERT_TRUE(j.is_number_float());
    EXPECT_TRUE(std::signbit(j.get<double>()));
  }
  const Json list = parsed("[-0,0,{\"a\":-0},-0.5,1e-0,\"-0\",\"\\\"-0\"]");
  EXPECT_EQ(json_compact(list), "[-0.0,0,{\"a\":-0.0},-0.5,1.0,\"-0\",\"\\\"-0\"]");
  // Near-miss forms around -0 are still refused: a leading zero, a second token glued on, and a
  // trailing comma.
  EXPECT_FALSE(parse_json("-01").has_value());
  EXPECT_FALSE(parse_json("-0-0").has_value());
  EXPECT_FALSE(parse_json("[-0,]").has_value());
}

TEST(ParseJson, ErrorPointsIntoTheCallersText) {
  // The -0 rewrite must not shift the reported column.
  const Result<Json> plain = parse_json("[0, x]");
  const Result<Json> zero = parse_json("[-0, x]");
  ASSERT_FALSE(plain.has_value());
  ASSERT_FALSE(zero.has_value());
  // In "[-0, x]" the x is the sixth byte, so column 6 shows that columns count the caller's bytes.
  // In "[0, x]" the same x sits at column 5.
  EXPECT_NE(zero.error().message.find("column 6"), std::string::npos) << zero.error().message;
  // rfind from position 0 checks that the message starts with this prefix.
  EXPECT_EQ(plain.error().message.rfind("parse error at line 1, column 5", 0), 0u)
      << plain.error().message;
}

// A NUL after a complete text is reported at the NUL's own line and column, with the fixed
// "expected end of input" wording. Each case pins the whole message.
TEST(ParseJson, NulByteAfterAWholeTextIsRefusedAtTheNul) {
  using namespace std::string_literals;
  // A request line, a canvas header and a project file, each a whole JSON
  // text up to the NUL; and texts that already fail before it, whose message
  // stays the parser's (the NUL reads as the end of the input there).
  const std::string kAtNul = ": syntax error while parsing value - unexpected NUL byte; expected end of input";
  struct Case {
    const char* name;
    std::string text;
    std::string message;
  };
  const Case cases[] = {
      {"request line", "{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"ping\"}\0garbage"s,
       "parse error at line 1, column 41" + kAtNul},
      {"request line, NUL last", "{\"jsonrpc\":\"2.0\",\"method\":\"ping\"} \0"s,
       "parse error at line 1, column 35" + kAtNul},
      {"canvas header", "{\"layers\":[],\"width\":-0}\0\0\0"s, "parse error at line 1, column 25" + kAtNul},
      {"project file", "{\n  \"name\": \"p\"\n}\n\0{}"s, "parse error at line 4, column 1" + kAtNul},
      {"NUL first", "\0{}"s,
       "parse error at line 1, column 1: syntax error while parsing value - unexpected end of input; "
       "expected '[', '{', or a literal"},
      {"NUL inside an object", "{\"a\":1\0}"s,
       "parse error at line 1, column 7: syntax error while parsing object - unexpected end of input; "
       "expected '}'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Result<Json> r = parse_json(c.text);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().message, c.message);
  }
  // A NUL inside a string is a control character, so it gets the control-character message rather
  // than the end-of-input one.
  EXPECT_NE(parse_json("[\"a\0b\"]"s).error().message.find("control character U+0000"), std::string::npos);
}

// is_json_text must agree with parse_json on every input. The alphabet mixes JSON punctuation,
// letters and digits with control and high bytes, so mutations land on both sides of each rule.
TEST(IsJsonText, AcceptsExactlyWhatParseJsonAccepts) {
  // Seeded mutations of texts that exercise every rule (escapes, surrogates,
  // UTF-8 lead and continuation bytes, number forms and range, literals,
  // nesting at the cap, NUL bytes), against parse_json as the oracle.
  const std::string deep = std::string(127, '[') + "{\"a\":1}" + std::string(127, ']');
  const std::vector<std::string> seeds = {
      R"({"a":[1,-0,2.5e-3,1E+2,true,false,null],"b":{"c":"x\"\\\/\b\f\n\r\t\u00e9\uD834\uDD1E"}})",
      "[\"\xC3\xA9\xE0\xA0\x80\xED\x9F\xBF\xF0\x90\x80\x80\xF4\x8F\xBF\xBF\"]",
      " \t\r\n[ 1 , { \"k\" : [ ] , \"l\" : { } } ] \n",
      "[1e308,-1.7976931348623157e308,1e-400," + std::string(308, '9') + "]",
      "[1e309]",
      "[" + std::string(309, '9') + ".5]",
      deep,
      "\"\"",
      "0",
      R"(["\uDBFF\uDFFF","\uDFFF","\uD800x","\uDC00"])",
  };
  // The second part is built with an explicit length of 16, so its leading NUL is kept instead of
  // ending the literal.
  const std::string alphabet = std::string("{}[]:,\"\\u/bntrfe.+-0129aAdDF xl\t\n\r") +
                               std::string("\x00\x1F\x7F\x80\xBF\xC1\xC2\xE0\xED\xF0\xF4\xF5\xFF\xA0\x9F\x8F", 16);
  // A fixed seed makes all 60000 rounds repeat exactly, so a failing text can be reproduced.
  std::mt19937 random(36);
  int accepted = 0;
  for (int round = 0; round < 60000; ++round) {
    std::string text = seeds[random() % seeds.size()];
    // Each round makes zero to three edits, so some rounds check an unmutated seed.
    const int edits = static_cast<int>(random() % 4);
    for (int k = 0; k < edits; ++k) {
      // at ranges over size() + 1 so an insert can append at the end. Replace and erase skip that
      // end position.
      const std::size_t at = random() % (text.size() + 1);
      const char c = alphabet[random() % alphabet.size()];
      switch (random() % 3) {
        case 0:
          text.insert(text.begin() + static_cast<std::ptrdiff_t>(at), c);
          break;
        case 1:
          if (at < text.size()) text[at] = c;
          break;
        default:
          if (at < text.size()) text.erase(at, 1);
          break;
      }
    }
    const bool expected = parse_json(text).has_value();
    accepted += expected;
    // The failing text is shown through json_compact of a string value, so control bytes are
    // escaped and ill-formed bytes are replaced.
    ASSERT_EQ(is_json_text(text), expected) << json_compact(Json(std::string(text)));
  }
  EXPECT_GT(accepted, 10000);  // both sides of the rule are reached
  EXPECT_FALSE(is_json_text(std::string(129, '[') + std::string(129, ']')));
  EXPECT_TRUE(is_json_text(std::string(128, '[') + std::string(128, ']')));
  // A byte-order mark is refused here just as parse_json refuses it below.
  EXPECT_FALSE(is_json_text("\xEF\xBB\xBF{}"));
}

// For arrays and objects alike, kMaxJsonDepth levels parse and one more is refused.
TEST(ParseJson, NestingDepthIsCapped) {
  const auto nested = [](int depth, char open, char close) {
    return std::string(static_cast<std::size_t>(depth), open) +
           std::string(static_cast<std::size_t>(depth), close);
  };
  EXPECT_TRUE(parse_json(nested(kMaxJsonDepth, '[', ']')).has_value());
  EXPECT_FALSE(parse_json(nested(kMaxJsonDepth + 1, '[', ']')).has_value());
  std::string objects;
  // The loop runs kMaxJsonDepth + 1 times, opening one object more than the cap allows.
  for (int i = 0; i <= kMaxJsonDepth; ++i) objects += "{\"k\":";
  objects += "1" + std::string(kMaxJsonDepth + 1, '}');
  EXPECT_FALSE(parse_json(objects).has_value());
  // Brackets inside strings do not count, escaped quotes do not end them.
  EXPECT_TRUE(parse_json("[\"\\\"" + std::string(1000, '[') + "\"]").has_value());

  // A million unclosed brackets are refused with the depth message, not the end-of-input one. The
  // depth check therefore fires before the text runs out.
  const Result<Json> deep = parse_json(std::string(1'000'000, '['));
  ASSERT_FALSE(deep.has_value());
  EXPECT_EQ(deep.error().message, "nesting deeper than 128 levels");
}

TEST(ParseJson, ReadsLikeTheValueModel) {
  EXPECT_EQ(parsed("{\"type\":\"blur\",\"type\":\"flip\"}")["type"], "flip");
  EXPECT_EQ(parsed(" \t\r\n[1] \n").size(), 1u);
  EXPECT_EQ(parsed("\"\\u00e9\\ud83d\\ude00\""), "\xC3\xA9\xF0\x9F\x98\x80");
  EXPECT_EQ(parsed("18446744073709551616").get<double>(), 18446744073709551616.0);
  EXPECT_EQ(parsed("-9223372036854775809").get<double>(), -9223372036854775808.0);
  EXPECT_EQ(parsed("1e308").get<double>(), 1e308);

  struct Case {
    std::string_view name;
    std::string text;
  };
  // Each refusal must give a non-empty message without the "[json.exception" tag.
  const Case refused[] = {
      {"empty", ""},
      {"trailing text", "[1] x"},
      {"two documents", "1 2"},
      {"comment", "[1 /* c */]"},
      {"byte-order mark", "\xEF\xBB\xBF[]"},
      {"ill-formed UTF-8", "\"\xC3\x28\""},
      {"overlong UTF-8", "\"\xC0\xAF\""},
      {"lone surrogate escape", "\"\\ud800\""},
      {"raw control in string", "\"a\x01\""},
      {"float overflow", "1e400"},
      {"NaN", "NaN"},
      {"single quotes", "'a'"},
  };
  for (const Case& c : refused) {
    SCOPED_TRACE(c.name);
    const Result<Json> r = parse_json(c.text);
    ASSERT_FALSE(r.has_value());
    EXPECT_FALSE(r.error().message.empty());
    EXPECT_EQ(r.error().message.find("[json.exception"), std::string::npos) << r.error().message;
  }
  // Messages stay short whatever the size of the faulty token.
  const std::string long_string = "[\"" + std::string(100'000, 'a') + "\x01\"]";
  // A mantissa of 100001 digits followed by e400 overflows. The message must not quote the whole
  // token.
  const std::string long_number = "1" + std::string(100'000, '0') + "e400";
  for (const std::string* text : {&long_string, &long_number}) {
    const Result<Json> r = parse_json(*text);
    ASSERT_FALSE(r.has_value());
    EXPECT_LT(r.error().message.size(), 200u) << r.error().message.substr(0, 200);
  }
  // Overflow has its own fixed wording.
  EXPECT_EQ(parse_json("1e400").error().message, "number out of range");
}

// float_text prints the shortest digits that read back to the same double, and integral values get
// ".0". Magnitudes from 0.00001 up to below 1e16 print in plain form. Others use exponent form
// with no leading zeros and an explicit "+" on positive exponents. NaN and the infinities print as
// null.
TEST(FloatText, ShortestDigitsInPlainOrExponentForm) {
  struct Case {
    double value;
    std::string_view text;
  };
  // 0.3f widened to double is not 0.3, so 17 significant digits are needed. 16777217.0f has
  // already rounded to 16777216 in float.
  const Case cases[] = {
      {1.0, "1.0"},
      {static_cast<double>(0.3f), "0.30000001192092896"},
      {1e15, "1000000000000000.0"},
      {9999999999999998.0, "9999999999999998.0"},
      {1e16, "1e+16"},
      {0.00001, "0.00001"},
      {0.000012345, "0.000012345"},
      {9.99999e-6, "9.99999e-6"},
      {2.5e-7, "2.5e-7"},
      {1e20, "1e+20"},
      {1.5e300, "1.5e+300"},
      {5e-324, "5e-324"},
      {100.0, "100.0"},
      {0.1, "0.1"},
      {123.456, "123.456"},
      {-20.0, "-20.0"},
      {-2.5e-7, "-2.5e-7"},
      {0.0, "0.0"},
      {-0.0, "-0.0"},
      {static_cast<double>(0.1f), "0.10000000149011612"},
      {static_cast<double>(16777217.0f), "16777216.0"},
      {static_cast<double>(std::numeric_limits<float>::max()), "3.4028234663852886e+38"},
      {static_cast<double>(std::numeric_limits<float>::denorm_min()), "1.401298464324817e-45"},
      {std::numeric_limits<double>::quiet_NaN(), "null"},
      {std::numeric_limits<double>::infinity(), "null"},
      {-std::numeric_limits<double>::infinity(), "null"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(float_text(c.value), c.text);
  }
}

// Integers convert straight to float with a single rounding. Doubles narrow to float: at or past
// the bound they become a signed infinity, and tiny values flush to a signed zero.
TEST(JsonToF32, IntegersDirectlyFloatsNarrowedWithOverflowToInfinity) {
  constexpr float kInf = std::numeric_limits<float>::infinity();
  constexpr float kMax = std::numeric_limits<float>::max();
  // FLT_MAX is 2^128 - 2^104 and its ulp is 2^104. Adding half that ulp, 2^103, gives 2^128 -
  // 2^103.
  const double infinity_bound = 0x1p128 - 0x1p103;  // FLT_MAX + half an ulp
  struct Case {
    std::string_view name;
    Json value;
    float expected;
  };
  const Case cases[] = {
      {"small integer", Json(5u), 5.0f},
      {"negative integer", Json(-5), -5.0f},
      {"2^24 + 1", Json(16777217u), 16777216.0f},
      {"uint64 max", Json(std::numeric_limits<std::uint64_t>::max()), 0x1p64f},
      {"int64 min", Json(std::numeric_limits<std::int64_t>::min()), -0x1p63f},
      // Through double the +1 is lost, the rest ties and rounds down; directly it rounds up.
      {"2^60 + 2^36 + 1", Json(std::uint64_t{(1ull << 60) + (1ull << 36) + 1}), 0x1.000002p60f},
      {"float 0.3", Json(0.3), 0.3f},
      {"float -0.0", Json(-0.0), -0.0f},
      {"1e39", Json(1e39), kInf},
      {"-1e39", Json(-1e39), -kInf},
      {"FLT_MAX", Json(static_cast<double>(kMax)), kMax},
      {"just below the bound", Json(std::nextafter(infinity_bound, 0.0)), kMax},
      {"-just below the bound", Json(-std::nextafter(infinity_bound, 0.0)), -kMax},
      {"the bound", Json(infinity_bound), kInf},
      {"-the bound", Json(-infinity_bound), -kInf},
      {"DBL_MAX", Json(std::numeric_limits<double>::max()), kInf},
      {"tiny", Json(1e-50), 0.0f},
      {"-tiny", Json(-1e-50), -0.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::optional<float> f = json_to_f32(c.value);
    ASSERT_TRUE(f.has_value());
    EXPECT_EQ(*f, c.expected);
    EXPECT_EQ(std::signbit(*f), std::signbit(c.expected));
  }
  // 1e39 parses as a finite double, so here it narrows to infinity. 1e400, by contrast, is refused
  // at parse time.
  EXPECT_EQ(json_to_f32(parsed("1e39")), kInf);
  EXPECT_EQ(json_to_f32(parsed("-1e39")), -kInf);
  // Any non-number gives nullopt rather than an error message.
  for (const Json& not_a_number : {Json(), Json(true), Json("1"), Json::array(), Json::object()}) {
    EXPECT_FALSE(json_to_f32(not_a_number).has_value()) << json_compact(not_a_number);
  }
}

// Only integer kinds from 0 to 4294967295 are accepted, and floats are refused even when integral.
// Refusals use the invalid type and invalid value templates, with the value worded as
// describe_json_value words it.
TEST(JsonToU32, IntegersInRangeElseTheReadingMessage) {
  struct Case {
    std::string_view text;
    std::optional<std::uint32_t> value;
    std::string_view message;
  };
  // 3.0 and -0 parse as Float, so they are type errors. 4294967296 and -1 are integers out of
  // range, so they are value errors.
  const Case cases[] = {
      {"0", 0u, ""},
      {"4294967295", 4294967295u, ""},
      {"4294967296", std::nullopt, "invalid value: integer `4294967296`, expected u32"},
      {"-1", std::nullopt, "invalid value: integer `-1`, expected u32"},
      {"3.0", std::nullopt, "invalid type: floating point `3.0`, expected u32"},
      {"2.5", std::nullopt, "invalid type: floating point `2.5`, expected u32"},
      {"1e20", std::nullopt, "invalid type: floating point `1e+20`, expected u32"},
      {"-0", std::nullopt, "invalid type: floating point `-0.0`, expected u32"},
      {"null", std::nullopt, "invalid type: null, expected u32"},
      {"\"7\"", std::nullopt, "invalid type: string \"7\", expected u32"},
      {"[7]", std::nullopt, "invalid type: sequence, expected u32"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const Result<std::uint32_t> r = json_to_u32(parsed(c.text));
    if (c.value) {
      ASSERT_TRUE(r.has_value());
      EXPECT_EQ(*r, *c.value);
    } else {
      ASSERT_FALSE(r.has_value());
      EXPECT_EQ(r.error().message, c.message);
    }
  }
}

TEST(DescribeJsonValue, NamesEachKindAsTheMessagesDo) {
  struct Case {
    Json value;
    std::string_view text;
  };
  const Case cases[] = {
      {Json(), "null"},
      {Json(true), "boolean `true`"},
      {Json(false), "boolean `false`"},
      {Json(5u), "integer `5`"},
      {Json(-5), "integer `-5`"},
      {Json(std::numeric_limits<std::uint64_t>::max()), "integer `18446744073709551615`"},
      {Json(20.0), "floating point `20.0`"},
      {Json(1.5), "floating point `1.5`"},
      {Json(1e16), "floating point `1e+16`"},
      {Json("rect"), "string \"rect\""},
      {Json(std::string("q\"b\\t\tr\rn\nz\0.", 13)), "string \"q\\\"b\\\\t\\tr\\rn\\nz\\0.\""},
      {Json("\x01|\x1F|\x7F"), "string \"\\u{1}|\\u{1f}|\\u{7f}\""},
      {Json("e\xCC\x81"), "string \"e\\u{301}\""},           // combining acute (Mn)
      {Json("\xE2\x83\x9D"), "string \"\\u{20dd}\""},        // enclosing circle (Me)
      {Json("\xE0\xA4\x83"), "string \"\\u{903}\""},         // Devanagari visarga (Mc)
      {Json("\xE2\x80\x8B|\xE2\x80\xA8"), "string \"\\u{200b}|\\u{2028}\""},  // Cf, Zl
      {Json("a b\xC2\xA0" "c"), "string \"a b\\u{a0}c\""},   // only the plain space stays
      {Json("\xEE\x80\x80|\xF4\x8F\xBF\xBF"), "string \"\\u{e000}|\\u{10ffff}\""},  // Co, Cn
      {Json("\xC3\xA9/\xE4\xB8\xAD\xF0\x9F\x98\x80'"), "string \"\xC3\xA9/\xE4\xB8\xAD\xF0\x9F\x98\x80'\""},
      {Json::array({1}), "sequence"},
      {Json::object(), "map"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(describe_json_value(c.value), c.text);
  }
  // Bytes that are no UTF-8 read as U+FFFD rather than passing through.
  EXPECT_EQ(debug_string("a\xFF" "b\xE4\xB8"), "\"a\xEF\xBF\xBD" "b\xEF\xBF\xBD\xEF\xBF\xBD\"");
}

// Each msg_* helper fills a fixed template. msg_invalid_type takes either a Json, which it
// describes, or a description string that it uses as given.
TEST(ReadingMessages, FollowTheTemplates) {
  EXPECT_EQ(msg_invalid_type(Json(), "internally tagged enum DrawCommand"),
            "invalid type: null, expected internally tagged enum DrawCommand");
  EXPECT_EQ(msg_invalid_type("map", "unit"), "invalid type: map, expected unit");
  EXPECT_EQ(msg_invalid_type(std::string("sequence"), "f32"), "invalid type: sequence, expected f32");
  EXPECT_EQ(msg_invalid_value("map", "map with a single key"),
            "invalid value: map, expected map with a single key");
  EXPECT_EQ(msg_invalid_length(3, "2 elements in sequence"),
            "invalid length 3, expected 2 elements in sequence");
  EXPECT_EQ(msg_missing_field("type"), "missing field `type`");
  EXPECT_EQ(msg_duplicate_field("layer"), "duplicate field `layer`");

  const std::string_view names[] = {"round", "flat", "fan"};
  // The expected list changes with its length: one name alone, two joined by "or", and three or
  // more after "one of" with commas.
  EXPECT_EQ(msg_unknown_variant("x", std::span(names, 1)), "unknown variant `x`, expected `round`");
  EXPECT_EQ(msg_unknown_variant("x", std::span(names, 2)),
            "unknown variant `x`, expected `round` or `flat`");
  // The text goes in unescaped.
  EXPECT_EQ(msg_unknown_variant("a\"`\n", names),
            "unknown variant `a\"`\n`, expected one of `round`, `flat`, `fan`");
}

TEST(JsonPrinters, CompactAndPrettyGoldenTexts) {
  const Json value = parsed(
      "{\"z\":[],\"a\":{},\"m\":[1,-2,0.5,1e20,true,null,{\"k\":[[]]}],"
      "\"s\":\"q\\\"b\\\\/\\b\\f\\n\\r\\t\\u0001\\u001f\x7f\xC3\xA9\\u2028\",\"n\":-0}");
  EXPECT_EQ(json_compact(value),
            "{\"a\":{},\"m\":[1,-2,0.5,1e+20,true,null,{\"k\":[[]]}],\"n\":-0.0,"
            "\"s\":\"q\\\"b\\\\/\\b\\f\\n\\r\\t\\u0001\\u001f\x7f\xC3\xA9\xE2\x80\xA8\",\"z\":[]}");
  EXPECT_EQ(json_pretty(value),
            "{\n"
            "  \"a\": {},\n"
            "  \"m\": [\n"
            "    1,\n"
            "    -2,\n"
            "    0.5,\n"
            "    1e+20,\n"
            "    true,\n"
            "    null,\n"
            "    {\n"
            "      \"k\": [\n"
            "        []\n"
            "      ]\n"
            "    }\n"
            "  ],\n"
            "  \"n\": -0.0,\n"
            "  \"s\": \"q\\\"b\\\\/\\b\\f\\n\\r\\t\\u0001\\u001f\x7f\xC3\xA9\xE2\x80\xA8\",\n"
            "  \"z\": []\n"
            "}");
  EXPECT_EQ(json_pretty(Json::object()), "{}");
  EXPECT_EQ(json_pretty(Json::array()), "[]");
  EXPECT_EQ(json_pretty(Json("x\ny")), "\"x\\ny\"");
  EXPECT_EQ(json_compact(Json(static_cast<double>(0.3f))), "0.30000001192092896");
  EXPECT_EQ(json_compact(Json(std::numeric_limits<double>::quiet_NaN())), "null");
  EXPECT_EQ(json_compact(Json(-std::numeric_limits<double>::infinity())), "null");
  // The int64 minimum prints in full as an integer.
  EXPECT_EQ(json_compact(Json(std::numeric_limits<std::int64_t>::min())), "-9223372036854775808");
  // Keys are escaped like strings; ill-formed bytes print as U+FFFD.
  EXPECT_EQ(json_compact(Json{{"a\tb", "\xFF"}}), "{\"a\\tb\":\"\xEF\xBF\xBD\"}");
  EXPECT_EQ(json_compact(Json(std::string("\0", 1))), "\"\\u0000\"");
}

// Compact and pretty output must both parse back to an equal value. Pretty text reprinted compact
// must match the direct compact text. The cases cover uint64 max, int64 min, -0.0, 1e-300, an
// escaped NUL and surrogate pairs.
TEST(JsonPrinters, PrintedTextReadsBackToTheSameValue) {
  const char* texts[] = {
      "{\"a\":[1,2.5,-3,\"x\\u0000y\"],\"b\":{\"c\":null,\"d\":[{}]},\"e\":1e-300}",
      "[18446744073709551615,-9223372036854775808,0.1,-0.0,\"\\u00e9\\ud83d\\ude00\"]",
  };
  for (const char* text : texts) {
    SCOPED_TRACE(text);
    const Json value = parsed(text);
    EXPECT_EQ(parsed(json_compact(value)), value);
    EXPECT_EQ(parsed(json_pretty(value)), value);
    EXPECT_EQ(json_compact(parsed(json_pretty(value))), json_compact(value));
  }
}

// OrderedJson keeps keys in insertion order under both printers, and nullptr prints as null.
TEST(JsonPrinters, OrderedJsonKeepsInsertionOrder) {
  OrderedJson project;
  project["format_version"] = "1";
  project["project_name"] = "demo";
  project["compositions"] = OrderedJson::array();
  project["assets"] = OrderedJson::array({OrderedJson{{"asset_id", "ast_001"}, {"mime_type", nullptr},
                                                      {"size_bytes", 12}}});
  EXPECT_EQ(json_pretty(project),
            "{\n"
            "  \"format_version\": \"1\",\n"
            "  \"project_name\": \"demo\",\n"
            "  \"compositions\": [],\n"
            "  \"assets\": [\n"
            "    {\n"
            "      \"asset_id\": \"ast_001\",\n"
            "      \"mime_type\": null,\n"
            "      \"size_bytes\": 12\n"
            "    }\n"
            "  ]\n"
            "}");
  EXPECT_EQ(json_compact(project),
            "{\"format_version\":\"1\",\"project_name\":\"demo\",\"compositions\":[],"
            "\"assets\":[{\"asset_id\":\"ast_001\",\"mime_type\":null,\"size_bytes\":12}]}");
}

}  // namespace
}  // namespace tessaryn
