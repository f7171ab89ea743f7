// src/cloud: object storage and the media host that publishes files there.
//
// The process-wide object-storage settings (an S3-compatible bucket). They are
// configuration, never built in: read from the environment at start-up.
#pragma once

#include <optional>
#include <string>

namespace vz {

struct ObjectStorageSettings {
  std::string bucket;
  std::string endpoint;
  std::string access_key_id;
  std::string secret_access_key;
  std::string public_base_url;
  [[nodiscard]] bool configured() const {
    return !bucket.empty() && !endpoint.empty() && !access_key_id.empty() && !secret_access_key.empty();
  }
};

// Places the settings into the process-wide slot, replacing earlier ones, and
// logs the bucket and endpoint. Makes no network request.
void init_r2_client();
[[nodiscard]] std::optional<ObjectStorageSettings> object_storage_settings();
// Replaces the process-wide settings (tests point them at a loopback store).
void set_object_storage_settings(std::optional<ObjectStorageSettings> settings);

}  // namespace vz
