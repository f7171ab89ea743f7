// Opening a path only when it names a regular file: with O_NONBLOCK, so a FIFO
// or device answers at once instead of holding the thread, checked with fstat
// on the opened descriptor (never the path), and then made blocking again.
#pragma once

#include <optional>
#include <string>

#include <tl/expected.hpp>

#include "core/result.hpp"

namespace vz {

struct RegularOpenFailure {
  int error = 0;  // errno of the open; 0 when the file opened but is not a regular one
  std::string text;
};

// A descriptor (the caller closes it), or the failure: the kind of anything that
// is not a regular file ("not a regular file: a FIFO"), else the system's text.
[[nodiscard]] tl::expected<int, RegularOpenFailure> open_regular_file(int dir_fd, const std::string& path, int flags,
                                                                      unsigned mode = 0);
// The same with the failure as its text alone.
[[nodiscard]] Result<int> open_regular_file_at(int dir_fd, const std::string& path, int flags, unsigned mode = 0);

// Where an open descriptor really points (links resolved), from /proc.
[[nodiscard]] std::optional<std::string> descriptor_real_path(int fd);

}  // namespace vz
