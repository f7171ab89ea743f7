// Resolving registry rows to files on a real projects.db and storage tree:
// presence stamps, repair by original path and by content (storage root, then
// the application data folder), the batch form, and the MD5 walk's bounds.
#include "assets/paths.hpp"

#include <sys/stat.h>

#include <cctype>
#include <filesystem>

#include "assets/fixture.hpp"
#include "core/hash.hpp"
#include "core/time.hpp"

namespace vz::test {
namespace {

// Fixture for tests that place files and registry rows independently, then resolve by asset id.
// Checks look at both the returned path and the stored row, because a repair has to change both
// while a refused one changes neither.
class AssetPathsTest : public AssetEnv {
 protected:
  void SetUp() override {
    AssetEnv::SetUp();
    settle_stores();
  }
  // Reads the column directly, so a test can tell a path that was written back from one that was
  // just returned.
  static std::string stored_path(const std::string& id) {
    return text(projects_db(), "SELECT file_path FROM image_assets WHERE asset_id = ?1", id);
  }
  // The stamp is in whole seconds, as text; a row without one reads as "<null>".
  static std::string verified_at(const std::string& id) {
    return text(projects_db(), "SELECT last_verified_at FROM image_assets WHERE asset_id = ?1", id);
  }
};

TEST_F(AssetPathsTest, AFileThatIsThereIsAnsweredAndStamped) {
  write_file(in_storage("images/a.png"), "a");
  add_registry_row("a", "images/a.png", md5_hex("a"));
  add_registry_row("ref", "asset:other", "");
  // Taken before the call and cut to seconds like the stamp, so the stamp must lie between this
  // value and the clock read afterwards.
  const int64_t before = now_millis() / 1000;
  EXPECT_EQ(*resolve_asset_path("a", false), storage_root + "/images/a.png");
  EXPECT_GE(std::stoll(verified_at("a")), before);
  EXPECT_LE(std::stoll(verified_at("a")), now_millis() / 1000);
  // A stored "asset:" reference comes back as it stands, without looking for a file.
  EXPECT_EQ(*resolve_asset_path("ref", std::nullopt), "asset:other");
  EXPECT_EQ(resolve_asset_path("nope", std::nullopt).error(), "Asset not found: nope - Query returned no rows");
}

TEST_F(AssetPathsTest, RepairTriesTheOriginalPathFirstThenTheContent) {
  write_file(in_storage("assets/old/moved.png"), "moved bytes");
  write_file(in_storage("images/original.png"), "original bytes");
  add_registry_row("by-md5", "images/moved.png", md5_hex("moved bytes"));
  // This row could be repaired either way: its original path exists and its MD5 matches moved.png.
  // Getting original.png back shows which is tried first.
  add_registry_row("by-original", "images/gone.png", md5_hex("moved bytes"), "images/original.png");
  // The original path equals the missing stored path and there is no MD5, so neither repair has
  // anything to work with.
  add_registry_row("same-original", "images/gone2.png", "", "images/gone2.png");

  // With repair switched off the call fails with a shorter message and leaves the row alone.
  EXPECT_EQ(resolve_asset_path("by-md5", false).error(), "Asset file missing: by-md5");
  EXPECT_EQ(stored_path("by-md5"), "images/moved.png");
  // Leaving the flag out repairs just as true does. The answer is absolute, while the row keeps
  // the path relative to the storage root.
  EXPECT_EQ(*resolve_asset_path("by-md5", std::nullopt), storage_root + "/assets/old/moved.png");
  EXPECT_EQ(stored_path("by-md5"), "assets/old/moved.png");
  EXPECT_NE(verified_at("by-md5"), "<null>");

  EXPECT_EQ(*resolve_asset_path("by-original", true), storage_root + "/images/original.png");
  EXPECT_EQ(stored_path("by-original"), "images/original.png");
  EXPECT_EQ(resolve_asset_path("same-original", true).error(),
            "Asset file missing and auto-repair failed: same-original");
}

TEST_F(AssetPathsTest, ContentRepairNeedsAnExactLowerCaseMd5) {
  write_file(in_storage("images/x.png"), "x bytes");
  add_registry_row("empty", "images/missing1.png", "");
  std::string upper = md5_hex("x bytes");
  // toupper is undefined for negative char values, hence the cast to unsigned char.
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  add_registry_row("upper", "images/missing2.png", upper);
  // x.png holds exactly the bytes of the "upper" digest, so letter case alone keeps it from being
  // found. An empty digest must not match anything.
  for (const char* id : {"empty", "upper"}) {
    EXPECT_EQ(resolve_asset_path(id, true).error(), std::string("Asset file missing and auto-repair failed: ") + id);
  }
}

TEST_F(AssetPathsTest, OnlyTheSingleCommandSearchesTheAppDataFolder) {
  write_file(in_app_data("images/kept.png"), "kept bytes");
  add_registry_row("k", "images/lost.png", md5_hex("kept bytes"));
  auto batch = batch_resolve_asset_paths({"k"}, true);
  ASSERT_TRUE(batch) << batch.error();
  // Even with repair on, the batch form leaves this row unfound and echoes its stored path instead
  // of failing.
  EXPECT_EQ(write_json(encode_json(*batch)), R"([{"assetId":"k","filePath":"images/lost.png","found":false}])");
  EXPECT_EQ(*resolve_asset_path("k", true), in_app_data("images/kept.png"));
  EXPECT_EQ(stored_path("k"), in_app_data("images/kept.png"));  // outside the root: absolute
}

TEST_F(AssetPathsTest, TheBatchAnswersEveryIdInOrder) {
  write_file(in_storage("images/a.png"), "a");
  write_file(in_storage("videos/b-moved.png"), "b");
  add_registry_row("a", "images/a.png", md5_hex("a"));
  add_registry_row("b", "images/b.png", md5_hex("b"));
  EXPECT_EQ(write_json(encode_json(*batch_resolve_asset_paths({}, std::nullopt))), "[]");
  // The repeated "a" is answered twice and the unknown "x" gets an empty path rather than an
  // error. With repair off, "b" gives its stored path and found is false.
  auto batch = batch_resolve_asset_paths({"a", "x", "b", "a"}, false);
  ASSERT_TRUE(batch) << batch.error();
  EXPECT_EQ(write_json(encode_json(*batch)), R"([{"assetId":"a","filePath":")" + storage_root +
                                                 R"(/images/a.png","found":true},)"
                                                 R"({"assetId":"x","filePath":"","found":false},)"
                                                 R"({"assetId":"b","filePath":"images/b.png","found":false},)"
                                                 R"({"assetId":"a","filePath":")" +
                                                 storage_root + R"(/images/a.png","found":true}])");
  // Without the flag the batch repairs too: the bytes of "b" are found under videos/ and the row
  // is rewritten.
  batch = batch_resolve_asset_paths({"b"}, std::nullopt);
  EXPECT_TRUE(batch->front().found);
  EXPECT_EQ(stored_path("b"), "videos/b-moved.png");
}

TEST_F(AssetPathsTest, TheIndexKeepsTheLastFolderOfTheListForEqualBytes) {
  write_file(in_storage("assets/one.png"), "twin");
  write_file(in_storage("tts/two.png"), "twin");
  write_file(in_storage("cache/three.png"), "twin");  // not a media folder
  const Md5Index index = build_md5_index(storage_root);
  // The index is keyed by digest, so equal bytes share one entry; the tts/ file replaces the one
  // from assets/.
  EXPECT_EQ(index.size(), 1u);
  EXPECT_EQ(index.at(md5_hex("twin")), storage_root + "/tts/two.png");
}

// The walk followed links to folders with no record of where it had been, so
// a link back into its own tree hung the (main-thread) command for good.
TEST_F(AssetPathsTest, TheWalkDoesNotFollowFolderLinksOrOpenSpecialFiles) {
  write_file(in_storage("images/deep/a.png"), "a");
  // Following this link would give images/deep/loop/deep/loop and so on without end.
  std::filesystem::create_directory_symlink(in_storage("images"), in_storage("images/deep/loop"));
  write_file(outside("elsewhere/b.png"), "b");
  std::filesystem::create_directory_symlink(outside("elsewhere"), in_storage("images/linked"));
  // A link to a file has the same bytes as its target, so the index holds one entry whether or not
  // it is read.
  std::filesystem::create_symlink(in_storage("images/deep/a.png"), in_storage("images/file-link.png"));
  ASSERT_EQ(mkfifo(in_storage("images/pipe").c_str(), 0600), 0);  // opening it would wait for a writer
  const Md5Index index = build_md5_index(storage_root);
  // Getting here at all shows that the walk ended; one entry shows that neither the linked folder
  // nor the pipe added anything.
  EXPECT_EQ(index.size(), 1u);
  ASSERT_EQ(index.count(md5_hex("a")), 1u);
  EXPECT_EQ(index.count(md5_hex("b")), 0u);
}

TEST_F(AssetPathsTest, Md5StreamsTheFileAndNamesItInErrors) {
  // Three full blocks and 17 bytes more, so the last read is a short one; the streamed digest must
  // equal the digest of the whole text.
  std::string big(3 * kMd5BlockBytes + 17, 'z');
  write_file(in_storage("images/big.bin"), big);
  EXPECT_EQ(*file_md5(in_storage("images/big.bin")), md5_hex(big));
  EXPECT_EQ(file_md5(in_storage("none")).error(),
            "Failed to open file for md5 " + in_storage("none") + ": No such file or directory (os error 2)");
  // A folder is refused with its own wording, not with an operating system error.
  EXPECT_EQ(file_md5(in_storage("images")).error(),
            "Failed to open file for md5 " + in_storage("images") + ": not a regular file: a directory");
}

}  // namespace
}  // namespace vz::test
