#include "files/path_guard.hpp"

#include <fcntl.h>
#include <unistd.h>

#include "core/paths.hpp"
#include "platform/path_scope.hpp"
#include "support/image_fixture.hpp"

namespace vz {
namespace {

using test::ImageEnv;
using test::read_file;
using test::write_file;

TEST(PathGuard, FirstStepAcceptsLocalPathsAndRefusesSchemesAndParents) {
  struct Case {
    std::string input;
    std::string expected;  // the path, or the refusal
    bool accepted;
  };
  const std::string scheme_tail = "（仅支持本地路径或 file://）";
  const Case cases[] = {
      {"", "路径不能为空", false},
      {" \t\u3000", "路径不能为空", false},
      {" /data/a.png\n", "/data/a.png", true},
      {"C:\\data\\a.png", "C:\\data\\a.png", true},
      {"C:/data/a.png", "C:/data/a.png", true},
      {"\\\\server\\share\\a.png", "\\\\server\\share\\a.png", true},
      {"file://C:/data/a.png", "C:/data/a.png", true},
      {"file:///tmp/a%20b.png", "/tmp/a%20b.png", true},
      {"FILE:///tmp/a.png", "不支持的路径 scheme: FILE:///tmp/a.png" + scheme_tail, false},
      {" https://example.com/a.png ", "不支持的路径 scheme: https://example.com/a.png" + scheme_tail, false},
      {"data:image/png;base64,AAAA", "不支持的路径 scheme: data:image/png;base64,AAAA" + scheme_tail, false},
      {"blob:abc", "不支持的路径 scheme: blob:abc" + scheme_tail, false},
      {"asset:1234", "不支持的路径 scheme: asset:1234" + scheme_tail, false},
      {"C:", "不支持的路径 scheme: C:" + scheme_tail, false},
      {"C:a.png", "不支持的路径 scheme: C:a.png" + scheme_tail, false},
      {"my photo:1.png", "my photo:1.png", true},
      {":x.png", ":x.png", true},
      {"/data/../secret.png ", "路径不能包含 '..' 组件: /data/../secret.png ", false},
      {"a/../b.png", "路径不能包含 '..' 组件: a/../b.png", false},
      {"file:///tmp/../etc/passwd", "路径不能包含 '..' 组件: file:///tmp/../etc/passwd", false},
      {"/data/./a.png", "/data/./a.png", true},
      {"/data/..hidden/a.png", "/data/..hidden/a.png", true},
      {std::string("/data/a.txt\0.png", 16), "路径不能包含 NUL 字符", false},
  };
  for (const Case& c : cases) {
    auto got = normalize_guarded_path(c.input);
    if (c.accepted) {
      ASSERT_TRUE(got) << c.input << ": " << got.error();
      EXPECT_EQ(*got, c.expected) << c.input;
    } else {
      ASSERT_FALSE(got) << c.input;
      EXPECT_EQ(got.error(), c.expected) << c.input;
    }
  }
}

class PathGuardRoots : public ImageEnv {
 protected:
  std::vector<AllowedRoot> reader_roots() const {
    return {AllowedRoot::storage_root(storage_root), AllowedRoot::app_data(app_data), AllowedRoot::temp_dir()};
  }
};

TEST_F(PathGuardRoots, AdmitsFilesAndNewNamesInsideRootsOnly) {
  write_file(in_storage("images/a.png"), "x");
  write_file(app_data + "/debug/b.png", "x");
  write_file(temp + "/c.png", "x");
  const auto roots = reader_roots();
  for (const std::string& path : {in_storage("images/a.png"), in_storage("images/new.png"), app_data + "/debug/b.png",
                                  temp + "/c.png", storage_root}) {
    auto root = ensure_path_within_allowed_roots(path, roots);
    EXPECT_TRUE(root) << path << ": " << root.error();
  }

  // A new name in a missing folder cannot be canonicalised.
  const std::string missing = in_storage("nofolder/x.png");
  EXPECT_EQ(ensure_path_within_allowed_roots(missing, roots).error(),
            "无法规范化路径（父目录不存在）: " + missing);

  // A sibling whose name merely begins with the root's name is outside; the
  // bracket lists every root's label in order.
  const std::string sibling = storage_root + "base/x.png";
  write_file(sibling, "x");
  EXPECT_EQ(ensure_path_within_allowed_roots(sibling, roots).error(),
            "路径越界: " + sibling + " 不在允许目录内 [storageRoot(" + storage_root + "), appData(" + app_data +
                "), tempDir]");
  EXPECT_EQ(ensure_path_within_allowed_roots(sibling, {}).error(), "未提供允许的根目录列表");

  // A NUL would let the system open (or create) the name before it, which the roots never saw whole:
  // an existing file before it, and a new name, are both refused.
  const auto nul = [](const std::string& before, const char* after) { return before + '\0' + after; };
  for (const std::string& path : {nul(in_storage("images/a.png"), ".txt"), nul(in_storage("images/new"), ".png"),
                                  nul(storage_root, "/x.png")}) {
    EXPECT_EQ(ensure_path_within_allowed_roots(path, roots).error(), "路径不能包含 NUL 字符");
    EXPECT_FALSE(open_regular_file_at(AT_FDCWD, path, O_RDONLY));
  }
  // Nor do the user's chosen paths or the asset route's scope take one.
  chosen.add(nul(in_storage("images/a.png"), ""));
  EXPECT_TRUE(chosen.entries().empty());
  AssetScope scope;
  scope.allow_directory_recursive(storage_root);
  EXPECT_TRUE(scope.allows(in_storage("images/a.png")));
  EXPECT_FALSE(scope.allows(nul(in_storage("images/a.png"), ".png")));
}

TEST_F(PathGuardRoots, LinksAreJudgedByWhereTheyLead) {
  write_file(outside("secret.png"), "secret");
  std::filesystem::create_directories(in_storage("images"));
  ASSERT_EQ(symlink(outside("secret.png").c_str(), in_storage("images/link.png").c_str()), 0);
  ASSERT_EQ(symlink(outside("").c_str(), in_storage("escape").c_str()), 0);
  const auto roots = reader_roots();
  for (const std::string& path : {in_storage("images/link.png"), in_storage("escape/secret.png"),
                                  in_storage("escape/new.png")}) {
    auto refused = resolve_guarded_local_path(path, roots);
    ASSERT_FALSE(refused) << path;
    EXPECT_TRUE(refused.error().starts_with("路径越界: " + path)) << refused.error();
  }
  // A link that stays inside the roots is followed.
  write_file(temp + "/real.png", "inside");
  ASSERT_EQ(symlink((temp + "/real.png").c_str(), in_storage("images/inner.png").c_str()), 0);
  auto inner = resolve_guarded_local_path(in_storage("images/inner.png"), roots);
  ASSERT_TRUE(inner) << inner.error();
  EXPECT_EQ(*read_guarded_file(*inner), "inside");
}

TEST_F(PathGuardRoots, MissingRootAdmitsNothingWhileLaterRootsAreStillTested) {
  write_file(temp + "/c.png", "x");
  const std::vector<AllowedRoot> roots{AllowedRoot::storage_root(home.path("nowhere")), AllowedRoot::temp_dir()};
  EXPECT_TRUE(ensure_path_within_allowed_roots(temp + "/c.png", roots));
  EXPECT_FALSE(ensure_path_within_allowed_roots(home.path("nowhere/c.png"), roots));
  EXPECT_EQ(describe_allowed_roots(roots), (std::vector<std::string>{"storageRoot(" + home.path("nowhere") + ")",
                                                                     "tempDir"}));
}

TEST_F(PathGuardRoots, FolderNamedByThePageAdmitsOnlyWhatTheUserChose) {
  const std::string folder = outside("pictures");
  write_file(folder + "/picked.png", "x");
  write_file(folder + "/other.png", "x");
  const std::vector<AllowedRoot> roots{AllowedRoot::storage_root(storage_root),
                                       AllowedRoot::user_selected(folder, &chosen)};
  EXPECT_FALSE(ensure_path_within_allowed_roots(folder + "/picked.png", roots));
  chosen.add(folder + "/picked.png");
  EXPECT_TRUE(ensure_path_within_allowed_roots(folder + "/picked.png", roots));
  auto other = ensure_path_within_allowed_roots(folder + "/other.png", roots);
  ASSERT_FALSE(other);
  // The refusal names the real reason, not a list that holds the folder.
  EXPECT_EQ(other.error(), std::string(kNotChosenPrefix) + folder + "/other.png 不是本次运行中选择或拖入的文件");
  // A host-resolved folder (no chosen list) admits everything below it.
  EXPECT_TRUE(ensure_path_within_allowed_roots(folder + "/other.png", {AllowedRoot::user_selected(folder)}));
}

// A link swapped in after the check must not let a read or a write leave the root.
TEST_F(PathGuardRoots, OpenedFilesAreCheckedAgainstTheAdmittingRoot) {
  write_file(outside("secret.png"), "secret");
  write_file(in_storage("images/a.png"), "mine");
  auto guarded = resolve_guarded_local_path(in_storage("images/a.png"), reader_roots());
  ASSERT_TRUE(guarded);
  std::filesystem::remove(in_storage("images/a.png"));
  ASSERT_EQ(symlink(outside("secret.png").c_str(), in_storage("images/a.png").c_str()), 0);
  EXPECT_EQ(read_guarded_file(*guarded).error(), "the opened file lies outside the allowed folders");

  // Writing through a swapped link leaves the outside file alone.
  auto written = write_file_within_root(guarded->path, guarded->root, "overwrite", WriteMode::Replace);
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error().text, "the target is a symbolic link");
  EXPECT_EQ(read_file(outside("secret.png")), "secret");

  // So does a folder swapped for a link.
  std::filesystem::create_directories(in_storage("exports"));
  auto target = resolve_guarded_local_path(in_storage("exports/new.png"), reader_roots());
  ASSERT_TRUE(target);
  std::filesystem::remove(in_storage("exports"));
  ASSERT_EQ(symlink(outside("").c_str(), in_storage("exports").c_str()), 0);
  auto into_link = write_file_within_root(target->path, target->root, "x", WriteMode::Replace);
  ASSERT_FALSE(into_link);
  EXPECT_EQ(into_link.error().text, "the opened file lies outside the allowed folders");
  EXPECT_FALSE(std::filesystem::exists(outside("new.png")));

  // CreateNew reports a taken name as such.
  auto fresh = write_file_within_root(in_storage("images/b.png"), guarded->root, "1", WriteMode::CreateNew);
  EXPECT_TRUE(fresh);
  auto taken = write_file_within_root(in_storage("images/b.png"), guarded->root, "2", WriteMode::CreateNew);
  ASSERT_FALSE(taken);
  EXPECT_TRUE(taken.error().exists);
  EXPECT_EQ(read_file(in_storage("images/b.png")), "1");
}

// The atomic writer of content-named files used to follow whatever the joined
// name reached: a name with "../" parts, or a link standing at the name.
TEST_F(PathGuardRoots, AtomicWritesLandInsideTheRootOrNowhere) {
  const std::string root = *canonical_existing(storage_root);
  write_file(outside("secret.png"), "secret");
  std::filesystem::create_directories(in_storage("images/d.png"));

  // A link at the name is replaced by the new file, its target left alone.
  ASSERT_EQ(symlink(outside("secret.png").c_str(), in_storage("images/a.png").c_str()), 0);
  ASSERT_TRUE(write_file_atomically_within_root(in_storage("images/a.png"), root, "new", "generated image"));
  EXPECT_FALSE(std::filesystem::is_symlink(in_storage("images/a.png")));
  EXPECT_EQ(read_file(in_storage("images/a.png")), "new");
  EXPECT_EQ(read_file(outside("secret.png")), "secret");

  // A name whose parts walk out of the root, or a folder that is a link out of it.
  ASSERT_EQ(symlink(outside("").c_str(), in_storage("images/out").c_str()), 0);
  std::string up_to_slash;
  for (int i = 0; i < 40; ++i) up_to_slash += "/..";
  for (const std::string& path : {in_storage("images/d.png") + up_to_slash + outside("secret.png"),
                                  in_storage("images/out/secret.png")}) {
    auto refused = write_file_atomically_within_root(path, root, "overwrite", "generated image");
    ASSERT_FALSE(refused) << path;
    EXPECT_EQ(refused.error(),
              "Failed to write generated image temp file: the opened file lies outside the allowed folders")
        << path;
  }
  EXPECT_EQ(read_file(outside("secret.png")), "secret");
  EXPECT_EQ(files_in(outside("")), std::vector<std::string>{"secret.png"});
}

TEST_F(PathGuardRoots, IsPathWithinNeedsBothToExist) {
  write_file(in_storage("images/a.png"), "x");
  EXPECT_TRUE(is_path_within(storage_root, in_storage("images/a.png")));
  EXPECT_TRUE(is_path_within(storage_root, storage_root));
  EXPECT_FALSE(is_path_within(storage_root, in_storage("images/missing.png")));
  EXPECT_FALSE(is_path_within(in_storage("images"), storage_root));
}

}  // namespace
}  // namespace vz
