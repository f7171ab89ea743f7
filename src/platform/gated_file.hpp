// A file that other processes may open before it has its content: it is
// created empty under a write lease, so an opener waits inside its open()
// until the holder has filled the file and lets it through. A child can so be
// started (and pay its own start-up) before the file it reads exists.
//
// The kernel ends a lease by itself once its break time has passed since an
// opener began to wait; `open_gate` then reports that an opener may have read
// the file before it was filled.
#pragma once

#include <chrono>
#include <string>

#include "core/result.hpp"

namespace vz {

class GatedFile {
 public:
  // Creates `path` (it must not exist) and closes it to other openers. Fails
  // where the file system or the system's settings give no leases.
  [[nodiscard]] static Result<GatedFile> create(std::string path);
  GatedFile(GatedFile&& other) noexcept;
  GatedFile& operator=(GatedFile&&) = delete;
  GatedFile(const GatedFile&) = delete;
  // Closes and removes the file; a waiting opener goes on with what it holds.
  ~GatedFile();

  [[nodiscard]] const std::string& path() const { return path_; }
  // Appends `size` bytes of `source_fd` from its start.
  [[nodiscard]] Status fill_from(int source_fd, uint64_t size);
  // True once another process waits in its open() of the file.
  [[nodiscard]] bool has_waiting_opener() const;
  // Removes the file's name while an opener waits (it goes on with this file,
  // later openers find none), so the filled pages are freed by the last close
  // rather than by an unlink in the holder's path. False, and the name stays,
  // when no opener waits.
  bool remove_name_if_waited_on();
  // Lets waiting and later openers through; once the name is removed the
  // holder's descriptor goes too. False when the gate may have opened by
  // itself before now (the lease's break time), so an opener may have read
  // less than was filled, or when it was opened already.
  [[nodiscard]] bool open_gate();

 private:
  GatedFile(std::string path, int fd, std::chrono::seconds break_time);
  void close_descriptor();
  std::string path_;
  bool name_removed_ = false;
  int fd_ = -1;
  std::chrono::steady_clock::time_point created_;
  std::chrono::seconds break_time_;
};

}  // namespace vz
