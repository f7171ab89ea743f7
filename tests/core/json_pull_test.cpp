// The pull reader against parse_json: whatever it walks to the end, read or
// skipped, parse_json reads to the same value; the rest it leaves alone.
#include "core/json_pull.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "core/json.hpp"
#include "support/json_samples.hpp"

namespace vz {
namespace {

// The value the walk reads, taking every part of it; nullopt once it stops.
std::optional<Json> read_whole(JsonPull& in) {
  // Looking at the next kind does not consume it; the branch taken does. Containers recurse, so
  // {"a":[1]} passes through the Object, Array and Number branches, and a nullopt at any depth
  // ends the whole walk.
  switch (in.next_kind()) {
    case JsonPull::Kind::Object: {
      if (!in.begin_object()) return std::nullopt;
      Json object = Json::object();
      std::string_view key;
      // False means either the closing brace or a stopped walk. The stopped() check after the loop
      // tells them apart, so a broken object is not returned as a shorter one.
      while (in.next_member(key)) {
        auto member = read_whole(in);
        if (!member) return std::nullopt;
        // Assignment would let a repeated key overwrite the earlier value. The reader has to stop
        // on duplicates itself, or the comparison below fails, since parse_json refuses them by
        // default.
        object[std::string(key)] = std::move(*member);
      }
      return in.stopped() ? std::nullopt : std::optional<Json>(std::move(object));
    }
    case JsonPull::Kind::Array: {
      if (!in.begin_array()) return std::nullopt;
      Json array = Json::array();
      while (in.next_element()) {
        auto element = read_whole(in);
        if (!element) return std::nullopt;
        array.push_back(std::move(*element));
      }
      return in.stopped() ? std::nullopt : std::optional<Json>(std::move(array));
    }
    case JsonPull::Kind::String: {
      std::string text;
      return in.read_string(text) ? std::optional<Json>(std::move(text)) : std::nullopt;
    }
    case JsonPull::Kind::Number: {
      json_scan::NumberValue number;
      if (!in.read_number(number)) return std::nullopt;
      // Each kind keeps its own C++ type so that write_json prints it as parse_json's value would
      // print: 1 stays "1" and 1.0 stays "1.0".
      switch (number.kind) {
        case json_scan::NumberValue::Kind::Signed: return Json(number.signed_value);
        case json_scan::NumberValue::Kind::Unsigned: return Json(number.unsigned_value);
        case json_scan::NumberValue::Kind::Float: return Json(number.float_value);
      }
      return std::nullopt;
    }
    case JsonPull::Kind::True:
    case JsonPull::Kind::False:
    case JsonPull::Kind::Null: {
      // Saved before skip_value moves past the literal, because the kind is still needed to choose
      // the result.
      const JsonPull::Kind kind = in.next_kind();
      if (!in.skip_value()) return std::nullopt;
      return kind == JsonPull::Kind::Null ? Json(nullptr) : Json(kind == JsonPull::Kind::True);
    }
    case JsonPull::Kind::Stopped: return std::nullopt;
  }
  return std::nullopt;
}

TEST(JsonPull, WalksOnlyWhatParseJsonReadsTheSameWay) {
  std::vector<std::string> texts = test::json_reader_edge_texts();
  const std::vector<std::string> own = {
      R"({"a":{"a":1},"b":{"a":2}})",
      R"({"a":{"x":1,"x":2}})",
      R"([{"x":1},{"x":2}])",
      R"({"bad escape":"\x"})",
      "{\"key \xC3\x28\":1}",
      R"({"x":nul})",
      R"({"x" 1})",
      R"({,"x":1})",
      R"([,1])",
      R"([1 2])",
      R"({"open":[1,2})",
      R"({"open":"text)",
      "true",
      R"({"choices":[{"index":0,"delta":{"content":"你好\n"},"logprobs":null,"finish_reason":null}]})",
      std::string(30, '[') + std::string(30, ']'),
      std::string(40, '[') + std::string(40, ']'),
  };
  texts.insert(texts.end(), own.begin(), own.end());
  for (const auto& text : texts) {
    JsonPull read(text);
    auto value = read_whole(read);
    // A complete value is not enough: in "[1] 2" the array ends well, yet parse_json refuses the
    // text for what trails it.
    const bool read_to_end = value.has_value() && read.finished();
    JsonPull skim(text);
    const bool skipped_to_end = skim.skip_value() && skim.finished();
    EXPECT_EQ(read_to_end, skipped_to_end) << text;
    // The promise runs one way. A text the walk declines may still be one that parse_json accepts,
    // so it is not compared.
    if (!read_to_end) continue;
    auto parsed = parse_json(text);
    ASSERT_TRUE(parsed) << "walked what parse_json refuses: " << text;
    EXPECT_EQ(write_json(*value), write_json(*parsed)) << text;
  }
  // What providers stream is walked, not left to the slower reader.
  for (const char* text : {R"({"id":"c","object":"chunk","created":1694268190,"choices":[{"index":0,)"
                           R"("delta":{"content":"\"q\" \u4e2d 文"},"finish_reason":null}]})",
                           R"({"choices":[],"usage":{"prompt_tokens":1,"completion_tokens":2.5}})", "[1e21,-3,null]"}) {
    // Without this check, a reader that stopped on every text would pass the loop above.
    JsonPull in(text);
    EXPECT_TRUE(in.skip_value() && in.finished()) << text;
  }
}

TEST(JsonPull, StopsWhenStepsComeOutOfTurn) {
  JsonPull in(R"({"a":1,"b":2})");
  ASSERT_TRUE(in.begin_object());
  std::string_view key;
  ASSERT_TRUE(in.next_member(key));
  EXPECT_EQ(key, "a");
  // The value of "a" was never taken: the next key is not where the walk stands.
  EXPECT_FALSE(in.next_member(key));
  EXPECT_TRUE(in.stopped());
  EXPECT_FALSE(in.finished());
}

}  // namespace
}  // namespace vz
