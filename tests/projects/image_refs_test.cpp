// The reference walk over saved canvas documents: pool chains, asset lookups,
// what counts as local media, and the rebuild inside each save.
#include "projects/image_refs.hpp"
#include "projects/fixture.hpp"

#include <algorithm>

#include "core/kept_connections.hpp"

namespace vz::test {
namespace {

// Checks how strings in saved JSON become the set of media paths a project refers to. refs_of()
// runs the walk on a single string, which covers pool references, asset ids and the rules for
// local paths. Later tests save whole projects or deltas and read project_image_refs back.
// DeltaRefsTest adds a second opinion: rebuilt() walks the node rows and history afresh, and its
// result must equal what the store kept up to date through a run of deltas.
class ImageRefsTest : public ProjectStoreTest {
 protected:
  // The references one string yields with `pool`.
  std::vector<std::string> refs_of(const std::string& s, const std::vector<std::string>& pool = {}) {
    Db db = open();
    // The cache works on db, so it is declared after it and destroyed before it. The walk needs it
    // to look up asset ids.
    StatementCache cache(db);
    PathSet paths;
    collect_image_paths_from_json(Json(s), pool, paths, cache);
    std::vector<std::string> out(paths.begin(), paths.end());
    // Sorting makes the result comparable with a literal list, whatever order the set iterates in.
    std::sort(out.begin(), out.end());
    return out;
  }
};

using V = std::vector<std::string>;

TEST_F(ImageRefsTest, PoolReferencesAreFollowedAtMostEightTimes) {
  // Entry 0 is itself a reference to entry 1, so index 0 takes two lookups to reach
  // videos/clip.mp4.
  const V pool = {"__img_ref__:1", "videos/clip.mp4", "images/third.png"};
  struct Case {
    const char* s;
    V refs;
  };
  // Blanks around the whole reference and a plus sign before the index are accepted. A missing or
  // negative index, a blank after the colon, trailing letters, an index past the end (3 with three
  // entries) and a number too large to hold yield nothing rather than an error.
  const Case cases[] = {
      {"__img_ref__:2", {"images/third.png"}},
      {"  __img_ref__:0 ", {"videos/clip.mp4"}},
      {"__img_ref__:+1", {"videos/clip.mp4"}},
      {"__img_ref__:", {}},
      {"__img_ref__:-1", {}},
      {"__img_ref__: 1", {}},
      {"__img_ref__:1a", {}},
      {"__img_ref__:3", {}},
      {"__img_ref__:99999999999999999999", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(refs_of(c.s, pool), c.refs) << c.s;

  V chain;
  // Entries 0 to 7 each point to the next one and entry 8 is the path. Starting at 1 reads entries
  // 1 to 8, which is eight lookups; starting at 0 needs a ninth, and the reference is dropped. The
  // limit also ends a chain that loops.
  for (int i = 0; i < 8; ++i) chain.push_back("__img_ref__:" + std::to_string(i + 1));
  chain.push_back("images/end.png");
  EXPECT_EQ(refs_of("__img_ref__:1", chain), V{"images/end.png"}) << "eight lookups";
  EXPECT_EQ(refs_of("__img_ref__:0", chain), V{}) << "a ninth lookup";

  // Entries that are not strings are left out and the rest close up, so images/b.png ends at index
  // 1, not 3.
  EXPECT_EQ(extract_image_pool(R"({"imagePool":[3,"images/a.png",null,"images/b.png"]})"),
            (V{"images/a.png", "images/b.png"}));
  EXPECT_EQ(extract_image_pool("[1]"), V{});
  EXPECT_EQ(extract_image_pool("{bad"), V{});
}

TEST_F(ImageRefsTest, AssetIdsResolveThroughTheRegistry) {
  exec("INSERT INTO image_assets (asset_id, file_path, md5_hash, created_at) VALUES ('known', 'assets/k.png', 'm', 1)");
  EXPECT_EQ(refs_of("asset:known"), V{"assets/k.png"});
  // An id without a registry row is kept as written, so the reference is not lost while the asset
  // is unregistered.
  EXPECT_EQ(refs_of("asset:unknown"), V{"asset:unknown"});
  EXPECT_EQ(refs_of("asset:"), V{});
  EXPECT_EQ(refs_of("asset:   "), V{});
}

TEST_F(ImageRefsTest, LocalMediaIsKeptAndRemoteDataSkipped) {
  struct Case {
    const char* s;
    V refs;
  };
  const Case cases[] = {
      {"https://cdn.example/a.png", {}},
      {"HTTP://cdn.example/a.png", {}},
      {"data:image/png;base64,AAAA", {}},
      {"Blob:xyz", {}},
      {"Assets\\Images\\A.PNG", {"Assets\\Images\\A.PNG"}},
      {"assets-videos/v.mp4", {"assets-videos/v.mp4"}},
      {"director3d/pose.png", {"director3d/pose.png"}},
      {"assets/", {"assets/"}},
      {"assets", {}},
      {"assetsfoo/x.png", {}},
      {"other/x.png", {}},
      {"x.png", {}},
      {"C:\\Users\\me\\a.png", {"C:\\Users\\me\\a.png"}},
      {"file://C:\\media\\b.png", {"C:\\media\\b.png"}},
      {"FILE://C:\\media\\b.png", {}},
      {"C:a.png", {}},
      {"\\\\server\\share\\c.png", {"\\\\server\\share\\c.png"}},
      {"\\rooted\\without-drive.png", {}},
      // "/"-rooted paths and file:/// URLs are this platform's local files; the
      // walk used to skip them, so clean-up could delete media still in use.
      {"/home/me/Pictures/d.png", {"/home/me/Pictures/d.png"}},
      {"file:///home/me/e%20f.png", {"/home/me/e%20f.png"}},
      {"/assets/x.png", {"/assets/x.png"}},
  };
  for (const auto& c : cases) EXPECT_EQ(refs_of(c.s), c.refs) << c.s;
}

TEST_F(ImageRefsTest, KeysAreNotWalkedAndThePrefilterOnlySkipsWhatAddsNothing) {
  Db db = open();
  StatementCache cache(db);
  PathSet paths;
  // images/key.png would count as a value, but here it is an object key; the number and the null
  // are passed over.
  collect_image_paths_from_json(*parse_json(R"({"images/key.png":1,"n":[{"u":"tts/a.mp3"},2,null]})"), {}, paths,
                                cache);
  EXPECT_EQ(paths, (PathSet{"tts/a.mp3"}));

  EXPECT_FALSE(may_hold_media_reference(R"({"prompt":"a cat","w":512,"tags":["x"]})"));
  EXPECT_FALSE(may_hold_media_reference(R"({"u":"https://x/y.png"})"));
  for (const char* text : {R"({"u":"music/a.mp3"})", R"({"u":"asset:1"})", R"({"u":"\u0061ssets/x"})",
                           R"({"u":"__img_ref__:0"})", R"({"u":"/tmp/x"})", R"({"u":"unterminated)"}) {
    EXPECT_TRUE(may_hold_media_reference(text)) << text;
  }
}

TEST_F(ImageRefsTest, EverySaveRebuildsTheProjectsRowsFromNodesAndHistory) {
  const std::string history = R"({"imagePool":["images/pooled.png","images/only-in-pool.png"]})";
  // Node a resolves through entry 0 of the pool in the history, b's path appears only once its
  // escape is decoded, and c's unreadable data adds nothing without failing the save.
  save(full_save("p", {node("a", R"({"imageUrl":"__img_ref__:0"})"), node("b", R"({"x":"\u0061ssets/esc.png"})"),
                       node("c", "not json")},
                 {}, history));
  EXPECT_EQ(column("SELECT path FROM project_image_refs WHERE project_id = 'p' ORDER BY path"),
            (V{"assets/esc.png", "images/only-in-pool.png", "images/pooled.png"}));

  // This delta deletes b and, by replacing the history, empties the pool. Node a is not in the
  // delta, yet its reference must be resolved again.
  ProjectDeltaPayload d{"p", 300, 1, {NodeDelta{"b", "delete"}}, {}};
  d.history_json = "{}";
  ASSERT_TRUE(upsert_project_delta(d));
  EXPECT_EQ(column("SELECT path FROM project_image_refs WHERE project_id = 'p'"), V{})
      << "a's pool reference no longer resolves";
}


// What rebuilding from every node row and the history gives, the way the
// store did before it kept references per node.
class DeltaRefsTest : public ImageRefsTest {
 protected:
  V rebuilt(const std::string& project_id) {
    Db db = open();
    StatementCache cache(db);
    const V pool = extract_image_pool(text("SELECT history_json FROM projects WHERE id = ?1", project_id));
    PathSet paths;
    for (const auto& data : column("SELECT data_json FROM project_nodes WHERE project_id = ?1", project_id)) {
      // Data that does not parse is passed over, as the store does; the last delta step relies on
      // this.
      if (auto parsed = parse_json(data, {true, 127})) collect_image_paths_from_json(*parsed, pool, paths, cache);
    }
    if (auto history = parse_json(text("SELECT history_json FROM projects WHERE id = ?1", project_id))) {
      collect_image_paths_from_json(*history, pool, paths, cache);
    }
    V out(paths.begin(), paths.end());
    std::sort(out.begin(), out.end());
    return out;
  }
  V stored(const std::string& project_id) {
    // Sorted here because rebuilt() returns a sorted list and the two are compared element by
    // element.
    return column("SELECT path FROM project_image_refs WHERE project_id = ?1 ORDER BY path", project_id);
  }
};

NodeDelta data_delta(std::string id, std::string op, std::optional<std::string> data) {
  NodeDelta d{std::move(id), std::move(op)};
  d.data_json = std::move(data);
  // Only an insert carries a node type; updates and deletes leave it unset.
  if (d.op == "insert") d.node_type = "textNode";
  return d;
}

TEST_F(DeltaRefsTest, EachDeltaLeavesWhatAFullRebuildGives) {
  exec("INSERT INTO image_assets (asset_id, file_path, md5_hash, created_at) VALUES ('known', 'assets/k.png', 'm', 1)");
  const std::string pool = R"({"imagePool":["images/p0.png","images/p1.png"]})";
  // Nodes b and c both hold images/shared.png, c with blanks around it that the walk trims. The
  // later steps remove one holder at a time.
  save(full_save("p",
                 {node("a", R"({"imageUrl":"__img_ref__:0"})"), node("b", R"({"src":"images/shared.png"})"),
                  node("c", R"({"src":" images/shared.png ","v":"videos/c.mp4"})"), node("d", R"({"t":"text"})")},
                 {}, pool));
  ASSERT_EQ(stored("p"), rebuilt("p"));

  struct Step {
    const char* what;
    std::vector<NodeDelta> nodes;
    std::optional<std::string> history;
    const char* sql;  // run before the delta
    V expected;
  };
  // Only the position is set. With data_json absent, the node's references must stay as they are.
  NodeDelta moved{"a", "update"};
  moved.position_x = 40;
  // The steps run in order on one project, so each expected list builds on the one before.
  // images/shared.png survives c dropping it because b still holds it, and goes when b is deleted.
  // With the new pool, a's index 0 means q0 instead of p0. When a is then replaced, q0 stays
  // because the history's pool lists it. The unregistered asset:later is kept as text until the
  // next step registers it, and an otherwise empty delta turns it into assets/l.png.
  const std::vector<Step> steps = {
      {"insert with an asset reference", {data_delta("e", "insert", R"({"u":"asset:known"})")}, std::nullopt, nullptr,
       {"assets/k.png", "images/p0.png", "images/p1.png", "images/shared.png", "videos/c.mp4"}},
      {"update that adds one", {data_delta("d", "update", R"({"t":"text","u":"audios/d.mp3"})")}, std::nullopt,
       nullptr,
       {"assets/k.png", "audios/d.mp3", "images/p0.png", "images/p1.png", "images/shared.png", "videos/c.mp4"}},
      {"update that changes one", {data_delta("c", "update", R"({"src":"images/shared.png","v":"videos/c2.mp4"})")},
       std::nullopt, nullptr,
       {"assets/k.png", "audios/d.mp3", "images/p0.png", "images/p1.png", "images/shared.png", "videos/c2.mp4"}},
      {"update that drops one another node shares", {data_delta("c", "update", R"({"v":"videos/c2.mp4"})")},
       std::nullopt, nullptr,
       {"assets/k.png", "audios/d.mp3", "images/p0.png", "images/p1.png", "images/shared.png", "videos/c2.mp4"}},
      {"delete of its last holder", {data_delta("b", "delete", std::nullopt)}, std::nullopt, nullptr,
       {"assets/k.png", "audios/d.mp3", "images/p0.png", "images/p1.png", "videos/c2.mp4"}},
      {"a new pool re-resolves untouched nodes", {}, R"({"imagePool":["images/q0.png"]})", nullptr,
       {"assets/k.png", "audios/d.mp3", "images/q0.png", "videos/c2.mp4"}},
      {"a move alone", {moved}, std::nullopt, nullptr,
       {"assets/k.png", "audios/d.mp3", "images/q0.png", "videos/c2.mp4"}},
      {"delete and insert again in one delta",
       {data_delta("a", "delete", std::nullopt), data_delta("a", "insert", R"({"u":"asset:later"})")}, std::nullopt,
       nullptr, {"asset:later", "assets/k.png", "audios/d.mp3", "images/q0.png", "videos/c2.mp4"}},
      {"an asset registered since", {}, std::nullopt,
       "INSERT INTO image_assets (asset_id, file_path, md5_hash, created_at) VALUES ('later', 'assets/l.png', 'm', 2)",
       {"assets/k.png", "assets/l.png", "audios/d.mp3", "images/q0.png", "videos/c2.mp4"}},
      {"data that does not read", {data_delta("d", "update", "not json")}, std::nullopt, nullptr,
       {"assets/k.png", "assets/l.png", "images/q0.png", "videos/c2.mp4"}},
  };
  int64_t tick = 300;
  for (const auto& step : steps) {
    if (step.sql != nullptr) exec(step.sql);
    ProjectDeltaPayload d{"p", ++tick, 4, step.nodes, {}};
    d.history_json = step.history;
    ASSERT_TRUE(upsert_project_delta(d)) << step.what;
    EXPECT_EQ(stored("p"), rebuilt("p")) << step.what;
    // rebuilt() shares the walk with the store, so both could be wrong alike; the literal list
    // catches that.
    EXPECT_EQ(stored("p"), step.expected) << step.what;
  }
}

// A file from before the per-node references: they are filled from the rows
// when the schema step first meets it, and the next delta still sees them.
TEST_F(DeltaRefsTest, AnOlderFileGainsThePerNodeReferences) {
  save(full_save("p", {node("a", R"({"u":"images/a.png"})"), node("b", R"({"u":"images/b.png"})")}));
  exec("DROP TABLE project_node_image_refs");
  // A connection kept open would skip the schema step, and the dropped table would not come back.
  close_kept_connections();
  // The probe's own open() recreates and fills the table, one row for each of the two nodes.
  EXPECT_EQ(count("SELECT COUNT(*) FROM project_node_image_refs WHERE project_id = 'p'"), 2);
  ProjectDeltaPayload d{"p", 300, 2, {data_delta("a", "update", "{}")}, {}};
  ASSERT_TRUE(upsert_project_delta(d));
  // b is not in the delta, so its path can only come from the rows filled in on opening.
  EXPECT_EQ(stored("p"), V{"images/b.png"});
  EXPECT_EQ(stored("p"), rebuilt("p"));
}

}  // namespace
}  // namespace vz::test
