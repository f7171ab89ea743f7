// The generation history on a real assets.db (and projects.db for "asset:"
// rows): recording, the record's keys, filters and paging, the presence check,
// filter menus, the trash list, deletion for good, the purge and upkeep.
#include "assets/generation_history.hpp"

#include <regex>

#include "assets/fixture.hpp"
#include "assets/paths.hpp"
#include "core/kept_connections.hpp"
#include "core/time.hpp"
#include "support/log_capture.hpp"

namespace vz::test {
namespace {

// Exercises the generation history through its C++ functions, with rows either recorded by
// record_generation or written straight into assets.db when a test needs exact ids, times or
// states. Listings are reduced to ids in answer order, which makes filters, sorting and cursors
// easy to compare. Both stores are opened in set-up because a row whose path starts with "asset:"
// is resolved through the image registry in projects.db. Listing is not a pure read: it looks for
// each row's file and stores the result in is_broken, so tests that compare that mark have to
// place the files first. Deletion tests also watch the files on disk.
class HistoryTest : public AssetEnv {
 protected:
  void SetUp() override {
    AssetEnv::SetUp();
    settle_stores();
  }

  // A valid input whose optional fields are mostly left unset, so that a recorded row shows the
  // defaults. Tests change single fields on the returned copy.
  static GenerationInput input(std::string file_path = "images/a.png") {
    GenerationInput in;
    in.media_type = "image";
    in.file_path = std::move(file_path);
    in.file_size = 10;
    in.mime_type = "image/png";
    in.generation_model = "quorin/m";
    in.generation_provider = "quorin";
    in.generation_prompt = "a quiet harbour";
    in.generation_cost = 0.35;
    in.generation_duration_ms = 1500;
    return in;
  }

  // A row written directly, so times and states are exact.
  static void add_row(const std::string& id, int64_t created_at, const std::string& file_path = "images/a.png",
                      const std::string& set = "") {
    exec(assets_db(),
         "INSERT INTO generation_history (id, media_type, file_path, generation_model, generation_prompt, created_at) "
         "VALUES (?1, 'image', ?2, 'quorin/m', 'prompt', ?3)",
         id, file_path, created_at);
    // The text in set is spliced into the statement as a raw SQL assignment list, for example
    // "deleted_at = 5, storage_root = '/r'", so strings need their own single quotes. Columns it
    // does not name keep the table's defaults.
    if (!set.empty()) exec(assets_db(), "UPDATE generation_history SET " + set + " WHERE id = ?1", id);
  }

  // A failed listing is reported and then treated as empty, so the caller's comparison still runs
  // without reading a missing value.
  static std::vector<std::string> ids(const Result<std::vector<GenerationRecord>>& list) {
    EXPECT_TRUE(list) << list.error();
    std::vector<std::string> out;
    if (list) {
      for (const auto& r : *list) out.push_back(r.id);
    }
    return out;
  }

  static GenerationHistoryQuery query() { return GenerationHistoryQuery{}; }
};

TEST_F(HistoryTest, ARecordCarriesItsTwentySixKeysAndTheDefaults) {
  auto record = record_generation(input());
  ASSERT_TRUE(record) << record.error();
  // An id is "gh-", the creation time in milliseconds and eight lowercase hex digits. The time in
  // the id has to equal created_at, which is why the pattern is built from the record.
  EXPECT_TRUE(std::regex_match(record->id, std::regex("gh-" + std::to_string(record->created_at) + "-[0-9a-f]{8}")))
      << record->id;
  EXPECT_EQ(write_json(encode_json(*record)),
            R"({"id":")" + record->id +
                R"(","mediaType":"image","filePath":"images/a.png","previewPath":null,"thumbnailPath":null,)"
                R"("fileSize":10,"mimeType":"image/png","width":null,"height":null,"durationSeconds":null,)"
                R"("generationModel":"quorin/m","generationProvider":"quorin","generationPrompt":"a quiet harbour",)"
                R"("generationParamsJson":"{}","generationCost":0.35,"generationCostStatus":"actual",)"
                R"("generationDurationMs":1500,"sourceProjectId":null,"sourceProjectName":null,"sourceNodeId":null,)"
                R"("assetId":null,"storageRoot":"","isFavorite":false,"isBroken":false,"deletedAt":null,"createdAt":)" +
                std::to_string(record->created_at) + "}");
  // Without this file the listing would set isBroken to true, and the listed record would no
  // longer equal the one returned by recording.
  write_file(in_storage("images/a.png"), "a");
  auto listed = list_generation_history(query());
  ASSERT_TRUE(listed && listed->size() == 1);
  EXPECT_EQ(encode_json(listed->front()), encode_json(*record));
}

TEST_F(HistoryTest, CostStatusAndAssetIdFollowTheirRules) {
  struct Case {
    std::optional<std::string> cost_status;
    std::string file_path;
    std::optional<std::string> asset_id;
    std::string want_status;
    std::optional<std::string> want_asset_id;
  };
  // Only the exact text "unavailable" survives as a cost status; other spellings, other words and
  // no value become "actual". A non-blank asset id is kept with its spaces, as in " id-1 ". A
  // blank one gives way to the path: "asset:  id-2 " yields "id-2", a prefix with nothing but
  // spaces after it yields no id, and "Asset:" does not count as the prefix.
  const Case cases[] = {
      {"unavailable", "images/a.png", std::nullopt, "unavailable", std::nullopt},
      {"Unavailable", "images/a.png", std::nullopt, "actual", std::nullopt},
      {"none", "images/a.png", std::nullopt, "actual", std::nullopt},
      {std::nullopt, "images/a.png", std::string(" id-1 "), "actual", " id-1 "},
      {std::nullopt, "asset:  id-2 ", std::string("  "), "actual", "id-2"},
      {std::nullopt, "asset:   ", std::nullopt, "actual", std::nullopt},
      {std::nullopt, "Asset:id-3", std::nullopt, "actual", std::nullopt},
  };
  for (const auto& c : cases) {
    GenerationInput in = input(c.file_path);
    in.generation_cost_status = c.cost_status;
    in.asset_id = c.asset_id;
    auto record = record_generation(in);
    ASSERT_TRUE(record) << record.error();
    EXPECT_EQ(record->generation_cost_status, c.want_status) << c.file_path;
    EXPECT_EQ(record->asset_id, c.want_asset_id) << c.file_path;
    // Reads the column as well as the returned record, so that a value computed for the answer but
    // not stored would be noticed.
    EXPECT_EQ(text(assets_db(), "SELECT IFNULL(asset_id, '<null>') FROM generation_history WHERE id = ?1", record->id),
              c.want_asset_id.value_or("<null>"));
  }
}

TEST_F(HistoryTest, PagesHoldAtMostTwoHundredAndNegativeLimitsListNothing) {
  {
    // One connection serves all 250 inserts and is released at the end of the block, before any
    // listing. The rows run from gh-1000 to gh-1249, with creation times equal to the numbers in
    // their ids.
    Db db = assets_db();
    for (int i = 0; i < 250; ++i) {
      ASSERT_TRUE(
          db.execute("INSERT INTO generation_history (id, media_type, file_path, created_at) VALUES (?1, "
                     "'image', 'images/a.png', ?2)",
                     "gh-" + std::to_string(1000 + i), int64_t{1000} + i));
    }
  }
  auto with_limit = [](std::optional<int32_t> limit) {
    auto q = query();
    q.limit = limit;
    auto list = list_generation_history(q);
    EXPECT_TRUE(list) << list.error();
    return list ? list->size() : 0;
  };
  // With 250 rows stored, no limit gives the default page of 50, and 500 is cut down to 200.
  EXPECT_EQ(with_limit(std::nullopt), 50u);
  EXPECT_EQ(with_limit(500), 200u);
  EXPECT_EQ(with_limit(0), 0u);
  // A negative LIMIT used to reach SQLite unchanged and list (and file-check) every row.
  EXPECT_EQ(with_limit(-1), 0u);
  // Newest first: the row inserted last, with i = 249, leads the default page.
  EXPECT_EQ(ids(list_generation_history(query())).front(), "gh-1249");
}

TEST_F(HistoryTest, FiltersNarrowTheLiveRows) {
  // The four rows are 100 ms apart, and each differs in the columns one or more filters look at.
  // gh-4 is in the trash and must not appear in any result.
  add_row("gh-1", 100, "images/a.png", "media_type = '', generation_prompt = 'sale 50% off'");
  add_row("gh-2", 200, "images/a.png", "is_favorite = 1, generation_prompt = 'price 500', generation_model = 'x/y'");
  add_row("gh-3", 300, "images/a.png", "source_project_id = 'p1', media_type = 'video'");
  add_row("gh-4", 400, "images/a.png", "deleted_at = 1");
  struct Case {
    const char* what;
    std::function<void(GenerationHistoryQuery&)> set;
    std::vector<std::string> want;
  };
  // Blank and empty do not mean the same for each filter: an empty media type matches rows whose
  // type is empty, while a blank search filters nothing. The search is a LIKE pattern, so "50%"
  // finds both "sale 50% off" and "price 500". A time cursor leaves out its own moment: 300
  // descending starts at gh-2. Any order other than the exact "asc" means newest first.
  const Case cases[] = {
      {"all live, newest first", [](auto&) {}, {"gh-3", "gh-2", "gh-1"}},
      {"asc", [](auto& q) { q.sort_order = "asc"; }, {"gh-1", "gh-2", "gh-3"}},
      {"ASC is newest first", [](auto& q) { q.sort_order = "ASC"; }, {"gh-3", "gh-2", "gh-1"}},
      {"empty media type", [](auto& q) { q.media_type = ""; }, {"gh-1"}},
      {"favourites", [](auto& q) { q.is_favorite = true; }, {"gh-2"}},
      {"false is no filter", [](auto& q) { q.is_favorite = false; }, {"gh-3", "gh-2", "gh-1"}},
      {"percent is a wildcard", [](auto& q) { q.search_query = "50%"; }, {"gh-2", "gh-1"}},
      {"blank search", [](auto& q) { q.search_query = "  "; }, {"gh-3", "gh-2", "gh-1"}},
      {"model, trimmed", [](auto& q) { q.generation_model_filter = " x/y "; }, {"gh-2"}},
      {"project", [](auto& q) { q.source_project_id_filter = "p1"; }, {"gh-3"}},
      {"dates inclusive",
       [](auto& q) {
         q.date_from = 200;
         q.date_to = 300;
       },
       {"gh-3", "gh-2"}},
      {"time cursor, descending", [](auto& q) { q.cursor_created_at = 300; }, {"gh-2", "gh-1"}},
      {"time cursor, ascending",
       [](auto& q) {
         q.cursor_created_at = 100;
         q.sort_order = "asc";
       },
       {"gh-2", "gh-3"}},
  };
  for (const auto& c : cases) {
    auto q = query();
    c.set(q);
    EXPECT_EQ(ids(list_generation_history(q)), c.want) << c.what;
  }
}

// Paging by creation time alone skipped, for good, every row that shared the
// boundary millisecond with the last row of a page.
TEST_F(HistoryTest, TheCursorOfTimeAndIdNeverSkipsRowsOfTheSameMillisecond) {
  add_row("gh-a", 500);
  add_row("gh-b", 500);
  add_row("gh-c", 500);
  add_row("gh-d", 400);
  std::vector<std::string> seen;
  // The same query object is carried from page to page and only its cursor moves, as a caller that
  // scrolls would do.
  auto q = query();
  q.limit = 2;
  // Two pages hold the rows and the third is empty, which ends the loop. The bound of four keeps a
  // cursor that does not advance from looping forever.
  for (int page = 0; page < 4; ++page) {
    auto list = list_generation_history(q);
    ASSERT_TRUE(list) << list.error();
    if (list->empty()) break;
    for (const auto& r : *list) seen.push_back(r.id);
    // Time and id have to come from the same last row. After gh-c and gh-b the cursor is (500,
    // gh-b), so the next page takes gh-a from the same millisecond and then gh-d from 400.
    q.cursor_created_at = list->back().created_at;
    q.cursor_id = list->back().id;
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"gh-c", "gh-b", "gh-a", "gh-d"}));

  // The trash is paged by deletion time, so all three rows get the same one to create the tie
  // again.
  for (const char* id : {"gh-a", "gh-b", "gh-c"}) {
    exec(assets_db(), "UPDATE generation_history SET deleted_at = 9 WHERE id = ?1", id);
  }
  auto first = list_deleted_generations(2, std::nullopt, std::nullopt);
  EXPECT_EQ(ids(first), (std::vector<std::string>{"gh-c", "gh-b"}));
  // The cursor (9, gh-b) leaves just gh-a. In the next call, time 10 without an id takes
  // everything deleted before 10, which is all three rows.
  EXPECT_EQ(ids(list_deleted_generations(2, 9, std::string("gh-b"))), (std::vector<std::string>{"gh-a"}));
  EXPECT_EQ(ids(list_deleted_generations(std::nullopt, 10, std::nullopt)).size(), 3u);
  // The trash listing refuses a limit of zero or less, whereas the live listing answers an empty
  // page for the same values.
  EXPECT_EQ(list_deleted_generations(0, std::nullopt, std::nullopt).error(), "limit must be positive");
  EXPECT_EQ(list_deleted_generations(-3, std::nullopt, std::nullopt).error(), "limit must be positive");
}

// A read that stops half-way (here a damaged page of the table) used to answer
// the rows before it as the whole list: the trash page and the filter menus
// looked complete. Each listing fails instead.
TEST_F(HistoryTest, AReadThatStopsHalfWayFailsTheListingInsteadOfShorteningIt) {
  // Rows of about 1.5 KB, two or three to a page, alternately live and
  // trashed, each with a model and a project of its own.
  for (int i = 0; i < 40; ++i) {
    const std::string n = std::to_string(100 + i);
    // Rows with an even i stay live and those with an odd i are trashed, 20 of each. Row 20
    // carries the marker text by which its page is found in the file, and its neighbours on that
    // page include trashed rows, so both listings run into the damage.
    add_row("gh-" + n, i, "a",
            "generation_model = 'm-" + n + "', source_project_id = 'p-" + n + "', source_project_name = 'P" + n +
                "', generation_prompt = '" + (i == 20 ? "damaged-page" : "") + std::string(1500, 'x') + "'" +
                (i % 2 ? ", deleted_at = " + std::to_string(i) : ""));
  }
  // Shows that the trash reads in full before the damage, so the failures below come from the
  // damaged page alone.
  ASSERT_EQ(ids(list_deleted_generations(std::nullopt, std::nullopt, std::nullopt)).size(), 20u);
  // The page size is read while the database is still intact; it is needed to get from the marker
  // to the start of its page.
  const auto page_size = static_cast<size_t>(count(assets_db(), "PRAGMA page_size"));
  close_kept_connections();  // the last connection folds the log into the file

  const std::string path = *locate_asset_library_db();
  std::string bytes = read_file(path);
  const size_t at = bytes.find("damaged-page");
  ASSERT_NE(at, std::string::npos);
  // The integer division rounds the marker's offset down to its page: with pages of 4096 bytes,
  // offset 10000 gives 2 * 4096 = 8192. The byte there tells SQLite what kind of page it is
  // reading.
  bytes[at / page_size * page_size] = '\0';  // no kind of b-tree page
  write_file(path, bytes);

  // A listing that succeeds becomes the text "answered", so it fails the comparison without asking
  // a successful result for its error.
  auto error_of = [](const auto& result) { return result ? std::string("answered") : result.error(); };
  const std::string damaged = "database disk image is malformed";
  EXPECT_EQ(error_of(list_generation_history(query())), "Failed to decode generation history row: " + damaged);
  EXPECT_EQ(error_of(list_deleted_generations(std::nullopt, std::nullopt, std::nullopt)),
            "Failed to map deleted generations: " + damaged);
  EXPECT_EQ(error_of(get_generation_filter_options()), "Failed to query models: " + damaged);
}

TEST_F(HistoryTest, ListingMarksMissingFilesBrokenAndClearsTheMarkWhenTheyReturn) {
  const std::string old_root = home.path("old-root");
  write_file(old_root + "/images/old.png", "o");
  write_file(in_storage("images/here.png"), "h");
  write_file(home.path("current/images/cur.png"), "c");
  write_file(in_storage("images/registered.png"), "r");
  add_registry_row("reg-1", "images/registered.png", "m");
  add_row("gh-asset", 1, "asset:reg-1");
  add_row("gh-asset-unknown", 2, "asset:nope");
  add_row("gh-old-root", 3, "images/old.png", "storage_root = '" + old_root + "'");
  add_row("gh-current", 4, "images/cur.png");
  add_row("gh-root", 5, "images/here.png");
  add_row("gh-file-url", 6, "file://" + in_storage("images/here.png"));
  add_row("gh-blank", 7, "   ");
  add_row("gh-missing", 8, "images/missing.png", "is_broken = 1");
  add_row("gh-folder", 9, "images");

  auto q = query();
  // Switches the lookup folder for rows that have neither a root of their own nor an asset
  // reference. gh-current is found there, while gh-root, whose file lies in the storage root in
  // force, counts as broken. gh-old-root still uses its recorded root, and gh-asset goes through
  // the registry.
  q.current_storage_root = home.path("current");
  auto list = list_generation_history(q);
  ASSERT_TRUE(list) << list.error();
  std::map<std::string, bool> broken;
  for (const auto& r : *list) broken[r.id] = r.is_broken;
  // Rows without a root of their own are looked for under currentStorageRoot
  // when it is given (a folder does not count as the file).
  EXPECT_EQ(broken, (std::map<std::string, bool>{{"gh-asset", false},
                                                 {"gh-asset-unknown", true},
                                                 {"gh-old-root", false},
                                                 {"gh-current", false},
                                                 {"gh-root", true},
                                                 {"gh-file-url", true},
                                                 {"gh-blank", true},
                                                 {"gh-missing", true},
                                                 {"gh-folder", true}}));
  // The marks are written back to the table, not just set in the answer: six of the nine rows are
  // broken here.
  EXPECT_EQ(count(assets_db(), "SELECT COUNT(*) FROM generation_history WHERE is_broken = 1"), 6);

  // Without a current root: the storage root in force, and file URLs as paths.
  write_file(in_storage("images/missing.png"), "back");
  // The same rows are judged again under the storage root in force, so the results swap: gh-root
  // and the file URL are found, and gh-current is not.
  list = list_generation_history(query());
  ASSERT_TRUE(list) << list.error();
  broken.clear();
  for (const auto& r : *list) broken[r.id] = r.is_broken;
  EXPECT_FALSE(broken["gh-missing"]);
  EXPECT_FALSE(broken["gh-root"]);
  EXPECT_FALSE(broken["gh-file-url"]);
  EXPECT_TRUE(broken["gh-current"]);
  // gh-missing started with is_broken = 1, so a stored 0 shows that the listing also clears marks.
  EXPECT_EQ(text(assets_db(), "SELECT is_broken FROM generation_history WHERE id = 'gh-missing'"), "0");
}

TEST_F(HistoryTest, FilterOptionsNameModelsAndProjectsOfLiveRows) {
  add_row("gh-1", 1, "a", "generation_model = 'b/m', source_project_id = 'p1', source_project_name = 'One'");
  add_row("gh-2", 2, "a", "generation_model = 'a/m', source_project_id = 'p1', source_project_name = 'Uno'");
  add_row("gh-3", 3, "a", "generation_model = '', source_project_id = 'p2'");
  add_row("gh-4", 4, "a",
          "generation_model = 'z/trashed', source_project_id = 'p3', source_project_name = 'T', "
          "deleted_at = 5");
  // Models come sorted and without the empty one. Projects are distinct pairs of id and name, so
  // p1 appears under both of its names, while p2 has no name and is left out. The trashed row adds
  // nothing to either list.
  auto options = get_generation_filter_options();
  ASSERT_TRUE(options) << options.error();
  EXPECT_EQ(write_json(encode_json(*options)),
            R"({"models":["a/m","b/m"],"projects":[{"id":"p1","name":"One"},{"id":"p1","name":"Uno"}]})");
}

TEST_F(HistoryTest, PermanentDeletionNeedsTheTrashAndOffersTheFile) {
  capture_log();
  const std::string file = in_app_data("generated/one.png");
  write_file(file, "x");
  add_row("gh-live", 1, file);
  // A live record is refused and an unknown id fails on the lookup. Both are tried before the
  // trashing, so the file is still there when the permitted deletion runs.
  EXPECT_EQ(permanently_delete_generation("gh-live").error(),
            "Cannot permanently delete a record that is not in trash");
  EXPECT_EQ(permanently_delete_generation("gh-none").error(),
            "Failed to query generation record: Query returned no rows");
  ASSERT_TRUE(soft_delete_generation("gh-live"));
  // Drops the lines logged so far, so that the two messages checked below come from the permitted
  // deletion.
  clear_captured_lines();
  ASSERT_TRUE(permanently_delete_generation("gh-live"));
  EXPECT_EQ(count(assets_db(), "SELECT COUNT(*) FROM generation_history"), 0);
  EXPECT_FALSE(exists(file));
  EXPECT_TRUE(log_contains("Cleaned up generation file: " + file));
  EXPECT_TRUE(log_contains("Permanently deleted generation: gh-live"));
}

TEST_F(HistoryTest, PurgeTakesTrashOlderThanTheDayCountAndKeepsFilesStillInUse) {
  const int64_t now = now_millis();
  const std::string shared = in_app_data("generated/shared.png");
  const std::string held = in_app_data("generated/held.png");
  write_file(shared, "s");
  write_file(held, "h");
  // Trashed 31 days ago, these rows are past the 30-day limit, and gh-young at 29 days is not. Two
  // trashed rows share one file; the other file is also used by a live row.
  add_row("gh-old-1", 1, shared, "deleted_at = " + std::to_string(now - 31 * kMillisecondsPerDay));
  add_row("gh-old-2", 2, shared, "deleted_at = " + std::to_string(now - 31 * kMillisecondsPerDay));
  add_row("gh-old-held", 3, held, "deleted_at = " + std::to_string(now - 31 * kMillisecondsPerDay));
  add_row("gh-live-holder", 4, held);
  add_row("gh-young", 5, "y", "deleted_at = " + std::to_string(now - 29 * kMillisecondsPerDay));
  // The count is of records, not files: three rows go, but just one file does, because
  // gh-live-holder still refers to the other.
  EXPECT_EQ(*purge_deleted_generations(30), 3);
  EXPECT_FALSE(exists(shared));  // both holders went together
  EXPECT_TRUE(exists(held));
  EXPECT_EQ(*purge_deleted_generations(30), 0);
  // A negative day count works like zero, so the cutoff is now and gh-young goes too. The live row
  // is all that remains.
  EXPECT_EQ(*purge_deleted_generations(-5), 1);
  EXPECT_EQ(count(assets_db(), "SELECT COUNT(*) FROM generation_history"), 1);
}

// Commands run side by side: a restore that lands after the purge collected
// its targets (here a trigger restores the second target once the first is
// deleted) used to be deleted for good all the same, its file with it.
TEST_F(HistoryTest, ARecordRestoredWhileThePurgeRunsStaysWithItsFile) {
  const std::string file = in_app_data("generated/restored.png");
  write_file(file, "r");
  // The earlier deletion time puts gh-a ahead of gh-b. The test needs that order, since the
  // trigger can only save a row that has not been deleted yet.
  add_row("gh-a", 1, "a", "deleted_at = 1");
  add_row("gh-b", 2, file, "deleted_at = 2");
  // The trigger runs inside the DELETE of gh-a, which places the restore exactly between two
  // deletions without a second thread or any timing.
  exec(assets_db(),
       "CREATE TRIGGER restore_meanwhile AFTER DELETE ON generation_history WHEN old.id = 'gh-a' "
       "BEGIN UPDATE generation_history SET deleted_at = NULL WHERE id = 'gh-b'; END");
  // Only rows actually deleted are counted: two were collected, one was restored in between, and
  // the answer is 1.
  EXPECT_EQ(*purge_deleted_generations(std::nullopt), 1);
  EXPECT_EQ(ids(list_generation_history(query())), std::vector<std::string>{"gh-b"});
  EXPECT_TRUE(exists(file));
}

// A day count far beyond any date overflowed the cutoff arithmetic.
TEST_F(HistoryTest, AnEnormousDayCountPurgesNothingInsteadOfOverflowing) {
  add_row("gh-1", 1, "a", "deleted_at = 1");
  EXPECT_EQ(*purge_deleted_generations(std::numeric_limits<int64_t>::max()), 0);
  // Multiplied by 86,400,000 ms a day, this count is about 9.2e21, far beyond the 9.2e18 an int64
  // holds. The cutoff then becomes the smallest value, and no deletion time lies before it.
  EXPECT_EQ(purge_cutoff_ms(106'751'991'167'300, 0), std::numeric_limits<int64_t>::min());
  // Without a day count the cutoff is the largest value, so all trash qualifies. Otherwise it is
  // now minus the days: day 3 minus 2 days gives day 1, and -5 days at time 1000 gives 1000.
  EXPECT_EQ(purge_cutoff_ms(std::nullopt, 0), std::numeric_limits<int64_t>::max());
  EXPECT_EQ(purge_cutoff_ms(-5, 1000), 1000);
  EXPECT_EQ(purge_cutoff_ms(2, 3 * kMillisecondsPerDay), kMillisecondsPerDay);
  // This has to come last, because it removes the row that shows the enormous count purged
  // nothing.
  EXPECT_EQ(*purge_deleted_generations(0), 1);
}

TEST_F(HistoryTest, UpkeepTogglesLinksAndMovesTheRecordedRoot) {
  add_row("gh-1", 1, "a", "storage_root = '/r'");
  add_row("gh-2", 2, "a", "storage_root = '/r/'");
  add_row("gh-3", 3, "a", "deleted_at = 5, storage_root = '/r'");
  add_row("gh-4", 4, "a");
  // The toggle returns the new state, and works on a trashed row as well. An unknown id is an
  // error here because the current state is read first.
  EXPECT_TRUE(*toggle_generation_favorite("gh-1"));
  EXPECT_FALSE(*toggle_generation_favorite("gh-1"));
  EXPECT_TRUE(*toggle_generation_favorite("gh-3"));
  EXPECT_EQ(toggle_generation_favorite("gh-none").error(),
            "Failed to get current favorite status: Query returned no rows");
  // An empty asset id is stored as empty text, not as null. An unknown id is no error for this
  // update, nor for the soft deletion further down.
  ASSERT_TRUE(update_generation_asset_id("gh-1", ""));
  EXPECT_EQ(text(assets_db(), "SELECT asset_id FROM generation_history WHERE id = 'gh-1'"), "");
  ASSERT_TRUE(update_generation_asset_id("gh-none", "x"));
  // Roots are compared as exact text, and trashed rows count: gh-1 and gh-3 move, while "/r/" with
  // its slash stays. An empty old root picks up gh-4, which was written without one.
  EXPECT_EQ(*update_generation_history_storage_root("/r", "/new"), 2);
  EXPECT_EQ(*update_generation_history_storage_root("", "/fresh"), 1);
  EXPECT_EQ(count(assets_db(), "SELECT COUNT(*) FROM generation_history WHERE storage_root = '/r/'"), 1);

  ASSERT_TRUE(soft_delete_generation("gh-4"));
  const std::string first = text(assets_db(), "SELECT deleted_at FROM generation_history WHERE id = 'gh-4'");
  // Restoring sets deleted_at back to null, which is what makes the row live again.
  ASSERT_TRUE(restore_generation("gh-4"));
  EXPECT_EQ(text(assets_db(), "SELECT deleted_at FROM generation_history WHERE id = 'gh-4'"), "<null>");
  ASSERT_TRUE(soft_delete_generation("gh-none"));
  EXPECT_FALSE(first.empty());
}

}  // namespace
}  // namespace vz::test
