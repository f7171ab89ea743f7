/*
 * Feeds positioned reads of a descriptor into an incremental MD5 until end of file.
 */
#include "core/file_digest.hpp"

#include <unistd.h>

#include <cerrno>

#include "core/fs.hpp"
#include "core/hash.hpp"

namespace vz {

Result<FileDigest> md5_of_file(int fd) {
  Md5Stream md5;
  std::string block(1 << 16, '\0');
  uint64_t size = 0;
  for (;;) {
    // The running size doubles as the read offset, so an interrupted call retries the same block.
    const ssize_t n = ::pread(fd, block.data(), block.size(), static_cast<off_t>(size));
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(system_error_text(errno));
    }
    if (n == 0) return FileDigest{md5.finish_hex(), size};
    md5.update(std::string_view(block.data(), static_cast<size_t>(n)));
    size += static_cast<uint64_t>(n);
  }
}

}  // namespace vz
