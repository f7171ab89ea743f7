/*
 * Pins how values are decoded from JSON and written back: integer ranges, records described by
 * `fields()`, enumerations stored as text, and types with a `Codec` of their own. Decoding yields
 * a value or an error text that is compared word for word. Writing has two routes, through a
 * `Json` value or straight onto a string, and the last test holds them to the same output.
 */
#include "core/codec.hpp"

#include <gtest/gtest.h>

#include <map>

namespace vz {
namespace {

// Has one field of each kind: `id` and `count` are required, `note` is left out of the output when
// empty, and `flag` may be absent from the input.
struct Sample {
  static constexpr std::string_view kName = "Sample";
  std::string id;
  int64_t count = 0;
  std::optional<std::string> note;
  bool flag = false;
  static constexpr auto fields() {
    return std::tuple{field("id", &Sample::id), field("count", &Sample::count),
                      field("note", &Sample::note).skip_if_none(), field("flag", &Sample::flag).or_default()};
  }
};

TEST(Codec, IntegersAreNeverCoerced) {
  struct Case {
    const char* json;
    const char* error;
  };
  // A number with a fraction or exponent is refused even when its value is whole: `1e3` is
  // reported as `1000.0`. 9223372036854775808 is 2^63, one above the largest i64, so it fails on
  // value rather than type.
  const Case i64_cases[] = {
      {"12.0", "invalid type: floating point `12.0`, expected i64"},
      {"1.5", "invalid type: floating point `1.5`, expected i64"},
      {"1e3", "invalid type: floating point `1000.0`, expected i64"},
      {"\"123\"", "invalid type: string \"123\", expected i64"},
      {"9223372036854775808", "invalid value: integer `9223372036854775808`, expected i64"},
      {"null", "invalid type: null, expected i64"},
      {"true", "invalid type: boolean `true`, expected i64"},
  };
  for (const auto& c : i64_cases) {
    auto v = decode_json<int64_t>(*parse_json(c.json));
    ASSERT_FALSE(v) << c.json;
    EXPECT_EQ(v.error(), c.error) << c.json;
  }
  EXPECT_EQ(decode_json<uint32_t>(*parse_json("-1")).error(), "invalid value: integer `-1`, expected u32");
  // 4294967296 is 2^32, one past the u32 maximum, which the next check accepts. The i32 and u8
  // cases also lie one step outside their range.
  EXPECT_EQ(decode_json<uint32_t>(*parse_json("4294967296")).error(),
            "invalid value: integer `4294967296`, expected u32");
  EXPECT_EQ(*decode_json<uint32_t>(*parse_json("4294967295")), 4294967295u);
  EXPECT_EQ(decode_json<int32_t>(*parse_json("-2147483649")).error(),
            "invalid value: integer `-2147483649`, expected i32");
  EXPECT_EQ(decode_json<uint8_t>(*parse_json("256")).error(), "invalid value: integer `256`, expected u8");
  EXPECT_EQ(*decode_json<uint64_t>(*parse_json("18446744073709551615")), UINT64_MAX);
  // The strictness runs one way: a whole number is accepted where a double is wanted.
  EXPECT_EQ(*decode_json<double>(*parse_json("3")), 3.0);
}

TEST(Codec, RecordsReadFromObjectsOrArraysInDeclarationOrder) {
  auto from_object = decode_json<Sample>(*parse_json(R"({"count":3,"id":"a","extra":[1,2]})"));
  ASSERT_TRUE(from_object) << from_object.error();
  EXPECT_EQ(from_object->id, "a");
  EXPECT_EQ(from_object->count, 3);
  EXPECT_FALSE(from_object->note);

  // Elements are matched by position in `fields()` order: `id`, `count`, `note`, `flag`.
  auto from_array = decode_json<Sample>(*parse_json(R"(["b", 4, "n", true])"));
  ASSERT_TRUE(from_array) << from_array.error();
  EXPECT_EQ(from_array->note, "n");
  EXPECT_TRUE(from_array->flag);

  // The optional field may be absent from the object form, not from the array form.
  EXPECT_EQ(decode_json<Sample>(*parse_json(R"(["b", 4])")).error(),
            "invalid length 2, expected struct Sample with 4 elements");
  // Three elements are enough because the missing fourth is `flag`, which has a default; `note`
  // must hold its place with a null. A fifth element is refused, while an unknown key in an object
  // is ignored.
  EXPECT_TRUE(decode_json<Sample>(*parse_json(R"(["b", 4, null])")));
  EXPECT_EQ(decode_json<Sample>(*parse_json(R"(["b", 4, null, true, 5])")).error(),
            "invalid length 5, expected fewer elements in array");
  EXPECT_EQ(decode_json<Sample>(*parse_json(R"({"id":"a"})")).error(), "missing field `count`");
  EXPECT_EQ(decode_json<Sample>(*parse_json(R"({"id":"a","count":1.5})")).error(),
            "invalid type: floating point `1.5`, expected i64");
  EXPECT_EQ(decode_json<Sample>(*parse_json("\"x\"")).error(), "invalid type: string \"x\", expected struct Sample");
}

// An empty `note` loses its key altogether; once set, it is written between `count` and `flag`,
// where it is declared.
TEST(Codec, RecordsWriteInDeclaredOrder) {
  Sample s{"id-1", 2, std::nullopt, true};
  EXPECT_EQ(write_json(encode_json(s)), R"({"id":"id-1","count":2,"flag":true})");
  s.note = "hi";
  EXPECT_EQ(write_json(encode_json(s)), R"({"id":"id-1","count":2,"note":"hi","flag":true})");
}

enum class Color { Red, Green };
}  // namespace

// A specialisation has to stand in a namespace that encloses the template, so the unnamed
// namespace is closed before it and reopened after. It also has to come before the first use of
// the codec for `Color`.
template <>
struct Codec<Color> : TextEnumCodec<Color, Codec<Color>> {
  // The order of the pairs is the order in which the unknown variant error lists the texts.
  static constexpr std::array kTexts{std::pair{Color::Red, "red"}, std::pair{Color::Green, "green"}};
};

namespace {
TEST(Codec, TextEnumerations) {
  EXPECT_EQ(*decode_json<Color>(Json("green")), Color::Green);
  EXPECT_EQ(decode_json<Color>(Json("blue")).error(), "unknown variant `blue`, expected one of `red`, `green`");
  EXPECT_EQ(write_json(encode_json(Color::Red)), "\"red\"");
}

// A record whose codec is its own: written through it, never from its fields.
struct Tag {
  static constexpr std::string_view kName = "Tag";
  std::string text;
  static constexpr auto fields() { return std::tuple{field("text", &Tag::text)}; }
};
}  // namespace

template <>
struct Codec<Tag> {
  static Result<Tag> decode(const Json& v) { return Tag{v.get<std::string>()}; }
  // The added `#` shows which path was taken: writing from `fields()` would give an object with a
  // `text` key instead.
  static Json encode(const Tag& t) { return Json("#" + t.text); }
};

namespace {
// Gathers the kinds of field that the direct writer must handle, among them nested records, a map,
// free JSON and a type with its own codec.
struct Everything {
  static constexpr std::string_view kName = "Everything";
  std::string text;
  int64_t negative = 0;
  uint8_t small = 0;
  float single = 0;
  double wide = 0;
  bool flag = false;
  // Without `skip_if_none` an empty optional is written as null under its key, unlike `skipped`
  // below.
  std::optional<std::string> written_null;
  std::optional<std::string> skipped;
  std::vector<Sample> samples;
  std::optional<Sample> one;
  Color color = Color::Red;
  std::map<std::string, int64_t> counts;
  Json any;
  Tag tag;
  static constexpr auto fields() {
    using R = Everything;
    return std::tuple{field("text", &R::text),       field("negative", &R::negative), field("small", &R::small),
                      field("single", &R::single),   field("wide", &R::wide),         field("flag", &R::flag),
                      field("null", &R::written_null), field("skipped", &R::skipped).skip_if_none(),
                      field("samples", &R::samples), field("one", &R::one),           field("color", &R::color),
                      field("counts", &R::counts),   field("any", &R::any),           field("tag", &R::tag)};
  }
};

TEST(Codec, RecordsWrittenAsTextMatchTheirValue) {
  Everything filled;
  filled.text = "quote \" slash \\ line\n tab\t \x01 中文 \xff";  // the bad byte becomes U+FFFD
  // The smallest i64 is built by subtraction, since 9223372036854775808 does not fit the type
  // before the minus is applied.
  filled.negative = -9223372036854775807 - 1;
  filled.small = 255;
  filled.single = 0.2f;
  filled.wide = 1e300;
  filled.flag = true;
  filled.written_null = "present";
  // An empty string is still a value, so this field must be written, not skipped.
  filled.skipped = "";
  filled.samples = {Sample{"a", 1, "n", false}, Sample{"b", 2, std::nullopt, true}};
  filled.one = Sample{"c", 3, std::nullopt, false};
  filled.color = Color::Green;
  filled.counts = {{"z", 1}, {"a", 2}};
  filled.any = *parse_json(R"({"b":[1,2.5,null],"a":"x"})");
  filled.tag = Tag{"t"};
  // The default value covers empty containers and optionals, the filled one their contents.
  for (const Everything& value : {Everything{}, filled}) {
    // The text already present shows that the writer appends and does not overwrite.
    std::string text = "before:";
    append_encoded_json(text, value);
    EXPECT_EQ(text, "before:" + write_json(encode_json(value)));
  }
  std::string single;
  append_encoded_json(single, filled);
  // The loop would also pass if both routes were wrong in the same way, so these checks fix some
  // output literally. 0.2f widened to a double is 0.20000000298023224, and the float is written
  // with those digits.
  EXPECT_NE(single.find(R"("single":0.20000000298023224,)"), std::string::npos) << single;
  EXPECT_NE(single.find(R"("tag":"#t")"), std::string::npos) << single;
  // EF BF BD is U+FFFD in UTF-8. It stands right before the closing quote because the bad byte was
  // the last one of `text`.
  EXPECT_NE(single.find(" \xef\xbf\xbd\","), std::string::npos) << single;
}

}  // namespace
}  // namespace vz
