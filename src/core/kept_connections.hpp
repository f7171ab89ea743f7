// Connections kept open for the life of a thread, one per database file, so a
// hot path skips the open, the connection settings and its schema step. A kept
// connection follows its file: when the path names another file than the one
// it opened (moved away, replaced, deleted), it is closed and the path opened again.
#pragma once

#include <functional>
#include <initializer_list>
#include <string>

#include "core/sqlite.hpp"

namespace vz {

// A schema or upkeep step, run once on each kept connection per distinct key
// (a key may name what the step depends on, such as a folder).
struct ConnectionStep {
  std::string key;
  std::function<Status(Db&)> run;
};

// Files one thread keeps open at most; the least recently opened goes first.
inline constexpr size_t kMaxKeptConnectionsPerThread = 4;

// This thread's connection to `path`, opened with `options` when there is none
// (or its file changed), with each step run on it once; a failing step fails
// the call and runs again next time. A connection in a transaction (a caller
// further up the stack) is not handed out twice: a second one is opened. The
// pointer stays valid while the connection is in a transaction, else until
// this thread's next call here.
[[nodiscard]] Result<Db*> kept_connection(const std::string& path, const DbOptions& options,
                                          std::initializer_list<ConnectionStep> steps = {});

// Closes this thread's kept connections (those not in a transaction).
void close_kept_connections();
// Retires every thread's kept connections: each thread closes its own at its
// next call here and opens the file again (the storage root moved).
void retire_kept_connections();

}  // namespace vz
