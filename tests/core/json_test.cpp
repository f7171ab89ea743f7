#include "core/json.hpp"

#include <gtest/gtest.h>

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

TEST(JsonWriter, FloatsAndNonFiniteValues) {
  EXPECT_EQ(write_json(Json(1.0)), "1.0");
  EXPECT_EQ(write_json(Json(0.1)), "0.1");
  EXPECT_EQ(write_json(Json(-0.0)), "-0.0");
  EXPECT_EQ(write_json(Json(std::nan(""))), "null");
  EXPECT_EQ(write_json(Json(HUGE_VAL)), "null");
}

TEST(JsonWriter, AssembledObjectsSortKeysByBytes) {
  Json o = sorted_object({{"b", 1}, {"a", 2}, {"B", 3}, {"中", 4}});
  EXPECT_EQ(write_json(o), R"({"B":3,"a":2,"b":1,"中":4})");
  EXPECT_EQ(write_json(sort_keys(*parse_json(R"({"z":{"y":1,"x":2},"a":[{"d":1,"c":2}]})"))),
            R"({"a":[{"c":2,"d":1}],"z":{"x":2,"y":1}})");
}

TEST(JsonWriter, NeverThrowsOnInvalidUtf8) {
  EXPECT_NO_THROW((void)write_json(Json(std::string("a\xff"
                                                    "b"))));
}

}  // namespace
}  // namespace vz
