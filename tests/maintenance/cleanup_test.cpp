// The clean-up plan and its execution over a real storage root and stores.
#include <filesystem>
#include <functional>

#include "core/time.hpp"
#include "maintenance/cleanup.hpp"
#include "maintenance/fixture.hpp"
#include "maintenance/reference_scan.hpp"
#include "storage/placement.hpp"

namespace vz::test {
namespace {

// Runs the planner and the executor against a storage root and databases that the tests fill
// themselves. The helpers below keep the tests to the ids that matter.
class CleanupTest : public MaintenanceEnv {
 protected:
  // Keeps the plan's order, so comparisons check the order of the rows as well.
  static std::vector<std::string> ids(const std::vector<StorageCleanupAction>& actions) {
    std::vector<std::string> out;
    for (const auto& a : actions) out.push_back(a.id);
    return out;
  }
  // Looks through the four groups in turn. The pointer leads into `plan` and is valid only as long
  // as the plan lives; null means that no group offers the action.
  static const StorageCleanupAction* find(const StorageCleanupPlan& plan, std::string_view id) {
    for (const auto* group : {&plan.safe_items, &plan.review_items, &plan.maintenance_items, &plan.danger_items}) {
      for (const auto& a : *group) {
        if (a.id == id) return &a;
      }
    }
    return nullptr;
  }
  // Makes up a scan id from the current time, which passes the freshness check without a plan
  // having been requested. `actions` says what kinds of work may run, `confirmed` which items they
  // may touch.
  Result<StorageCleanupResult> execute(std::vector<std::string> actions, std::vector<std::string> confirmed,
                                       std::optional<StorageCleanupContext> context = std::nullopt) {
    return execute_storage_cleanup_plan(
        {"cleanup-" + std::to_string(now_seconds()), std::move(actions), std::move(confirmed), std::move(context)});
  }
};

TEST_F(CleanupTest, AnEmptyRootHasOnlyTheTwoMaintenanceRows) {
  stored("cache/kept.png");
  // Naming the cached file in the context protects it; otherwise the cache row would appear.
  const StorageCleanupContext context{std::nullopt, {"cache/kept.png"}};
  auto plan = get_storage_cleanup_plan(context);
  ASSERT_TRUE(plan) << plan.error();
  EXPECT_TRUE(plan->safe_items.empty());
  EXPECT_TRUE(plan->review_items.empty());
  EXPECT_TRUE(plan->danger_items.empty());
  EXPECT_EQ(ids(plan->maintenance_items), (std::vector<std::string>{"maintenance:vacuum", "maintenance:memory"}));
  EXPECT_EQ(plan->maintenance_items[0].count, 2u);
  EXPECT_EQ(plan->recommended_bytes, 0u);
  // Space that vacuuming could win back counts as cleanable but not as recommended.
  EXPECT_EQ(plan->total_cleanable_bytes, plan->maintenance_items[0].bytes);
  EXPECT_EQ(plan->scan_id, "cleanup-" + std::to_string(plan->generated_at));
  // The expiry matches the 600 seconds for which check_scan_id accepts the id.
  EXPECT_EQ(plan->expires_at, plan->generated_at + 600);
}

// Sets up one file or record for each way of being referenced. A trashed project's own document
// does not protect free.png, but a node of that project does protect its file. registered.png is
// held indirectly: the history entry h1 names the registry row r1, which names the file. The song
// is protected though nothing refers to it. r2 points to a web address and is listed as broken,
// but the context names it, so it may not be deleted.
TEST_F(CleanupTest, MaterialsAreJudgedByEveryReference) {
  stored("images/free.png", "12345");
  stored("images/on-canvas.png");
  stored("music/song.mp3");
  stored("images/in-trashed-project-node.png");
  stored("images/registered.png", "123");
  stored("cache/unneeded.tmp", "12");
  add_project("live", R"([{"data": {"imageUrl": "images/on-canvas.png"}}])");
  add_project("trashed", R"([{"data": {"imageUrl": "images/free.png"}}])", 10);
  add_node("trashed", "n1", R"({"src": "images/in-trashed-project-node.png"})");
  add_registry("r1", "images/registered.png", 3, "upload");
  add_registry("r2", "https://cdn/x.png");
  add_history("h1", "images/other.png", "r1", 5);

  auto plan = get_storage_cleanup_plan(StorageCleanupContext{std::nullopt, {"asset:r2"}});
  ASSERT_TRUE(plan) << plan.error();
  EXPECT_EQ(ids(plan->review_items), (std::vector<std::string>{"review:protected_materials",
                                                                "review:cleanable_materials", "review:broken_records"}));
  const auto* cleanable = find(*plan, "review:cleanable_materials");
  ASSERT_EQ(cleanable->details.size(), 1u);
  EXPECT_EQ(cleanable->details[0].path, "images/free.png") << "a trashed project's own document protects nothing";
  EXPECT_EQ(cleanable->details[0].item_id, "file:" + canonical_path_key(in_storage("images/free.png")));
  EXPECT_EQ(cleanable->bytes, 5u);
  const auto* broken = find(*plan, "review:broken_records");
  ASSERT_EQ(broken->details.size(), 1u);
  EXPECT_EQ(broken->details[0].item_id, "asset:r2");
  EXPECT_EQ(broken->details[0].protection_reasons, std::vector<std::string>{"currentZezaze"});
  EXPECT_FALSE(broken->details[0].can_delete);
  std::map<std::string, std::vector<std::string>> reasons;
  // A path missing from the list reads back as an empty set of reasons, so the comparisons below
  // fail instead of crashing.
  for (const auto& item : find(*plan, "review:protected_materials")->details) reasons[*item.path] = item.protection_reasons;
  EXPECT_EQ(reasons["images/on-canvas.png"], std::vector<std::string>{"projectZezaze"});
  EXPECT_EQ(reasons["music/song.mp3"], std::vector<std::string>{"generatedMaterial"});
  EXPECT_EQ(reasons["images/in-trashed-project-node.png"], std::vector<std::string>{"projectNode"});
  EXPECT_EQ(reasons["images/registered.png"], std::vector<std::string>{"generationHistory"});
  EXPECT_EQ(ids(plan->safe_items), std::vector<std::string>{"safe:cache"});
  // Just the 2 bytes of the cache file; the 5 bytes of free.png need a decision and are left out.
  EXPECT_EQ(plan->recommended_bytes, 2u);
  ASSERT_EQ(plan->danger_items.size(), 1u);
  EXPECT_EQ(plan->danger_items[0].details[0].item_id, "danger:purge_trash");
}

TEST_F(CleanupTest, AScanIsFreshFor600SecondsAndMalformedIdsAreExpired) {
  // A fixed time is passed in, so the limits can be tested to the second.
  const int64_t now = 1'800'000'000;
  const struct {
    std::string id;
    // An age of exactly 600 seconds still passes and 601 does not. Ids from the future are fresh,
    // and a leading plus sign is accepted. The smallest 64-bit number parses but is far too old,
    // while 9223372036854775808 is one above the largest and does not parse.
    bool fresh;
  } cases[] = {
      {"cleanup-" + std::to_string(now - 600), true},
      {"cleanup-" + std::to_string(now - 601), false},
      {"cleanup-" + std::to_string(now + 5000), true},
      {"cleanup-+1799999999", true},
      {"cleanup--9223372036854775808", false},
      {"cleanup-", false},
      {"cleanup-+", false},
      {"cleanup-12a4", false},
      {"cleanup-9223372036854775808", false},
      {"scan-1800000000", false},
  };
  for (const auto& c : cases) {
    auto checked = check_scan_id(c.id, now);
    EXPECT_EQ(static_cast<bool>(checked), c.fresh) << c.id;
    if (!checked) {
      // Malformed and outdated ids give the same text, so a caller handles both by scanning again.
      EXPECT_EQ(checked.error(), kScanExpiredText);
    }
  }
}

TEST_F(CleanupTest, ExecutionActsOnlyOnChosenActionsAndConfirmedItems) {
  const std::string free_file = stored("images/free.png", "12345");
  stored("images/kept.png");
  stored("images/broken-target.png");
  add_project("live", R"(["images/kept.png"])");
  add_registry("gone", "images/vanished.png");
  const std::string free_id = "file:" + canonical_path_key(free_file);
  const std::string kept_id = "file:" + canonical_path_key(in_storage("images/kept.png"));

  // A confirmed item without a chosen action does nothing.
  EXPECT_EQ(execute({}, {free_id})->deleted_count, 0u);
  auto memory = execute({"release_memory_cache"}, {});
  EXPECT_EQ(memory->messages, std::vector<std::string>{"release_memory_cache"});
  // The reverse also does nothing: the chosen action lacks its confirmed item and is counted as
  // skipped.
  EXPECT_EQ(execute({"purge_trash"}, {})->skipped_count, 1u);

  // Both items stay, for different reasons. kept.png is used by a live project, so confirming it
  // does not help; asset:gone belongs to cleanup_broken_records, which was not chosen.
  auto only_quarantine = execute({"quarantine_materials"}, {kept_id, "asset:gone"});
  ASSERT_TRUE(only_quarantine) << only_quarantine.error();
  EXPECT_EQ(only_quarantine->deleted_count, 0u);
  EXPECT_TRUE(exists(in_storage("images/kept.png"))) << "a protected item is never moved";
  EXPECT_EQ(count(projects_db(), "SELECT COUNT(*) FROM image_assets"), 1);

  auto both = execute({"quarantine_materials", "cleanup_broken_records"}, {free_id, "asset:gone"});
  ASSERT_TRUE(both) << both.error();
  // One file and one registry row. The row adds nothing to the freed bytes, which are the 5 of
  // free.png.
  EXPECT_EQ(both->deleted_count, 2u);
  EXPECT_EQ(both->freed_bytes, 5u);
  EXPECT_FALSE(exists(free_file));
  EXPECT_EQ(count(projects_db(), "SELECT COUNT(*) FROM image_assets"), 0);
  bool quarantined = false;
  // The file is moved, not erased. The search goes through sub-folders and accepts names that
  // merely contain "free.png", so it does not depend on how the quarantine is arranged.
  for (const auto& e : std::filesystem::recursive_directory_iterator(in_storage(".cleanup-quarantine"))) {
    quarantined = quarantined || e.path().filename().string().find("free.png") != std::string::npos;
  }
  EXPECT_TRUE(quarantined);
}

// The history's own purge removes files only inside the application data
// folder, so emptying the trash left every file under the storage root behind
// while the run reported the trash's bytes as freed.
TEST_F(CleanupTest, EmptyingTheTrashRemovesTheFilesNothingElseNames) {
  // The first two differ in how the history stores the path, relative or absolute; both must be
  // resolved to the same folder. The next four are each also named by another store: library, live
  // project, registry and an untrashed history entry. The project writes "images/./t4.png", so
  // paths must be compared after normalising. The last lies outside the storage root and is left
  // alone.
  const struct {
    std::string stored_as;
    std::string file;
    std::function<void()> also_named;
    bool removed;
  } cases[] = {
      {"images/t1.png", in_storage("images/t1.png"), {}, true},
      {in_storage("images/t2.png"), in_storage("images/t2.png"), {}, true},
      {"images/t3.png", in_storage("images/t3.png"), [&] { add_library_asset("lib", in_storage("images/t3.png")); }, false},
      {"images/t4.png", in_storage("images/t4.png"), [&] { add_project("live", R"(["images/./t4.png"])"); }, false},
      {"images/t5.png", in_storage("images/t5.png"), [&] { add_registry("reg", "images/t5.png"); }, false},
      {"images/t6.png", in_storage("images/t6.png"), [&] { add_history("kept", "images/t6.png", std::nullopt); }, false},
      {outside("t7.png"), outside("t7.png"), {}, false},
  };
  uint64_t expected_freed = 0;
  int n = 0;
  for (const auto& c : cases) {
    // Sizes double from 10 bytes, so the sum tells exactly which files were counted: 10 + 20 = 30
    // for the two removed ones.
    const std::string bytes(static_cast<size_t>(10 << n), 'x');
    write_file(c.file, bytes);
    add_history("trashed-" + std::to_string(n++), c.stored_as, std::nullopt, 1);
    // An empty function tests as false, which marks the cases with no second reference.
    if (c.also_named) c.also_named();
    if (c.removed) expected_freed += bytes.size();
  }
  auto result = execute({"purge_trash"}, {"danger:purge_trash"});
  ASSERT_TRUE(result) << result.error();
  // Counts the history entries, so the five whose files stay are included.
  EXPECT_EQ(result->deleted_count, std::size(cases));
  EXPECT_EQ(result->freed_bytes, expected_freed);
  for (const auto& c : cases) EXPECT_EQ(exists(c.file), !c.removed) << c.stored_as;
}

// The library's rows unread (its file damaged, or a copy an earlier version
// left in the application data folder that cannot be brought along): the plan
// used to offer the library's own files for quarantine.
TEST_F(CleanupTest, AStoreThatCannotBeReadStopsEveryDeletionRelyingOnTheScan) {
  const std::string library = *assets_db_path();
  // The damage is tried in both places in turn. The files are stored anew in each round and the
  // damaged one is removed at its end, so the rounds do not affect each other.
  for (const std::string unreadable : {library, in_app_data("assets.db")}) {
    SCOPED_TRACE(unreadable);
    const std::string cache_file = stored("cache/maybe-referenced.png");
    const std::string free_file = stored("images/free.png");
    // There but not a database: its references are unknown.
    write_file(unreadable, "this is not a database");
    // The plan itself still succeeds; it merely leaves out the rows that depend on knowing all
    // references.
    auto plan = get_storage_cleanup_plan(std::nullopt);
    ASSERT_TRUE(plan) << plan.error();
    EXPECT_EQ(find(*plan, "safe:cache"), nullptr);
    EXPECT_EQ(find(*plan, "review:cleanable_materials"), nullptr);
    EXPECT_EQ(plan->recommended_bytes, 0u);
    // Execution has to refuse by itself, since a caller can ask for an action that the plan did
    // not offer. The message must name the unreadable store and say that nothing was lost.
    auto cache = execute({"clean_temp_files"}, {});
    ASSERT_FALSE(cache);
    EXPECT_NE(cache.error().find("assets.db"), std::string::npos) << cache.error();
    EXPECT_NE(cache.error().find("nothing was deleted"), std::string::npos) << cache.error();
    // Confirming the item by its id does not override the refusal either.
    auto quarantine = execute({"quarantine_materials"}, {"file:" + canonical_path_key(free_file)});
    EXPECT_FALSE(quarantine);
    EXPECT_TRUE(exists(cache_file));
    EXPECT_TRUE(exists(free_file));
    std::filesystem::remove(unreadable);
  }
  // Readable again: both are offered.
  auto plan = get_storage_cleanup_plan(std::nullopt);
  ASSERT_TRUE(plan) << plan.error();
  EXPECT_NE(find(*plan, "safe:cache"), nullptr);
  EXPECT_NE(find(*plan, "review:cleanable_materials"), nullptr);
}

TEST_F(CleanupTest, CacheCleaningKeepsProtectedFilesAndTheirFolders) {
  stored("cache/a/kept.png");
  stored("cache/a/gone.png", "123");
  stored("cache/b/c/gone.png");
  add_history("h1", "cache/a/kept.png", std::nullopt);
  auto removed = clean_temp_files();
  ASSERT_TRUE(removed) << removed.error();
  // Counts the two files, not the emptied folders.
  EXPECT_EQ(*removed, 2u);
  // Its history entry protects it, and with it the folder cache/a, though the other file there is
  // removed.
  EXPECT_TRUE(exists(in_storage("cache/a/kept.png")));
  EXPECT_FALSE(exists(in_storage("cache/b"))) << "emptied sub-folders go";
  // The cache folder itself stays, even if its sub-folders go.
  EXPECT_TRUE(exists(in_storage("cache")));
}

}  // namespace
}  // namespace vz::test
