// The hash of a file that another process writes, taken as soon as that
// process closes it (so read from the page cache while the writer is still
// ending) instead of after the writer has exited. An open, a change of links
// or a move of the file after the hashed close voids the hash until the next
// close, which is hashed again.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/file_digest.hpp"
#include "core/result.hpp"

namespace vz {

class ClosedFileHash {
 public:
  // Called on the watching thread as each close is about to be hashed, with
  // the read-only descriptor and that hash's number (from 1), so other reads
  // of the closed file can start beside the hash. It must not block.
  using CloseHook = std::function<void(int fd, uint64_t hash_number)>;

  // Watches the existing file at `path`, which the writer opens in place.
  // Fails where the system gives no file watch.
  [[nodiscard]] static Result<std::unique_ptr<ClosedFileHash>> watch(const std::string& path, CloseHook on_close = {});
  ClosedFileHash(const ClosedFileHash&) = delete;
  ClosedFileHash& operator=(const ClosedFileHash&) = delete;
  ~ClosedFileHash();

  // Once the writer has ended: the digest of the file as its last close left
  // it, or nothing when something may have changed it since (or no close came).
  // Call it before anything else opens the file, since an open voids the hash.
  [[nodiscard]] std::optional<FileDigest> finish();
  // After `finish`: the number of the hash its digest came from (0 for none).
  [[nodiscard]] uint64_t hash_number() const;
  // A read-only descriptor of the watched file; reads through it void nothing.
  [[nodiscard]] int descriptor() const;

 private:
  struct State;
  explicit ClosedFileHash(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

}  // namespace vz
