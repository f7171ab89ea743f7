// Chat route resolution, official-route checks, thinking options and file parts.
#include "chat/route.hpp"

#include <array>
#include <mutex>

#include "ai/platform_api.hpp"
#include "core/text.hpp"
#include "platform/credential_store.hpp"

namespace vz {
namespace {

// Turns a provider choice into the endpoint and key a chat request uses, and holds the rules
// applied before it is sent. Resolution comes first, as the official checks read the route it
// returns; the message and model helpers work on their own. The platform takes the key the caller
// passes, while DeepSeek and Zhipu take theirs from the credential store. The two provider origins
// are the only shared state, and this mutex guards both.
std::mutex g_origin_mutex;
// Kept without a trailing slash, since the endpoint functions append paths that begin with one.
std::string g_deepseek_origin = "https://api.deepseek.com";
std::string g_zhipu_origin = "https://open.bigmodel.cn";

// Models are matched by exact, case-sensitive comparison, so a new official model is refused until
// it is listed here.
constexpr std::array kZhipuModels{std::string_view("glm-5.2")};
constexpr std::array kDeepSeekModels{std::string_view("deepseek-v4-flash"), std::string_view("deepseek-v4-pro")};

constexpr std::string_view kDocumentNotePrefix = "[用户发送了文档: ";

bool is_file_part(const Json& part) {
  if (!part.is_object()) return false;
  auto type = part.find("type");
  // The type test must precede get_ref, which throws when the value is not a string.
  return type != part.end() && type->is_string() && type->get_ref<const std::string&>() == "file";
}

}  // namespace

void set_official_chat_origins(std::string deepseek_origin, std::string zhipu_origin) {
  std::lock_guard lock(g_origin_mutex);
  g_deepseek_origin = std::move(deepseek_origin);
  g_zhipu_origin = std::move(zhipu_origin);
}

// Returns a copy, because a reference would be read after the lock is released.
std::string deepseek_api_origin() {
  std::lock_guard lock(g_origin_mutex);
  return g_deepseek_origin;
}

std::string zhipu_api_origin() {
  std::lock_guard lock(g_origin_mutex);
  return g_zhipu_origin;
}

std::string deepseek_chat_endpoint() { return deepseek_api_origin() + "/chat/completions"; }

std::string zhipu_chat_endpoint() { return zhipu_api_origin() + "/api/paas/v4/chat/completions"; }

// A platform route ignores credential_id, and an official one ignores api_key. No provider id at
// all means the platform.
Result<ChatRoute> resolve_chat_route(std::string_view api_key, const std::optional<std::string>& provider_id,
                                     const std::optional<std::string>& credential_id) {
  const std::string provider = provider_id.value_or(std::string(kPlatformProviderId));
  if (provider == kPlatformProviderId) {
    const std::string_view trimmed = trim_unicode(api_key);
    if (trimmed.empty()) return fail("CHAT_ERROR:API_KEY_NOT_CONFIGURED:No active Quorin AI key is configured");
    return ChatRoute{provider, std::string(trimmed), platform_media_url("/v1/chat/completions"), false, std::nullopt};
  }
  if (provider != kDeepSeekProviderId && provider != kZhipuProviderId) {
    return fail("CHAT_ERROR:MODEL_UNAVAILABLE:The selected provider is not enabled");
  }
  if (!credential_id) {
    return fail("CHAT_ERROR:API_KEY_NOT_CONFIGURED:No active official provider credential is selected");
  }
  auto secret = load_provider_credential_secret(provider, *credential_id);
  if (!secret) {
    // A credential that does not exist asks the user to configure a key, while any other store
    // error is reported as temporary.
    if (secret.error() == "credential-not-found") {
      return fail("CHAT_ERROR:API_KEY_NOT_CONFIGURED:The selected official provider credential is unavailable");
    }
    return fail("CHAT_ERROR:PROVIDER_UNAVAILABLE:The system credential store is temporarily unavailable");
  }
  ChatRoute route;
  route.provider_id = provider;
  route.api_key = std::move(*secret);
  route.is_official = true;
  // Two branches are enough, since every other provider id was turned away above. A third provider
  // needs changes in both places.
  if (provider == kDeepSeekProviderId) {
    route.endpoint = deepseek_chat_endpoint();
    route.official_provider = OfficialProvider::DeepSeek;
  } else {
    route.endpoint = zhipu_chat_endpoint();
    route.official_provider = OfficialProvider::Zhipu;
  }
  return route;
}

// Platform routes pass with any model. On an official route only that provider's list counts, so
// "glm-5.2" is refused for DeepSeek.
Status check_official_model_enabled(const ChatRoute& route, std::string_view model) {
  if (!route.official_provider) return ok();
  bool enabled = false;
  if (*route.official_provider == OfficialProvider::Zhipu) {
    for (auto m : kZhipuModels) enabled = enabled || m == model;
  } else {
    for (auto m : kDeepSeekModels) enabled = enabled || m == model;
  }
  if (!enabled) return fail("CHAT_ERROR:MODEL_UNAVAILABLE:The selected official model is not enabled");
  return ok();
}

Status check_official_chat_route(const ChatRoute& route, const ChatCompletionRequest& request) {
  if (!route.is_official) return ok();
  if (auto model = check_official_model_enabled(route, request.model); !model) return model;
  // An absent format is accepted because chat_api_format_or_default reads it as "openai" too.
  if (request.api_format && *request.api_format != "openai") {
    return fail(
        "CHAT_ERROR:MODEL_UNAVAILABLE:The official provider only supports the controlled OpenAI-compatible route");
  }
  if (flag_set(request.has_attachments)) {
    return fail("CHAT_ERROR:ATTACHMENT_UNSUPPORTED:The selected official model does not accept attachments");
  }
  if (flag_set(request.web_search)) {
    return fail("CHAT_ERROR:WEB_SEARCH_NOT_EXECUTED:The selected official route has no verified web-search receipt");
  }
  return ok();
}

void apply_thinking_options(Json& body, const ChatCompletionRequest& request) {
  const bool enabled = flag_set(request.enable_thinking);
  body["thinking"] = Json{{"type", enabled ? "enabled" : "disabled"}};
  // Switching thinking off does not remove a "reasoning_effort" already in the body.
  if (enabled) body["reasoning_effort"] = "high";
}

bool messages_have_file_part(const std::vector<ChatMessage>& messages) {
  for (const auto& message : messages) {
    if (!message.content.is_array()) continue;
    for (const auto& part : message.content) {
      if (is_file_part(part)) return true;
    }
  }
  return false;
}

void compact_earlier_file_parts(std::vector<ChatMessage>& messages) {
  std::optional<size_t> last_user;
  // The index is tested and then lowered, so three messages are visited as 2, 1, 0 and an empty
  // list never enters the loop.
  for (size_t i = messages.size(); i-- > 0;) {
    if (messages[i].role == "user") {
      last_user = i;
      break;
    }
  }
  for (size_t i = 0; i < messages.size(); ++i) {
    // Without any user message nothing is exempt, and the file parts of all messages are
    // compacted.
    if (last_user && i == *last_user) continue;
    Json& content = messages[i].content;
    if (!content.is_array()) continue;
    for (Json& part : content) {
      if (!is_file_part(part)) continue;
      auto file = part.find("file");
      // Only parts that carry their file inline are replaced; a file part without "file_data"
      // stays as it is.
      if (file == part.end() || !file->is_object() || !file->contains("file_data")) continue;
      auto filename = file->find("filename");
      // The name is copied out first, because assigning to part destroys the object that filename
      // points into.
      const std::string name =
          filename != file->end() && filename->is_string() ? filename->get<std::string>() : "document";
      // A part holding "report.pdf" becomes the text "[用户发送了文档: report.pdf]".
      part = Json{{"type", "text"}, {"text", std::string(kDocumentNotePrefix) + name + "]"}};
    }
  }
}

std::string chat_api_format_or_default(const ChatCompletionRequest& request) {
  return request.api_format.value_or("openai");
}

Result<std::string> model_path_segment(std::string_view model) {
  if (model.empty()) return fail(std::string(kModelIdRefusedText));
  // Read as unsigned so that UTF-8 bytes from 0x80 up do not turn negative and fail the <= 0x20
  // test.
  for (unsigned char c : model) {
    if (c <= 0x20 || c == 0x7f || c == '?' || c == '#' || c == '%' || c == '\\') {
      return fail(std::string(kModelIdRefusedText));
    }
  }
  for (auto segment : split(model, '/')) {
    // Dot segments could be resolved as path steps, so "a/../b" is refused. Dots inside a longer
    // segment pass, as in "v1..2".
    if (segment == "." || segment == "..") return fail(std::string(kModelIdRefusedText));
  }
  return std::string(model);
}

Result<std::string> header_key(std::string_view key) {
  // Trimming comes before the test: a line break at the end of a pasted key is dropped, while one
  // in the middle is refused.
  const std::string_view trimmed = trim_unicode(key);
  for (unsigned char c : trimmed) {
    if (c < 0x20 || c == 0x7f) return fail(std::string(kKeyRefusedText));
  }
  return std::string(trimmed);
}

// Only the first slash splits: "a/b/c" gives "b/c", and "a/" gives an empty string, which is not
// the same as nothing.
std::optional<std::string> model_after_provider_prefix(std::string_view model) {
  const size_t slash = model.find('/');
  if (slash == std::string_view::npos) return std::nullopt;
  return std::string(model.substr(slash + 1));
}

}  // namespace vz
