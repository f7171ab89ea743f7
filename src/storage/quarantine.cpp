/*
 * Moves a file out of the storage tree into a time-stamped folder under the same root. The file is
 * first proved to lie inside the root, then its new name is built from the item id and its own
 * name, and the move is retried under numbered names while the target is taken. Every refusal
 * comes before the folder is created.
 */
#include "storage/quarantine.hpp"

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <cerrno>

#include "core/fs.hpp"
#include "core/paths.hpp"
#include "core/text.hpp"
#include "core/time.hpp"

namespace vz {
namespace {

// Renames only onto nothing; file systems without renameat2 fall back to link + unlink.
int rename_no_replace(const std::string& from, const std::string& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  // These two codes are taken to mean the flag or the call is unsupported; any other, EEXIST
  // included, is the final answer.
  if (errno != EINVAL && errno != ENOSYS) return errno;
  // link also fails with EEXIST on a taken name, so the caller's retry loop works the same on this
  // path.
  if (::link(from.c_str(), to.c_str()) != 0) return errno;
  ::unlink(from.c_str());
  return 0;
}

// "a.png" -> "a-{n}.png"
std::string numbered(const std::string& name, uint64_t n) {
  const size_t dot = name.rfind('.');
  // A leading dot does not start an extension: ".env" becomes ".env-1", not "-1.env".
  if (dot == std::string::npos || dot == 0) return name + "-" + std::to_string(n);
  return name.substr(0, dot) + "-" + std::to_string(n) + name.substr(dot);
}

}  // namespace

std::string quarantine_name_prefix(std::string_view item_id) {
  std::string out;
  out.reserve(item_id.size());
  for (size_t i = 0; i < item_id.size();) {
    const auto c = static_cast<unsigned char>(item_id[i]);
    const bool ascii_alnum = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    out.push_back(ascii_alnum ? static_cast<char>(c) : '_');
    // One "_" per character: skip the continuation bytes of a multi-byte one.
    size_t step = 1;
    // A two-byte letter therefore gives one "_", not two.
    if (c >= 0xC0) {
      while (i + step < item_id.size() && (static_cast<unsigned char>(item_id[i + step]) & 0xC0) == 0x80) ++step;
    }
    i += step;
  }
  return out;
}

Result<std::string> quarantine_file(const std::string& storage_root, const std::string& file,
                                    std::string_view item_id) {
  const std::string refused = "File is not inside storage root";
  if (!is_regular_file(file)) return fail(refused);
  // Comparing resolved paths refuses a file reached through a link that leads out of the root. The
  // move also uses the resolved path, so the leaf name is that of the real file.
  auto canonical_root = canonical_existing(storage_root);
  auto canonical_file = canonical_existing(file);
  if (!canonical_root || !canonical_file || !is_within_canonical(*canonical_root, *canonical_file)) return fail(refused);

  const std::string folder = storage_root + "/" + kQuarantineFolder + "/" + std::to_string(now_seconds());
  if (auto made = create_folders(folder); !made) return fail("Failed to create cleanup quarantine dir: " + made.error());

  const std::string leaf = split_parent(*canonical_file).leaf;
  const std::string own_name = leaf.empty() || !is_valid_utf8(leaf) ? kQuarantineFallbackName : leaf;
  const std::string name = quarantine_name_prefix(item_id) + "_" + own_name;
  std::string target = folder + "/" + name;
  int error = rename_no_replace(*canonical_file, target);
  // Each try numbers the original name, giving "a-1.png" then "a-2.png", never "a-1-2.png".
  for (uint64_t n = 1; error == EEXIST; ++n) {
    target = folder + "/" + numbered(name, n);
    error = rename_no_replace(*canonical_file, target);
  }
  if (error != 0) return fail("Failed to move file into cleanup quarantine: " + system_error_text(error));
  return target;
}

}  // namespace vz
