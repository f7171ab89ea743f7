// The asset store with 10,000 rows: `list_assets` (the whole live list; it has
// no paging) and its answer text, a 200-row page of `list_generation_history` (with its file
// checks), and opening assets.db with 10,000 history rows whose paths were
// already made relative, beside the same open on a history whose rows still
// hold absolute paths outside the root (each retried at every open) and the
// full read of every history path that the open no longer makes.
#include <benchmark/benchmark.h>

#include <string>

#include "assets/library.hpp"
#include "assets/store.hpp"
#include "assets/generation_history.hpp"
#include "projects/store.hpp"
#include "storage/config.hpp"
#include "core/sqlite.hpp"
#include "support/temp_home.hpp"

namespace vz {
namespace {

constexpr int kRows = 10000;
constexpr int32_t kPage = 200;

// projects.db and assets.db in the places they keep, with 10,000 assets and
// 10,000 history rows (one in four an "asset:" reference, as generated images are).
void fill_stores(bool absolute_outside_paths) {
  (void)open_project_store();
  (void)open_asset_store();
  (void)open_project_store();
  (void)list_asset_categories();
  auto db = open_asset_store();
  auto tx = Transaction::begin(*db);
  for (int i = 0; i < kRows; ++i) {
    const std::string n = std::to_string(i);
    (void)db->execute(
        "INSERT INTO assets (id, name, type, category_id, tags_json, metadata_json, file_url, file_size, mime_type, "
        "created_at, updated_at) VALUES (?1, ?2, 'image', ?3, '[\"scene\",\"draft\"]', '{}', ?4, 1024, 'image/png', "
        "?5, ?5)",
        "asset-" + n, "Asset " + n, i % 2 ? "character" : "prop", "images/" + n + ".png", int64_t{i});
    const std::string file = i % 4 == 0 ? "asset:00000000-0000-4000-8000-" + std::string(12 - n.size(), '0') + n
                             : absolute_outside_paths ? "/nonexistent/outside/" + n + ".png"
                                                      : "images/" + n + ".png";
    (void)db->execute(
        "INSERT INTO generation_history (id, media_type, file_path, generation_model, generation_prompt, created_at) "
        "VALUES (?1, 'image', ?2, 'quorin/m', 'a quiet harbour at dawn', ?3)",
        "gh-" + n, file, int64_t{i});
  }
  (void)tx->commit();
}

void BM_ListAssets(benchmark::State& state) {
  test::TempHome home;  // a private HOME and temporary folder for the store's files
  fill_stores(false);
  for (auto _ : state) {
    auto list = list_assets(std::nullopt, std::nullopt, std::nullopt, "createdAt", "desc", std::nullopt);
    benchmark::DoNotOptimize(list);
  }
}

// The command's answer text: from the records through the JSON value (Arg 0),
// or written straight from the rows (Arg 1), as the command now does.
void BM_ListAssetsAnswer(benchmark::State& state) {
  test::TempHome home;
  fill_stores(false);
  for (auto _ : state) {
    if (state.range(0) == 0) {
      auto list = list_assets(std::nullopt, std::nullopt, std::nullopt, "createdAt", "desc", std::nullopt);
      std::string text = write_json(encode_json(*list));
      benchmark::DoNotOptimize(text);
    } else {
      auto text = list_assets_json(std::nullopt, std::nullopt, std::nullopt, "createdAt", "desc", std::nullopt);
      benchmark::DoNotOptimize(text);
    }
  }
}

void BM_ListGenerationHistoryPage(benchmark::State& state) {
  test::TempHome home;  // a private HOME and temporary folder for the store's files
  fill_stores(false);
  GenerationHistoryQuery query;
  query.limit = kPage;
  for (auto _ : state) {
    auto page = list_generation_history(query);
    benchmark::DoNotOptimize(page);
  }
}

void BM_OpenAssetStore(benchmark::State& state) {
  test::TempHome home;  // a private HOME and temporary folder for the store's files
  fill_stores(state.range(0) != 0);
  for (auto _ : state) {
    auto db = open_asset_store();
    benchmark::DoNotOptimize(db);
  }
}

// What every open paid before: reading all history paths to find absolute ones.
void BM_ReadEveryHistoryPath(benchmark::State& state) {
  test::TempHome home;
  fill_stores(false);
  auto db = open_asset_store();
  for (auto _ : state) {
    auto stmt = db->prepare("SELECT rowid, file_path, preview_path, thumbnail_path FROM generation_history");
    int64_t rows = 0;
    while (stmt && *stmt->step()) ++rows;
    benchmark::DoNotOptimize(rows);
  }
}

BENCHMARK(BM_ListAssets)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ListAssetsAnswer)->Arg(0)->Arg(1)->ArgName("fromRows")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ListGenerationHistoryPage)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenAssetStore)->Arg(0)->Arg(1)->ArgName("absolutePaths")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadEveryHistoryPath)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vz

BENCHMARK_MAIN();
