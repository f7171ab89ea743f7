// The asset library as a user keeps it, through the served host: whole (its
// categories, favourites and pictures) after moving the storage root and then
// the application data folder with a restart after each, found by a fresh
// install pointed at the moved root, and never offered for clean-up; a library
// an earlier version left in the application data folder brought along at the
// next start; and storage folders that are not folders refused with nothing
// changed.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "core/hash.hpp"
#include "core/json.hpp"
#include "platform/folders.hpp"
#include "storage/config.hpp"
#include "support/host_process.hpp"
#include "support/served_host.hpp"
#include "support/image_samples.hpp"
#include "support/temp_home.hpp"

namespace vz::test {
namespace {

namespace fs = std::filesystem;

using Host = ServedHost;

std::string png_data_url(uint8_t shade) {
  return "data:image/png;base64," + base64_encode(encoded(solid_image(8, 8, shade, 40, 200), ImageFormat::Png));
}

// Four uploads as the library panel files them: a picture stored under the
// root and named by its "asset:" reference, in a built-in and a custom
// category, two of them favourites.
void fill_library(Host& host) {
  const Json heroes = host.call("create_asset_category",
                                {{"name", "Heroes"}, {"icon", "star"}, {"color", "#123456"}, {"description", nullptr}});
  for (int i = 0; i < 4; ++i) {
    const std::string reference =
        host.call("persist_image_source", {{"source", png_data_url(static_cast<uint8_t>(i * 60))}});
    const Json asset = host.call(
        "create_asset", {{"name", "upload-" + std::to_string(i)}, {"type", "image"},
                         {"categoryId", i % 2 == 0 ? std::string("character") : heroes.value("id", "")},
                         {"tags", Json::array()}, {"metadataJson", R"({"sourceType":"upload"})"}, {"fileUrl", reference},
                         {"previewUrl", reference}, {"thumbnailUrl", reference}, {"fileSize", 100},
                         {"mimeType", "image/png"}});
    if (i < 2) host.call("toggle_asset_favorite", {{"assetId", asset.value("id", "")}});
  }
}

// What the library shows: each asset by name, with its category's name, its
// favourite mark and the MD5 of the picture its reference leads to.
std::vector<std::string> library_seen(Host& host) {
  std::map<std::string, std::string> categories;
  for (const Json& c : host.call("list_asset_categories")) categories[c.value("id", "")] = c.value("name", "");
  std::vector<std::string> seen;
  for (const Json& a : host.call("list_assets", {{"sortBy", "name"}, {"sortOrder", "asc"}})) {
    const std::string reference = a.value("fileUrl", "");
    const IpcAnswer path = host.raw("resolve_asset_path", {{"assetId", reference.substr(6)}});
    const std::string picture =
        path.status == 200 && path.value.is_string() ? md5_hex(read_file(path.value.get<std::string>())) : "missing";
    seen.push_back(a.value("name", "") + "|" + categories[a.value("categoryId", "")] + "|" +
                   (a.value("isFavorite", false) ? "favourite" : "") + "|" + picture);
  }
  return seen;
}

// The review rows of the clean-up plan: per row id, each item by registry id
// (else path) with its origin word.
std::map<std::string, std::map<std::string, std::string>> cleanup_review(Host& host) {
  std::map<std::string, std::map<std::string, std::string>> rows;
  const Json plan = host.call("get_storage_cleanup_plan", {{"context", nullptr}});
  for (const Json& row : plan.value("reviewItems", Json::array())) {
    auto& items = rows[row.value("id", "")];
    for (const Json& item : row.value("details", Json::array())) {
      items[item["assetId"].is_string() ? item["assetId"].get<std::string>() : item.value("path", "")] =
          item.value("originKind", "");
    }
  }
  return rows;
}

std::set<std::string> library_registry_ids(Host& host) {
  std::set<std::string> ids;
  for (const Json& a : host.call("list_assets", {{"sortBy", "name"}, {"sortOrder", "asc"}})) {
    const std::string reference = a.value("fileUrl", "");
    if (reference.rfind("asset:", 0) == 0) ids.insert(reference.substr(6));
  }
  return ids;
}

// The library's pictures are kept as the library's ("My Assets"); none is offered to be moved away.
void expect_never_offered(Host& host) {
  auto review = cleanup_review(host);
  const auto& offered = review["review:cleanable_materials"];
  const auto& kept = review["review:protected_materials"];
  for (const auto& id : library_registry_ids(host)) {
    EXPECT_EQ(offered.count(id), 0u) << id;
    EXPECT_EQ(kept.count(id) ? kept.at(id) : "not listed", "myAssets") << id;
  }
  for (const auto& [item, origin] : offered) EXPECT_EQ(item.find("assets/"), std::string::npos) << item;
}

TEST(LibraryMove, TheLibraryStaysWholeAcrossBothMovesRestartsAndAFreshInstall) {
  TempHome home;
  const std::string moved = home.path("home/Moved Root");
  std::vector<std::string> before;
  {
    Host host;
    fill_library(host);
    before = library_seen(host);
    ASSERT_EQ(before.size(), 4u);
    EXPECT_EQ(before[0].rfind("upload-0|角色|favourite|", 0), 0u) << before[0];
    EXPECT_EQ(before[3].rfind("upload-3|Heroes||", 0), 0u) << before[3];
    for (const auto& line : before) EXPECT_EQ(line.find("missing"), std::string::npos) << line;
    expect_never_offered(host);
    host.call("migrate_storage_root", {{"options", {{"newRoot", moved}, {"cleanOld", true}}}});
    EXPECT_EQ(library_seen(host), before) << "right after the move";
  }
  {
    Host host;
    EXPECT_EQ(host.call("get_effective_storage_root"), moved);
    EXPECT_EQ(library_seen(host), before) << "after a restart";
    expect_never_offered(host);
    const Json moved_data = host.call("migrate_app_data_dir", {{"newPath", home.path("home/App Data")}, {"cleanOld", true}});
    EXPECT_EQ(moved_data.value("newPath", ""), home.path("home/App Data"));
    EXPECT_EQ(library_seen(host), before) << "right after moving the application data folder";
  }
  {
    Host host;
    EXPECT_EQ(library_seen(host), before) << "after a second restart";
  }
  {
    TempHome fresh;
    Host host;
    host.call("set_storage_root", {{"root", moved}});
    EXPECT_EQ(library_seen(host), before) << "a fresh install pointed at the moved root";
    expect_never_offered(host);
  }
}

// Today's layout before the mend: projects.db in the root's data folder, the
// library in the application data folder; sometimes with another library
// made later in the data folder, holding what was uploaded after a move.
TEST(LibraryMove, ALibraryLeftInTheAppDataFolderIsBroughtAlongAtTheNextStart) {
  for (const bool later_library : {false, true}) {
    SCOPED_TRACE(later_library ? "with a later library in the data folder" : "alone");
    TempHome home;
    std::vector<std::string> before;
    std::string root;
    {
      Host host;
      fill_library(host);
      before = library_seen(host);
      root = host.call("get_effective_storage_root").get<std::string>();
    }
    const std::string app_data = *app_data_dir();
    const std::string held = home.path("held");
    fs::create_directories(held);
    auto move_library = [](const std::string& from, const std::string& to) {
      for (const char* suffix : {"", "-wal", "-shm"}) {
        if (fs::exists(from + suffix)) fs::rename(from + suffix, to + suffix);
      }
    };
    move_library(root + "/data/assets.db", held + "/assets.db");
    if (later_library) {
      Host host;
      host.call("create_asset", {{"name", "after-the-move"}, {"type", "image"}, {"categoryId", "prop"},
                                 {"tags", Json::array()}, {"metadataJson", "{}"}, {"fileUrl", "images/later.png"},
                                 {"previewUrl", nullptr}, {"thumbnailUrl", nullptr}, {"fileSize", 1},
                                 {"mimeType", "image/png"}});
    }
    move_library(held + "/assets.db", app_data + "/assets.db");
    {
      Host host;
      std::vector<std::string> seen = library_seen(host);
      std::vector<std::string> expected = before;
      if (later_library) expected.insert(expected.begin(), "after-the-move|道具||missing");
      EXPECT_EQ(seen, expected);
      EXPECT_FALSE(fs::exists(app_data + "/assets.db"));
      expect_never_offered(host);
      host.call("migrate_storage_root", {{"options", {{"newRoot", home.path("home/Elsewhere")}, {"cleanOld", false}}}});
    }
    Host host;
    std::vector<std::string> expected = before;
    if (later_library) expected.insert(expected.begin(), "after-the-move|道具||missing");
    EXPECT_EQ(library_seen(host), expected) << "after moving the root";
  }
}

// set_storage_root used to store an existing file as the root and answer
// null; every save then failed with "not a folder" until the root was changed
// back.
TEST(LibraryMove, StorageFoldersThatAreNotFoldersAreRefusedAndNothingChanges) {
  TempHome home;
  Host host;
  const std::string root = host.call("get_effective_storage_root").get<std::string>();
  const std::string notes = home.path("home/notes.txt");
  write_file(notes, "notes");
  const std::string fifo = home.path("home/a-fifo");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const struct {
    const char* what;
    std::string given;
    std::string not_a_folder;
  } paths[] = {
      {"an existing file", notes, notes},
      {"a FIFO", fifo, fifo},
      {"a file:// URL of a file", "file://" + notes, notes},
      {"a folder below a file", notes + "/Vurevo", notes},
  };
  const std::string config_before = read_file(*storage_config_path());
  for (const auto& p : paths) {
    for (const auto& [cmd, args] : std::vector<std::pair<std::string, Json>>{
             {"set_storage_root", {{"root", p.given}}},
             {"migrate_storage_root", {{"options", {{"newRoot", p.given}, {"cleanOld", false}}}}},
             {"set_custom_app_data_dir", {{"newPath", p.given}}},
             {"migrate_app_data_dir", {{"newPath", p.given}, {"cleanOld", false}}},
         }) {
      const IpcAnswer answer = host.raw(cmd, args);
      EXPECT_NE(answer.status, 200) << p.what << ", " << cmd;
      EXPECT_EQ(answer.value, "Path validation failed: not a folder: " + p.not_a_folder) << p.what << ", " << cmd;
    }
  }
  EXPECT_EQ(read_file(*storage_config_path()), config_before);
  EXPECT_EQ(host.call("get_effective_storage_root"), root);
  EXPECT_EQ(read_file(notes), "notes");
  // Saves go on.
  host.call("create_asset", {{"name", "still saved"}, {"type", "image"}, {"categoryId", "prop"},
                             {"tags", Json::array()}, {"metadataJson", "{}"}, {"fileUrl", "images/x.png"},
                             {"previewUrl", nullptr}, {"thumbnailUrl", nullptr}, {"fileSize", 1},
                             {"mimeType", "image/png"}});
  host.call("list_project_summaries");
  // A folder not made yet below an existing one is still a root the user may pick.
  host.call("set_storage_root", {{"root", home.path("home/New Folder")}});
}

}  // namespace
}  // namespace vz::test
