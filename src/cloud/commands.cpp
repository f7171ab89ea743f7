// Bindings of the object-storage commands; the settings holder is object_storage's.
#include "cloud/commands.hpp"

#include "cloud/handoff_export.hpp"
#include "cloud/media_host.hpp"
#include "platform/app_handle.hpp"
#include "core/log.hpp"

namespace vz {
namespace {

constexpr std::string_view kTarget = "vellumora_zezaze_lib::commands::image_host";

// Both flags rest only on settings being held; no trial upload is made, so true does not prove the
// bucket reachable.
ImageHostStatus image_host_status() {
  const auto config = read_r2_config();
  if (!config) {
    log::info(kTarget, "[ImageHost] Status check - R2 not configured (global config is None)");
    // Missing settings are an ordinary answer with both flags false, not a failure.
    return {};
  }
  log::info(kTarget, "[ImageHost] Status check - R2 configured: bucket=" + config->bucket +
                         ", endpoint=" + config->endpoint);
  return ImageHostStatus{.r2_configured = true, .can_upload_images = true};
}

Result<ImageHostStatus> get_image_host_status() { return image_host_status(); }

// The user-picked folders come from the app, not from the request, so export_handoff_package can
// refuse an output directory the page made up.
Result<HandoffExportResult> export_handoff(AppHandle& app, const HandoffExportRequest& request) {
  return export_handoff_package(request, app.user_paths);
}

}  // namespace

std::vector<CommandRow> cloud_commands() {
  // Only "request" is bound by name; export_handoff's AppHandle has no entry here.
  return {
      async("get_image_host_status", get_image_host_status),
      plain("export_handoff_package", export_handoff, arg<HandoffExportRequest>("request")),
  };
}

}  // namespace vz
