// Chat attachments and observation images to public URLs through the media host.
// The work is found first, so a request without inline media never reads the
// object-store configuration; parts uploaded before a failure stay rewritten.
#include "chat/attachments.hpp"

#include "cloud/media_host.hpp"
#include "core/log.hpp"
#include "core/text.hpp"

namespace vz {
namespace {

constexpr std::string_view T = "vellumora_zezaze_lib::chat";
constexpr std::string_view kDataUrlPrefix = "data:";

// The pointer leads into the object itself, so writing through it changes the document, and it is
// good only until that member is replaced or removed. A value that is no object gives nullptr,
// like a missing key.
Json* mutable_member(Json& object, std::string_view key) {
  if (!object.is_object()) return nullptr;
  auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

// A missing or non-text "type" counts as no match, so malformed parts are passed over without an
// error.
bool type_is(Json& part, std::string_view type) {
  const Json* value = mutable_member(part, "type");
  return value != nullptr && value->is_string() && value->get_ref<const std::string&>() == type;
}

// The data URL of an inline image part ("image_url" {"url": "data:..."}), else nullptr.
const std::string* inline_image_url(Json& part) {
  if (!type_is(part, "image_url")) return nullptr;
  Json* image = mutable_member(part, "image_url");
  Json* url = image != nullptr ? mutable_member(*image, "url") : nullptr;
  if (url == nullptr || !url->is_string()) return nullptr;
  const std::string& text = url->get_ref<const std::string&>();
  // A part that already carries a public URL gives nullptr, which is why rewritten images are not
  // uploaded a second time. The result points into the part and ends with its "image_url" value.
  return text.size() >= kDataUrlPrefix.size() && starts_with(text, kDataUrlPrefix) ? &text : nullptr;
}

// The "file_data" text of an inline document part ("file" {"file_data": ...}), else nullptr.
const std::string* inline_document_data(Json& part) {
  if (!type_is(part, "file")) return nullptr;
  Json* file = mutable_member(part, "file");
  Json* data = file != nullptr && file->is_object() ? mutable_member(*file, "file_data") : nullptr;
  // Any text counts here; unlike images, no "data:" prefix is asked for.
  return data != nullptr && data->is_string() ? &data->get_ref<const std::string&>() : nullptr;
}

// Call it only for a part that inline_document_data accepted: indexing with "file" would otherwise
// insert a null member into the part. An empty file name is text and is kept; only a missing or
// non-text one gives the default.
std::string document_name(Json& part) {
  const Json* name = mutable_member(part["file"], "filename");
  return name != nullptr && name->is_string() ? name->get<std::string>() : std::string(kDocumentDefaultName);
}

enum class InlineKind { Image, Document };
// The pointer leads into a message's content list, so the messages and their lists must not grow,
// shrink or move while found parts are in use. The rewrites only replace a member inside the part,
// which leaves its address valid.
struct InlinePart {
  Json* part;
  InlineKind kind;
};

// The inline parts of list contents, in message and part order.
std::vector<InlinePart> find_inline_parts(const std::vector<Json*>& contents, bool with_documents) {
  std::vector<InlinePart> found;
  for (Json* content : contents) {
    // Content that is plain text or null has no parts and is skipped.
    if (!content->is_array()) continue;
    for (Json& part : *content) {
      if (inline_image_url(part) != nullptr) {
        found.push_back({&part, InlineKind::Image});
      } else if (with_documents && inline_document_data(part) != nullptr) {
        found.push_back({&part, InlineKind::Document});
      }
    }
  }
  return found;
}

}  // namespace

Status upload_chat_attachments(std::string_view format, std::vector<ChatMessage>& messages) {
  if (format == "anthropic") {
    log::info(T, "[Chat] Skipping image host upload for " + std::string(format) + " format (base64 passthrough)");
    return ok();
  }
  std::vector<Json*> contents;
  for (auto& message : messages) contents.push_back(&message.content);
  // For "gemini" only images are looked for, so its documents stay inline in the request.
  const std::vector<InlinePart> found = find_inline_parts(contents, format != "gemini");
  if (found.empty()) return ok();
  // Checked before the first upload, so a missing configuration fails with the messages still
  // unchanged.
  if (!read_r2_config()) {
    return fail("图床服务未配置，无法上传图片/文档。请在设置中配置 Cloudflare R2（开发者模式）。");
  }
  HttpClient& client = default_http_client();
  for (const InlinePart& inline_part : found) {
    Json& part = *inline_part.part;
    if (inline_part.kind == InlineKind::Image) {
      log::info(T, "[Chat] Uploading image data URL to image host...");
      // The uploaded text is read straight from the part, so the part may be rewritten only after
      // this call has returned.
      auto url = media_host_upload(client, *inline_image_url(part), kChatImageUploadName);
      if (!url) return fail("上传图片失败: " + url.error());
      log::info(T, "[Chat] Image uploaded successfully: " + *url);
      // The whole "image_url" object is replaced, so other members it held do not survive.
      part["image_url"] = Json{{"url", *url}};
    } else {
      // Copied before the rewrite below, which drops the file name together with the inline data.
      const std::string name = document_name(part);
      log::info(T, "[Chat] Uploading document '" + name + "' to image host...");
      auto url = media_host_upload(client, *inline_document_data(part), name);
      if (!url) return fail("上传文档失败: " + url.error());
      log::info(T, "[Chat] Document uploaded successfully: " + *url);
      part["file"] = Json{{"file_url", *url}};
    }
  }
  return ok();
}

Status map_agent_tool_messages(std::vector<Json>& messages) {
  std::vector<Json*> contents;
  for (auto& message : messages) {
    // Messages that are no objects or have no "content" are left as they are.
    if (Json* content = mutable_member(message, "content")) contents.push_back(content);
  }
  const std::vector<InlinePart> found = find_inline_parts(contents, false);
  if (found.empty()) return ok();
  if (!read_r2_config()) {
    return fail("R2 observation upload is unavailable; the model cannot safely inspect this local image.");
  }
  HttpClient& client = default_http_client();
  for (const InlinePart& inline_part : found) {
    // Only image parts were asked for above, so inline_image_url cannot give nullptr here: each
    // part is still as it was found.
    auto url = media_host_upload(client, *inline_image_url(*inline_part.part), kObservationUploadName);
    if (!url) return fail("Failed to upload visual observation to R2: " + url.error());
    (*inline_part.part)["image_url"] = Json{{"url", *url}};
  }
  return ok();
}

}  // namespace vz
