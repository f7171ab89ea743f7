// Walking the whole generation history page by page, as the history panel
// does when scrolled to its end: `list_generation_history` with 200-row pages,
// each after the time and id of the last row of the page before, at 10,000 and
// 100,000 rows (eight rows to a millisecond, so pages end inside a millisecond).
// A page's cost must not grow with the number of rows below it.
#include <benchmark/benchmark.h>

#include <string>

#include "assets/generation_history.hpp"
#include "assets/store.hpp"
#include "core/sqlite.hpp"
#include "support/temp_home.hpp"

namespace vz {
namespace {

constexpr int32_t kPage = 200;
constexpr int kRowsPerMillisecond = 8;
constexpr int64_t kFirstMillisecond = 1'700'000'000'000;

void fill_history(int64_t rows) {
  auto db = open_asset_store();
  auto tx = Transaction::begin(*db);
  for (int64_t i = 0; i < rows; ++i) {
    const std::string n = std::to_string(i);
    (void)db->execute(
        "INSERT INTO generation_history (id, media_type, file_path, generation_model, generation_prompt, created_at) "
        "VALUES (?1, 'image', ?2, 'quorin/m', 'a quiet harbour at dawn', ?3)",
        "gh-" + n, "images/" + n + ".png", kFirstMillisecond + i / kRowsPerMillisecond);
  }
  (void)tx->commit();
}

// Every page, newest first; answers how many rows were listed.
int64_t walk_every_page(int64_t& pages) {
  GenerationHistoryQuery query;
  query.limit = kPage;
  query.sort_order = "desc";
  int64_t listed = 0;
  for (;;) {
    auto page = list_generation_history(query);
    if (!page || page->empty()) return listed;
    ++pages;
    listed += static_cast<int64_t>(page->size());
    query.cursor_created_at = page->back().created_at;
    query.cursor_id = page->back().id;
  }
}

void BM_WalkHistoryPages(benchmark::State& state) {
  test::TempHome home;  // a private HOME and temporary folder for the store's files
  fill_history(state.range(0));
  int64_t pages = 0;
  // The first walk stores every row's missing-file flag; the timed ones read only.
  if (walk_every_page(pages) != state.range(0)) state.SkipWithError("a walk did not list every row");
  pages = 0;
  for (auto _ : state) {
    if (walk_every_page(pages) != state.range(0)) state.SkipWithError("a walk did not list every row");
  }
  state.counters["pages"] = benchmark::Counter(static_cast<double>(pages), benchmark::Counter::kAvgIterations);
  state.counters["per_page"] =
      benchmark::Counter(static_cast<double>(pages), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

BENCHMARK(BM_WalkHistoryPages)->Arg(10'000)->Arg(100'000)->ArgName("rows")->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
}  // namespace vz

BENCHMARK_MAIN();
