// Saving media into the storage root's kind folders, and the folders those
// saves use.
#pragma once

#include <optional>
#include <string>

#include "core/result.hpp"
#include "platform/app_handle.hpp"

namespace vz {

enum class StoredMediaKind { Image, Video, Music, Tts };

[[nodiscard]] Result<std::string> save_media_to_storage(const AppHandle& app, StoredMediaKind kind,
                                                        const std::string& source,
                                                        const std::optional<std::string>& suggested_file_name);
[[nodiscard]] Status ensure_storage_directory();
[[nodiscard]] Result<std::string> get_default_documents_directory();

}  // namespace vz
