// The project store against bare SQLite on the same rows: a full save, a read
// and a one-node delta of a 5,000-node, 5,000-edge canvas, each beside the
// plain statements that write or read the same rows in one transaction.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "app/dispatcher.hpp"
#include "bench_home.hpp"
#include "projects/commands.hpp"
#include "projects/store.hpp"
#include "core/sqlite.hpp"

namespace vz {
namespace {

// Edge targets and the delta runs' data index are taken modulo this count, so they stay within the
// nodes that canvas() makes.
constexpr int kNodes = 5000;
// Must not exceed kNodes: edge i starts at node i, so a larger count would name source nodes that
// are not on the canvas.
constexpr int kEdges = 5000;
// Has to stay kNodes / 10. The last node with an image is 4990, which refers to entry 499, the
// last one in the pool.
constexpr int kPoolEntries = 500;  // one image in ten nodes

// The index makes label and seed differ from node to node: 20 gives "Shot 20", seed 158380 and, as
// a multiple of ten, a reference to pool entry 2.
std::string node_data(int i) {
  std::string data = R"({"label":"Shot )" + std::to_string(i) +
                     R"(","prompt":"a quiet harbour at dawn, soft light, wide angle, film grain","model":)"
                     R"("quorin/nano-banana-2","aspectRatio":"16:9","seed":)" +
                     std::to_string(i * 7919) + R"(,"tags":["scene","draft"])";
  // The optional field brings its own leading comma and the brace is added after it, so the text
  // is valid JSON with or without an image.
  if (i % 10 == 0) data += R"(,"imageUrl":"__img_ref__:)" + std::to_string(i / 10) + "\"";
  return data + "}";
}

ProjectSaveV2 canvas() {
  ProjectSaveV2 s;
  s.project_id = "bench-project";
  s.name = "Bench";
  s.created_at = 1;
  s.updated_at = 2;
  // Stated apart from the rows, so it has to agree with the number of nodes the loop below pushes.
  s.node_count = kNodes;
  s.viewport_json = R"({"x":0,"y":0,"zoom":1})";
  std::string pool;
  // Only entries after the first start with a comma, which gives "images/0.png","images/1.png"
  // with none left over at the end.
  for (int i = 0; i < kPoolEntries; ++i) pool += (i ? ",\"" : "\"") + ("images/" + std::to_string(i) + ".png\"");
  s.history_json = R"({"version":2,"past":[],"future":[],"imagePool":[)" + pool + "]}";
  s.designer_json = "";
  s.color = "";
  s.decision_records_json = "[]";
  s.operation_receipts_json = "[]";
  for (int i = 0; i < kNodes; ++i) {
    s.nodes.push_back(V2NodeRow{"n" + std::to_string(i), "imageGenNode", i * 1.5, i * 0.5, 240.0, 200.0,
                                std::nullopt, node_data(i)});
  }
  for (int i = 0; i < kEdges; ++i) {
    // The edges form a ring: e0 joins n0 to n1, and the modulo turns the last one, e4999, back
    // from n4999 to n0.
    s.edges.push_back(V2EdgeRow{"e" + std::to_string(i), "n" + std::to_string(i), "n" + std::to_string((i + 1) % kNodes),
                                "out", "in", "smooth", "{}"});
  }
  return s;
}

// Built on the first call and shared from then on. The benchmarks call it before their timed
// loops, so building 10,000 rows is not part of a measured time.
const ProjectSaveV2& the_canvas() {
  static const ProjectSaveV2 s = canvas();
  return s;
}

// One home for the whole process, made on the first call and destroyed at exit. All benchmarks
// therefore work on the same store and the same bare.db.
BenchHome& home() {
  static BenchHome h;
  return h;
}

// A connection with the store's settings to a file of its own, for the bare runs.
Db bare_db() {
  // Each bare benchmark opens this same file, so the tables may already exist and hold rows from
  // an earlier run.
  const std::string path = home().root + "/bare.db";
  auto db = Db::open(path, {.wal = true, .temp_store_memory = true});
  (void)db->exec(
      "CREATE TABLE IF NOT EXISTS project_nodes (project_id TEXT NOT NULL, node_id TEXT NOT NULL, node_type TEXT NOT "
      "NULL, position_x REAL NOT NULL DEFAULT 0, position_y REAL NOT NULL DEFAULT 0, width REAL, height REAL, "
      "parent_id TEXT, data_json TEXT NOT NULL DEFAULT '{}', PRIMARY KEY (project_id, node_id));"
      "CREATE INDEX IF NOT EXISTS idx_project_nodes_pid ON project_nodes(project_id);"
      "CREATE TABLE IF NOT EXISTS project_edges (project_id TEXT NOT NULL, edge_id TEXT NOT NULL, source TEXT NOT "
      "NULL, target TEXT NOT NULL, source_handle TEXT, target_handle TEXT, type TEXT, data_json TEXT NOT NULL "
      "DEFAULT '{}', PRIMARY KEY (project_id, edge_id));"
      "CREATE INDEX IF NOT EXISTS idx_project_edges_pid ON project_edges(project_id);");
  return std::move(*db);
}

// Replaces the project's rows: without the two deletes, a second call would collide with the
// primary keys of the first. The single transaction spares some 10,000 inserts a commit each.
void bare_write(Db& db, const ProjectSaveV2& s) {
  auto tx = Transaction::begin(db, Transaction::Kind::Deferred);
  (void)db.execute("DELETE FROM project_nodes WHERE project_id = ?1", s.project_id);
  (void)db.execute("DELETE FROM project_edges WHERE project_id = ?1", s.project_id);
  // Prepared once for all nodes, so the SQL is parsed once and each row costs only a reset, a bind
  // and a run.
  auto nodes = db.prepare(
      "INSERT INTO project_nodes (project_id, node_id, node_type, position_x, position_y, width, height, parent_id, "
      "data_json) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)");
  // SQLite takes new bindings only after a reset, so that comes first. The values must follow the
  // column order of the INSERT, as they are bound by position.
  for (const auto& n : s.nodes) {
    (void)nodes->reset();
    (void)nodes->bind_all(s.project_id, n.node_id, n.node_type, n.position_x, n.position_y, n.width, n.height,
                          n.parent_id, n.data_json);
    (void)nodes->run();
  }
  auto edges = db.prepare(
      "INSERT INTO project_edges (project_id, edge_id, source, target, source_handle, target_handle, type, "
      "data_json) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)");
  for (const auto& e : s.edges) {
    (void)edges->reset();
    (void)edges->bind_all(s.project_id, e.edge_id, e.source, e.target, e.source_handle, e.target_handle, e.type,
                          e.data_json);
    (void)edges->run();
  }
  (void)tx->commit();
}

// Saves the same project id each time, so after the first iteration the save meets a project that
// is already stored, as bare_write does with its rows.
void BM_StoreFullSave(benchmark::State& state) {
  const auto& s = the_canvas();
  for (auto _ : state) {
    auto saved = upsert_project_record_v2(s);
    if (!saved) state.SkipWithError(saved.error().c_str());
  }
}

// The same save as the web side sends it: JSON arguments decoded by the binding.
void BM_StoreFullSaveThroughBinding(benchmark::State& state) {
  const auto& s = the_canvas();
  // The arguments are assembled before the loop, so the time covers the command's run on them but
  // not their encoding.
  Json args = {{"projectId", s.project_id}, {"name", s.name}, {"createdAt", s.created_at},
               {"updatedAt", s.updated_at}, {"nodeCount", s.node_count}, {"viewportJson", s.viewport_json},
               {"historyJson", s.history_json}, {"designerJson", s.designer_json}, {"color", s.color},
               {"decisionRecordsJson", s.decision_records_json},
               {"operationReceiptsJson", s.operation_receipts_json}};
  args["nodes"] = encode_json(s.nodes);
  args["edges"] = encode_json(s.edges);
  const InvokeBody body{args};
  AppHandle app;
  // Looked up once, outside the timing. The name must be one that find_command knows, since the
  // loop calls through the row.
  const CommandRow* row = find_command("upsert_project_record_v2");
  for (auto _ : state) {
    Answer a = row->run(app, body);
    // When a call fails, its value is read as a string and becomes the benchmark's error message.
    if (!a.ok) state.SkipWithError(a.value.get<std::string>().c_str());
  }
}

void BM_BareInsertSameRows(benchmark::State& state) {
  Db db = bare_db();
  const auto& s = the_canvas();
  for (auto _ : state) bare_write(db, s);
}

void BM_StoreRead(benchmark::State& state) {
  (void)upsert_project_record_v2(the_canvas());
  for (auto _ : state) {
    auto record = get_project_record(the_canvas().project_id);
    // Two separate tests: the call itself may fail, or it may succeed and hold no record.
    if (!record || !*record) state.SkipWithError("read failed");
    benchmark::DoNotOptimize(record);
  }
}

void BM_BareReadSameRows(benchmark::State& state) {
  Db db = bare_db();
  // Writes the rows first, so this benchmark also works when a filter runs it alone.
  bare_write(db, the_canvas());
  for (auto _ : state) {
    size_t bytes = 0;
    // Both queries run in one read transaction and so see the same snapshot of nodes and edges.
    auto tx = Transaction::begin(db, Transaction::Kind::Deferred);
    // bare_write inserts in canvas order after clearing the project, so ordering by rowid returns
    // the nodes in that order.
    auto nodes = db.query(
        "SELECT node_id, node_type, position_x, position_y, width, height, parent_id, data_json FROM project_nodes "
        "WHERE project_id = ?1 ORDER BY rowid",
        the_canvas().project_id);
    while (*nodes->step()) {
      bytes += nodes->column_text(0).size() + nodes->column_text(1).size() + nodes->column_text(7).size();
      // Keeps the compiler from dropping the reads of the two position columns, whose sum is not
      // used otherwise.
      benchmark::DoNotOptimize(nodes->column_double(2) + nodes->column_double(3));
    }
    auto edges = db.query(
        "SELECT edge_id, source, target, source_handle, target_handle, type, data_json FROM project_edges "
        "WHERE project_id = ?1 ORDER BY rowid",
        the_canvas().project_id);
    while (*edges->step()) bytes += edges->column_text(0).size() + edges->column_text(6).size();
    (void)tx->commit();
    benchmark::DoNotOptimize(bytes);
  }
}

void BM_StoreOneNodeDelta(benchmark::State& state) {
  (void)upsert_project_record_v2(the_canvas());
  // Rises with each iteration, so every delta carries a new position and new data instead of
  // repeating the last write.
  int64_t tick = 10;
  for (auto _ : state) {
    NodeDelta change{"n42", "update"};
    change.position_x = static_cast<double>(tick);
    // The modulo keeps the index within the canvas, so any image reference stays within the pool:
    // tick 5010 gives the data of node 10, which refers to entry 1.
    change.data_json = node_data(static_cast<int>(tick % kNodes));
    // The tick is raised here, after the position took the old value: the first delta has position
    // 10 and passes 11.
    ProjectDeltaPayload d{the_canvas().project_id, ++tick, kNodes, {change}, {}};
    // The history with its 500 pool entries goes along with each delta, so handling it is part of
    // the measured time.
    d.history_json = the_canvas().history_json;
    auto saved = upsert_project_delta(d);
    if (!saved) state.SkipWithError(saved.error().c_str());
  }
}

void BM_BareOneRowUpdate(benchmark::State& state) {
  Db db = bare_db();
  // Row n42 has to exist, or the UPDATE would match nothing and the loop would time empty
  // transactions.
  bare_write(db, the_canvas());
  int64_t tick = 10;
  for (auto _ : state) {
    auto tx = Transaction::begin(db, Transaction::Kind::Deferred);
    (void)db.execute(
        "UPDATE project_nodes SET position_x = ?1, data_json = ?2 WHERE project_id = ?3 AND node_id = 'n42'",
        static_cast<double>(++tick), node_data(static_cast<int>(tick % kNodes)), the_canvas().project_id);
    (void)tx->commit();
  }
}

// What every project command pays before its own statements.
void BM_StoreOpen(benchmark::State& state) {
  (void)upsert_project_record_v2(the_canvas());
  // The result goes out of scope at the end of each iteration, so its destruction is timed
  // together with the open.
  for (auto _ : state) {
    auto db = open_project_store();
    benchmark::DoNotOptimize(db);
  }
}

BENCHMARK(BM_StoreFullSave)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StoreFullSaveThroughBinding)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareInsertSameRows)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StoreRead)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareReadSameRows)->Unit(benchmark::kMillisecond);
// Microseconds from here on, as these runs touch one node or only open the store, while those
// above handle the whole canvas.
BENCHMARK(BM_StoreOneNodeDelta)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BareOneRowUpdate)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_StoreOpen)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace vz

// Written out because BENCHMARK_MAIN would leave no place for the call that has to come first.
int main(int argc, char** argv) {
  vz::home();  // before any store call reads the environment
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
