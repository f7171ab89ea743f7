// The per-thread table of kept connections, checked against the file's identity
// on every use.
#include "core/kept_connections.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <optional>
#include <vector>

namespace vz {
namespace {

struct FileIdentity {
  dev_t device = 0;
  ino_t inode = 0;
  bool operator==(const FileIdentity&) const = default;
};

// Raised by retire_kept_connections; a connection opened under an older value is closed.
std::atomic<uint64_t> current_epoch{0};

struct KeptConnection {
  std::string path;
  FileIdentity file;
  uint64_t epoch = 0;
  Db db;
  std::vector<std::string> done;  // keys of the steps run
};

std::optional<FileIdentity> identity_of(const std::string& path) {
  struct stat info{};
  if (::stat(path.c_str(), &info) != 0) return std::nullopt;
  return FileIdentity{info.st_dev, info.st_ino};
}

// Entries are held by pointer so a caller's Db stays put while others come and go.
std::vector<std::unique_ptr<KeptConnection>>& kept() {
  thread_local std::vector<std::unique_ptr<KeptConnection>> connections;
  return connections;
}

Status run_steps(KeptConnection& entry, std::initializer_list<ConnectionStep> steps) {
  for (const auto& step : steps) {
    if (std::find(entry.done.begin(), entry.done.end(), step.key) != entry.done.end()) continue;
    if (auto s = step.run(entry.db); !s) return s;
    entry.done.push_back(step.key);
  }
  return ok();
}

// A connection inside a transaction belongs to a caller further up this
// thread's stack: it is neither handed out again nor closed.
bool busy(const KeptConnection& entry) { return entry.db.in_transaction(); }

}  // namespace

Result<Db*> kept_connection(const std::string& path, const DbOptions& options,
                            std::initializer_list<ConnectionStep> steps) {
  auto& connections = kept();
  const std::optional<FileIdentity> file = identity_of(path);
  const uint64_t epoch = current_epoch.load(std::memory_order_acquire);
  KeptConnection* found = nullptr;
  for (auto it = connections.begin(); it != connections.end();) {
    KeptConnection& entry = **it;
    if (entry.epoch != epoch && !busy(entry)) {
      it = connections.erase(it);
    } else if (entry.path != path || busy(entry)) {
      ++it;
    } else if (found == nullptr && file == std::optional<FileIdentity>(entry.file)) {
      found = &entry;
      ++it;
    } else {
      it = connections.erase(it);  // its file moved, was replaced or is gone
    }
  }
  if (found == nullptr) {
    // The table is this thread's own, so its connections never serve another thread.
    DbOptions own = options;
    own.one_thread = true;
    auto db = Db::open(path, own);
    if (!db) return fail(db.error());
    if (connections.size() >= kMaxKeptConnectionsPerThread) {
      auto idle = std::find_if(connections.begin(), connections.end(), [](const auto& c) { return !busy(*c); });
      if (idle != connections.end()) connections.erase(idle);
    }
    // Without an identity (the file vanished at once) the next use opens it again.
    connections.push_back(std::make_unique<KeptConnection>(
        KeptConnection{path, identity_of(path).value_or(FileIdentity{}), epoch, std::move(*db), {}}));
    found = connections.back().get();
  }
  if (auto s = run_steps(*found, steps); !s) return fail(s.error());
  return &found->db;
}

void retire_kept_connections() {
  current_epoch.fetch_add(1, std::memory_order_acq_rel);
  close_kept_connections();
}

void close_kept_connections() {
  auto& connections = kept();
  std::erase_if(connections, [](const auto& c) { return !busy(*c); });
}

}  // namespace vz
