// The three request documents as the page sends them: the object and array
// forms, the members that must be there, and the decoder's texts.
#include "ai/generate_request.hpp"

#include <gtest/gtest.h>

namespace vz {
namespace {

// Decodes JSON documents into the three generate request types and compares the outcome with the
// expected error text or field values. The image cases start from one small valid document, and
// two helpers return changed copies of it, so a case differs only in the member it is about and
// cannot disturb the next. Error texts are matched whole where they are short and fixed, and
// otherwise by their start or end.
const Json kImage = {{"prompt", "p"}, {"model", "m"}, {"size", "1K"}, {"aspect_ratio", "1:1"}};

// Takes the base by value, so the shared constant stays as it was. Indexing inserts or replaces,
// which lets one helper both add `duration` and overwrite `aspect_ratio`.
Json with(Json base, const std::string& key, Json value) {
  base[key] = std::move(value);
  return base;
}

// Erasing a key that is not there does nothing, so a misspelt key would leave a valid document and
// the case would fail.
Json without(Json base, const std::string& key) {
  base.erase(key);
  return base;
}

TEST(GenerateRequestDocuments, ImageDocumentsDecodeOrNameWhatIsWrong) {
  struct Case {
    const char* what;
    Json value;
    std::string error;  // empty: decodes; else the start of the error
  };
  // Position picks the member here: the fifth element is the duration, the sixth the reference
  // images, the seventh the extra parameters.
  const Json seven = Json::array({"p", "m", "1K", "1:1", "5", Json::array({"asset:a"}), Json{{"seed", 1}}});
  const Case cases[] = {
      {"four required members", kImage, ""},
      {"no aspect ratio", without(kImage, "aspect_ratio"), "missing field `aspect_ratio`"},
      {"null aspect ratio", with(kImage, "aspect_ratio", nullptr), "invalid type: null, expected a string"},
      {"duration as a number", with(kImage, "duration", 5), "invalid type: "},
      {"duration as text", with(kImage, "duration", "5"), ""},
      {"seven elements", seven, ""},
      {"six elements", Json::array({"p", "m", "1K", "1:1", nullptr, nullptr}),
       "invalid length 6, expected struct GenerateRequestDto with 7 elements"},
      {"eight elements", Json::array({"p", "m", "1K", "1:1", nullptr, nullptr, nullptr, "x"}),
       "invalid length 8, expected fewer elements in array"},
      {"a text", Json("p"), "invalid type: "},
  };
  for (const Case& c : cases) {
    auto decoded = decode_json<GenerateRequestDto>(c.value);
    if (c.error.empty()) {
      // The streamed part runs only when the expectation fails, so `error()` is not read from a
      // decoded value.
      EXPECT_TRUE(decoded) << c.what << ": " << decoded.error();
    } else {
      ASSERT_FALSE(decoded) << c.what;
      EXPECT_TRUE(decoded.error().starts_with(c.error)) << c.what << ": " << decoded.error();
    }
  }
  // The table compares only how a text starts; these two pin how it ends, with the type that was
  // expected.
  EXPECT_TRUE(decode_json<GenerateRequestDto>(with(kImage, "duration", 5)).error().ends_with("expected a string"));
  EXPECT_TRUE(decode_json<GenerateRequestDto>(Json("p")).error().ends_with("expected struct GenerateRequestDto"));

  auto bare = decode_json<GenerateRequestDto>(kImage);
  ASSERT_TRUE(bare);
  EXPECT_FALSE(bare->duration);
  EXPECT_FALSE(bare->reference_images);
  EXPECT_FALSE(bare->extra_params);
  // The array form is the object form in declaration order.
  auto from_array = decode_json<GenerateRequestDto>(seven);
  ASSERT_TRUE(from_array);
  EXPECT_EQ(from_array->duration, "5");
  EXPECT_EQ(from_array->reference_images, std::vector<std::string>{"asset:a"});
  EXPECT_EQ(from_array->extra_params->at("seed"), 1);
}

TEST(GenerateRequestDocuments, FpsReachesTheBodyOnlyInsideExtraParams) {
  Json document = with(kImage, "fps", 24);
  // The two fps values differ on purpose: 24 at the top and 30 inside show which one got through.
  document["extra_params"] = Json{{"fps", 30}, {"duration", 5}};
  auto decoded = decode_json<GenerateRequestDto>(document);
  ASSERT_TRUE(decoded) << decoded.error();
  EXPECT_EQ(decoded->extra_params->at("fps"), 30);
  EXPECT_EQ(decoded->extra_params->at("duration"), 5);
  // The compact dump puts no space after a colon, so this search text would match if the outer 24
  // were kept.
  EXPECT_EQ(encode_json(*decoded).dump().find("\"fps\":24"), std::string::npos);
}

TEST(GenerateRequestDocuments, MusicNeedsAllSixTextsEvenWhenEmpty) {
  // Five of the six texts are empty and still decode; only leaving a member out is an error.
  const Json music = {{"prompt", ""}, {"style", ""}, {"model", "suno-v4.5"}, {"mode", ""}, {"sample_rate", ""}, {"bitrate", ""}};
  EXPECT_TRUE(decode_json<MusicGenerateRequestDto>(music));
  for (const char* key : {"prompt", "style", "model", "mode", "sample_rate", "bitrate"}) {
    auto missing = decode_json<MusicGenerateRequestDto>(without(music, key));
    ASSERT_FALSE(missing) << key;
    EXPECT_EQ(missing.error(), "missing field `" + std::string(key) + "`");
  }
  auto short_speech = decode_json<TTSGenerateRequestDto>(Json::array({"p", "m"}));
  ASSERT_FALSE(short_speech);
  EXPECT_EQ(short_speech.error(), "invalid length 2, expected struct TTSGenerateRequestDto with 7 elements");
}

}  // namespace
}  // namespace vz
