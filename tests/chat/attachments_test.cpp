// Inline chat attachments and observation images moved to the loopback
// bucket: which parts go, under which names, what they become, and the texts
// of the failures; then the same through the one-shot and streamed commands.
#include "chat/attachments.hpp"

#include <gtest/gtest.h>

#include "ai/platform_api.hpp"
#include "chat/one_shot.hpp"
#include "chat/route.hpp"
#include "chat/streams.hpp"
#include "cloud/media_host.hpp"
#include "support/fake_platform.hpp"
#include "support/loopback_chat_provider.hpp"

namespace vz {
namespace {

// Runs messages with inline data through the two upload passes, upload_chat_attachments for chat
// and map_agent_tool_messages for agent turns. Both rewrite the messages in place, so the tests
// compare the parts afterwards and read the uploads that PlatformWorld recorded. The last test
// goes through the commands themselves and inspects the request bodies a loopback provider
// received. Object storage counts as configured until a test unconfigures it, which is how the
// refusals are reached.
constexpr const char* kImage = "data:image/png;base64,AAAA";
// Three base64 characters without padding are not a whole group of four, so decoding fails.
constexpr const char* kBadImage = "data:image/png;base64,AAA";
constexpr const char* kCdnImages = "https://cdn.test/images/";
constexpr const char* kNotConfigured = "图床服务未配置，无法上传图片/文档。请在设置中配置 Cloudflare R2（开发者模式）。";

// The doubled braces make image_url an object with the single key "url".
Json image_part(const std::string& url) { return Json{{"type", "image_url"}, {"image_url", {{"url", url}}}}; }

// Requiring exactly one key shows that extras such as "detail" were dropped. Only the start of the
// address is compared, because the stored name is not known beforehand.
bool is_public(const Json& part, const std::string& folder) {
  return part["image_url"].size() == 1 && part["image_url"]["url"].get<std::string>().starts_with(folder);
}

// The file name an upload was stored under keeps its extension.
std::string uploaded_extension(const test::RecordedRequest& upload) {
  // Needs a dot in the path: without one, rfind gives npos and substr throws.
  return upload.path.substr(upload.path.rfind('.'));
}

TEST(ChatAttachments, WhatEachFormatUploads) {
  test::PlatformWorld w;
  const Json document{{"type", "file"}, {"file", {{"filename", "report.pdf"}, {"file_data", "data:application/pdf;base64,AAAA"}}}};
  // The hard case for a document: the file name is a number and the data is bare base64 without a
  // "data:" prefix. It must still be uploaded.
  const Json unnamed_document{{"type", "file"}, {"file", {{"filename", 7}, {"file_data", "AAAA"}}}};
  const Json linked_image = image_part("https://x.test/a.png");
  // Builds a fresh conversation on each call, since an upload changes its argument. A new one also
  // serves as the untouched original to compare with.
  auto conversation = [&] {
    return std::vector<ChatMessage>{
        {"user", "plain"},
        {"user", Json::array({linked_image, image_part(kImage), document})},
        {"assistant", Json::array({unnamed_document, image_part("data"), Json{{"type", "text"}, {"text", "t"}}})}};
  };

  // For this format nothing is uploaded and the messages come back unchanged.
  auto anthropic = conversation();
  ASSERT_TRUE(upload_chat_attachments("anthropic", anthropic));
  EXPECT_EQ(encode_json(anthropic), encode_json(conversation()));
  EXPECT_TRUE(w.uploads().empty());

  auto gemini = conversation();
  ASSERT_TRUE(upload_chat_attachments("gemini", gemini));
  EXPECT_EQ(gemini[1].content[0], linked_image);
  EXPECT_TRUE(is_public(gemini[1].content[1], kCdnImages)) << gemini[1].content[1];
  EXPECT_EQ(gemini[1].content[2], document);  // documents stay inline for Gemini
  EXPECT_EQ(w.uploads().size(), 1u);

  // Without this the Gemini upload would still be counted and the size below would be 4 instead of
  // 3.
  w.platform.clear_requests();
  auto openai = conversation();
  ASSERT_TRUE(upload_chat_attachments("openai", openai));
  const auto uploads = w.uploads();
  ASSERT_EQ(uploads.size(), 3u);  // in message and part order
  // The extension is .jpg although the data address says image/png.
  EXPECT_EQ(uploaded_extension(uploads[0]), ".jpg");
  EXPECT_EQ(uploaded_extension(uploads[1]), ".pdf");
  EXPECT_TRUE(uploads[2].path.starts_with("/media/files/")) << uploads[2].path;
  // "AAAA" is four characters of six zero bits, 24 bits in all, so the stored body is three zero
  // bytes: the decoded data, not the base64 text.
  EXPECT_EQ(uploads[0].body, std::string(3, '\0'));
  EXPECT_EQ(openai[1].content[2]["type"], "file");
  // Only file_url is left in the part; the file name and the inline data are gone.
  EXPECT_EQ(openai[1].content[2]["file"].size(), 1u);
  EXPECT_TRUE(openai[1].content[2]["file"]["file_url"].get<std::string>().starts_with("https://cdn.test/files/"));
  EXPECT_EQ(openai[2].content[1], image_part("data"));  // shorter than "data:"
  EXPECT_EQ(openai[2].content[2], (Json{{"type", "text"}, {"text", "t"}}));
}

TEST(ChatAttachments, Failures) {
  test::PlatformWorld w;
  // Read before the storage is unconfigured, so the same settings can be put back further down.
  const ObjectStorageConfig settings = *read_r2_config();
  std::vector<ChatMessage> texts{{"user", "plain"}, {"user", Json::array({Json{{"type", "text"}, {"text", "t"}}})}};
  w.unconfigure_object_storage();
  EXPECT_TRUE(upload_chat_attachments("openai", texts));  // nothing to upload needs no store

  std::vector<ChatMessage> inline_image{{"user", Json::array({image_part(kImage)})}};
  const Json before = encode_json(inline_image);
  EXPECT_EQ(upload_chat_attachments("openai", inline_image).error(), kNotConfigured);
  // A refusal for missing settings leaves the message as it was.
  EXPECT_EQ(encode_json(inline_image), before);

  set_object_storage_settings(settings);
  // A bad image between two good ones shows the order of work: the first is already rewritten, the
  // second fails, and the third is never reached.
  std::vector<ChatMessage> second_bad{{"user", Json::array({image_part(kImage), image_part(kBadImage), image_part(kImage)})}};
  EXPECT_EQ(upload_chat_attachments("openai", second_bad).error(),
            "上传图片失败: Failed to decode base64 data: Invalid input length or padding");
  EXPECT_TRUE(is_public(second_bad[0].content[0], kCdnImages));  // done before the failure, stays done
  EXPECT_EQ(second_bad[0].content[2], image_part(kImage));
  // A document without a name or a "data:" prefix is still decoded, and its failure carries the
  // document text rather than the image one.
  std::vector<ChatMessage> bad_document{
      {"user", Json::array({Json{{"type", "file"}, {"file", {{"file_data", "A"}}}}})}};
  EXPECT_EQ(upload_chat_attachments("openai", bad_document).error(),
            "上传文档失败: Failed to decode base64 data: Invalid input length or padding");

  // A file part counts even when it already holds an address instead of data. The type is compared
  // with case, so "File" does not count.
  EXPECT_TRUE(messages_have_file_part({{"user", Json::array({Json{{"type", "file"}, {"file", {{"file_url", "u"}}}}})}}));
  EXPECT_FALSE(messages_have_file_part({{"user", Json::array({Json{{"type", "File"}}})}}));
}

TEST(ObservationImages, UploadedInOrderWithOnlyTheirUrl) {
  test::PlatformWorld w;
  // Only three of the five image parts qualify: two in the tool message and one in the user
  // message. The capital "DATA:" prefix and the image_url given as plain text are passed over.
  std::vector<Json> messages{
      Json{{"role", "user"}, {"content", "plain"}},
      Json{{"role", "tool"},
           {"content", Json::array({Json{{"type", "image_url"}, {"image_url", {{"url", kImage}, {"detail", "high"}}}},
                                    image_part("DATA:image/png;base64,AAAA"), image_part(kImage),
                                    Json{{"type", "image_url"}, {"image_url", kImage}}})}},
      Json{{"role", "user"}, {"content", Json::array({image_part(kImage)})}}};
  ASSERT_TRUE(map_agent_tool_messages(messages));
  const auto uploads = w.uploads();
  ASSERT_EQ(uploads.size(), 3u);
  const Json& parts = messages[1]["content"];
  EXPECT_TRUE(is_public(parts[0], kCdnImages)) << parts[0];
  EXPECT_EQ(parts[1], image_part("DATA:image/png;base64,AAAA"));
  EXPECT_TRUE(is_public(parts[2], kCdnImages));
  EXPECT_EQ(parts[3]["image_url"], kImage);  // a text, not an object: left alone
  EXPECT_TRUE(is_public(messages[2]["content"][0], kCdnImages));
  // Both parts hold the same bytes, yet each upload gets its own name.
  EXPECT_NE(parts[0]["image_url"]["url"], parts[2]["image_url"]["url"]);
  EXPECT_EQ(uploaded_extension(uploads[0]), ".jpg");

  std::vector<Json> second_bad{Json{{"role", "tool"}, {"content", Json::array({image_part(kImage), image_part(kBadImage)})}}};
  EXPECT_EQ(map_agent_tool_messages(second_bad).error(),
            "Failed to upload visual observation to R2: Failed to decode base64 data: Invalid input length or padding");
  EXPECT_TRUE(is_public(second_bad[0]["content"][0], kCdnImages));

  w.unconfigure_object_storage();
  std::vector<Json> texts{Json{{"role", "user"}, {"content", "hi"}}};
  // Missing storage matters only once there is an inline image to upload; plain text passes.
  EXPECT_TRUE(map_agent_tool_messages(texts));
  std::vector<Json> one{Json{{"role", "tool"}, {"content", Json::array({image_part(kImage)})}}};
  EXPECT_EQ(map_agent_tool_messages(one).error(),
            "R2 observation upload is unavailable; the model cannot safely inspect this local image.");
}

// The commands upload before they send, and send the public address.
TEST(ChatAttachments, CommandsSendThePublicAddress) {
  test::PlatformWorld w;
  test::LoopbackChatProvider provider;
  // Points the platform calls at the loopback server, so it has to happen before the first
  // command.
  set_platform_api_origin(provider.origin());
  provider.script("/v1/chat/completions",
                  test::ScriptedAnswer{200, "application/json", {{R"({"choices":[{"message":{"content":"ok"}}]})"}}});
  ChatCompletionRequest chat;
  chat.model = "m";
  chat.messages = {{"user", Json::array({image_part(kImage)})}};
  ASSERT_TRUE(chat_completion("k", chat, std::nullopt, std::nullopt));
  auto sent = Json::parse(provider.requests().back().body);
  EXPECT_TRUE(is_public(sent["messages"][0]["content"][0], kCdnImages)) << sent;

  provider.script("/api/v1/responses", test::ScriptedAnswer{200, "application/json", {{R"({"output_text":"seen"})"}}});
  NativeToolChatCompletionRequest turn;
  turn.model = "m";
  turn.protocol = NativeToolProtocol::Responses;
  turn.messages = {Json{{"role", "tool"}, {"tool_call_id", "c"}, {"content", Json::array({image_part(kImage)})}},
                   Json{{"role", "user"}, {"content", Json::array({image_part(kImage)})}}};
  auto answer = native_tool_chat_completion("k", turn);
  ASSERT_TRUE(answer) << answer.error();
  sent = Json::parse(provider.requests().back().body);
  // In the Responses protocol a tool's output is sent as one string, so the address is searched
  // for inside it. The user image below has image_url as a plain string, which is why is_public
  // does not fit there.
  const std::string output = sent["input"][0]["output"].get<std::string>();
  EXPECT_NE(output.find(kCdnImages), std::string::npos) << output;
  EXPECT_TRUE(sent["input"][1]["content"][0]["image_url"].get<std::string>().starts_with(kCdnImages));

  w.unconfigure_object_storage();
  // Taken before the refused calls, so an equal count at the end proves that none of them reached
  // the provider.
  const size_t before = provider.requests().size();
  // The request is used a second time and still holds its inline image: the earlier successful
  // call did not change the caller's copy.
  EXPECT_EQ(chat_completion("k", chat, std::nullopt, std::nullopt).error(), kNotConfigured);
  std::vector<Json> chunks;
  EventSink sink = [&](std::string_view, const Json& payload) { chunks.push_back(payload); };
  chat.request_id = "s1";
  EXPECT_EQ(chat_completion_stream(sink, "k", chat, std::nullopt, std::nullopt).error(), kNotConfigured);
  turn.protocol = NativeToolProtocol::ChatCompletions;
  EXPECT_EQ(agent_tool_chat_completion_stream(sink, "k", turn, std::string("a1")).error(),
            "R2 observation upload is unavailable; the model cannot safely inspect this local image.");
  EXPECT_TRUE(chunks.empty());  // refused before anything was emitted or sent
  EXPECT_EQ(provider.requests().size(), before);
  // The refused streams must leave no entry behind in the registry.
  EXPECT_EQ(chat_stream_registry().size(), 0u);
}

}  // namespace
}  // namespace vz
