// The clean-up plan names a media tool's output as the tool's, through the
// served host: a crop and a rotation (stored beside uploads in assets/images)
// read "toolGenerated", not "upload", and a trimmed video and an extracted
// frame (in videos/ and video-frames/) read "toolGenerated", not
// "unknownPhysicalFile"; the upload they came from stays "upload".
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>

#include "core/hash.hpp"
#include "core/json.hpp"
#include "support/served_host.hpp"
#include "support/image_samples.hpp"
#include "support/media_samples.hpp"
#include "support/temp_home.hpp"

namespace vz::test {
namespace {

namespace fs = std::filesystem;

using Host = ServedHost;

// The origin word of every item of the plan, by registry id.
std::map<std::string, std::string> plan_origins(Host& host) {
  std::map<std::string, std::string> origins;
  const Json plan = host.call("get_storage_cleanup_plan", {{"context", nullptr}});
  for (const char* group : {"safeItems", "reviewItems", "maintenanceItems", "dangerItems"}) {
    for (const Json& row : plan.value(group, Json::array())) {
      for (const Json& item : row.value("details", Json::array())) {
        if (item["assetId"].is_string()) origins[item["assetId"].get<std::string>()] = item.value("originKind", "");
      }
    }
  }
  return origins;
}

std::string id_of(const Json& reference) { return reference.get<std::string>().substr(6); }

TEST(ToolOrigins, ToolOutputsAreNamedAsTheTools) {
  TempHome home;
  Host host;
  const std::string root = host.call("get_effective_storage_root").get<std::string>();
  const Json upload = host.call("persist_image_source",
                                {{"source", "data:image/png;base64," + base64_encode(png_of(12, 8))}});
  const Json crop = host.call("crop_image_source", {{"payload", {{"source", upload}, {"cropX", 2}, {"cropY", 1},
                                                                 {"cropWidth", 6}, {"cropHeight", 5}}}});
  const Json rotated = host.call("transform_local_image", {{"payload", {{"source", upload}, {"rotation", 90}}}});

  const std::string clip = root + "/incoming/clip.mp4";
  fs::create_directories(root + "/incoming");
  fs::copy_file(media_sample("clip.mp4"), clip);
  const Json video = host.call("persist_media_source", {{"source", clip}, {"mediaType", "video"},
                                                        {"copyToStorage", true}, {"category", "uploaded"},
                                                        {"selectedDir", nullptr}});
  const Json trimmed = host.call("process_local_video", {{"payload", {{"taskId", "trim"}, {"source", video},
                                                                      {"operation", "trim"}, {"startSeconds", 0.1},
                                                                      {"endSeconds", 0.4}}}});
  const Json frame = host.call("process_local_video", {{"payload", {{"taskId", "frame"}, {"source", video},
                                                                    {"operation", "extract-frame"},
                                                                    {"timestampSeconds", 0.2}}}});

  const auto origins = plan_origins(host);
  const std::map<std::string, std::string> expected = {
      {id_of(upload), "upload"},
      {id_of(video), "upload"},
      {id_of(crop), "toolGenerated"},
      {id_of(rotated["source"]), "toolGenerated"},
      {id_of(trimmed["source"]), "toolGenerated"},
      {id_of(frame["source"]), "toolGenerated"},
  };
  for (const auto& [id, origin] : expected) {
    ASSERT_TRUE(origins.contains(id)) << id;
    EXPECT_EQ(origins.at(id), origin) << id;
  }
}

}  // namespace
}  // namespace vz::test
