// Reference keys: which texts name a file, how a file's key is formed, and the
// origin words of a material.
#include <gtest/gtest.h>

#include <filesystem>

#include "storage/reference_keys.hpp"
#include "support/temp_home.hpp"

namespace vz::test {
namespace {

namespace fs = std::filesystem;

// Blanks at either end go before the text is classified, so a text of blanks alone names no file.
// The remote, data, blob and asset schemes are refused in either case of letters. An upper-case
// FILE: matches none of these, so it falls through to the relative rule and is joined to the root
// like any other name.
TEST(ReferenceKeys, OnlyLocalTextsResolveAndRelativeOnesLieUnderTheRoot) {
  const std::string root = "/r";
  const struct {
    std::string text;
    std::optional<std::string> path;
  } cases[] = {
      {"images/a.png", "/r/images/a.png"},
      {"  /abs/b.png \n", "/abs/b.png"},
      {"file:///abs/c.png", "/abs/c.png"},
      {"FILE:///abs/c.png", "/r/FILE:///abs/c.png"},  // the file prefix is case-sensitive
      {"https://x/a.png", std::nullopt},
      {"HTTP://x/a.png", std::nullopt},
      {"Data:image/png;base64,AA", std::nullopt},
      {"blob:http://x/1", std::nullopt},
      {"asset:abc", std::nullopt},
      {"ASSET:abc", std::nullopt},
      {"   ", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(resolve_reference_path(root, c.text), c.path) << c.text;
}

// The same file is added twice, under two spellings and with two origins, and must end up as one
// key that carries both reasons.
TEST(ReferenceKeys, RelativeAndAbsoluteReferencesToOneFileShareAKey) {
  TempHome home;
  const std::string root = home.path("root");
  write_file(root + "/images/a.png", "x");
  // The link gives the file a second absolute spelling outside the root's own text, so only
  // resolving links can bring the two references together; comparing texts would keep them apart.
  fs::create_symlink(root, home.path("root-link"));
  ReferenceScan scan;
  PathKeyMemo memo;
  add_reference(root, scan, "images/a.png", "projectZezaze", memo);
  add_reference(root, scan, home.path("root-link/images/a.png"), "myAssets", memo);
  // The blanks around the reference and the asset: prefix are both dropped, which leaves id-1 as
  // the key looked up below.
  add_reference(root, scan, " asset:id-1 ", "currentZezaze", memo);
  add_reference(root, scan, "ASSET:id-2", "currentZezaze", memo);
  add_reference(root, scan, "images/missing.png", "projectNode", memo);
  const std::string key = canonical_path_key(root + "/images/a.png");
  // The reasons come back in alphabetical order, not in the order they were added: projectZezaze
  // went in first but stands second.
  EXPECT_EQ(sorted_reasons(scan.path_reasons, key), (std::vector<std::string>{"myAssets", "projectZezaze"}));
  EXPECT_EQ(sorted_reasons(scan.asset_reasons, "id-1"), std::vector<std::string>{"currentZezaze"});
  EXPECT_TRUE(sorted_reasons(scan.asset_reasons, "id-2").empty());
  EXPECT_EQ(scan.path_reasons.count(root + "/images/missing.png"), 1u) << "a missing file keeps its own text";
  // The two keys are the shared one of a.png and the text of the missing file; a third would mean
  // that the upper-case reference was taken for a relative path.
  EXPECT_EQ(scan.path_reasons.size(), 2u) << "ASSET:id-2 is neither an asset id nor a path";
}

TEST(ReferenceKeys, StoredLibraryUrlsAndAudioSegments) {
  EXPECT_EQ(local_reference_path("file:///a/b.png"), "/a/b.png");
  EXPECT_EQ(local_reference_path("HTTPS://x"), "");
  EXPECT_EQ(local_reference_path("data:x"), "");
  EXPECT_EQ(local_reference_path("asset:x"), "asset:x");
  EXPECT_EQ(local_reference_path("FILE:///a"), "FILE:///a");
  // A backslash separates segments as a slash does, and Music matches whatever its case. The
  // segment must match whole, which is why musical below does not count.
  EXPECT_TRUE(is_audio_generation_path("a\\Music\\x.mp3"));
  EXPECT_TRUE(is_audio_generation_path("tts/x.wav"));
  EXPECT_FALSE(is_audio_generation_path("musical/x.mp3"));
}

// Several rows satisfy more than one rule, and these fix the order: a tts folder wins over
// myAssets, myAssets wins over generationHistory and over the tool hint, and the tool hint wins
// over the assets folder that would otherwise mean upload.
TEST(ReferenceKeys, OriginWordsFirstRuleWins) {
  const struct {
    std::string path, hint;
    std::vector<std::string> reasons;
    std::string origin;
  } cases[] = {
      {"tts/a.wav", "", {"myAssets"}, "aiGeneration"},
      {"images/a.png", "", {"myAssets", "generationHistory"}, "myAssets"},
      {"images/a.png", "", {"generationHistory"}, "aiGeneration"},
      {"images/rain.png", "", {}, "aiGeneration"},  // "ai" inside a word
      {"images/x.png", "director3d capture", {}, "director3d"},
      {"images/crop-1.png", "", {}, "toolGenerated"},
      {"assets/x.png", "", {}, "upload"},
      {"images/x.png", "", {}, "unknownPhysicalFile"},
      // A tool's output is named by its hint wherever it lies, even among uploads.
      {"assets/images/x.png", std::string(kToolOutputHint), {}, "toolGenerated"},
      {"videos/x.mp4", std::string(kToolOutputHint), {}, "toolGenerated"},
      {"video-frames/images/x.png", std::string(kToolOutputHint), {}, "toolGenerated"},
      {"assets/images/4f3d9a.png", std::string(kToolOutputHint), {}, "toolGenerated"},  // not "3D"
      {"assets/images/x.png", std::string(kToolOutputHint), {"myAssets"}, "myAssets"},
  };
  for (const auto& c : cases) EXPECT_EQ(origin_from_path_words(c.path, c.hint, c.reasons), c.origin) << c.path;
  // The labels of upload and unknownPhysicalFile are words of their own, whereas generationHistory
  // simply gets Material after it.
  EXPECT_EQ(material_source_label("upload"), "uploadedMaterial");
  EXPECT_EQ(material_source_label("unknownPhysicalFile"), "unknownMaterial");
  EXPECT_EQ(material_source_label("generationHistory"), "generationHistoryMaterial");
}

}  // namespace
}  // namespace vz::test
