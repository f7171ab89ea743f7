// The image-host status command through the real dispatcher: both flags follow
// whether object-storage settings are held, and its log line names no secret.
#include <gtest/gtest.h>

#include "app/dispatcher.hpp"
#include "cloud/object_storage.hpp"
#include "core/json.hpp"
#include "platform/app_handle.hpp"
#include "support/log_capture.hpp"

namespace vz {
namespace {

std::string status_answer() {
  const CommandRow* row = find_command("get_image_host_status");
  EXPECT_NE(row, nullptr);
  if (row == nullptr) return "";
  EXPECT_EQ(row->kind, CommandKind::Async);
  AppHandle app;
  Answer answer = row->run(app, InvokeBody{});
  EXPECT_TRUE(answer.ok);
  return write_json(answer.value);
}

TEST(ImageHostStatus, AnswersWhetherSettingsAreHeld) {
  test::capture_log();
  test::clear_captured_lines();
  set_object_storage_settings(std::nullopt);
  EXPECT_EQ(status_answer(), R"({"r2_configured":false,"can_upload_images":false})");
  EXPECT_TRUE(test::log_contains("[ImageHost] Status check - R2 not configured (global config is None)"));

  set_object_storage_settings(ObjectStorageConfig{.access_key_id = "KEYID0123",
                                                  .secret_access_key = "SECRET4567",
                                                  .bucket = "media",
                                                  .endpoint = "https://store.test/",
                                                  .public_domain = "https://cdn.test"});
  EXPECT_EQ(status_answer(), R"({"r2_configured":true,"can_upload_images":true})");
  EXPECT_TRUE(test::log_contains("[ImageHost] Status check - R2 configured: bucket=media, endpoint=https://store.test/"));
  for (const auto& line : test::captured_lines()) {
    EXPECT_EQ(line.find("KEYID0123"), std::string::npos) << line;
    EXPECT_EQ(line.find("SECRET4567"), std::string::npos) << line;
  }
  set_object_storage_settings(std::nullopt);
}

}  // namespace
}  // namespace vz
