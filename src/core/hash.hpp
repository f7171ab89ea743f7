// Digests, Base64 and randomness (OpenSSL underneath).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vz {

[[nodiscard]] std::string sha256_bytes(std::string_view data);  // 32 raw bytes
[[nodiscard]] std::string sha256_hex(std::string_view data);
[[nodiscard]] std::string md5_hex(std::string_view data);
[[nodiscard]] std::string hmac_sha256_bytes(std::string_view key, std::string_view data);
[[nodiscard]] std::string hex_encode(std::string_view bytes);
// Equal texts, compared in a time that depends on their length alone (secrets, seals).
[[nodiscard]] bool constant_time_equal(std::string_view a, std::string_view b);

// Standard alphabet with padding.
[[nodiscard]] std::string base64_encode(std::string_view bytes);
// Standard alphabet; padding optional; white space refused.
[[nodiscard]] std::optional<std::string> base64_decode(std::string_view text);

// Cryptographically strong random bytes.
[[nodiscard]] std::string random_bytes(size_t count);
[[nodiscard]] std::string random_hex(size_t byte_count);
// A random (version 4) UUID in its lower-case text form.
[[nodiscard]] std::string new_uuid_v4();

// Incremental MD5 for large files.
class Md5Stream {
 public:
  Md5Stream();
  ~Md5Stream();
  Md5Stream(const Md5Stream&) = delete;
  Md5Stream& operator=(const Md5Stream&) = delete;
  void update(std::string_view data);
  [[nodiscard]] std::string finish_hex();

 private:
  void* ctx_;
};

}  // namespace vz
