// The three message conversions.
#include "chat/message_mapper.hpp"

#include "core/text.hpp"

namespace vz {
namespace {

// Rewrites chat messages as Responses, Anthropic or Gemini request JSON. Each mapper walks the
// messages in order and hands array content to a part function for its format, while string
// content needs no such step. Responses and Anthropic get a part of unknown type back as it came;
// Gemini drops a part it can't express, and then a message left without parts. System messages
// stay in line for Responses but move to a separate field for the other two. Malformed parts
// become defaults, placeholder text or nothing, and no state is kept between calls.
std::string part_type(const Json& part) {
  const std::string* type = json_text_member(part, "type");
  return type != nullptr ? *type : "";
}

std::string image_url(const Json& part) {
  const Json* image = json_member(part, "image_url");
  const std::string* url = image != nullptr ? json_text_member(*image, "url") : nullptr;
  return url != nullptr ? *url : "";
}

Json file_of(const Json& part) {
  const Json* file = json_member(part, "file");
  return file != nullptr ? *file : Json::object();
}

// Copies the value whatever its JSON type, so a number or null under "text" reaches the request
// unchanged; only an absent member becomes "".
Json text_copy(const Json& part) {
  const Json* text = json_member(part, "text");
  return text != nullptr ? *text : Json("");
}

// map_list runs only on arrays, so the list functions can loop over their argument without
// checking its type.
Json content_or_copy(const Json& content, Json (*map_list)(const Json&)) {
  if (content.is_array()) return map_list(content);
  return content;  // a text, null, or a copy of any other value
}

Json responses_part(const Json& part) {
  const std::string type = part_type(part);
  if (type == "text") return sorted_object({{"type", "input_text"}, {"text", text_copy(part)}});
  if (type == "image_url") return sorted_object({{"type", "input_image"}, {"image_url", image_url(part)}});
  if (type == "file") {
    const Json file = file_of(part);
    // The order sets the priority: file_url, then url, then inline file_data. Both address members
    // are written out as file_url.
    if (const std::string* url = json_text_member(file, "file_url")) {
      return sorted_object({{"type", "input_file"}, {"file_url", *url}});
    }
    if (const std::string* url = json_text_member(file, "url")) {
      return sorted_object({{"type", "input_file"}, {"file_url", *url}});
    }
    if (const std::string* data = json_text_member(file, "file_data")) {
      const Json* name = json_member(file, "filename");
      return sorted_object({{"type", "input_file"}, {"filename", name != nullptr ? *name : Json("document")},
                            {"file_data", *data}});
    }
    // None of the three text members was found, so the file object is handed on whole, or as {}
    // when the part has none.
    const Json* raw = json_member(part, "file");
    return sorted_object({{"type", "input_file"}, {"file", raw != nullptr ? *raw : Json::object()}});
  }
  return part;
}

Json responses_parts(const Json& parts) {
  Json out = Json::array();
  for (const auto& part : parts) out.push_back(responses_part(part));
  return out;
}

Json text_block(std::string text) { return sorted_object({{"type", "text"}, {"text", std::move(text)}}); }

Json source_block(const char* type, Json source) { return sorted_object({{"type", type}, {"source", std::move(source)}}); }

Json anthropic_part(const Json& part) {
  const std::string type = part_type(part);
  if (type == "text") return sorted_object({{"type", "text"}, {"text", text_copy(part)}});
  if (type == "image_url") {
    const std::string url = image_url(part);
    if (starts_with(url, "data:")) {
      auto parsed = parse_base64_data_url(url);
      // A text block takes the place of the unreadable image, so the message keeps a part at that
      // position.
      if (!parsed) return text_block("[Invalid image data]");
      return source_block("image", sorted_object({{"type", "base64"}, {"media_type", parsed->media_type},
                                                  {"data", parsed->payload}}));
    }
    return source_block("image", sorted_object({{"type", "url"}, {"url", url}}));
  }
  if (type == "file") {
    const Json file = file_of(part);
    const std::string* filename = json_text_member(file, "filename");
    // This name appears only in the placeholder texts below; the document blocks don't carry it.
    const std::string name = filename != nullptr ? *filename : "document.pdf";
    if (const std::string* url = json_text_member(file, "file_url")) {
      return source_block("document", sorted_object({{"type", "url"}, {"url", *url}}));
    }
    if (const std::string* data = json_text_member(file, "file_data")) {
      if (starts_with(*data, "data:")) {
        auto parsed = parse_base64_data_url(*data);
        if (!parsed) return text_block("[Invalid file data: " + name + "]");
        return source_block("document", sorted_object({{"type", "base64"}, {"media_type", parsed->media_type},
                                                       {"data", parsed->payload}}));
      }
      // The prefix test covers http and https addresses alike. Other text that isn't a data URL,
      // such as bare base64, ends in the placeholder below.
      if (starts_with(*data, "http")) return source_block("document", sorted_object({{"type", "url"}, {"url", *data}}));
      return text_block("[Unsupported file: " + name + "]");
    }
    return text_block("[Empty file attachment]");
  }
  return part;
}

// Looks for the extension anywhere in the address, so "a.png?w=2" still gives image/png. The match
// is case-sensitive, .png is tried before .webp, and everything else counts as JPEG.
std::string gemini_image_mime(std::string_view url) {
  if (url.find(".png") != std::string_view::npos) return "image/png";
  if (url.find(".webp") != std::string_view::npos) return "image/webp";
  return "image/jpeg";
}

// An empty optional means the part has no Gemini form, and map_messages_to_gemini_contents then
// skips it.
std::optional<Json> gemini_part(const Json& part) {
  const std::string type = part_type(part);
  if (type == "text") {
    const std::string* text = json_text_member(part, "text");
    return sorted_object({{"text", text != nullptr ? *text : ""}});
  }
  auto inline_data = [](const DataUrlParts& parsed) {
    return sorted_object({{"inlineData", sorted_object({{"mimeType", parsed.media_type}, {"data", parsed.payload}})}});
  };
  auto file_data = [](const std::string& uri, const std::string& mime) {
    return sorted_object({{"fileData", sorted_object({{"fileUri", uri}, {"mimeType", mime}})}});
  };
  if (type == "image_url") {
    const std::string url = image_url(part);
    if (starts_with(url, "data:")) {
      auto parsed = parse_base64_data_url(url);
      if (!parsed) return std::nullopt;
      return inline_data(*parsed);
    }
    return file_data(url, gemini_image_mime(url));
  }
  if (type == "file") {
    const Json file = file_of(part);
    const std::string* mime = json_text_member(file, "mime_type");
    if (const std::string* url = json_text_member(file, "file_url")) {
      const std::string* filename = json_text_member(file, "filename");
      const std::string name = filename != nullptr ? *filename : "document";
      // Used only when the file names no mime_type: "notes.txt" gives text/plain, while the
      // default name "document" gives application/pdf.
      const std::string fallback = ends_with(name, ".txt") ? "text/plain" : "application/pdf";
      return file_data(*url, mime != nullptr ? *mime : fallback);
    }
    if (const std::string* data = json_text_member(file, "file_data")) {
      if (starts_with(*data, "data:")) {
        auto parsed = parse_base64_data_url(*data);
        if (!parsed) return std::nullopt;
        return inline_data(*parsed);
      }
      if (starts_with(*data, "http")) return file_data(*data, mime != nullptr ? *mime : "application/pdf");
    }
    // Reached when the file has no address and its data is absent or starts with neither "data:"
    // nor "http".
    return std::nullopt;
  }
  // A part of another type is still kept as plain text if it carries a text member.
  if (const std::string* text = json_text_member(part, "text")) return sorted_object({{"text", *text}});
  return std::nullopt;
}

}  // namespace

// Splits at the first semicolon and the first comma after it, and exactly "base64" must stand
// between them. "data:image/png;base64,AAAA" gives image/png and AAAA, but
// "data:text/plain;charset=utf-8;base64,AA" is refused because "charset=utf-8;base64" is compared.
// The payload is neither decoded nor checked, and the media type may be empty.
std::optional<DataUrlParts> parse_base64_data_url(std::string_view text) {
  if (!starts_with(text, "data:")) return std::nullopt;
  const std::string_view rest = text.substr(5);
  const size_t semicolon = rest.find(';');
  if (semicolon == std::string_view::npos) return std::nullopt;
  const std::string_view after = rest.substr(semicolon + 1);
  const size_t comma = after.find(',');
  if (comma == std::string_view::npos || after.substr(0, comma) != "base64") return std::nullopt;
  return DataUrlParts{std::string(rest.substr(0, semicolon)), std::string(after.substr(comma + 1))};
}

Json map_messages_to_responses_input(const std::vector<ChatMessage>& messages) {
  Json out = Json::array();
  for (const auto& message : messages) {
    out.push_back(sorted_object({{"role", message.role}, {"content", content_or_copy(message.content, responses_parts)}}));
  }
  return out;
}

Json map_chat_message_parts(const Json& parts) {
  Json out = Json::array();
  for (const auto& part : parts) out.push_back(anthropic_part(part));
  return out;
}

AnthropicMessages map_messages_to_anthropic(const std::vector<ChatMessage>& messages) {
  AnthropicMessages out;
  for (const auto& message : messages) {
    if (message.role == "system") {
      // A later system text replaces an earlier one. System content that isn't a string is left
      // out, and in neither case does the message join the list.
      if (message.content.is_string()) out.system = message.content.get<std::string>();
      continue;
    }
    out.messages.push_back(
        sorted_object({{"role", message.role}, {"content", content_or_copy(message.content, map_chat_message_parts)}}));
  }
  return out;
}

GeminiContents map_messages_to_gemini_contents(const std::vector<ChatMessage>& messages) {
  GeminiContents out;
  for (const auto& message : messages) {
    if (message.role == "system") {
      if (message.content.is_string()) {
        out.system_instruction = sorted_object({{"parts", Json::array({sorted_object({{"text", message.content}})})}});
      }
      continue;
    }
    Json parts = Json::array();
    // An empty string still makes one part, so such a message is kept; null content makes none and
    // the message is dropped below.
    if (message.content.is_string()) {
      parts.push_back(sorted_object({{"text", message.content}}));
    } else if (message.content.is_array()) {
      for (const auto& part : message.content) {
        if (auto mapped = gemini_part(part)) parts.push_back(std::move(*mapped));
      }
    }
    if (parts.empty()) continue;
    // Only "assistant" is renamed; other roles go out as they are.
    out.contents.push_back(
        sorted_object({{"role", message.role == "assistant" ? "model" : message.role}, {"parts", std::move(parts)}}));
  }
  return out;
}

}  // namespace vz
