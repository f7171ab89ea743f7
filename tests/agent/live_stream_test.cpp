// Live-stream turns: last write wins, load order, scoped deletes, and the
// empty delete that opens nothing.
#include "agent/agent_fixture.hpp"

namespace vz::test {
namespace {

using LiveStreamTest = AgentTest;

// Checks how live-stream turns are written, read back and removed, with project and turn id
// together as the key. Rows are taken in object or array form, and both may be mixed in one call.
// Unlike the versioned agent records these carry no revision, so a save simply replaces what is
// there. Loads return one project's turns by ascending update time.
TEST_F(LiveStreamTest, UpsertLoadAndDelete) {
  EXPECT_EQ(answer("delete_live_stream_turns", R"({"projectId":"p","turnIds":[]})"), "null");
  EXPECT_FALSE(store_exists()) << "an empty delete opens nothing";
  EXPECT_EQ(answer("upsert_live_stream_turns", R"({"rows":[]})"), "null");
  // An upsert without rows still creates the table; if it were missing, the query would fail and
  // count would give -1.
  EXPECT_EQ(count("SELECT COUNT(*) FROM live_stream_turns"), 0);
  EXPECT_EQ(answer("upsert_live_stream_turns",
                   R"({"rows":[{"projectId":"p","turnId":"a","threadId":"th","stateJson":"{}","updatedAt":5},)"
                   R"(["p","b","th","{\"x\":1}",3],{"projectId":"q","turnId":"a","threadId":"th","stateJson":"","updatedAt":-1}]})"),
            "null");
  // Same turn again with an older time: the last write wins.
  EXPECT_EQ(answer("upsert_live_stream_turns",
                   R"({"rows":[{"projectId":"p","turnId":"b","threadId":"th2","stateJson":"{ }","updatedAt":1}]})"),
            "null");
  // The second write replaced the thread, the state and the time of b, moving it from 3 to 1 and
  // so ahead of a at 5. The state text comes back as sent, with the space in "{ }" kept.
  EXPECT_EQ(answer("load_live_stream_turns", R"({"projectId":"p"})"),
            R"([{"projectId":"p","turnId":"b","threadId":"th2","stateJson":"{ }","updatedAt":1},)"
            R"({"projectId":"p","turnId":"a","threadId":"th","stateJson":"{}","updatedAt":5}])");
  // Repeated and unknown turn ids are accepted without an error.
  EXPECT_EQ(answer("delete_live_stream_turns", R"({"projectId":"p","turnIds":["a","a","zz"]})"), "null");
  // Project q also has a turn a, which survives the delete in p. Its empty state and negative time
  // were stored unchanged.
  EXPECT_EQ(answer("load_live_stream_turns", R"({"projectId":"q"})"),
            R"([{"projectId":"q","turnId":"a","threadId":"th","stateJson":"","updatedAt":-1}])");
  EXPECT_EQ(answer("load_live_stream_turns", R"({"projectId":"none"})"), "[]");
}

// Separates two kinds of failure: a row that does not decode stops the call before the store is
// opened, while a row that the database refuses stops it partway through.
TEST_F(LiveStreamTest, RowsThatDoNotDecodeStopTheWholeUpsert) {
  EXPECT_EQ(answer("upsert_live_stream_turns", R"({"rows":[["p","t","th","{}"]]})"),
            "error: invalid args `rows` for command `upsert_live_stream_turns`: invalid length 4, expected struct "
            "LiveStreamTurnRow with 5 elements");
  EXPECT_EQ(answer("upsert_live_stream_turns", R"({"rows":["x"]})"),
            "error: invalid args `rows` for command `upsert_live_stream_turns`: invalid type: string \"x\", expected "
            "struct LiveStreamTurnRow");
  EXPECT_FALSE(store_exists());
  // A third row that fails leaves the first two written.
  exec("CREATE TABLE live_stream_turns (project_id TEXT NOT NULL, turn_id TEXT NOT NULL, thread_id TEXT NOT NULL, "
       "state_json TEXT NOT NULL, updated_at INTEGER NOT NULL, PRIMARY KEY(project_id, turn_id))");
  // Refuses only turn c, which makes the third insert of the next call fail at a known point.
  exec("CREATE TRIGGER refuse BEFORE INSERT ON live_stream_turns WHEN NEW.turn_id = 'c' "
       "BEGIN SELECT RAISE(ABORT, 'no c'); END");
  EXPECT_EQ(answer("upsert_live_stream_turns",
                   R"({"rows":[["p","a","th","{}",1],["p","b","th","{}",2],["p","c","th","{}",3],["p","d","th","{}",4]]})"),
            "error: Failed to upsert live stream turn: no c");
  // Rows a and b stay because the upsert does not undo earlier rows, and d is not written because
  // the call stops at c.
  EXPECT_EQ(count("SELECT COUNT(*) FROM live_stream_turns"), 2);
}

}  // namespace
}  // namespace vz::test
