#include "maintenance/migration.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>

#include "assets/generation_history.hpp"
#include "assets/store.hpp"
#include "core/fs.hpp"
#include "core/kept_connections.hpp"
#include "core/log.hpp"
#include "core/paths.hpp"
#include "core/sqlite.hpp"
#include "core/text.hpp"
#include "files/path_guard.hpp"
#include "maintenance/settings.hpp"
#include "platform/folders.hpp"
#include "storage/config.hpp"
#include "storage/placement.hpp"
#include "storage/root_lease.hpp"
#include "storage/system_folders.hpp"

namespace vz {
namespace fs = std::filesystem;
namespace {

constexpr std::string_view kTarget = "vellumora_zezaze_lib::commands::storage";
constexpr size_t kCopyBlockBytes = 1 << 20;
// Media kind folders of migrate_storage and check_path_has_data, in order.
constexpr const char* kMediaKindFolders[] = {"tts", "images", "music", "videos", "director3d"};
constexpr const char* kAppDataMediaFolders[] = {"assets", "images", "videos", "music", "tts"};
// projects.db goes last: its presence in a new root marks the copy complete.
constexpr const char* kRootDatabasesInCopyOrder[] = {"assets.db", "chat.db", "projects.db"};
// page-storage.db holds what the page keeps for later (its settings among them).
constexpr const char* kAppDataDatabasesInCopyOrder[] = {"page-storage.db", "assets.db", "projects.db"};
// Lies beside the databases of a new folder while a migration copies into it
// and goes once the switch is on disk. It lists every file the run places
// there, each written before the file takes its name. A later run that finds
// it knows those files (and its temporary copies) as unfinished work of its
// own (a run killed midway): it removes the databases, replaces media that no
// longer match the source, and copies again, instead of refusing them or
// switching to a copy that may be stale. Files it does not list are the
// user's and are never replaced.
constexpr const char* kMigrationInProgressFile = ".migration-in-progress";

// What one migration made, so that a failure removes exactly that.
class MadeThings {
 public:
  MadeThings() = default;
  MadeThings(const MadeThings&) = delete;
  MadeThings& operator=(const MadeThings&) = delete;
  ~MadeThings() {
    if (!kept_) undo();
  }
  void folder(std::string path) { folders_.push_back(std::move(path)); }
  void file(std::string path) { files_.push_back(std::move(path)); }
  void keep() { kept_ = true; }

 private:
  void undo() {
    for (auto it = files_.rbegin(); it != files_.rend(); ++it) ::unlink(it->c_str());
    for (auto it = folders_.rbegin(); it != folders_.rend(); ++it) ::rmdir(it->c_str());
  }
  std::vector<std::string> folders_;
  std::vector<std::string> files_;
  bool kept_ = false;
};

struct Totals {
  uint64_t files = 0;
  uint64_t bytes = 0;
};

Status probe_step(const MigrationProbe& probe, std::string_view step, const std::string& file) {
  return probe ? probe(step, file) : ok();
}

bool is_folder(const std::string& path) {
  struct stat info{};
  return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// Creates `folder` and its missing parents, recording each one made.
Status make_folders(const std::string& folder, MadeThings* made) {
  std::vector<std::string> missing;
  for (fs::path p(folder); !p.empty() && !path_exists(p.string()); p = p.parent_path()) {
    missing.push_back(p.string());
    if (p == p.parent_path()) break;
  }
  for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
    if (::mkdir(it->c_str(), 0755) != 0) {
      if (errno == EEXIST && is_folder(*it)) continue;
      return fail(system_error_text(errno));
    }
    if (made != nullptr) made->folder(*it);
  }
  return ok();
}

Result<bool> same_bytes(const std::string& a, const std::string& b) {
  struct stat sa{}, sb{};
  if (::stat(a.c_str(), &sa) != 0 || ::stat(b.c_str(), &sb) != 0) return fail(system_error_text(errno));
  if (!S_ISREG(sb.st_mode) || sa.st_size != sb.st_size) return false;
  const int fa = ::open(a.c_str(), O_RDONLY | O_CLOEXEC);
  const int fb = ::open(b.c_str(), O_RDONLY | O_CLOEXEC);
  bool same = fa >= 0 && fb >= 0;
  std::string ba(kCopyBlockBytes, '\0'), bb(kCopyBlockBytes, '\0');
  while (same) {
    const ssize_t na = ::read(fa, ba.data(), ba.size());
    const ssize_t nb = ::read(fb, bb.data(), bb.size());
    if (na < 0 || nb < 0 || na != nb) {
      same = false;
    } else if (na == 0) {
      break;
    } else {
      same = ba.compare(0, na, bb, 0, nb) == 0;
    }
  }
  if (fa >= 0) ::close(fa);
  if (fb >= 0) ::close(fb);
  return same;
}

Status fsync_file(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return fail(system_error_text(errno));
  const int rc = ::fsync(fd);
  const int error = errno;
  ::close(fd);
  if (rc != 0) return fail(system_error_text(error));
  return ok();
}

// Whether a finished copy may take the place of a file already there (one a
// killed run of the same migration left).
enum class Placing { NeverOver, OverOurOwn };

// Moves the finished temporary file into place and drops the temporary name.
Status place_file(const std::string& temp, const std::string& target, const MigrationProbe& probe,
                  Placing placing = Placing::NeverOver) {
  if (auto s = probe_step(probe, "rename", target); !s) return s;
  if (placing == Placing::OverOurOwn) {
    if (::rename(temp.c_str(), target.c_str()) != 0) return fail(system_error_text(errno));
    return ok();
  }
  if (::link(temp.c_str(), target.c_str()) != 0) {
    if (errno == EEXIST) return fail("Target file already exists: " + target);
    return fail(system_error_text(errno));
  }
  ::unlink(temp.c_str());
  return ok();
}

// One regular file copied through a temporary file beside the target, flushed
// to disk before it takes the target's name.
Status copy_file_safely(const std::string& source, const std::string& target, const MigrationProbe& probe,
                        Placing placing = Placing::NeverOver) {
  auto temp = temp_file_path_for(target);
  if (!temp) return fail(temp.error());
  auto failed = [&](std::string why) {
    ::unlink(temp->c_str());
    return fail(std::move(why));
  };
  if (auto s = probe_step(probe, "copy", target); !s) return s;
  const int in = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return fail(system_error_text(errno));
  const int out = ::open(temp->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (out < 0) {
    const int error = errno;
    ::close(in);
    return fail(system_error_text(error));
  }
  std::string block(kCopyBlockBytes, '\0');
  Status copied = ok();
  while (copied) {
    const ssize_t n = ::read(in, block.data(), block.size());
    if (n < 0) {
      copied = fail(system_error_text(errno));
    } else if (n == 0) {
      break;
    } else {
      copied = write_all(out, std::string_view(block.data(), static_cast<size_t>(n)));
    }
  }
  ::close(in);
  if (copied) copied = probe_step(probe, "fsync", target);
  if (copied && ::fsync(out) != 0) copied = fail(system_error_text(errno));
  ::close(out);
  if (!copied) return failed(copied.error());
  if (auto placed = place_file(*temp, target, probe, placing); !placed) return failed(placed.error());
  return ok();
}

// The in-progress mark of one migration target (see kMigrationInProgressFile).
// Paths are listed one per line, with "%" and line breaks escaped.
class MigrationMark {
 public:
  // Starts the mark at `path`, or continues the one a killed run left there
  // (whose files are then this run's to replace). A new mark is recorded as
  // made, so a failure takes it away; a continued one stays with what it lists.
  static Result<MigrationMark> begin(const std::string& path, MadeThings& made) {
    MigrationMark mark;
    mark.path_ = path;
    mark.continued_ = path_exists(path);
    if (mark.continued_) {
      const std::string text = read_text(path);
      for (std::string_view line : split(text, '\n')) {
        if (!line.empty()) mark.listed_.insert(unescaped(line));
      }
    }
    mark.fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (mark.fd_ < 0) return fail("Failed to mark the migration in progress: " + system_error_text(errno));
    if (!mark.continued_) made.file(path);
    if (::fsync(mark.fd_) != 0) return fail("Failed to mark the migration in progress: " + system_error_text(errno));
    return mark;
  }
  MigrationMark(MigrationMark&& other) noexcept
      : path_(std::move(other.path_)),
        listed_(std::move(other.listed_)),
        continued_(other.continued_),
        fd_(std::exchange(other.fd_, -1)) {}
  MigrationMark(const MigrationMark&) = delete;
  MigrationMark& operator=(const MigrationMark&) = delete;
  MigrationMark& operator=(MigrationMark&&) = delete;
  ~MigrationMark() {
    if (fd_ >= 0) ::close(fd_);
  }

  [[nodiscard]] bool continued() const { return continued_; }
  // A file an earlier, killed run placed.
  [[nodiscard]] bool placed_before(const std::string& file) const { return listed_.count(file) > 0; }
  // Lists `file` before it takes its name. The process may be killed at any
  // moment, not the machine, so the line needs no flush of its own.
  [[nodiscard]] Status note(const std::string& file) {
    if (auto s = write_all(fd_, escaped(file) + "\n"); !s) {
      return fail("Failed to mark the migration in progress: " + s.error());
    }
    return ok();
  }
  // The switch is on disk: the folder holds a finished copy.
  void finish() {
    ::close(std::exchange(fd_, -1));
    ::unlink(path_.c_str());
  }

 private:
  MigrationMark() = default;
  static std::string escaped(std::string_view text) {
    std::string out;
    for (char c : text) out += c == '%' ? std::string("%25") : c == '\n' ? std::string("%0A") : std::string(1, c);
    return out;
  }
  static std::string unescaped(std::string_view text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
      if (text.substr(i, 3) == "%25") {
        out += '%';
        i += 2;
      } else if (text.substr(i, 3) == "%0A") {
        out += '\n';
        i += 2;
      } else {
        out += text[i];
      }
    }
    return out;
  }
  static std::string read_text(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  std::string path_;
  std::set<std::string> listed_;
  bool continued_ = false;
  int fd_ = -1;
};

// Copies a folder tree (links followed, each folder once) into `target`,
// which exists. A file already there with the same bytes counts as copied; one
// with other bytes is replaced when a killed run of this migration placed it,
// and otherwise ends the copy naming it.
Status copy_tree_with_sizes(const std::string& source, const std::string& target, MadeThings& made,
                            MigrationMark& mark, const MigrationProbe& probe, Totals& totals,
                            std::set<std::pair<dev_t, ino_t>>& seen) {
  struct stat self{};
  if (::stat(source.c_str(), &self) != 0 || !seen.emplace(self.st_dev, self.st_ino).second) return ok();
  std::error_code ec;
  fs::directory_iterator it(source, ec);
  if (ec) return ok();
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    const std::string from = it->path().string();
    const std::string to = target + "/" + it->path().filename().string();
    struct stat info{};
    if (::stat(from.c_str(), &info) != 0) {
      if (::lstat(from.c_str(), &info) == 0 && S_ISLNK(info.st_mode)) continue;  // a dangling link holds nothing
      return fail("Failed to read metadata of " + from + ": " + system_error_text(errno));
    }
    if (S_ISDIR(info.st_mode)) {
      if (auto s = make_folders(to, &made); !s) return fail("Failed to create dir " + to + ": " + s.error());
      if (auto s = copy_tree_with_sizes(from, to, made, mark, probe, totals, seen); !s) return s;
    } else if (S_ISREG(info.st_mode)) {
      if (path_exists(to)) {
        auto same = same_bytes(from, to);
        if (!same) return fail("Failed to copy " + from + ": " + same.error());
        if (!*same && !mark.placed_before(to)) return fail("Target file already exists with different content: " + to);
        // The mark goes on listing it, whatever happens to this run.
        if (!*same) {
          if (auto s = copy_file_safely(from, to, probe, Placing::OverOurOwn); !s) {
            return fail("Failed to copy " + from + ": " + s.error());
          }
        }
      } else {
        if (auto s = mark.note(to); !s) return s;
        if (auto s = copy_file_safely(from, to, probe); !s) return fail("Failed to copy " + from + ": " + s.error());
        made.file(to);
      }
      ++totals.files;
      totals.bytes += static_cast<uint64_t>(info.st_size);
    }
  }
  return ok();
}

Status copy_tree_with_sizes(const std::string& source, const std::string& target, MadeThings& made,
                            MigrationMark& mark, const MigrationProbe& probe, Totals& totals) {
  std::set<std::pair<dev_t, ino_t>> seen;
  return copy_tree_with_sizes(source, target, made, mark, probe, totals, seen);
}

using DatabaseEdit = std::function<void(Db&)>;

// A database copied through SQLite's online backup (a consistent copy that
// holds what the write-ahead log holds), edited when asked, checked with
// integrity_check and flushed before it takes its name.
Status copy_database(const std::string& source, const std::string& target, const MigrationProbe& probe,
                     const DatabaseEdit& edit, MadeThings& made, MigrationMark& mark, Totals& totals) {
  if (path_exists(target)) return fail("Target file already exists: " + target);
  auto temp = temp_file_path_for(target);
  if (!temp) return fail(temp.error());
  auto cleanup = [&] {
    for (const char* suffix : {"", "-wal", "-shm", "-journal"}) ::unlink((*temp + suffix).c_str());
  };
  auto failed = [&](const std::string& why) {
    cleanup();
    return fail("Failed to copy " + source + ": " + why);
  };
  if (auto s = probe_step(probe, "copy", target); !s) return failed(s.error());
  {
    auto from = Db::open(source, {.mode = OpenMode::ReadOnly});
    if (!from) return failed(from.error());
    if (auto s = backup_database(*from, *temp); !s) return failed(s.error());
  }
  {
    auto copy = Db::open(*temp, {.mode = OpenMode::ReadWrite});
    if (!copy) return failed(copy.error());
    if (edit) edit(*copy);
    auto check = copy->prepare("PRAGMA integrity_check");
    if (!check) return failed(check.error());
    auto row = check->step();
    if (!row || !*row) return failed(row ? "integrity_check answered nothing" : row.error());
    if (const std::string verdict = check->column_text(0); verdict != "ok") {
      return failed("the copy failed its integrity check: " + verdict);
    }
  }
  if (auto s = probe_step(probe, "fsync", target); !s) return failed(s.error());
  if (auto s = fsync_file(*temp); !s) return failed(s.error());
  if (auto s = mark.note(target); !s) return failed(s.error());
  if (auto s = place_file(*temp, target, probe); !s) return failed(s.error());
  cleanup();
  made.file(target);
  ++totals.files;
  struct stat info{};
  if (::stat(target.c_str(), &info) == 0) totals.bytes += static_cast<uint64_t>(info.st_size);
  return ok();
}

std::string lexical_form(const std::string& path) {
  std::string text = fs::path(path).lexically_normal().string();
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  return text;
}

// The forms a folder is compared in: as written, with a missing end allowed,
// and with links resolved when it exists.
std::vector<std::string> folder_forms(const std::string& path) {
  std::vector<std::string> forms{lexical_form(path)};
  if (auto allow_missing = normalize_path_allow_missing(path)) forms.push_back(lexical_form(*allow_missing));
  if (auto canonical = canonical_existing(path)) forms.push_back(*canonical);
  return forms;
}

bool same_folder(const std::string& a, const std::string& b) {
  auto ca = canonical_existing(a);
  auto cb = canonical_existing(b);
  if (ca && cb) return *ca == *cb;
  return lexical_form(a) == lexical_form(b);
}

// Inside or around, compared lexically too: a folder not made yet under the
// current one is refused like an existing one.
bool nested(const std::string& a, const std::string& b) {
  for (const auto& fa : folder_forms(a)) {
    for (const auto& fb : folder_forms(b)) {
      if (is_within_canonical(fa, fb) || is_within_canonical(fb, fa)) return true;
    }
  }
  return false;
}

void warn_stderr(const std::string& line) { std::fprintf(stderr, "%s\n", line.c_str()); }

void rewrite_history_root(Db& db, const std::string& old_root, const std::string& new_root) {
  if (auto changed = update_generation_history_storage_root_in(db, old_root, new_root); !changed) {
    warn_stderr("Warning: Failed to update generation_history storage_root: " + changed.error());
  }
}

void remove_temporary_copies(const std::string& folder, bool recursive) {
  std::error_code ec;
  auto remove_if_temporary = [](const fs::directory_entry& e) {
    std::error_code type_ec;
    if (e.is_regular_file(type_ec) && is_atomic_write_temp_name(e.path().filename().string())) {
      ::unlink(e.path().c_str());
    }
  };
  if (recursive) {
    for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) remove_if_temporary(*it);
  } else {
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) remove_if_temporary(*it);
  }
}

// What a killed run left in the new folders that must not stay: the databases
// it placed (and their journals) and its temporary copies. Media it placed
// stay: the copy compares them with the source and replaces those that differ.
template <size_t D, size_t M>
void clear_unfinished_migration(const MigrationMark& mark, const std::string& database_folder,
                                const char* const (&databases)[D], const std::string& media_base,
                                const char* const (&media_folders)[M]) {
  log::info(kTarget, "Clearing an unfinished migration at " + database_folder);
  for (const char* name : databases) {
    const std::string database = database_folder + "/" + name;
    if (!mark.placed_before(database)) continue;
    for (const char* suffix : {"", "-wal", "-shm", "-journal"}) ::unlink((database + suffix).c_str());
  }
  remove_temporary_copies(database_folder, false);
  for (const char* folder : media_folders) remove_temporary_copies(media_base + "/" + folder, true);
}

void remove_tree(const std::string& path) {
  if (!is_folder(path)) return;
  std::error_code ec;
  fs::remove_all(path, ec);
}

}  // namespace

Result<StorageMigrationResult> migrate_storage_root(AppHandle& app, const StorageMigrationOptions& options,
                                                    const MigrationProbe& probe) {
  auto lease = ExclusiveRootLease::acquire();
  if (!lease) return fail(lease.error());
  auto old_root = effective_storage_root();
  if (!old_root) return fail(old_root.error());
  // A library an earlier version left in the application data folder moves
  // with the root; one that cannot be brought yet stays where it is found.
  if (auto brought = bring_stranded_library_along(); !brought) {
    warn_stderr("Warning: Failed to bring the asset library into the data folder: " + brought.error());
  }
  auto new_root = check_new_storage_folder(options.new_root, "New path must not be empty");
  if (!new_root) return fail(new_root.error());
  if (same_folder(*new_root, *old_root)) return fail("New path is the same as the current storage root");
  if (nested(*new_root, *old_root)) return fail("New path must not be inside or contain the current storage root directory");

  const std::string new_data = data_folder_of(*new_root);
  const std::string marker = new_data + "/" + kMigrationInProgressFile;
  const bool unfinished = path_exists(marker);
  if (!unfinished && (path_exists(new_data + "/projects.db") || path_exists(*new_root + "/projects.db"))) {
    log::info(kTarget, "Existing data detected at " + *new_root + ", skipping copy, directly pointing to existing data");
    if (auto assets = placed_database_in(*new_root, "assets.db"); assets && *assets) {
      if (auto db = Db::open(**assets, {.mode = OpenMode::ReadWrite, .busy_timeout_ms = 3000})) {
        rewrite_history_root(*db, *old_root, *new_root);
      } else {
        warn_stderr("Warning: Failed to update generation_history storage_root: " + db.error());
      }
    }
    if (auto s = update_storage_config([&](StorageConfig& c) { c.storage_root = *new_root; }); !s) return fail(s.error());
    retire_kept_connections();
    allow_root_in_asset_scope(app, *new_root, "Adding new storage root to asset protocol scope: ",
                              "Failed to add new storage root to asset protocol scope: ");
    return StorageMigrationResult{};
  }

  log::info(kTarget, "Starting storage root migration: " + *old_root + " -> " + *new_root);
  MadeThings made;
  for (const char* name : {"data", "assets", "images", "videos", "music", "tts"}) {
    if (auto s = make_folders(*new_root + "/" + name, &made); !s) {
      return fail("Failed to create " + std::string(name) + " directory in new root: " + s.error());
    }
  }
  auto mark = MigrationMark::begin(marker, made);
  if (!mark) return fail(mark.error());
  if (mark->continued()) {
    clear_unfinished_migration(*mark, new_data, kRootDatabasesInCopyOrder, *new_root, kStorageMediaFolders);
  }
  Totals totals;
  for (const char* folder : kStorageMediaFolders) {
    const std::string from = *old_root + "/" + folder;
    if (!is_folder(from)) continue;
    if (auto s = copy_tree_with_sizes(from, *new_root + "/" + folder, made, *mark, probe, totals); !s) {
      return fail(s.error());
    }
  }
  // Each database is carried from where the old root holds it (its data
  // folder, or the root itself when laid out flat) into the new data folder.
  for (const char* name : kRootDatabasesInCopyOrder) {
    auto from = placed_database_in(*old_root, name);
    if (!from) return fail(from.error());
    if (!*from) continue;
    DatabaseEdit edit;
    if (std::string_view(name) == "assets.db") {
      edit = [&](Db& db) { rewrite_history_root(db, *old_root, *new_root); };
    }
    if (auto s = copy_database(**from, new_data + "/" + name, probe, edit, made, *mark, totals); !s) {
      return fail(s.error());
    }
  }

  // The switch: once this write is on disk the new root is in force.
  if (auto config_path = storage_config_path()) {
    if (auto s = probe_step(probe, "rename", *config_path); !s) return fail("Failed to write storage config: " + s.error());
  }
  if (auto s = update_storage_config([&](StorageConfig& c) { c.storage_root = *new_root; }); !s) return fail(s.error());
  made.keep();
  mark->finish();
  retire_kept_connections();
  allow_root_in_asset_scope(app, *new_root, "Adding migrated storage root to asset protocol scope: ",
                            "Failed to add migrated storage root to asset protocol scope: ");
  if (options.clean_old) {
    for (const char* folder : kStorageMediaFolders) remove_tree(*old_root + "/" + folder);
    remove_tree(data_folder_of(*old_root));
    log::info(kTarget, "Cleaned up old storage root at " + *old_root);
  }
  log::info(kTarget, "Storage root migration complete: " + std::to_string(totals.files) + " files (" +
                         std::to_string(totals.bytes) + " bytes) copied from " + *old_root + " to " + *new_root);
  return StorageMigrationResult{totals.files, totals.bytes};
}

Result<AppDataMigrationResult> migrate_app_data_dir(const std::string& new_path, bool clean_old,
                                                    const MigrationProbe& probe) {
  auto lease = ExclusiveRootLease::acquire();
  if (!lease) return fail(lease.error());
  auto current = effective_app_data_dir();
  if (!current) return fail(current.error());
  if (auto brought = bring_stranded_library_along(); !brought) {
    warn_stderr("Warning: Failed to bring the asset library into the data folder: " + brought.error());
  }
  auto target = check_new_storage_folder(new_path, "New path must not be empty");
  if (!target) return fail(target.error());
  if (same_folder(*target, *current) || nested(*target, *current)) {
    return fail("New path must not be inside or contain the current data directory");
  }
  MadeThings made;
  for (const char* name : kAppDataMediaFolders) {
    if (auto s = make_folders(*target + "/" + name, &made); !s) {
      return fail("Failed to create " + std::string(name) + " dir: " + s.error());
    }
  }
  auto mark = MigrationMark::begin(*target + "/" + kMigrationInProgressFile, made);
  if (!mark) return fail(mark.error());
  if (mark->continued()) {
    clear_unfinished_migration(*mark, *target, kAppDataDatabasesInCopyOrder, *target, kAppDataMediaFolders);
  }
  Totals media;
  for (const char* folder : kAppDataMediaFolders) {
    const std::string from = *current + "/" + folder;
    if (!is_folder(from)) continue;
    if (auto s = copy_tree_with_sizes(from, *target + "/" + folder, made, *mark, probe, media); !s) {
      return fail(s.error());
    }
  }
  // The library lives in the storage root (it was brought there above when an
  // earlier version had left it here); only a library this folder still holds
  // must arrive.
  Totals databases;
  bool library_here = false;
  for (const char* name : kAppDataDatabasesInCopyOrder) {
    const std::string from = *current + "/" + name;
    if (!path_exists(from)) continue;
    library_here = library_here || std::string_view(name) == "assets.db";
    if (auto s = copy_database(from, *target + "/" + name, probe, {}, made, *mark, databases); !s) {
      return fail(s.error());
    }
  }
  if (library_here && !path_exists(*target + "/assets.db")) {
    return fail("Migration failed: assets.db not found at new location");
  }
  if (auto config_path = storage_config_path()) {
    if (auto s = probe_step(probe, "rename", *config_path); !s) return fail("Failed to write storage config: " + s.error());
  }
  if (auto s = update_storage_config([&](StorageConfig& c) { c.custom_app_data_dir = *target; }); !s) {
    return fail(s.error());
  }
  made.keep();
  mark->finish();
  retire_kept_connections();
  if (clean_old) {
    for (const char* folder : kAppDataMediaFolders) remove_tree(*current + "/" + folder);
  }
  log::info(kTarget, "AppData migration complete: " + std::to_string(media.files) + " files copied from " + *current +
                         " to " + *target);
  return AppDataMigrationResult{media.files, new_path};
}

namespace {

// Copies files that are not there yet; never overwrites, never fails as a whole.
DirCopyReport copy_dir_recursive(const std::string& source, const std::string& target) {
  DirCopyReport report;
  if (auto s = make_folders(target, nullptr); !s) {
    log::error(kTarget, "Failed to create destination directory " + target + ": " + s.error());
    report.failed = 1;
    return report;
  }
  std::error_code ec;
  fs::directory_iterator it(source, ec);
  if (ec) {
    log::error(kTarget, "Failed to read source directory " + source + ": " + ec.message());
    report.failed = 1;
    return report;
  }
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    const std::string from = it->path().string();
    const std::string to = target + "/" + it->path().filename().string();
    std::error_code type_ec;
    const fs::file_status link_status = fs::symlink_status(it->path(), type_ec);
    if (type_ec) continue;
    if (fs::is_directory(link_status)) {
      DirCopyReport sub = copy_dir_recursive(from, to);
      report.copied += sub.copied;
      report.failed += sub.failed;
      report.files.insert(report.files.end(), sub.files.begin(), sub.files.end());
    } else if (path_exists(to) || fs::is_symlink(fs::symlink_status(to, type_ec))) {
      log::info(kTarget, "Skipping existing file: " + to);
    } else if (auto s = copy_file_safely(from, to, {}); !s) {
      log::error(kTarget, "Failed to copy file " + from + " to " + to + ": " + s.error());
      ++report.failed;
    } else {
      ++report.copied;
      report.files.push_back(from);
    }
  }
  return report;
}

}  // namespace

Result<MediaFolderMigrationReport> migrate_storage(const std::string& old_path, const std::string& new_path,
                                                   std::optional<bool> delete_source) {
  const std::string old_trimmed(trim_unicode(old_path));
  const std::string new_trimmed(trim_unicode(new_path));
  if (old_trimmed.empty() || new_trimmed.empty()) return MediaFolderMigrationReport{false, 0, 0, "Paths cannot be empty"};
  auto root = effective_storage_root();
  if (!root) return fail("Failed to resolve storage root: " + root.error());
  auto app_data = app_data_dir();
  if (!app_data) return fail("Failed to resolve app data dir: " + app_data.error());
  const std::vector<AllowedRoot> roots{AllowedRoot::storage_root(*root), AllowedRoot::app_data(*app_data)};
  auto check = [&](const std::string& path, std::string_view label) -> Result<std::string> {
    auto normalized = normalize_guarded_path(path);
    if (!normalized) return fail(std::string(label) + " 校验失败: " + normalized.error());
    if (auto within = ensure_path_within_allowed_roots(*normalized, roots); !within) {
      return fail(std::string(label) + " 越界: " + within.error());
    }
    return normalized;
  };
  auto from = check(old_trimmed, "old_path");
  if (!from) return fail(from.error());
  auto to = check(new_trimmed, "new_path");
  if (!to) return fail(to.error());
  if (!is_folder(*from)) return MediaFolderMigrationReport{true, 0, 0, "Old path doesn't exist, nothing to migrate"};
  if (auto s = make_folders(*to, nullptr); !s) {
    return MediaFolderMigrationReport{false, 0, 0, "Failed to create new directory: " + s.error()};
  }
  DirCopyReport total;
  for (const char* folder : kMediaKindFolders) {
    const std::string source = *from + "/" + folder;
    if (!is_folder(source)) continue;
    DirCopyReport part = copy_dir_recursive(source, *to + "/" + folder);
    total.copied += part.copied;
    total.failed += part.failed;
    total.files.insert(total.files.end(), part.files.begin(), part.files.end());
  }
  if (delete_source.value_or(false) && total.copied > 0) {
    for (const auto& file : total.files) ::unlink(file.c_str());
    for (const char* folder : kMediaKindFolders) ::rmdir((*from + "/" + folder).c_str());
  }
  log::info(kTarget, "Migrated storage from " + *from + " to " + *to + ": " + std::to_string(total.copied) +
                         " migrated, " + std::to_string(total.failed) + " failed");
  MediaFolderMigrationReport report{total.failed == 0, total.copied, total.failed, ""};
  report.message = total.failed == 0 ? "迁移完成: 共 " + std::to_string(total.copied) + " 个文件"
                                     : "部分文件迁移失败: " + std::to_string(total.copied) + " 成功, " +
                                           std::to_string(total.failed) + " 失败";
  return report;
}

Result<PathDataCheck> check_path_has_data(const std::string& path) {
  const std::string trimmed(trim_unicode(path));
  if (trimmed.empty()) return PathDataCheck{};
  auto normalized = normalize_guarded_path(trimmed);
  if (!normalized) return fail("Path validation failed: " + normalized.error());
  if (is_system_directory(*normalized) || is_secrets_directory(*normalized) || !is_folder(*normalized)) {
    return PathDataCheck{};
  }
  uint64_t count = 0;
  for (const char* folder : kMediaKindFolders) {
    std::error_code ec;
    fs::directory_iterator it(*normalized + "/" + folder, ec);
    if (ec) continue;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
      if (ec) break;
      std::error_code type_ec;
      if (fs::is_regular_file(fs::symlink_status(it->path(), type_ec))) ++count;
    }
  }
  return PathDataCheck{count > 0, count};
}

}  // namespace vz
