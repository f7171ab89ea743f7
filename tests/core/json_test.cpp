#include "core/json.hpp"
#include "core/text.hpp"
#include "support/json_samples.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <string>
#include <vector>

namespace vz {
namespace {

TEST(StrictJsonReader, RefusesWhatALaxReaderWouldAccept) {
  struct Case {
    const char* text;
    const char* error;
  };
  const Case cases[] = {
      {R"({"a":1,"a":2})", "duplicate field `a`"},
      {R"({"x":{"b":true,"b":false}})", "duplicate field `b`"},
      {"[1] 2", "trailing characters at line 1 column 5"},
      {"{\"a\":1}\n{}", "trailing characters at line 2 column 1"},
      {"", "EOF while parsing a value at line 1 column 0"},
      {"[1,", "EOF while parsing a value at line 1 column 3"},
  };
  for (const auto& c : cases) {
    auto parsed = parse_json(c.text);
    ASSERT_FALSE(parsed) << c.text;
    EXPECT_EQ(parsed.error(), c.error) << c.text;
  }
}

TEST(StrictJsonReader, LimitsNestingTo128Levels) {
  const std::string ok_depth = std::string(128, '[') + std::string(128, ']');
  EXPECT_TRUE(parse_json(ok_depth));
  const std::string too_deep = std::string(129, '[') + std::string(129, ']');
  auto parsed = parse_json(too_deep);
  ASSERT_FALSE(parsed);
  EXPECT_EQ(parsed.error(), "recursion limit exceeded");
}

TEST(StrictJsonReader, TellsIntegersFromFloatsAndKeepsMemberOrder) {
  auto parsed = parse_json(R"( {"z":12,"a":12.0,"m":1e3,"big":18446744073709551615,"neg":-3} )");
  ASSERT_TRUE(parsed);
  EXPECT_TRUE((*parsed)["z"].is_number_integer());
  EXPECT_TRUE((*parsed)["a"].is_number_float());
  EXPECT_TRUE((*parsed)["m"].is_number_float());
  EXPECT_TRUE((*parsed)["big"].is_number_unsigned());
  EXPECT_EQ(write_json(*parsed), R"({"z":12,"a":12.0,"m":1000.0,"big":18446744073709551615,"neg":-3})");
}

// The same value, kinds of number and float bits included (the library's ==
// takes 1 and 1.0 as equal).
bool same(const Json& a, const Json& b) {
  if (a.type() != b.type() || a.size() != b.size()) return false;
  if (a.is_object()) {
    for (auto i = a.begin(), j = b.begin(); i != a.end(); ++i, ++j) {
      if (i.key() != j.key() || !same(*i, *j)) return false;
    }
    return true;
  }
  if (a.is_array()) {
    for (size_t i = 0; i < a.size(); ++i) {
      if (!same(a[i], b[i])) return false;
    }
    return true;
  }
  if (a.is_number_float()) return std::bit_cast<uint64_t>(a.get<double>()) == std::bit_cast<uint64_t>(b.get<double>());
  return a == b;
}

// Well-formed documents take a one-pass reader; it must build exactly what the
// library's own reader builds from them (members in order, the later duplicate
// in the first one's place, integers apart from floats).
TEST(StrictJsonReader, BuildsWhatTheLibraryReaderBuilds) {
  const std::string long_text = "[\"" + std::string(100'000, 'x') + "\\n中\\u00e9" + std::string(9, 'y') + "\"]";
  const std::string deep = std::string(128, '[') + std::string(128, ']');
  const std::vector<std::string> texts = {
      R"({"b":1,"a":{"d":[3,2,{"z":null,"y":true}],"c":"x"}})",
      " { \"a\" : [ 1 , 2 ] ,\n\t\"A\" : false }\r\n",
      R"([0,-0,-5,18446744073709551615,-9223372036854775808,18446744073709551616,-9223372036854775809,123456789012345678901234567890])",
      R"([1.0,1.5,-0.0,1e2,1E+2,2.50,1e16,1.5e-7,0.00001,1e-400,4.9e-324,1.7976931348623157e308,0.1])",
      R"({"s":"\"\\\/\b\f\n\r\t\u0000\u001F\u0041\u00e9\u4E2D\ud83d\ude00","k":"中文 ünï 😀"})",
      "{\"del\":\"a\x7f" "b\",\"tab\":\"x\\ty\"}",
      R"({"a\"b":1,"a":2,"c":3,"a":{"x":[1]}})",
      R"({"\u00e9":1,"é":2})",
      long_text,
      R"("top")", "17", "-2.5", "true", "null", "{}", "[]", "[[],{}]", deep,
  };
  for (const auto& text : texts) {
    auto ours = parse_json(text, {.last_duplicate_wins = true});
    ASSERT_TRUE(ours) << text.substr(0, 200) << ": " << ours.error();
    const Json theirs = Json::parse(text);
    EXPECT_TRUE(same(*ours, theirs)) << text.substr(0, 200) << "\n" << write_json(*ours).substr(0, 200) << "\n"
                                     << write_json(theirs).substr(0, 200);
  }
}

TEST(JsonWriter, FloatsAndNonFiniteValues) {
  EXPECT_EQ(write_json(Json(1.0)), "1.0");
  EXPECT_EQ(write_json(Json(0.1)), "0.1");
  EXPECT_EQ(write_json(Json(-0.0)), "-0.0");
  EXPECT_EQ(write_json(Json(std::nan(""))), "null");
  EXPECT_EQ(write_json(Json(HUGE_VAL)), "null");
}

// The writer used to follow the library's own float layout ("1e+16", "1e-05",
// 1e15 with an exponent), which the web side does not expect.
TEST(JsonWriter, FloatFormsFollowShortestRoundTripLayout) {
  const std::pair<double, const char*> cases[] = {
      {120.0, "120.0"},         {1e15, "1000000000000000.0"}, {1e16, "1e16"},      {1.5e16, "1.5e16"},
      {-2.5e20, "-2.5e20"},     {0.0001, "0.0001"},           {1e-5, "0.00001"},   {1e-6, "1e-6"},
      {1.234e-7, "1.234e-7"},   {123456789012345.6, "123456789012345.6"},          {5e-324, "5e-324"},
      {1.7976931348623157e308, "1.7976931348623157e308"},    {0.30000000000000004, "0.30000000000000004"},
      {-7.0, "-7.0"},           {999999999999999.0, "999999999999999.0"},      {-999999999999999.0, "-999999999999999.0"},
  };
  for (const auto& [value, text] : cases) {
    EXPECT_EQ(write_json(Json(value)), text);
    EXPECT_EQ(format_json_float(value), text);
  }
  EXPECT_EQ(write_json(Json::array({Json(1e16), Json(int64_t{7}), Json(uint64_t{18446744073709551615ULL})})),
            "[1e16,7,18446744073709551615]");
}

TEST(JsonWriter, EscapesOnlyWhatJsonRequires) {
  EXPECT_EQ(write_json(Json(std::string("q\"b\\n\n\t\x01\x7f/é"))), "\"q\\\"b\\\\n\\n\\t\\u0001\x7f/é\"");
  EXPECT_EQ(write_json(Json(std::string("a\xff"))), "\"a\xef\xbf\xbd\"");
}

// The writer skips eight bytes at a time: every ASCII byte at every place in a block
// is escaped as the library escapes it, and multibyte text passes whole.
TEST(JsonWriter, EscapesEachByteWhereverItFallsInABlock) {
  for (int byte = 0; byte < 0x80; ++byte) {
    for (size_t at = 0; at < 17; ++at) {
      std::string text(19, 'a');
      text[at] = static_cast<char>(byte);
      EXPECT_EQ(write_json(Json(text)), Json(text).dump()) << "byte " << byte << " at " << at;
    }
  }
  const std::string mixed = "中文é\"" + std::string(30, 'x') + "雨\n";
  EXPECT_EQ(write_json(Json(mixed)), Json(mixed).dump());
}

// Long strings with escapes (a document sent as text inside another) read back whole,
// whatever the backslashes before a quote.
TEST(FastJsonReader, ReadsLongEscapedStringsWhole) {
  const std::string inner = std::string(70'000, 'q') + "\\\"" + "雨\\" + std::string(3, '"') + "\\\\" + "end";
  for (const std::string& value : {inner, std::string("\\"), std::string("a\\\"b")}) {
    const std::string text = write_json(Json{{"sessionJson", value}, {"after", "x\"y"}});
    auto parsed = parse_json(text);
    ASSERT_TRUE(parsed) << parsed.error();
    EXPECT_EQ((*parsed)["sessionJson"].get<std::string>(), value);
    EXPECT_EQ((*parsed)["after"].get<std::string>(), "x\"y");
  }
}

TEST(JsonWriter, SortedWriterOrdersKeysAtEveryDepth) {
  auto parsed = parse_json(R"({"b":{"z":1,"a":[{"y":2,"x":3}]},"a":1.0})");
  ASSERT_TRUE(parsed);
  EXPECT_EQ(write_json_sorted(*parsed), R"({"a":1.0,"b":{"a":[{"x":3,"y":2}],"z":1}})");
}

TEST(LenientJsonReader, KeepsTheLastDuplicateAndHonoursTheDepthOption) {
  const JsonReadOptions lenient{true, 127};
  auto parsed = parse_json(R"({"a":1,"b":{"c":1,"c":[2]},"a":3})", lenient);
  ASSERT_TRUE(parsed) << parsed.error();
  EXPECT_EQ(write_json(*parsed), R"({"a":3,"b":{"c":[2]}})");
  EXPECT_TRUE(parse_json(std::string(127, '[') + std::string(127, ']'), lenient));
  EXPECT_FALSE(parse_json(std::string(128, '[') + std::string(128, ']'), lenient));
  EXPECT_FALSE(parse_json("{} x", lenient));
}

TEST(JsonWriter, AssembledObjectsSortKeysByBytes) {
  Json o = sorted_object({{"b", 1}, {"a", 2}, {"B", 3}, {"中", 4}});
  EXPECT_EQ(write_json(o), R"({"B":3,"a":2,"b":1,"中":4})");
  EXPECT_EQ(write_json(sort_keys(*parse_json(R"({"z":{"y":1,"x":2},"a":[{"d":1,"c":2}]})"))),
            R"({"a":[{"c":2,"d":1}],"z":{"x":2,"y":1}})");
}

// The string scans look at eight ASCII bytes at a time and take runs of
// multi-byte characters whole: a byte that needs attention at any place in a
// block, across two, or inside a run of two-, three- or four-byte characters
// (a sequence cut short at the end among them) is found where it is.
TEST(JsonWriter, StringsAgreeWithTheLibraryWhereverTheSpecialByteFalls) {
  const std::vector<std::string> specials = {"\"", "\\", "\n", std::string(1, '\0'), "\x1f", "\x7f", "é", "中", "😀",
                                             "\xff", "\xC3", "\xED\xA0\x80", "\xE4\xB8", "\xE0\x80\xAF", "\xF4\x90\x80\x80",
                                             "\xC3\x28", "\xEF\xBF\xBF"};
  for (const std::string filler : {"a", "é", "中", "😀"}) {
    for (size_t length = 0; length <= 18; ++length) {
      for (size_t at = 0; at <= length; ++at) {
        for (const auto& special : specials) {
          std::string text;
          for (size_t k = 0; k < length; ++k) text += filler;
          text.insert(at * filler.size(), special);
          const std::string expected = Json(text).dump(-1, ' ', false, Json::error_handler_t::replace);
          std::string written;
          append_json_string(written, text);
          ASSERT_EQ(written, expected) << filler << " " << length << " " << at;
          std::string checked;
          const bool valid = is_valid_utf8(text);
          ASSERT_EQ(append_json_string_if_utf8(checked, text), valid) << length << " " << at;
          ASSERT_EQ(checked, valid ? expected : "") << filler << " " << length << " " << at;
          ASSERT_TRUE(is_canonical_json(expected)) << expected;
          ASSERT_EQ(is_canonical_json("[\"" + text + "\"]"), valid && "[" + expected + "]" == "[\"" + text + "\"]")
              << length << " " << at;
          auto read = parse_json("\"" + text + "\"");
          ASSERT_EQ(read.has_value(), valid && expected == "\"" + text + "\"") << filler << " " << length << " " << at;
          if (read) ASSERT_EQ(read->get_ref<const std::string&>(), text);
        }
      }
    }
  }
}

TEST(JsonWriter, NeverThrowsOnInvalidUtf8) {
  EXPECT_NO_THROW((void)write_json(Json(std::string("a\xff"
                                                    "b"))));
}


// The one-pass form must give exactly what parsing and the sorted writer give,
// or decline; declining is always safe, a wrong answer never is.
TEST(CanonicalJson, MatchesTheSortedWriterOrDeclines) {
  const std::string deep = std::string(110, '[') + std::string(110, ']');
  std::vector<std::string> texts = test::json_reader_edge_texts();
  texts.push_back(deep);
  // The pass-through check says yes exactly when the one-pass form would copy
  // the text unchanged: for the table and for the sorted writer's own output.
  std::vector<std::string> candidates = texts;
  for (const auto& text : texts) {
    if (auto parsed = parse_json(text, {true, 127})) candidates.push_back(write_json_sorted(*parsed));
  }
  for (const auto& text : candidates) {
    std::string out;
    const bool unchanged = append_canonical_json(out, text) && out == text;
    EXPECT_EQ(is_canonical_json(text), unchanged) << text;
  }
  for (const auto& text : texts) {
    std::string out = "prefix";
    const bool fast = append_canonical_json(out, text);
    auto parsed = parse_json(text, {true, 127});
    if (!fast) {
      EXPECT_EQ(out, "prefix") << text;
      continue;
    }
    ASSERT_TRUE(parsed) << "accepted what the reader refuses: " << text;
    EXPECT_EQ(out, "prefix" + write_json_sorted(*parsed)) << text;
  }
  // What the page and the store write takes the fast path.
  for (const char* text : {R"({"b":[1,{"d":"x","c":2.5}],"a":"中"})", R"({"u":"\"q\"\n"})", "[1e21,-3]"}) {
    std::string out;
    EXPECT_TRUE(append_canonical_json(out, text)) << text;
  }
}

}  // namespace
}  // namespace vz
