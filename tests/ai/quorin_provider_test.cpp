// The platform provider against a loopback platform.
#include "ai/providers/quorin/quorin_provider.hpp"

#include <gtest/gtest.h>

#include "core/hash.hpp"
#include "support/fake_platform.hpp"

namespace vz {
namespace {

// Runs the provider against a loopback platform that gives canned answers and records what it was
// sent. A generation request goes to one path and returns a task id; the status is then polled on
// one of two other paths, chosen by the model. Reference images given as data are first uploaded
// to object storage, and their public addresses go into the body. The tests check the request
// bodies, the uploads, the mapping of answers to outcomes, and the waiting call that ties these
// steps together.
constexpr const char* kGenerate = "/v1/media/generate";
constexpr const char* kTaskStatus = "/v1/skills/task-status";
constexpr const char* kMediaStatus = "/v1/media/status";
// The text in front of the encoding is the payload an upload must restore byte for byte; the bytes
// only start like a PNG, which is enough here.
const std::string kPngDataUrl = "data:image/png;base64," + base64_encode("\x89PNG fake");

GenerateRequestDto request(std::string model) {
  GenerateRequestDto r;
  r.prompt = "a cat";
  r.model = std::move(model);
  return r;
}

// The platform lives in the base class, so it exists before the provider is constructed. By
// default a submit succeeds with task 4321, and tests replace that answer when they need another.
struct ProviderWorld : test::PlatformWorld {
  ProviderWorld() : provider(std::chrono::milliseconds(1)) {
    (void)provider.set_api_key("key-1");
    platform.answer(kGenerate, 200, R"({"code":200,"data":{"task_id":4321}})");
  }
  // Reads the latest generation request, so at least one must have been sent.
  std::string sent_body() { return platform.requests(kGenerate).back().body; }
  QuorinProvider provider;
};

TEST(QuorinProvider, SupportsModel) {
  QuorinProvider p;
  // Matching is case-sensitive: `gpt-image-2` passes with or without a prefix, while the capital
  // form does not. A lower-case `tts` inside a name is accepted, and `TTS-voice` is not.
  for (const char* yes : {"quorin/gpt-image-2", "gpt-image-2", "other/gpt-image-2", "x/y/my-tts"}) {
    EXPECT_TRUE(p.supports_model(yes)) << yes;
  }
  for (const char* no : {"quorin/gpt-image-1", "GPT-IMAGE-2", "quorin/TTS-voice"}) EXPECT_FALSE(p.supports_model(no)) << no;
}

TEST(QuorinProvider, TaskBodies) {
  ProviderWorld w;
  struct Case {
    std::string model, size, aspect;
    Json extra;
    std::string body;
  };
  // Bodies are compared as text, with keys in sorted order. `gpt-image-2` gets flat members, the
  // other models a `params` object. Only the first path segment is cut, so `a/b/c` becomes `b/c`.
  // Sizes are mapped: `512px` gives `0.5K`, `8K` gives `4K`, and the lower-case `2k` falls to
  // `1K`. An aspect of `auto` becomes `1:1`, but an empty one stays empty.
  const std::vector<Case> cases = {
      {"quorin/gpt-image-2", "", "", nullptr,
       R"({"background":"opaque","model":"gpt-image-2","n":1,"prompt":"a cat","quality":"auto","size":"auto"})"},
      {"gpt-image-2", "1024x1536", "", Json{{"quality", "high"}, {"count", 3}},
       R"({"background":"opaque","model":"gpt-image-2","n":3,"prompt":"a cat","quality":"high","size":"1024x1536"})"},
      {"gpt-image-2", "", "", Json{{"quality", 1}}, R"({"background":"opaque","model":"gpt-image-2","n":1,"prompt":"a cat","quality":"auto","size":"auto"})"},
      {"quorin/nano-banana-2", "512px", "auto", nullptr,
       R"({"model":"nano-banana-2","params":{"aspectRatio":"1:1","imageSize":"0.5K","n":1},"prompt":"a cat"})"},
      {"a/b/c", "8K", "", nullptr, R"({"model":"b/c","params":{"aspectRatio":"","imageSize":"4K","n":1},"prompt":"a cat"})"},
      {"GPT-IMAGE-2", "2k", "16:9", nullptr,
       R"({"model":"GPT-IMAGE-2","params":{"aspectRatio":"16:9","imageSize":"1K","n":1},"prompt":"a cat"})"},
  };
  for (const auto& c : cases) {
    auto r = request(c.model);
    r.size = c.size;
    r.aspect_ratio = c.aspect;
    // A null in the table leaves the optional unset, which is not the same as an empty set of
    // parameters.
    if (!c.extra.is_null()) r.extra_params = *decode_json<ExtraParams>(c.extra);
    auto id = w.provider.request_media_generation("key-1", r);
    ASSERT_TRUE(id) << id.error().text();
    // The platform answers with a number, and callers get it as text.
    EXPECT_EQ(*id, "4321");
    EXPECT_EQ(w.sent_body(), c.body) << c.model;
  }
  const auto last = w.platform.requests(kGenerate).back();
  EXPECT_EQ(last.authorization, "Bearer key-1");
  EXPECT_EQ(last.content_type, "application/json");
  EXPECT_TRUE(w.uploads().empty());

  // count: clamped to 1..9, anything but a non-negative integer gives 1
  const std::vector<std::pair<Json, int>> counts = {{0, 1}, {9, 9}, {10, 9}, {256, 9}, {-2, 1}, {2.5, 1}, {"3", 1}};
  // The 256 row guards against narrowing before the clamp: cut to eight bits it would be 0 and
  // give 1 instead of 9.
  for (const auto& [count, n] : counts) {
    auto r = request("nano-banana-2");
    r.extra_params = ExtraParams{{"count", count}};
    r.reference_images = std::vector<std::string>{};  // present but empty: text-to-media, no upload
    ASSERT_TRUE(w.provider.request_media_generation("k", r));
    EXPECT_EQ(parse_json(w.sent_body())->at("params").at("n"), n) << count.dump();
  }
}

TEST(QuorinProvider, TaskBodyWithImages) {
  ProviderWorld w;
  auto r = request("nano-banana-pro");
  // The link passes through and only the data URL is uploaded; the order in the body must remain
  // that of the request.
  r.reference_images = std::vector<std::string>{"https://a/x.png", kPngDataUrl};
  ASSERT_TRUE(w.provider.request_media_generation("k", r));
  auto uploads = w.uploads();
  ASSERT_EQ(uploads.size(), 1u);
  EXPECT_EQ(uploads[0].content_type, "image/png");
  EXPECT_EQ(uploads[0].body, "\x89PNG fake");
  EXPECT_EQ(uploads[0].path.rfind("/media/images/", 0), 0u);
  EXPECT_EQ(uploads[0].path.substr(uploads[0].path.size() - 4), ".jpg");  // the name ref_1.jpg gives the extension
  // Cutting six characters removes `/media`, so the upload path `/media/images/x.jpg` is public at
  // the base address plus `/images/x.jpg`.
  const std::string url = std::string(test::PlatformWorld::kPublicBase) + uploads[0].path.substr(6);
  EXPECT_EQ(parse_json(w.sent_body())->at("params").at("images"), Json::array({"https://a/x.png", url}));
  // The upload is signed with the object storage key, not with the provider's own.
  EXPECT_EQ(uploads[0].authorization.rfind("AWS4-HMAC-SHA256 Credential=AKIDTEST/", 0), 0u);

  auto gpt = request("gpt-image-2");
  // For this model the links belong in a top-level `images` member, not under `params`.
  gpt.reference_images = std::vector<std::string>{"https://a/y.png"};
  ASSERT_TRUE(w.provider.request_media_generation("k", gpt));
  EXPECT_EQ(parse_json(w.sent_body())->at("images"), Json::array({"https://a/y.png"}));
}

TEST(QuorinProvider, ReferenceImageUpload) {
  ProviderWorld w;
  struct Case {
    std::vector<std::string> images;
    std::string error;  // empty: success
  };
  const std::vector<Case> cases = {
      {{"https://a", "http://b"}, ""},
      {{"aGVsbG8="}, "Invalid request: 不支持的图片格式（图片1）"},
      {{"https://a", "HTTPS://b"}, "Invalid request: 不支持的图片格式（图片2）"},
      {{"/home/me/cat.png"}, "Invalid request: 不支持的图片格式（图片1）"},
      {{"https://a", "data:image/png;base64,@@@"},
       "Invalid request: 上传参考图片2失败: Failed to decode base64 data: Invalid input length or padding"},
      {{"data:"}, "Invalid request: 上传参考图片1失败: Failed to decode base64 data: Invalid input length or padding"},
  };
  for (const auto& c : cases) {
    auto urls = w.provider.upload_reference_images(c.images);
    if (c.error.empty()) {
      ASSERT_TRUE(urls) << urls.error().text();
      EXPECT_EQ(*urls, c.images);
    } else {
      ASSERT_FALSE(urls);
      EXPECT_EQ(urls.error().text(), c.error);
    }
  }
  EXPECT_TRUE(w.uploads().empty());
  // Storage is required even for a list of plain links that would need no upload.
  w.unconfigure_object_storage();
  auto refused = w.provider.upload_reference_images({"https://a"});
  EXPECT_EQ(refused.error().text(),
            "Invalid request: 图床服务未配置，无法上传参考图片。请在设置中配置 Cloudflare R2（开发者模式）。");
}

TEST(QuorinProvider, CreateTaskAnswers) {
  ProviderWorld w;
  struct Case {
    int status;
    std::string body;
    std::string outcome;  // the task id, or the error text
  };
  // The checks run in order: HTTP status, then the shape of the JSON, then `code`, then the task
  // id. A 201 passes like a 200. A missing `code` counts as a refusal even when a task id is
  // there, and the error text is `msg` or, without one, `Unknown error`.
  const std::vector<Case> cases = {
      {200, R"({"code":200,"data":{"task_id":4321}})", "4321"},
      {201, R"({"code":200,"data":{"task_id":-5}})", "-5"},
      {200, R"({"code":200,"msg":"ok","data":{}})", "Provider error: Missing task_id"},
      {200, R"({"code":401,"msg":"invalid key"})", "Provider error: invalid key"},
      {200, R"({"code":500})", "Provider error: Unknown error"},
      {200, R"({"msg":"x","data":{"task_id":1}})", "Provider error: x"},
      {200, R"({"code":"200"})", "Provider error: Parse response: invalid type: string \"200\", expected i64"},
      {200, R"({"code":200,"data":{"task_id":"1"}})", "Provider error: Parse response: invalid type: string \"1\", expected i64"},
      {502, "<html>bad</html>", "Provider error: API failed 502 Bad Gateway: <html>bad</html>"},
      {599, "", "Provider error: API failed 599 <unknown status code>: "},
  };
  for (const auto& c : cases) {
    w.platform.answer(kGenerate, c.status, c.body);
    auto id = w.provider.request_media_generation("k", request("nano-banana-2"));
    EXPECT_EQ(id ? *id : id.error().text(), c.outcome) << c.body;
  }
}

TEST(QuorinProvider, StatusQueries) {
  ProviderWorld w;
  w.platform.answer(kTaskStatus, 200, R"({"is_final":false})");
  w.platform.answer(kMediaStatus, 200, R"({"is_final":false})");
  // task ids: optional sign, digits, in range
  EXPECT_TRUE(w.provider.get_task_status("+42", std::nullopt));
  // The id is read as a number and written again, so the plus sign does not reach the query.
  EXPECT_EQ(w.platform.requests(kTaskStatus).back().target, "/v1/skills/task-status?task_id=42");
  // The long number is one above the largest signed 64-bit value, so it must be refused and not
  // wrap round.
  for (const char* bad : {"", "-", "42 ", "9223372036854775808", "4x"}) {
    EXPECT_EQ(w.provider.get_task_status(bad, std::nullopt).error().text(), "Invalid request: Invalid task_id") << bad;
  }
  // Still the one request from `+42`: a bad id is refused before anything is sent.
  EXPECT_EQ(w.platform.count(kTaskStatus), 1u);
  (void)w.provider.get_task_status("7", Json{{"use_media_status", "true"}});
  // The flag must be a real boolean; the text `true` is ignored and the query goes to the ordinary
  // path.
  EXPECT_EQ(w.platform.count(kTaskStatus), 2u);
  (void)w.provider.get_task_status("7", Json{{"use_media_status", true}});
  EXPECT_EQ(w.platform.requests(kMediaStatus).back().target, "/v1/media/status?task_id=7");

  // The same missing key is reported with a different kind by each of the two calls.
  QuorinProvider keyless;
  EXPECT_EQ(keyless.get_task_status("1", std::nullopt).error().text(), "Invalid request: API key not set");
  EXPECT_EQ(keyless.get_api_key().error().text(), "Provider error: API key not set");
}

TEST(QuorinProvider, StatusMapping) {
  ProviderWorld w;
  struct Case {
    int status;
    std::string body;
    std::string expected;  // a summary of the outcome
  };
  // Writes an outcome with its settlement facts as one line. A dash stands for an absent value,
  // and brackets around texts make an empty string or outer spaces visible.
  auto summary = [](const AiResult<TaskStatus>& r) -> std::string {
    if (!r) return "error " + r.error().text();
    if (std::holds_alternative<task_status::Running>(*r)) return "running";
    auto facts_text = [](const SettlementFacts& f) {
      auto num = [](const std::optional<double>& v) { return v ? format_json_float(*v) : std::string("-"); };
      return " cost=" + num(f.cost) + " dur=" + num(f.duration_seconds) + " ref=" + num(f.refunded_amount) +
             " group=" + (f.channel_group ? "[" + *f.channel_group + "]" : std::string("-")) +
             " refunded=" + (f.refunded ? (*f.refunded ? "true" : "false") : std::string("-"));
    };
    if (auto* s = std::get_if<task_status::SucceededWithSettlement>(&*r)) return "ok [" + s->result + "]" + facts_text(s->facts);
    if (auto* f = std::get_if<task_status::FailedWithSettlement>(&*r)) return "failed [" + f->error + "]" + facts_text(f->facts);
    return "other";
  };
  // `is_final` decides first: false or absent means running, whatever the state says. Amounts may
  // be numbers or numeric texts, so `0.25` in quotes is accepted, while a negative, an infinite, a
  // boolean or a text with a leading space is dropped without failing the poll. An absent
  // `refunded` stays absent on success but becomes false on failure.
  const std::vector<Case> cases = {
      {200, R"({"is_final":false,"state":"failed","error":"e"})", "running"},
      {200, R"({"state":"success","result_url":"u"})", "running"},
      {200, R"({"is_final":true,"state":"success","result_url":"u","cost":"0.25","duration_seconds":-3,"refunded_amount":"inf","channel_group":" g "})",
       "ok [u] cost=0.25 dur=- ref=- group=[ g ] refunded=-"},
      {200, R"({"is_final":true,"state":"success","result_url":"u","cost":" 1"})", "ok [u] cost=- dur=- ref=- group=- refunded=-"},
      {200, R"({"is_final":true,"state":"success","result_url":"u","cost":true,"refunded":true})",
       "ok [u] cost=- dur=- ref=- group=- refunded=true"},
      // A finished success without a result address fails instead of being asked again for ever.
      {200, R"({"is_final":true,"state":"success","cost":2})", "failed [Missing result_url] cost=2.0 dur=- ref=- group=- refunded=false"},
      {200, R"({"is_final":true,"state":"success","result_url":""})", "failed [Missing result_url] cost=- dur=- ref=- group=- refunded=false"},
      {200, R"({"is_final":true,"state":"failed"})", "failed [Task failed] cost=- dur=- ref=- group=- refunded=false"},
      {200, R"({"is_final":true,"state":"failed","error":""})", "failed [] cost=- dur=- ref=- group=- refunded=false"},
      {200, R"({"is_final":true,"state":"Success","result_url":"u"})", "error Provider error: Unexpected state: Some(\"Success\")"},
      {200, R"({"is_final":true})", "error Provider error: Unexpected state: None"},
      {200, R"({"is_final":true,"state":"a\"b"})", "error Provider error: Unexpected state: Some(\"a\\\"b\")"},
      {200, R"({"is_final":"true"})", "error Provider error: Parse poll response: invalid type: string \"true\", expected a boolean"},
      {200, R"({"state":1})", "error Provider error: Parse poll response: invalid type: integer `1`, expected a string"},
      {500, "oops", "error Provider error: Poll failed 500 Internal Server Error: oops"},
      {204, "", "error Provider error: Parse poll response: EOF while parsing a value at line 1 column 0"},
  };
  for (const auto& c : cases) {
    w.platform.answer(kTaskStatus, c.status, c.body);
    EXPECT_EQ(summary(w.provider.poll_media_status("k", 9, false)), c.expected) << c.body;
  }
}

TEST(QuorinProvider, GenerateWaitsForTheFinalAnswer) {
  ProviderWorld w;
  // Two unfinished answers and then a final one, so the count of three below shows that polling
  // goes on while the task runs and stops once it is done.
  w.platform.answer_sequence(kMediaStatus, {{200, R"({"is_final":false})"},
                                            {200, R"({"is_final":false})"},
                                            {200, R"({"is_final":true,"state":"success","result_url":"https://out"})"}});
  auto out = w.provider.generate(request("quorin/gpt-image-2"));
  ASSERT_TRUE(out) << out.error().text();
  EXPECT_EQ(*out, "https://out");
  EXPECT_EQ(w.platform.count(kMediaStatus), 3u);

  // This model is polled on the task-status path, the one above on the media path, so the answer
  // must be placed accordingly.
  w.platform.answer(kTaskStatus, 200, R"({"is_final":true,"state":"failed","error":"bad prompt"})");
  EXPECT_EQ(w.provider.generate(request("quorin/nano-banana-2")).error().text(), "Task failed: bad prompt");

  auto submitted = w.provider.submit_task(request("quorin/gpt-image-2"));
  auto& task = std::get<SubmitTask>(*submitted);
  EXPECT_EQ(task.task_id, "4321");
  // The flag tells later status queries which path to use; for other models the meta is absent and
  // the ordinary path applies.
  EXPECT_EQ(task.meta, Json({{"use_media_status", true}}));
  EXPECT_FALSE(std::get<SubmitTask>(*w.provider.submit_task(request("nano-banana-2"))).meta.has_value());

  QuorinProvider keyless;
  // Clears the earlier traffic, so the empty list below proves that the call without a key sent
  // nothing.
  w.platform.clear_requests();
  EXPECT_EQ(keyless.generate(request("gpt-image-2")).error().text(), "Invalid request: API key not set");
  EXPECT_TRUE(w.platform.requests().empty());
  (void)keyless.set_api_key("");  // an empty key counts as present here
  EXPECT_TRUE(keyless.submit_task(request("gpt-image-2")));
  EXPECT_EQ(w.platform.requests(kGenerate).back().authorization, "Bearer");  // httplib trims the header value
}

}  // namespace
}  // namespace vz
