// A file's content hash, read in blocks so a large file is never held whole.
#pragma once

#include <cstdint>
#include <string>

#include "core/result.hpp"

namespace vz {

struct FileDigest {
  std::string md5;
  uint64_t size = 0;
};

// Reads `fd` from its start without moving its offset; the error is the system's text.
[[nodiscard]] Result<FileDigest> md5_of_file(int fd);

}  // namespace vz
