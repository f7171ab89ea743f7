// The kind table and the provider slots; each service's formats are in its own file.
#include "ai/providers/official_media/official_media_provider.hpp"

#include "ai/providers/official_media/official_media_common.hpp"

namespace vz {

namespace {

// The model names of a kind, in table order.
const std::vector<std::string>& official_media_models(OfficialMediaKind kind) {
  // Static locals are built once, on first use, and outlive every caller, which is what allows
  // returning a reference. A new Volcengine image model must start with "doubao-seedream", since
  // volcengine_submit sends other names down the video path.
  static const std::vector<std::string> volcengine = {"doubao-seedream-5-0-260128", "doubao-seedance-2-0-260128"};
  static const std::vector<std::string> dashscope = {"qwen-image-2.0-pro", "wan2.7-t2v"};
  static const std::vector<std::string> kling = {"kling-v3"};
  switch (kind) {
    case OfficialMediaKind::Volcengine: return volcengine;
    case OfficialMediaKind::Dashscope: return dashscope;
    case OfficialMediaKind::Kling: return kling;
  }
  // Reached only by a value outside the enum; id() falls back to "kling" in the same way, while
  // submitting and polling refuse such a kind.
  return kling;
}

}  // namespace

OfficialMediaProvider::OfficialMediaProvider(OfficialMediaKind kind, TimedHttpClient client)
    : kind_(kind), client_(std::move(client)) {}

// The Volcengine and Kling names equal the kProvider constants used for their secret lookup, so
// they must change together. available_models also puts this id before each model name.
std::string OfficialMediaProvider::id() const {
  switch (kind_) {
    case OfficialMediaKind::Volcengine: return "volcengine";
    case OfficialMediaKind::Dashscope: return "dashscope";
    case OfficialMediaKind::Kling: return "kling";
  }
  return "kling";
}

bool OfficialMediaProvider::supports_model(std::string_view model) const {
  const std::string name = strip_provider_prefix(model);
  for (const auto& known : official_media_models(kind_)) {
    // Names are compared whole and with case, so a known name with a suffix does not match.
    if (name == known) return true;
  }
  return false;
}

std::vector<std::string> OfficialMediaProvider::available_models() const {
  std::vector<std::string> ids;
  for (const auto& name : official_media_models(kind_)) ids.push_back(id() + "/" + name);
  return ids;
}

AiResult<SubmitOutcome> OfficialMediaProvider::submit_task(GenerateRequestDto request) {
  switch (kind_) {
    case OfficialMediaKind::Volcengine: return official_media::volcengine_submit(client_, request);
    case OfficialMediaKind::Dashscope: return official_media::dashscope_submit(client_, request);
    case OfficialMediaKind::Kling: return official_media::kling_submit(client_, request);
  }
  return ai_fail(AiError::invalid_request("Unknown official media provider"));
}

AiResult<TaskStatus> OfficialMediaProvider::get_task_status(const std::string& task_id,
                                                             const std::optional<Json>& meta) {
  switch (kind_) {
    case OfficialMediaKind::Volcengine: return official_media::volcengine_poll(client_, task_id, meta);
    case OfficialMediaKind::Dashscope: return official_media::dashscope_poll(client_, task_id, meta);
    case OfficialMediaKind::Kling: return official_media::kling_poll(client_, task_id, meta);
  }
  // Returned as an error, not a Failed status, so the job is not settled by it.
  return ai_fail(AiError::invalid_request("Unknown official media provider"));
}

// Refuses every request. Images go through submit_task too, where a finished one comes back as
// SubmitCompleted without a task to poll.
AiResult<std::string> OfficialMediaProvider::generate(GenerateRequestDto) {
  return ai_fail(AiError::invalid_request("Official media tasks must use resumable submission"));
}

}  // namespace vz
