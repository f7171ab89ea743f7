// Readers and writers of the chat documents that the field tables do not cover.
#include "chat/documents.hpp"

#include <array>
#include <utility>

namespace vz {
namespace {

// Both directions search this one table, so a new protocol needs its pair here to be read and
// written.
constexpr std::array kProtocolNames{std::pair{NativeToolProtocol::ChatCompletions, std::string_view("chat-completions")},
                                    std::pair{NativeToolProtocol::Responses, std::string_view("responses")},
                                    std::pair{NativeToolProtocol::Gemini, std::string_view("gemini")}};

// The match is exact, including case. The error text spells the names out by itself and has to be
// extended along with the table.
Result<NativeToolProtocol> protocol_by_name(const std::string& text) {
  for (const auto& [value, name] : kProtocolNames) {
    if (text == name) return value;
  }
  return fail("unknown variant `" + text + "`, expected one of `chat-completions`, `responses`, `gemini`");
}

std::string_view native_tool_protocol_name(NativeToolProtocol protocol) {
  for (const auto& [value, name] : kProtocolNames) {
    if (value == protocol) return name;
  }
  // Reached only for a value that has no pair in the table.
  return "chat-completions";
}

}  // namespace

Result<NativeToolProtocol> Codec<NativeToolProtocol>::decode(const Json& v) {
  if (v.is_string()) return protocol_by_name(v.get<std::string>());
  // The unit-variant object form: {"gemini": null}.
  if (v.is_object() && v.size() == 1 && v.begin().value().is_null()) return protocol_by_name(v.begin().key());
  // Numbers, lists and objects such as {"gemini": 1} or with two keys end here, whereas {"other":
  // null} fails as an unknown variant.
  return fail(codec_detail::invalid_type(v, expected()));
}

// Writes the text form even when the value was read from the object form.
Json Codec<NativeToolProtocol>::encode(NativeToolProtocol protocol) {
  return Json(std::string(native_tool_protocol_name(protocol)));
}

std::optional<ChatUsage> read_chat_usage(const Json& value) {
  if (!value.is_object()) return std::nullopt;
  auto usage = decode_json<ChatUsage>(value);
  // One bad field drops the whole usage instead of keeping the readable counts.
  if (!usage) return std::nullopt;
  return *usage;
}

Json chat_messages_json(const std::vector<ChatMessage>& messages) { return encode_json(messages); }

}  // namespace vz
