// src/cloud: object storage and the media host that publishes files there.
//
// The process-wide object-storage settings (an S3-compatible bucket). They are
// configuration, never built in: read from the environment at start-up, all
// five together or none.
#pragma once

#include <optional>
#include <string>

namespace vz {

struct ObjectStorageConfig {
  std::string access_key_id;
  std::string secret_access_key;
  std::string bucket;
  std::string endpoint;       // the S3 API origin; may end in "/"
  std::string public_domain;  // the public origin of the bucket's objects, used as configured
};

// The settings of the environment (VZ_R2_ACCESS_KEY_ID, VZ_R2_SECRET_ACCESS_KEY,
// VZ_R2_BUCKET, VZ_R2_ENDPOINT, VZ_R2_PUBLIC_DOMAIN). A partial set is none:
// the missing names are logged, never the values.
[[nodiscard]] std::optional<ObjectStorageConfig> object_storage_config_from_environment();

// Places the configured settings into the process-wide holder, replacing
// earlier ones, and logs the bucket and endpoint. Makes no network request.
void init_r2_client();
// A copy of the held settings, else nothing.
[[nodiscard]] std::optional<ObjectStorageConfig> read_r2_config();
// Replaces the held settings (tests point them at a loopback store).
void set_object_storage_settings(std::optional<ObjectStorageConfig> settings);

}  // namespace vz
