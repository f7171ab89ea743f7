// Reference material of a video request turned into URLs the platform can
// fetch: web URLs pass unchanged, data-URL images go to the media host, and
// reference videos and audio are read through the image source reader (local
// paths only through the path guard) and stored in object storage.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "platform/app_handle.hpp"

namespace vz {

enum class ReferenceMediaKind { Video, Audio };

[[nodiscard]] Result<std::vector<std::string>> prepare_reference_images(const std::vector<std::string>& entries);
[[nodiscard]] Result<std::vector<std::string>> prepare_reference_media(const AppHandle& app,
                                                                       const std::vector<std::string>& entries,
                                                                       ReferenceMediaKind kind);
// The content type of media data judged by its first bytes.
[[nodiscard]] std::string sniff_media_content_type(std::string_view bytes);

}  // namespace vz
