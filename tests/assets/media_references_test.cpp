// The referenced-media scan and the registry's check-and-repair pass on real
// projects.db and assets.db files.
#include "assets/media_references.hpp"

#include <algorithm>

#include "assets/fixture.hpp"
#include "assets/library.hpp"
#include "core/hash.hpp"

namespace vz::test {
namespace {

// Fixture whose tests seed registry, project and library rows by hand and compare what the
// reference scan or the repair pass reports. Sets and row lists go through sorted() or ids()
// first, so expected lists must be written in byte order.
class MediaReferencesTest : public AssetEnv {
 protected:
  void SetUp() override {
    AssetEnv::SetUp();
    settle_stores();
  }
  // An unordered_set has no fixed iteration order, so it is copied and sorted. Bytes decide:
  // "/abs" comes before "C:", "Images" before the double backslash, and lower-case "music" last.
  static std::vector<std::string> sorted(const std::unordered_set<std::string>& set) {
    std::vector<std::string> out(set.begin(), set.end());
    std::sort(out.begin(), out.end());
    return out;
  }
  // Repeated ids are kept, so a row reported through two routes would show up twice and fail the
  // comparison.
  static std::vector<std::string> ids(const std::vector<RegistryRow>& rows) {
    std::vector<std::string> out;
    for (const auto& r : rows) out.push_back(r.asset_id);
    std::sort(out.begin(), out.end());
    return out;
  }
};

TEST_F(MediaReferencesTest, TextsAreFiledAsAssetIdsOrLocalPaths) {
  MediaReferences refs;
  for (const char* text :
       {"__img_ref__:3", "data:image/png;base64,AA", "blob:x", "http://h/a.png", "https://h/a.png", " asset: id-1 ",
        "asset:   ", "ASSET:id-2", "Images\\a.png", "music/b.mp3", "cache/c.png", "director3d/d.png",
        "file:///abs/e.png", "bare.png", "/abs/f.png", "C:\\g.png", "", "\\\\server\\share\\h.png"}) {
    // One collector takes in the whole list, so the two checks below also prove that the remaining
    // texts left nothing behind.
    classify_media_reference(text, refs);
  }
  // Blanks are trimmed around the text and after the prefix, so " asset: id-1 " gives "id-1". A
  // blank id gives nothing, and the prefix is case-sensitive: "ASSET:id-2" is filed neither as an
  // id nor as a path.
  EXPECT_EQ(sorted(refs.asset_ids), (std::vector<std::string>{"id-1"}));
  // Paths keep their own case and separators. The cache/ and director3d/ folders, the file URL and
  // the bare file name are dropped.
  EXPECT_EQ(sorted(refs.paths), (std::vector<std::string>{"/abs/f.png", "C:\\g.png", "Images\\a.png",
                                                          "\\\\server\\share\\h.png", "music/b.mp3"}));
}

TEST_F(MediaReferencesTest, DocumentsYieldNodeIdsAndTheAssetIdsOfNodeReferences) {
  MediaReferences refs;
  // Node ids are stored as written (" n2 " keeps its blanks), while asset ids are trimmed to "a2".
  // An "assetId" counts just beside a node id, so "a3" is left out, and a blank "id" makes no
  // node.
  collect_media_from_json(*parse_json(R"([{"id":"n1","data":{"src":"asset:a1"}},
      {"nodeId":" n2 ","assetId":"  a2  "}, {"assetId":"a3"}, {"id":"  "}, 7, null, true])"),
                          refs);
  EXPECT_EQ(sorted(refs.asset_ids), (std::vector<std::string>{"a1", "a2"}));
  EXPECT_EQ(sorted(refs.node_ids), (std::vector<std::string>{" n2 ", "n1"}));
}

TEST_F(MediaReferencesTest, AProjectsMediaComeFromItsDocumentsRowsHistoryAndLibrary) {
  for (const char* id :
       {"doc", "ref", "node", "hist", "hist-path", "lib-project", "lib-node", "other", "by-relative"}) {
    add_registry_row(id, std::string("images/") + id + ".png", "m-" + std::string(id));
  }
  write_file(in_storage("images/by-relative.png"), "r");
  exec(projects_db(),
       "INSERT INTO projects (id, name, created_at, updated_at, nodes_json, history_json, deleted_at) VALUES ('p', "
       "'P', 1, 1, ?1, '{}', 5)",
       R"([{"id":"n1","data":{"imageUrl":"asset:doc"}}])");
  exec(projects_db(), "INSERT INTO project_image_refs (project_id, path) VALUES ('p', 'images/ref.png')");
  // The registry row holds the relative spelling and this reference the absolute one; they must
  // still meet.
  exec(projects_db(), "INSERT INTO project_image_refs (project_id, path) VALUES ('p', ?1)",
       in_storage("images/by-relative.png"));
  exec(projects_db(),
       "INSERT INTO project_nodes (project_id, node_id, node_type, data_json) VALUES ('p', 'n2', 'imageNode', ?1)",
       R"({"imageUrl":"asset:node"})");
  // g1 is found through its asset_id, as its path names no registered row; g2 has no asset id and
  // is found by path; g3 belongs to project q and must stay out.
  exec(assets_db(),
       "INSERT INTO generation_history (id, media_type, file_path, asset_id, source_project_id, created_at) VALUES "
       "('g1', 'image', 'asset:whatever', 'hist', 'p', 1), ('g2', 'image', 'images/hist-path.png', NULL, 'p', 2), "
       "('g3', 'image', 'asset:other', NULL, 'q', 3)");
  // Seeds the categories first, since the assets below are filed under "prop" and need that row to
  // exist.
  ASSERT_TRUE(list_asset_categories());
  auto add_asset = [](const std::string& file, const std::string& metadata) {
    ASSERT_TRUE(create_asset("a", "image", "prop", {}, metadata, file, std::nullopt, std::nullopt, 1, "image/png"));
  };
  add_asset("asset:lib-project", R"({"sourceProjectId":"p"})");
  add_asset("images/lib-node.png", R"({"sourceNodeId":"n2"})");
  // The node id matches, but the metadata names project q, so this asset is not counted for p. The
  // next one, with unreadable metadata, is passed over without failing the scan.
  add_asset("asset:other", R"({"sourceProjectId":"q","sourceNodeId":"n2"})");
  add_asset("asset:other", "not json");

  // The project is in the trash: its document no longer counts, its rows do.
  auto db = projects_db();
  EXPECT_EQ(ids(collect_referenced_media(db, "p")),
            (std::vector<std::string>{"by-relative", "hist", "hist-path", "lib-node", "lib-project", "node", "ref"}));
  exec(projects_db(), "UPDATE projects SET deleted_at = NULL");
  // Out of the trash, the document adds "doc" to the seven rows above.
  EXPECT_EQ(ids(collect_referenced_media(db, "p")).size(), 8u);
  EXPECT_TRUE(collect_referenced_media(db, "nobody").empty());
}

TEST_F(MediaReferencesTest, VerificationCountsHealthyRepairedAndBrokenRows) {
  write_file(in_storage("images/ok.png"), "ok");
  write_file(in_storage("assets/moved/m.png"), "moved");
  add_registry_row("ok", "images/ok.png", md5_hex("ok"));
  // Nothing lies at images/m.png, but the file under assets/moved has the same MD5, so this row
  // can be repaired by content.
  add_registry_row("moved", "images/m.png", md5_hex("moved"));
  add_registry_row("no-md5", "images/x.png", "");
  add_registry_row("lost", "images/lost.png", md5_hex("never written"));
  // A blank project id means the whole registry, here four rows.
  auto report = verify_and_repair_assets(std::string("   "));
  ASSERT_TRUE(report) << report.error();
  EXPECT_EQ(report->total, 4u);
  EXPECT_EQ(report->healthy, 1u);
  EXPECT_EQ(report->repaired, 1u);
  EXPECT_EQ(report->broken, 2u);
  // Broken rows are reported with their stored path unchanged. "no-md5" has no digest to search
  // by, and the digest of "lost" matches no file.
  EXPECT_EQ(write_json(encode_json(report->broken_entries)),
            R"([{"assetId":"no-md5","filePath":"images/x.png"},{"assetId":"lost","filePath":"images/lost.png"}])");
  EXPECT_EQ(text(projects_db(), "SELECT file_path FROM image_assets WHERE asset_id = 'moved'"), "assets/moved/m.png");
  EXPECT_EQ(count(projects_db(),
                  "SELECT COUNT(DISTINCT last_verified_at) FROM image_assets WHERE asset_id IN ('ok', "
                  "'moved')"),
            1);
  // A broken row gets no stamp; IFNULL turns the missing value into a text that can be compared.
  EXPECT_EQ(text(projects_db(), "SELECT IFNULL(last_verified_at, 'never') FROM image_assets WHERE asset_id = 'lost'"),
            "never");

  // One project's scope.
  exec(projects_db(), "INSERT INTO project_image_refs (project_id, path) VALUES ('p', 'images/ok.png')");
  // The id is trimmed to "p", whose one reference is images/ok.png, so the three other rows are
  // not even counted.
  report = verify_and_repair_assets(std::string(" p "));
  ASSERT_TRUE(report) << report.error();
  EXPECT_EQ(write_json(encode_json(*report)), R"({"total":1,"healthy":1,"repaired":0,"broken":0,"brokenEntries":[]})");
}

}  // namespace
}  // namespace vz::test
