// The hand-off export against real files and the real image registry under a
// temporary HOME: the package layout, the names, the copies and that every
// failure leaves neither a package nor its staging folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "assets/fixture.hpp"
#include "assets/image_registry.hpp"
#include "cloud/handoff_export.hpp"
#include "core/json.hpp"

namespace vz::test {
namespace {

namespace fs = std::filesystem;

class HandoffExportTest : public AssetEnv {
 protected:
  void SetUp() override {
    AssetEnv::SetUp();
    out = outside("exports");
    fs::create_directories(out);
    chosen.add(out);
  }

  // Registers a file of the storage root with its own bytes; answers the id.
  std::string asset(const std::string& name, const std::string& bytes) {
    write_file(in_storage("media/" + name), bytes);
    auto reference = register_existing_image_as_asset(app, in_storage("media/" + name));
    EXPECT_TRUE(reference) << reference.error();
    return reference ? reference->substr(6) : "";
  }

  HandoffExportRequest request(std::vector<HandoffExportAsset> assets, std::string name = "Film-handoff") const {
    return {out, std::move(name), R"({"schema":"vellumora-canvas-handoff","project":{"name":"F","id":"p"},"export":1})",
            "# Film\n\nbody\n\n", std::move(assets)};
  }

  // Every entry of the folder (the output folder unless named), names only, sorted.
  [[nodiscard]] std::vector<std::string> entries(const std::string& folder = {}) const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder.empty() ? out : folder)) {
      names.push_back(e.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  std::string out;
};

TEST_F(HandoffExportTest, WritesTheLayoutSortedManifestAndMediaTable) {
  const std::string image = asset("Shot.PNG", "png bytes");
  const std::string clip = asset("clip.MOV", "mov bytes");
  const std::string render = asset("render.final-v2", "render bytes");
  auto result = export_handoff_package(
      request({{image, "n1", "image", "Shot | one"}, {clip, "n`2", "video", "Clip\nA"}, {render, "n3", "video", "R"}}),
      &chosen);
  ASSERT_TRUE(result) << result.error();

  const std::string dir = out + "/Film-handoff";
  EXPECT_EQ(result->directory, fs::canonical(dir).string());
  EXPECT_EQ(result->manifest_path, result->directory + "/handoff-manifest.json");
  EXPECT_EQ(result->copied_asset_count, 3u);
  EXPECT_EQ(entries(), std::vector<std::string>{"Film-handoff"});
  EXPECT_EQ(entries(dir), (std::vector<std::string>{"handoff-manifest.json", "handoff.md", "media"}));
  const std::vector<std::string> copies = {"media/001-image-" + image + ".png", "media/002-video-" + clip + ".mov",
                                           "media/003-video-" + render + ".bin"};
  for (size_t i = 0; i < copies.size(); ++i) EXPECT_EQ(result->assets[i].relative_path, copies[i]);
  EXPECT_EQ(read_file(dir + "/" + copies[1]), "mov bytes");

  const std::string manifest = read_file(dir + "/handoff-manifest.json");
  EXPECT_EQ(manifest.rfind("{\n  \"export\": {\n    \"assets\": [\n      {\n        \"assetId\": \"" + image, 0), 0u)
      << manifest;
  auto parsed = parse_json(manifest);
  ASSERT_TRUE(parsed) << parsed.error();
  std::vector<std::string> keys;
  for (const auto& [key, _] : parsed->items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"export", "project", "schema"}));
  EXPECT_EQ(write_json((*parsed)["project"]), R"({"id":"p","name":"F"})");
  EXPECT_EQ(write_json((*parsed)["export"]["assets"][0]),
            R"({"assetId":")" + image + R"(","error":null,"label":"Shot | one","mediaType":"image","nodeId":"n1","relativePath":")" +
                copies[0] + R"("})");

  EXPECT_EQ(read_file(dir + "/handoff.md"),
            "# Film\n\nbody\n\n## 已复制媒体文件\n\n| 类型 | 名称 | 节点 ID | 相对路径 | 状态 |\n"
            "| --- | --- | --- | --- | --- |\n"
            "| image | Shot \\| one | `n1` | `" + copies[0] + "` | 已复制 |\n"
            "| video | Clip A | ``n`2`` | `" + copies[1] + "` | 已复制 |\n"
            "| video | R | `n3` | `" + copies[2] + "` | 已复制 |\n");
}

TEST_F(HandoffExportTest, EmptyListGivesEmptyMediaAndHeaderOnlyTable) {
  auto result = export_handoff_package(request({}), &chosen);
  ASSERT_TRUE(result) << result.error();
  EXPECT_TRUE(fs::is_empty(result->directory + "/media"));
  EXPECT_NE(read_file(result->markdown_path).find("| --- | --- | --- | --- | --- |\n"), std::string::npos);
  auto parsed = parse_json(read_file(result->manifest_path));
  EXPECT_EQ(write_json((*parsed)["export"]), R"({"assets":[],"copiedAssetCount":0,"formatVersion":1,"missingAssetCount":0})");
}

TEST_F(HandoffExportTest, NamesAreSanitisedAndTakenNamesGetANumber) {
  struct Case {
    std::string in;
    std::string out;
  };
  const std::string long_name = std::string(78, 'a') + "..b" + std::string(119, 'c');
  // Eighty characters can pass the file systems' 255 bytes: the name is cut
  // by bytes too, after a whole character (a joined family stays whole).
  std::string emoji;
  std::string families;
  for (int i = 0; i < 70; ++i) emoji += "\U0001F600";
  for (int i = 0; i < 20; ++i) families += "\U0001F469\u200D\U0001F469\u200D\U0001F467";
  std::string sixty_emoji;
  std::string thirteen_families;
  for (int i = 0; i < 60; ++i) sixty_emoji += "\U0001F600";
  for (int i = 0; i < 13; ++i) thirteen_families += "\U0001F469\u200D\U0001F469\u200D\U0001F467";
  for (const Case& c : std::vector<Case>{{"My Film: Final?", "My-Film-Final"},
                                         {"   ", "vellumora-handoff"},
                                         {"?*|<>", "vellumora-handoff"},
                                         {"....", "vellumora-handoff"},
                                         {"a - -b", "a-b"},
                                         {"场景\u3000一/二", "场景-一-二"},
                                         {long_name, std::string(78, 'a')},
                                         {emoji, sixty_emoji},
                                         {families, thirteen_families}}) {
    EXPECT_EQ(sanitize_handoff_name(c.in, "vellumora-handoff"), c.out) << c.in;
  }

  fs::create_directories(out + "/.pkg.partial");  // a leftover of an earlier run
  auto first = export_handoff_package(request({}, "pkg"), &chosen);
  auto second = export_handoff_package(request({}, "pkg"), &chosen);
  ASSERT_TRUE(first && second);
  EXPECT_EQ(fs::path(first->directory).filename(), "pkg-1");
  EXPECT_EQ(fs::path(second->directory).filename(), "pkg-2");

  // Taken twice, the longest name still fits with its number and the staging folder's dot and suffix.
  for (const std::string& expected : {sixty_emoji, sixty_emoji + "-1"}) {
    auto exported = export_handoff_package(request({}, emoji), &chosen);
    ASSERT_TRUE(exported) << exported.error();
    EXPECT_EQ(fs::path(exported->directory).filename(), expected);
  }
}

TEST_F(HandoffExportTest, RefusesFoldersTheUserDidNotPick) {
  const std::string other = outside("elsewhere");
  fs::create_directories(other);
  HandoffExportRequest r = request({});
  r.output_directory = other;
  EXPECT_EQ(export_handoff_package(r, &chosen).error(), "The selected export directory is not available");
  r.output_directory = out + "/missing";
  EXPECT_EQ(export_handoff_package(r, &chosen).error(), "The selected export directory is not available");
  EXPECT_TRUE(fs::is_empty(other));
  // Through the command the folder must have been picked in this run too.
  EXPECT_EQ(answer("export_handoff_package", R"({"request":{"outputDirectory":")" + other +
                                                 R"(","packageName":"x","manifestJson":"{}","markdown":"","assets":[]}})"),
            "error: The selected export directory is not available");
}

// Every failure after the staging folder exists removes it and leaves no package.
TEST_F(HandoffExportTest, EveryFailureLeavesNeitherPackageNorStagingFolder) {
  const std::string a = asset("a.png", "a");
  const std::string b = asset("b.png", "b");
  std::vector<HandoffExportAsset> assets = {{"a1", "n0", "image", "gone"}, {a, "n1", "image", "A"},
                                            {"b7", "n2", "image", "gone"}, {b, "n3", "image", "B"}};
  EXPECT_EQ(export_handoff_package(request(assets), &chosen).error(), "handoff-assets-unavailable:a1,b7");
  EXPECT_TRUE(entries().empty());

  HandoffExportRequest array_manifest = request({{a, "n1", "image", "A"}});
  array_manifest.manifest_json = "[1]";
  EXPECT_EQ(export_handoff_package(array_manifest, &chosen).error(), "The handoff manifest must be an object");
  EXPECT_TRUE(entries().empty());

  struct Fault {
    std::string name;
    std::function<void(HandoffSteps&)> arm;
    std::string error_prefix;
  };
  const auto failing = [](auto) -> Status { return fail("injected"); };
  int folders = 0;
  const std::vector<Fault> faults = {
      {"media folder",
       [&](HandoffSteps& s) {
         s.create_folder = [&folders, real = s.create_folder](const std::string& f) -> Status {
           return ++folders == 2 ? fail("injected") : real(f);
         };
       },
       "Failed to create media directory: injected"},
      {"copy", [&](HandoffSteps& s) { s.copy_file = [&](const std::string&, const std::string&) { return failing(0); }; },
       "handoff-assets-unavailable:" + a},
      {"copy that writes nothing", [](HandoffSteps& s) { s.copy_file = [](const std::string&, const std::string&) { return ok(); }; },
       "Handoff asset copy is missing: " + a},
      {"manifest",
       [](HandoffSteps& s) {
         s.write_file = [real = s.write_file](const std::string& p, std::string_view b) -> Status {
           return p.ends_with(".json") ? fail("injected") : real(p, b);
         };
       },
       "Failed to write handoff manifest: injected"},
      {"document",
       [](HandoffSteps& s) {
         s.write_file = [real = s.write_file](const std::string& p, std::string_view b) -> Status {
           return p.ends_with(".md") ? fail("injected") : real(p, b);
         };
       },
       "Failed to write handoff document: injected"},
      {"final move", [](HandoffSteps& s) { s.move_folder = [](const std::string&, const std::string&) { return fail("injected"); }; },
       "Failed to finalize handoff directory: injected"},
  };
  for (const Fault& f : faults) {
    HandoffSteps steps = system_handoff_steps();
    folders = 0;
    f.arm(steps);
    auto result = export_handoff_package(request({{a, "n1", "image", "A"}}), &chosen, steps);
    ASSERT_FALSE(result) << f.name;
    EXPECT_EQ(result.error(), f.error_prefix) << f.name;
    EXPECT_TRUE(entries().empty()) << f.name;
  }

  HandoffSteps steps = system_handoff_steps();
  steps.create_folder = [](const std::string&) -> Status { return fail("injected"); };
  EXPECT_EQ(export_handoff_package(request({}), &chosen, steps).error(), "Failed to create handoff directory: injected");
  EXPECT_TRUE(entries().empty());
}

TEST_F(HandoffExportTest, VerificationRefusesPathsLeavingThePackage) {
  const std::string staging = out + "/.s.partial";
  fs::create_directories(staging + "/media");
  write_file(staging + "/handoff-manifest.json", "{}");
  EXPECT_EQ(verify_handoff_package(staging, {}).error(), "Handoff package is missing handoff.md");
  write_file(staging + "/handoff.md", "");
  for (const std::string bad : {"/etc/passwd", "../x", "./media/x", "media/../../x", ""}) {
    HandoffExportAssetRecord r{"id", "n", "image", "l", bad, std::nullopt};
    EXPECT_EQ(verify_handoff_package(staging, {r}).error(), "Invalid relative handoff path: " + bad) << bad;
  }
}

// What a killed export leaves, made by a real export whose run is frozen at
// a step: its staging folder is set aside there (a rename keeps the folder
// itself) with a copy of its record, and put back once the export has
// answered. The next start's sweep removes exactly what that run made.
TEST_F(HandoffExportTest, TheNextStartRemovesOnlyStagingFoldersAKilledExportMade) {
  const std::string records = *app_data_dir() + "/handoff-staging";
  const std::string a = asset("a.png", "a");
  std::error_code ignored;
  struct Frozen {
    std::string staging, record;
  };
  // Freezes the run at its copy (the folder marked) or at the staging folder's creation (not yet).
  const auto leftover = [&](bool before_folder) {
    Frozen frozen;
    std::set<std::string> earlier;
    for (const auto& e : fs::directory_iterator(records, ignored)) earlier.insert(e.path().string());
    const std::string kept_record = outside("record-" + std::to_string(earlier.size()));
    HandoffSteps steps = system_handoff_steps();
    const auto set_aside = [&](const std::string& staging) {
      frozen.staging = staging;
      for (const auto& e : fs::directory_iterator(records)) {
        if (!earlier.count(e.path().string())) frozen.record = e.path().string();
      }
      fs::create_directories(outside(""));
      fs::copy_file(frozen.record, kept_record);
    };
    steps.create_folder = [&, real = steps.create_folder](const std::string& folder) -> Status {
      if (before_folder && folder.ends_with(".partial")) set_aside(folder);
      return real(folder);
    };
    steps.copy_file = [&](const std::string&, const std::string& to) -> Status {
      if (!before_folder) {
        set_aside(fs::path(to).parent_path().parent_path().string());
        fs::rename(frozen.staging, frozen.staging + ".kept");
      }
      return fail("killed");
    };
    EXPECT_FALSE(export_handoff_package(request({{a, "n1", "image", "A"}}), &chosen, steps));
    EXPECT_FALSE(fs::exists(frozen.record));  // the run's own way out removed it
    fs::rename(kept_record, frozen.record);
    if (before_folder) fs::create_directory(frozen.staging);
    else fs::rename(frozen.staging + ".kept", frozen.staging);
    return frozen;
  };

  const Frozen killed = leftover(false);
  write_file(killed.staging + "/media/001-image-a.png", "a");
  write_file(out + "/.Look-alike.partial/mine.txt", "mine");  // no record: the user's
  EXPECT_EQ(remove_abandoned_handoff_staging(), 1u);
  EXPECT_FALSE(fs::exists(killed.staging));
  EXPECT_TRUE(fs::is_empty(records));
  EXPECT_EQ(read_file(out + "/.Look-alike.partial/mine.txt"), "mine");

  // A folder that took the name since is not the one the record names, even
  // on the very inode ours had (a folder made again after a delete often gets it).
  const std::function<void(const std::string&)> replacements[] = {
      [](const std::string& staging) { fs::remove_all(staging); },
      [](const std::string& staging) {
        for (const auto& e : fs::directory_iterator(staging)) fs::remove_all(e.path());
      },
  };
  for (const auto& replace : replacements) {
    const Frozen replaced = leftover(false);
    replace(replaced.staging);
    write_file(replaced.staging + "/theirs.txt", "theirs");
    EXPECT_EQ(remove_abandoned_handoff_staging(), 0u);
    EXPECT_EQ(read_file(replaced.staging + "/theirs.txt"), "theirs");
    EXPECT_TRUE(fs::is_empty(records));
    fs::remove_all(replaced.staging);
  }

  // A record cut short vouches for an empty folder only.
  const Frozen cut = leftover(true);
  const Frozen cut_then_filled = leftover(true);
  write_file(cut_then_filled.staging + "/later.txt", "later");
  EXPECT_EQ(remove_abandoned_handoff_staging(), 1u);
  EXPECT_FALSE(fs::exists(cut.staging));
  EXPECT_TRUE(fs::exists(cut_then_filled.staging + "/later.txt"));

  // A folder on a drive that is not there now is looked at again later.
  const Frozen away = leftover(false);
  fs::rename(out, out + "-unplugged");
  EXPECT_EQ(remove_abandoned_handoff_staging(), 0u);
  EXPECT_FALSE(fs::is_empty(records));
  fs::rename(out + "-unplugged", out);
  EXPECT_EQ(remove_abandoned_handoff_staging(), 1u);
  EXPECT_FALSE(fs::exists(away.staging));
  EXPECT_TRUE(fs::is_empty(records));
}

}  // namespace
}  // namespace vz::test
