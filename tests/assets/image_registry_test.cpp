// The image asset registry on a real projects.db: storage-relative paths, the
// two registration commands behind the path guard, MD5 deduplication, content-
// named generated files, reference look-ups and the open-time path pass.
#include "assets/image_registry.hpp"
#include "files/path_guard.hpp"

#include <cctype>
#include <filesystem>
#include <thread>
#include <vector>

#include "assets/fixture.hpp"
#include "core/hash.hpp"

namespace vz::test {
namespace {

// Tests here read rows back through row_of, so a fault in path, size, MIME type or hint shows in a
// single string comparison.
class RegistryTest : public AssetEnv {
 protected:
  void SetUp() override {
    AssetEnv::SetUp();
    settle_stores();
  }

  // Joins five columns with '|'. In SQL a NULL in one of them would make the whole joined value
  // NULL, so an expected string such as "assets/second.png||10|image/png|upload" also proves that
  // original_path holds an empty string and not NULL.
  static std::string row_of(const std::string& id) {
    return text(projects_db(),
                "SELECT file_path || '|' || original_path || '|' || file_size || '|' || mime_type || '|' || "
                "source_hint FROM image_assets WHERE asset_id = ?1",
                id);
  }
  // Cuts by length without looking at the prefix, so it must be given a full reference. One
  // shorter than the prefix makes substr throw.
  static std::string id_of(const std::string& reference) { return reference.substr(kAssetReferencePrefix.size()); }
};

TEST_F(RegistryTest, PathsBelowTheRootBecomeRelativeAndOthersStayAsGiven) {
  write_file(in_storage("images/a.png"), "a");
  write_file(outside("b.png"), "b");
  write_file(storage_root + "2/c.png", "c");  // a sibling whose name starts with the root's
  struct Case {
    std::string path;
    std::string want;
  };
  // The ".." case shows that a path is resolved before the root is taken off. The "2/c.png"
  // sibling would wrongly pass a plain string-prefix test, so the match must end at a folder
  // boundary. A missing file keeps its absolute form even below the root, inputs that are not
  // absolute paths come back untouched, and the root itself becomes the empty string.
  const Case cases[] = {
      {in_storage("images/a.png"), "images/a.png"},
      {in_storage("images/../images/a.png"), "images/a.png"},
      {outside("b.png"), outside("b.png")},
      {in_storage("images/missing.png"), in_storage("images/missing.png")},
      {storage_root + "2/c.png", storage_root + "2/c.png"},
      {"asset:anything", "asset:anything"},
      {"images/a.png", "images/a.png"},
      {storage_root, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(*relativize_storage_path(c.path), c.want) << c.path;
}

TEST_F(RegistryTest, RegisteringTheSameContentTwiceAnswersOneIdAndTheNewestManagedPath) {
  // Equal bytes under two names give one MD5, and the MD5 is what makes the second call find the
  // first call's row. The claimed size of 10 is the true length of "same bytes".
  write_file(in_storage("images/first.png"), "same bytes");
  write_file(in_storage("assets/second.png"), "same bytes");
  const std::string md5 = md5_hex("same bytes");
  auto first = register_image_asset(app, in_storage("images/first.png"), md5, 10, "image/png", std::string("upload"));
  ASSERT_TRUE(first) << first.error();
  auto second = register_image_asset(app, in_storage("assets/second.png"), md5, 10, "image/webp", std::nullopt);
  ASSERT_TRUE(second) << second.error();
  EXPECT_EQ(*first, *second);
  // 36 characters is the length of a UUID written with its hyphens.
  EXPECT_EQ(first->size(), 36u);
  // Only the path moved to the second file. The MIME type stays image/png although the second call
  // said image/webp, and a missing hint does not clear "upload".
  EXPECT_EQ(row_of(*first), "assets/second.png||10|image/png|upload");
  EXPECT_EQ(count(projects_db(), "SELECT COUNT(*) FROM image_assets"), 1);
}

// The command stored whatever MD5 and size the caller claimed for whatever
// path it named, so one call could repoint a shared asset id to any file.
TEST_F(RegistryTest, RegisterImageAssetChecksThePathAndTheClaimedContent) {
  // Both files hold the same five bytes, so the MD5 and size given for the outside file are
  // correct and only its location can cause the refusal.
  write_file(in_storage("images/a.png"), "bytes");
  write_file(outside("secret.png"), "bytes");
  const std::string md5 = md5_hex("bytes");
  auto refused = register_image_asset(app, outside("secret.png"), md5, 5, "image/png", std::nullopt);
  ASSERT_FALSE(refused);
  // rfind with position 0 can match only at the very start, so a result of 0 means "starts with".
  EXPECT_EQ(refused.error().rfind("路径校验失败: " + std::string(kNotChosenPrefix), 0), 0u) << refused.error();
  // The next two calls each get one claim wrong, and the error carries the real value, so each
  // check is seen on its own.
  EXPECT_EQ(register_image_asset(app, in_storage("images/a.png"), "0123", 5, "image/png", std::nullopt).error(),
            "md5Hash does not match the file: " + md5);
  EXPECT_EQ(register_image_asset(app, in_storage("images/a.png"), md5, 6, "image/png", std::nullopt).error(),
            "fileSize does not match the file: 5");
  // Hex digits in upper case name the same MD5, so the comparison must ignore case.
  std::string upper = md5;
  // The cast matters because toupper is undefined for a negative char value.
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  EXPECT_TRUE(register_image_asset(app, in_storage("images/a.png"), upper, 5, "image/png", std::nullopt));
  // The one row comes from the accepted call. The three refused ones left nothing behind.
  EXPECT_EQ(count(projects_db(), "SELECT COUNT(*) FROM image_assets"), 1);
}

TEST_F(RegistryTest, ExistingImagesAreRegisteredInPlaceWithTheirMimeType) {
  struct Case {
    const char* name;
    const char* mime;
  };
  // The files hold plain text, so the MIME type can come only from the extension. It is matched
  // without regard to case, and an unknown or absent one falls back to image/png. ".hidden" counts
  // as a name without an extension.
  const Case cases[] = {{"a.JPEG", "image/jpeg"}, {"b.jpg", "image/jpeg"}, {"c.webp", "image/webp"},
                        {"d.gif", "image/gif"},   {"e.bmp", "image/png"},  {"noext", "image/png"},
                        {".hidden", "image/png"}};
  int n = 0;
  for (const auto& c : cases) {
    const std::string path = in_storage(std::string("images/") + c.name);
    // The counter makes each file's bytes differ. Equal bytes would share an MD5, and the cases
    // would then all land on one row.
    write_file(path, "content " + std::to_string(n++));
    auto reference = register_existing_image_as_asset(app, path);
    ASSERT_TRUE(reference) << reference.error();
    ASSERT_EQ(reference->rfind("asset:", 0), 0u);
    EXPECT_EQ(row_of(id_of(*reference)), std::string("images/") + c.name + "||" +
                                             std::to_string(std::filesystem::file_size(path)) + "|" + c.mime + "|")
        << c.name;
  }
  EXPECT_EQ(register_existing_image_as_asset(app, in_storage("images/none.png")).error(),
            "File does not exist: " + in_storage("images/none.png"));
  // A folder does exist, so it gets past the check that refused none.png and fails at the read
  // instead, with a different message.
  auto folder = register_existing_image_as_asset(app, in_storage("images"));
  ASSERT_FALSE(folder);
  EXPECT_EQ(folder.error().rfind("Failed to read file: ", 0), 0u) << folder.error();
}

// Any path the page sent was read and registered, and then readable through
// "asset:{id}" by readers that trust registered files.
TEST_F(RegistryTest, OutsideFilesNeedTheUsersChoiceInThisRun) {
  write_file(outside("picked/photo.jpg"), "photo");
  auto refused = register_existing_image_as_asset(app, outside("picked/photo.jpg"));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().rfind("路径校验失败: ", 0), 0u) << refused.error();
  // Nothing but this choice differs between the refused call and the accepted one.
  chosen.add(outside("picked/photo.jpg"));
  auto reference = register_existing_image_as_asset(app, outside("picked/photo.jpg"));
  ASSERT_TRUE(reference) << reference.error();
  // A file outside the root has no relative form, so its absolute path is stored. The size 5 is
  // the length of "photo".
  EXPECT_EQ(row_of(id_of(*reference)), outside("picked/photo.jpg") + "||5|image/jpeg|");
  // Registration in place must neither move nor delete the user's own file.
  EXPECT_TRUE(exists(outside("picked/photo.jpg")));
}

// A registration that matched an existing MD5 repointed the shared row, which
// every project using the id follows, to a file outside the storage root.
TEST_F(RegistryTest, ASharedRowKeepsItsManagedCopyWhenTheSameBytesAreRegisteredOutside) {
  write_file(in_storage("images/managed.png"), "pixels");
  write_file(outside("downloads/copy.png"), "pixels");
  // Choosing the folder is enough to admit the file inside it.
  chosen.add(outside("downloads"));
  auto managed = register_existing_image_as_asset(app, in_storage("images/managed.png"));
  ASSERT_TRUE(managed) << managed.error();
  auto outside_copy = register_existing_image_as_asset(app, outside("downloads/copy.png"));
  ASSERT_TRUE(outside_copy) << outside_copy.error();
  EXPECT_EQ(*managed, *outside_copy);
  // Both calls answer the same id, yet the path is still the managed one because that file exists
  // on disk.
  EXPECT_EQ(row_of(id_of(*managed)), "images/managed.png||6|image/png|");

  // Once the managed copy is gone the outside file is better than nothing.
  std::filesystem::remove(in_storage("images/managed.png"));
  ASSERT_TRUE(register_existing_image_as_asset(app, outside("downloads/copy.png")));
  // The row is read by the id handed out first, so references already in use keep working and now
  // lead to the outside file.
  EXPECT_EQ(row_of(id_of(*managed)), outside("downloads/copy.png") + "||6|image/png|");
}

TEST_F(RegistryTest, GeneratedImagesAreWrittenOnceUnderTheirMd5Name) {
  const std::string folder = in_storage("images");
  std::filesystem::create_directories(folder);
  // " .JPEG" and "jpg" both normalize to "jpg". With equal bytes the two calls therefore arrive at
  // the same file name, the MD5 followed by ".jpg", and the second finds the first one's file.
  auto first = register_generated_image_asset("png bytes", " .JPEG", folder);
  ASSERT_TRUE(first) << first.error();
  auto second = register_generated_image_asset("png bytes", "jpg", folder);
  ASSERT_TRUE(second) << second.error();
  EXPECT_EQ(*first, *second);
  const std::string name = md5_hex("png bytes") + ".jpg";
  EXPECT_EQ(read_file(folder + "/" + name), "png bytes");
  EXPECT_EQ(row_of(id_of(*first)), "images/" + name + "||9|image/jpeg|");
  // Counting the folder's entries also shows that no temporary file was left beside the image.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder), std::filesystem::directory_iterator()), 1);
}

// The same picture registered from many threads at once: every registration
// waits its turn for the database, none fails as locked.
TEST_F(RegistryTest, ConcurrentRegistrationsOfOneImageAllSucceed) {
  const std::string folder = in_storage("images");
  std::filesystem::create_directories(folder);
  constexpr int kThreads = 24;
  // All copies hold the bytes that the other threads save as a generated image, so the 48 calls
  // compete for a single MD5 row.
  for (int i = 0; i < kThreads; ++i) write_file(in_storage("copies/" + std::to_string(i) + ".png"), "one picture");
  // Sized before any thread starts, so the vector never reallocates while they run. Each thread
  // writes only its own slot and needs no lock: for i = 3 the generated save uses slot 3 and the
  // in-place one slot 27.
  std::vector<std::string> failures(2 * kThreads);
  {
    // A jthread joins when destroyed, so the end of this block waits for all of them. The failures
    // may be read only after that.
    std::vector<std::jthread> threads;
    for (int i = 0; i < kThreads; ++i) {
      // The index is copied because the loop changes it while the thread runs. What is captured by
      // reference outlives the threads.
      threads.emplace_back([&, i] {
        if (auto id = register_generated_image_asset("one picture", "png", folder); !id) failures[i] = id.error();
      });
      threads.emplace_back([&, i] {
        auto id = register_existing_image_as_asset(app, in_storage("copies/" + std::to_string(i) + ".png"));
        if (!id) failures[kThreads + i] = id.error();
      });
    }
  }
  for (const auto& failure : failures) EXPECT_EQ(failure, "");
}

// A file of the MD5 name with the wrong size (cut short by a crash or a full
// disk) used to fail every later save of those bytes, for good.
TEST_F(RegistryTest, AnMd5NamedFileOfTheWrongSizeIsRewritten) {
  const std::string folder = in_storage("images");
  const std::string path = folder + "/" + md5_hex("full content") + ".png";
  // Four bytes stand where twelve belong. The name alone would suggest that the content is already
  // saved, so the size has to be compared before the file is reused.
  write_file(path, "full");
  auto reference = register_generated_image_asset("full content", "png", folder);
  ASSERT_TRUE(reference) << reference.error();
  EXPECT_EQ(read_file(path), "full content");
}

TEST_F(RegistryTest, ReferencesResolveToTheCanonicalPathOfAnExistingFile) {
  write_file(in_storage("images/a.png"), "a");
  add_registry_row("id-a", "images/a.png", "m1");
  add_registry_row("id-gone", "images/gone.png", "m2");
  // The expected value is made canonical too, since the test's root may itself be reached through
  // a symbolic link.
  const std::string canonical = std::filesystem::canonical(in_storage("images/a.png")).string();
  EXPECT_EQ(*resolve_asset_reference_path("  asset:id-a \n"), canonical);
  // Blanks around a reference are trimmed, but the prefix is case-sensitive, and an id that is
  // empty after trimming is refused before any look-up.
  for (const char* refused : {"asset:", "Asset:id-a", "images/a.png", "  asset:  "}) {
    EXPECT_EQ(resolve_asset_reference_path(refused).error(),
              "Only registered asset: media sources are accepted")
        << refused;
  }
  EXPECT_EQ(resolve_asset_reference_path("asset:nope").error(),
            "Asset not found: nope - Query returned no rows");
  EXPECT_EQ(resolve_asset_reference_path("asset:id-gone").error(), "Asset file missing: images/gone.png");
  // The plain look-up returns the stored path as it is and does not ask whether the file exists,
  // unlike the resolver above.
  EXPECT_EQ(*lookup_image_asset_path("id-gone"), "images/gone.png");
}

TEST_F(RegistryTest, OpeningTheProjectStoreMakesRegisteredPathsRelativeOnce) {
  write_file(in_storage("images/a.png"), "a");
  write_file(in_storage("images/orig.png"), "o");
  {
    // One connection: every open of the store runs the pass.
    Db db = projects_db();
    constexpr std::string_view kInsert =
        "INSERT INTO image_assets (asset_id, file_path, md5_hash, created_at, original_path) VALUES (?1, ?2, ?3, 1, "
        "?4)";
    // Both rows go in through the same connection. A second open between them would already
    // convert id-a, and its message would be printed before the capture starts.
    ASSERT_TRUE(db.execute(kInsert, "id-a", in_storage("images/a.png"), "m1", in_storage("images/orig.png")));
    ASSERT_TRUE(db.execute(kInsert, "id-out", outside("x.png"), "m2", ""));
  }
  testing::internal::CaptureStderr();
  projects_db();
  const std::string first = testing::internal::GetCapturedStderr();
  // The count is 1 because the row outside the root is left alone, and because id-a counts once
  // although its original_path is converted as well.
  EXPECT_NE(first.find("Migrated 1 image_asset file_paths from absolute to relative\n"), std::string::npos) << first;
  EXPECT_EQ(text(projects_db(), "SELECT file_path || '|' || original_path FROM image_assets WHERE asset_id = 'id-a'"),
            "images/a.png|images/orig.png");
  EXPECT_EQ(text(projects_db(), "SELECT file_path FROM image_assets WHERE asset_id = 'id-out'"), outside("x.png"));
  // Nothing absolute is left below the root by now, so a further open has to stay silent.
  testing::internal::CaptureStderr();
  projects_db();
  EXPECT_EQ(testing::internal::GetCapturedStderr().find("Migrated"), std::string::npos);
}

}  // namespace
}  // namespace vz::test
