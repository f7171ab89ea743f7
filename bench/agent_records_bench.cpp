// Host time per agent record call on a projects.db holding 50 threads and
// 20,000 turn events, split into the opener, the schema step and the rest
// (the body's own checks and SQL). Each benchmark reports its p50 and p99.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "agent/live_stream.hpp"
#include "agent/records.hpp"
#include "agent/tables.hpp"
#include "app/dispatcher.hpp"
#include "bench_home.hpp"
#include "storage/projects_db.hpp"
#include "core/json.hpp"
#include "platform/allocator.hpp"
#include "platform/app_handle.hpp"

namespace vz {
namespace {

// Each benchmark wraps one agent record call in a lambda and hands it to a shared timing loop,
// which feeds the measured time to Google Benchmark and sorts the samples for percentiles. All of
// them work on one lazily built database under a private HOME, so that fixture has to exist before
// any connection is opened. The save benchmarks keep the last revision they were given and send it
// with the next save. The command benchmark keeps its own clocks, because it splits a single
// request into parse, run and answer.
constexpr int kThreads = 50;
constexpr int kEvents = 20'000;
constexpr size_t kLargeSessionBytes = 4 * 1024 * 1024;


// Seeding and the benchmarks share these names, so a benchmark that wants a seeded thread must
// pass a number below kThreads.
std::string thread_id(int i) { return "thread-" + std::to_string(i); }

// Ten consecutive times share a turn id: 20001 / 10 gives turn-2000. Seeded events of one thread
// lie 50 apart, so each has its own turn: thread-3 has times 3 and 53, in turn-0 and turn-5.
std::string event_json(const std::string& id, const std::string& thread, int64_t at) {
  return write_json(Json{{"eventId", id}, {"projectId", "bench"}, {"threadId", thread}, {"turnId", "turn-" + std::to_string(at / 10)},
                         {"kind", "expression-visible"}, {"occurredAt", at}, {"visibleToUser", true},
                         {"text", "The harbour scene is ready for review; two shots need a wider lens."}});
}

// `padding` bytes of `unit` repeated (ASCII or one UTF-8 character) in a last message.
std::string session_json(const std::string& thread, int64_t updated, size_t padding, std::string_view unit = "x") {
  Json messages = Json::array();
  for (int i = 0; i < 20; ++i) {
    messages.push_back(Json{{"role", i % 2 ? "assistant" : "user"}, {"content", "message " + std::to_string(i)}});
  }
  // Zero padding leaves the tool message out altogether, so the small session holds just the 20
  // short messages.
  if (padding > 0) {
    std::string content;
    // The loop stops before a unit would pass the limit, so a character is never cut. With a
    // three-byte unit and 2,097,152 bytes it adds 699,050 characters, 2,097,150 bytes in all.
    content.reserve(padding);
    while (content.size() + unit.size() <= padding) content += unit;
    messages.push_back(Json{{"role", "tool"}, {"content", content}});
  }
  return write_json(Json{{"schemaVersion", 1}, {"projectId", "bench"}, {"threadId", thread}, {"modelId", "m"},
                         {"updatedAt", updated}, {"messages", messages}});
}

// Built once for the whole run.
struct Fixture {
  // Declared first and so constructed first: HOME already points at the private folder when the
  // constructor body opens the store.
  BenchHome home;
  // -1 means no save has answered yet. The two revisions are separate because the small and the
  // large session belong to different threads.
  int64_t session_revision = -1;
  int64_t large_revision = -1;
  int64_t next_event = 0;
  Fixture() {
    set_up_allocator();  // as the host does at start
    for (int t = 0; t < kThreads; ++t) {
      Json thread{{"schemaVersion", 1}, {"id", thread_id(t)}, {"projectId", "bench"}, {"createdAt", 1}, {"updatedAt", 2},
                  {"title", "Thread"}, {"model", "m"}, {"deepThinking", false}, {"webSearchAllowed", true}};
      (void)save_agent_turn_thread_vnext({"bench", write_json(thread), std::nullopt});
    }
    Db* db = *open_agent_record_store();
    (void)db->exec("BEGIN");
    // One transaction holds all the inserts, so SQLite commits once and not 20,000 times. The
    // threads take turns, which gives each of the 50 exactly 400 events.
    for (int i = 0; i < kEvents; ++i) {
      const std::string thread = thread_id(i % kThreads);
      (void)db->execute("INSERT INTO agent_vnext_turn_events VALUES (?1, 'bench', ?2, 'turn', 'expression-visible', ?3, ?4)",
                        "seed-" + std::to_string(i), thread, event_json("seed", thread, i), static_cast<int64_t>(i));
    }
    (void)db->exec("COMMIT");
    // The steady state of a file in use: the bulk load checkpointed into the database.
    (void)db->exec("PRAGMA wal_checkpoint(TRUNCATE)");
  }
};

// Built on the first call and kept until the process exits, so every benchmark sees the rows that
// earlier ones wrote.
Fixture& fixture() {
  static Fixture* f = new Fixture();
  return *f;
}

template <class F>
void timed(benchmark::State& state, F&& call) {
  // Seeding happens here, before the loop, so it never falls into a sample.
  fixture();
  std::vector<double> samples;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    call();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // Benchmarks registered with UseManualTime report this value, so the bookkeeping around the
    // call stays out of the result.
    state.SetIterationTime(seconds);
    samples.push_back(seconds * 1e6);
  }
  std::sort(samples.begin(), samples.end());
  // With 500 samples p50 is index 250 and p99 is index 495, leaving four slower ones above it.
  // With 20 samples p99 is index 19, the slowest.
  state.counters["p50_us"] = samples[samples.size() / 2];
  state.counters["p99_us"] = samples[std::min(samples.size() - 1, samples.size() * 99 / 100)];
}

// A connection opened afresh, as every call did before the agent commands kept theirs.
void FreshOpener(benchmark::State& state) {
  // The returned temporary is destroyed inside the lambda, so releasing whatever it owns is timed
  // along with the open.
  timed(state, [] { benchmark::DoNotOptimize(open_projects_db()); });
}

// What a call's opener now costs: the path resolved and the kept connection checked against the file.
void Opener(benchmark::State& state) {
  timed(state, [] { benchmark::DoNotOptimize(kept_agent_connection()); });
}

void SchemaStep(benchmark::State& state) {
  // Needed ahead of timed(), which would build the fixture too late: the connection on the next
  // line must open under the private HOME.
  fixture();
  auto db = open_projects_db();
  // The fixture has already inserted into the agent tables, so this times the step on a database
  // that has its schema, over one connection.
  timed(state, [&] { benchmark::DoNotOptimize(ensure_agent_schema(*db)); });
}

void EventSave(benchmark::State& state) {
  timed(state, [] {
    auto& f = fixture();
    // The counter lives in the fixture, so ids do not repeat. The first event is bench-event-0 at
    // time 20001, because the counter has already moved on when the time is computed; that is
    // later than every seeded event.
    const std::string id = "bench-event-" + std::to_string(f.next_event++);
    benchmark::DoNotOptimize(save_agent_turn_event_vnext({"bench", event_json(id, thread_id(7), kEvents + f.next_event)}));
  });
}

void EventList(benchmark::State& state) {
  // Thread 3 gets no events from EventSave, which writes to thread 7, so the list stays at the 400
  // seeded ones.
  timed(state, [] { benchmark::DoNotOptimize(list_agent_turn_events_vnext("bench", thread_id(3))); });
}

void SessionLoad(benchmark::State& state) {
  timed(state, [] { benchmark::DoNotOptimize(load_agent_main_brain_session("bench", thread_id(5))); });
}

void SessionSave(benchmark::State& state) {
  timed(state, [] {
    auto& f = fixture();
    // Left empty for the first save; after that it carries the revision the previous save
    // answered. A failed save leaves the stored revision as it was.
    std::optional<int64_t> expected;
    if (f.session_revision >= 0) expected = f.session_revision;
    auto saved = save_agent_main_brain_session({"bench", session_json(thread_id(5), 10, 0), expected});
    if (saved) f.session_revision = saved->revision;
  });
}

void LargeSessionSave(benchmark::State& state) {
  // Built once outside the timed call, unlike in SessionSave, where making the small text is part
  // of each sample.
  const std::string text = session_json(thread_id(9), 10, kLargeSessionBytes);
  timed(state, [&] {
    auto& f = fixture();
    std::optional<int64_t> expected;
    if (f.large_revision >= 0) expected = f.large_revision;
    auto saved = save_agent_main_brain_session({"bench", text, expected});
    if (saved) f.large_revision = saved->revision;
  });
}

// A 2 MiB session save as the channel carries it: the /ipc body parsed, the
// binding run (payload decoding, document checks, SQL), the answer written.
// The argument picks the text: 0 ASCII, 1 Chinese (three-byte UTF-8 throughout).
void SessionSaveCommand(benchmark::State& state) {
  fixture();
  const CommandRow* row = find_command("save_agent_main_brain_session");
  AppHandle app;
  // Each argument gets its own thread, 11 or 12, so both runs begin with a session that has no
  // revision yet.
  const std::string session = session_json(thread_id(11 + static_cast<int>(state.range(0))), 10, 2 * 1024 * 1024,
                                           state.range(0) == 0 ? "x" : "雨");
  std::optional<int64_t> revision;
  std::vector<double> parse_ms, run_ms, answer_ms;
  using Clock = std::chrono::steady_clock;
  auto ms_since = [](Clock::time_point from) { return std::chrono::duration<double, std::milli>(Clock::now() - from).count(); };
  for (auto _ : state) {
    // The body is rebuilt for every iteration because the revision changes, and this happens
    // before the clock starts. A null revision stands for the first save.
    Json payload{{"projectId", "bench"}, {"sessionJson", session}, {"expectedRevision", revision ? Json(*revision) : Json()}};
    const std::string body = write_json(Json{{"cmd", "save_agent_main_brain_session"}, {"args", {{"payload", payload}}}});
    const auto start = Clock::now();
    auto parsed = parse_json(body);
    parse_ms.push_back(ms_since(start));
    auto at = Clock::now();
    // The arguments are moved out of the parsed body, not copied, and the move counts towards
    // run_ms.
    InvokeBody args{std::move((*parsed)["args"])};
    Answer answer = row->run(app, args);
    run_ms.push_back(ms_since(at));
    at = Clock::now();
    // A command may answer with finished text or with a value; only the value still has to be
    // written out here.
    benchmark::DoNotOptimize(answer.json_text.empty() ? write_json(answer.value) : answer.json_text);
    answer_ms.push_back(ms_since(at));
    // The total runs from before the parse to after the answer, so it also includes the small gaps
    // between the three parts.
    state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
    if (answer.ok) revision = answer.value["revision"].get<int64_t>();
  }
  // Takes its vector by value, so sorting leaves the caller's samples in order. For 20 samples it
  // picks index 10, the upper of the two middle ones.
  auto median = [](std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
  };
  state.counters["parse_ms"] = median(parse_ms);
  state.counters["run_ms"] = median(run_ms);
  state.counters["answer_ms"] = median(answer_ms);
}

void LiveStreamUpsert(benchmark::State& state) {
  // The rows are built once, outside the timing: two turns of the same thread, sent together in
  // one call.
  const std::vector<LiveStreamTurnRow> rows = {
      {"bench", "turn-1", thread_id(1), R"({"text":"partial answer","thinking":"","tools":[]})", 5},
      {"bench", "turn-2", thread_id(1), R"({"text":"another partial answer","thinking":"","tools":[]})", 6}};
  timed(state, [&] { benchmark::DoNotOptimize(upsert_live_stream_turns(rows)); });
}

// The fixed iteration count also fixes how much data a run adds: EventSave leaves 500 more events
// in the table that EventList then reads.
BENCHMARK(FreshOpener)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(500);
BENCHMARK(Opener)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(500);
BENCHMARK(SchemaStep)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(500);
BENCHMARK(EventSave)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(500);
BENCHMARK(EventList)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(500);
BENCHMARK(SessionLoad)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(500);
BENCHMARK(SessionSave)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(500);
BENCHMARK(LiveStreamUpsert)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(500);
BENCHMARK(SessionSaveCommand)->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(LargeSessionSave)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace
}  // namespace vz

BENCHMARK_MAIN();
