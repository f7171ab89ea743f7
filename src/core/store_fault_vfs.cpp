// A shim over SQLite's default VFS, as SQLite's own fault tests use: every file
// it opens is wrapped so that writes and flushes pass the store fault points.
#include "core/store_fault_vfs.hpp"

#include <sqlite3.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <string_view>

#include "core/fault_point.hpp"

namespace vz {
namespace {

// Must differ from the default VFS's name, since SQLite looks file systems up by name.
constexpr const char* kVfsName = "vz-store-faults";

// SQLite allocates szOsFile bytes per file: this header, then the real file.
struct FaultFile {
  // Must stay the first member: SQLite holds only a sqlite3_file pointer, and real_of and store_of
  // cast it back to FaultFile.
  sqlite3_file base;
  // One table per file, because its contents depend on the version the real file offers.
  // base.pMethods points here, into the same allocation.
  sqlite3_io_methods methods;
  char store[128];  // the store's file name, its log and journal suffixes cut off
  // The real file begins right after this header, sizeof(FaultFile) bytes in. wrapped_vfs asks for
  // the matching size, so the two must change together.
  sqlite3_file* real() { return reinterpret_cast<sqlite3_file*>(this + 1); }
};

sqlite3_file* real_of(sqlite3_file* file) { return reinterpret_cast<FaultFile*>(file)->real(); }
const char* store_of(sqlite3_file* file) { return reinterpret_cast<FaultFile*>(file)->store; }
sqlite3_vfs* root_of(sqlite3_vfs* vfs) { return static_cast<sqlite3_vfs*>(vfs->pAppData); }

// Reduces a path to the name that fault points are matched with, so a database, its log and its
// journal share one name: "/data/app.db-wal" gives "app.db". SQLite passes a null path for
// temporary files, which get an empty name.
void name_store(FaultFile& file, const char* path) {
  std::string_view name = path != nullptr ? path : "";
  if (auto slash = name.rfind('/'); slash != std::string_view::npos) name.remove_prefix(slash + 1);
  for (std::string_view suffix : {"-wal", "-journal"}) {
    // The strict comparison keeps a file called just "-wal" from ending up with an empty name.
    if (name.size() > suffix.size() && name.substr(name.size() - suffix.size()) == suffix) {
      name.remove_suffix(suffix.size());
    }
  }
  // Names longer than 127 bytes are cut, leaving room for the closing zero.
  const size_t length = std::min(name.size(), sizeof(file.store) - 1);
  std::memcpy(file.store, name.data(), length);
  file.store[length] = '\0';
}

// Closes only the real file. The header owns nothing of its own, and SQLite frees the memory that
// holds both.
int file_close(sqlite3_file* f) {
  sqlite3_file* real = real_of(f);
  return real->pMethods->xClose(real);
}
int file_read(sqlite3_file* f, void* buffer, int amount, sqlite3_int64 offset) {
  sqlite3_file* real = real_of(f);
  return real->pMethods->xRead(real, buffer, amount, offset);
}
int file_write(sqlite3_file* f, const void* buffer, int amount, sqlite3_int64 offset) {
  // Asked before the real write, so a failing point leaves the file untouched and SQLite sees an
  // ordinary write error.
  if (fault_point_fails(kStoreWriteFault, store_of(f))) return SQLITE_IOERR_WRITE;
  sqlite3_file* real = real_of(f);
  return real->pMethods->xWrite(real, buffer, amount, offset);
}
int file_truncate(sqlite3_file* f, sqlite3_int64 size) {
  sqlite3_file* real = real_of(f);
  return real->pMethods->xTruncate(real, size);
}
int file_sync(sqlite3_file* f, int flags) {
  // A failing point skips the real flush, while writes made earlier have already been handed to
  // the real file.
  if (fault_point_fails(kStoreSyncFault, store_of(f))) return SQLITE_IOERR_FSYNC;
  sqlite3_file* real = real_of(f);
  return real->pMethods->xSync(real, flags);
}
int file_size(sqlite3_file* f, sqlite3_int64* size) {
  sqlite3_file* real = real_of(f);
  return real->pMethods->xFileSize(real, size);
}
int file_lock(sqlite3_file* f, int level) {
  sqlite3_file* real = real_of(f);
  return real->pMethods->xLock(real, level);
}
int file_unlock(sqlite3_file* f, int level) {
  sqlite3_file* real = real_of(f);
  return real->pMethods->xUnlock(real, level);
}
int file_check_reserved_lock(sqlite3_file* f, int* out) {
  sqlite3_file* real = real_of(f);
  return real->pMethods->xCheckReservedLock(real, out);
}
int file_control(sqlite3_file* f, int op, void* arg) {
  sqlite3_file* real = real_of(f);
  return real->pMethods->xFileControl(real, op, arg);
}
int file_sector_size(sqlite3_file* f) {
  sqlite3_file* real = real_of(f);
  return real->pMethods->xSectorSize(real);
}
int file_device_characteristics(sqlite3_file* f) {
  sqlite3_file* real = real_of(f);
  return real->pMethods->xDeviceCharacteristics(real);
}
// The four shared memory calls serve the WAL index. SQLite changes that index through the mapped
// memory itself, so those changes pass no fault point.
int file_shm_map(sqlite3_file* f, int region, int size, int extend, void volatile** out) {
  sqlite3_file* real = real_of(f);
  return real->pMethods->xShmMap(real, region, size, extend, out);
}
int file_shm_lock(sqlite3_file* f, int offset, int n, int flags) {
  sqlite3_file* real = real_of(f);
  return real->pMethods->xShmLock(real, offset, n, flags);
}
void file_shm_barrier(sqlite3_file* f) {
  sqlite3_file* real = real_of(f);
  real->pMethods->xShmBarrier(real);
}
int file_shm_unmap(sqlite3_file* f, int delete_flag) {
  sqlite3_file* real = real_of(f);
  return real->pMethods->xShmUnmap(real, delete_flag);
}
int file_fetch(sqlite3_file* f, sqlite3_int64 offset, int amount, void** out) {
  sqlite3_file* real = real_of(f);
  return real->pMethods->xFetch(real, offset, amount, out);
}
int file_unfetch(sqlite3_file* f, sqlite3_int64 offset, void* page) {
  sqlite3_file* real = real_of(f);
  return real->pMethods->xUnfetch(real, offset, page);
}

// The wrapper offers the versions of the file's own methods, no more.
sqlite3_io_methods wrapped_methods(const sqlite3_io_methods& real) {
  // Starts with null pointers, so methods above the offered version stay unset.
  sqlite3_io_methods m{};
  // Capped at 3, the highest version whose methods are filled in below. A real file of version 1
  // gets neither the shared memory nor the fetch methods, and SQLite looks at iVersion before it
  // uses them.
  m.iVersion = std::min(real.iVersion, 3);
  m.xClose = file_close;
  m.xRead = file_read;
  m.xWrite = file_write;
  m.xTruncate = file_truncate;
  m.xSync = file_sync;
  m.xFileSize = file_size;
  m.xLock = file_lock;
  m.xUnlock = file_unlock;
  m.xCheckReservedLock = file_check_reserved_lock;
  m.xFileControl = file_control;
  m.xSectorSize = file_sector_size;
  m.xDeviceCharacteristics = file_device_characteristics;
  if (m.iVersion >= 2) {
    m.xShmMap = file_shm_map;
    m.xShmLock = file_shm_lock;
    m.xShmBarrier = file_shm_barrier;
    m.xShmUnmap = file_shm_unmap;
  }
  if (m.iVersion >= 3) {
    m.xFetch = file_fetch;
    m.xUnfetch = file_unfetch;
  }
  return m;
}

// Opens the real file in the space behind the header, then puts the wrapper's methods in front of
// it. The name goes on as the same pointer, because SQLite keeps a file's URI parameters behind it
// and the default VFS may look them up there.
int vfs_open(sqlite3_vfs* vfs, sqlite3_filename name, sqlite3_file* f, int flags, int* out_flags) {
  auto* file = reinterpret_cast<FaultFile*>(f);
  // Null methods tell SQLite that there is nothing to close, which must hold if the real open
  // leaves no methods either.
  file->base.pMethods = nullptr;
  sqlite3_vfs* root = root_of(vfs);
  // SQLite requires xOpen to set pMethods, to a table or to null, even on failure; the test below
  // relies on that.
  const int rc = root->xOpen(root, name, file->real(), flags, out_flags);
  // SQLite closes a file whose methods are set even when the open failed.
  if (file->real()->pMethods != nullptr) {
    file->methods = wrapped_methods(*file->real()->pMethods);
    name_store(*file, name);
    // Points into this file's own header, so a FaultFile must not be copied or moved while it is
    // open.
    file->base.pMethods = &file->methods;
  }
  // The real result is passed on even when the wrapper was set up, so a failed open still reads as
  // failed.
  return rc;
}

// The rest is the default VFS's own, called with it.
int vfs_delete(sqlite3_vfs* vfs, const char* name, int sync_dir) {
  // The root is passed as the first argument too, since its methods may read their own pAppData;
  // in the wrapper that field holds the root instead.
  return root_of(vfs)->xDelete(root_of(vfs), name, sync_dir);
}
int vfs_access(sqlite3_vfs* vfs, const char* name, int flags, int* out) {
  return root_of(vfs)->xAccess(root_of(vfs), name, flags, out);
}
int vfs_full_pathname(sqlite3_vfs* vfs, const char* name, int size, char* out) {
  return root_of(vfs)->xFullPathname(root_of(vfs), name, size, out);
}
void* vfs_dl_open(sqlite3_vfs* vfs, const char* name) { return root_of(vfs)->xDlOpen(root_of(vfs), name); }
void vfs_dl_error(sqlite3_vfs* vfs, int size, char* out) { root_of(vfs)->xDlError(root_of(vfs), size, out); }
// Declares a function that returns a pointer to a function taking and returning nothing, the shape
// SQLite gives xDlSym.
void (*vfs_dl_sym(sqlite3_vfs* vfs, void* handle, const char* symbol))(void) {
  return root_of(vfs)->xDlSym(root_of(vfs), handle, symbol);
}
void vfs_dl_close(sqlite3_vfs* vfs, void* handle) { root_of(vfs)->xDlClose(root_of(vfs), handle); }
int vfs_randomness(sqlite3_vfs* vfs, int size, char* out) {
  return root_of(vfs)->xRandomness(root_of(vfs), size, out);
}
int vfs_sleep(sqlite3_vfs* vfs, int microseconds) { return root_of(vfs)->xSleep(root_of(vfs), microseconds); }
int vfs_current_time(sqlite3_vfs* vfs, double* out) { return root_of(vfs)->xCurrentTime(root_of(vfs), out); }
int vfs_get_last_error(sqlite3_vfs* vfs, int size, char* out) {
  return root_of(vfs)->xGetLastError(root_of(vfs), size, out);
}
int vfs_current_time_int64(sqlite3_vfs* vfs, sqlite3_int64* out) {
  return root_of(vfs)->xCurrentTimeInt64(root_of(vfs), out);
}
int vfs_set_system_call(sqlite3_vfs* vfs, const char* name, sqlite3_syscall_ptr call) {
  return root_of(vfs)->xSetSystemCall(root_of(vfs), name, call);
}
sqlite3_syscall_ptr vfs_get_system_call(sqlite3_vfs* vfs, const char* name) {
  return root_of(vfs)->xGetSystemCall(root_of(vfs), name);
}
const char* vfs_next_system_call(sqlite3_vfs* vfs, const char* name) {
  return root_of(vfs)->xNextSystemCall(root_of(vfs), name);
}

// Builds the table that SQLite will see. It keeps a pointer to root, which must stay valid as long
// as the wrapper is registered.
sqlite3_vfs wrapped_vfs(sqlite3_vfs* root) {
  sqlite3_vfs v{};
  v.iVersion = std::min(root->iVersion, 3);
  // Room for the header and the real file in one allocation: if the root asks for 120 bytes,
  // SQLite allocates sizeof(FaultFile) + 120.
  v.szOsFile = static_cast<int>(sizeof(FaultFile)) + root->szOsFile;
  v.mxPathname = root->mxPathname;
  v.zName = kVfsName;
  // Where root_of finds the default VFS; every call handed on depends on it.
  v.pAppData = root;
  v.xOpen = vfs_open;
  v.xDelete = vfs_delete;
  v.xAccess = vfs_access;
  v.xFullPathname = vfs_full_pathname;
  v.xDlOpen = vfs_dl_open;
  v.xDlError = vfs_dl_error;
  v.xDlSym = vfs_dl_sym;
  v.xDlClose = vfs_dl_close;
  v.xRandomness = vfs_randomness;
  v.xSleep = vfs_sleep;
  v.xCurrentTime = vfs_current_time;
  v.xGetLastError = vfs_get_last_error;
  // Later fields exist only from the version that added them, so they are neither offered nor
  // called for an older root.
  if (v.iVersion >= 2) v.xCurrentTimeInt64 = vfs_current_time_int64;
  if (v.iVersion >= 3) {
    v.xSetSystemCall = vfs_set_system_call;
    v.xGetSystemCall = vfs_get_system_call;
    v.xNextSystemCall = vfs_next_system_call;
  }
  return v;
}

}  // namespace

void install_store_fault_vfs() {
  static std::once_flag once;
  // Runs once even with several threads calling. A second run would find the wrapper itself as the
  // default and take it for the root.
  std::call_once(once, [] {
    sqlite3_vfs* root = sqlite3_vfs_find(nullptr);
    if (root == nullptr) return;
    static sqlite3_vfs vfs = wrapped_vfs(root);  // registered for the life of the process
    (void)sqlite3_vfs_register(&vfs, 1);
  });
}

}  // namespace vz
