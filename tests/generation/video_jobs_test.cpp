// Video submission and its reference media, against a loopback platform and bucket.
#include "generation/video_jobs.hpp"
#include "files/path_guard.hpp"

#include <gtest/gtest.h>

#include "ai/providers/quorin/quorin_provider.hpp"
#include "generation/jobs.hpp"
#include "generation/provider_key.hpp"
#include "generation/reference_media.hpp"
#include "core/hash.hpp"
#include "platform/folders.hpp"
#include "platform/path_scope.hpp"
#include "support/fake_platform.hpp"

namespace vz {
namespace {

constexpr const char* kGenerate = "/v1/media/generate";

// The top-level `size` of 1080P is there to be ignored: the bodies below show 720P unless
// `extra_params` carries a size. `extra` must decode as `ExtraParams`, since the result is
// dereferenced unchecked.
GenerateRequestDto video_request(std::string model, Json extra = nullptr) {
  GenerateRequestDto r;
  r.prompt = "a wave";
  r.model = std::move(model);
  r.size = "1080P";
  if (!extra.is_null()) r.extra_params = *decode_json<ExtraParams>(extra);
  return r;
}

// A world in which a submission succeeds by default: provider registered, key set, and task id
// 12345 answered. `app` keeps the address of this object's `chosen`, so a copy of the world would
// still point at the first one's list.
struct VideoWorld : test::PlatformWorld {
  VideoWorld() {
    registry.register_provider(std::make_shared<QuorinProvider>());
    (void)set_api_key(registry, "quorin", "key-v");
    platform.answer(kGenerate, 200, R"({"code":200,"data":{"task_id":12345}})");
  }
  Result<std::string> submit(const GenerateRequestDto& r) { return submit_generate_video_job(app, registry, r); }
  ProviderRegistry registry;
  UserChosenPaths chosen;
  AppHandle app{nullptr, nullptr, nullptr, &chosen};
};

TEST(VideoJobs, BodyShapes) {
  const std::vector<std::string> one_image = {"https://i/1.png"};
  struct Case {
    GenerateRequestDto request;
    std::vector<std::string> images, videos;
    std::string params;
  };
  // Takes the request by value, so each case changes its own copy. An empty aspect ratio ends up
  // as 3:2 in the body.
  auto with_duration = [](GenerateRequestDto r, std::optional<std::string> d, std::string aspect = "") {
    r.duration = std::move(d);
    r.aspect_ratio = std::move(aspect);
    return r;
  };
  // No duration becomes "6" and "0" becomes "auto". The kwvideo-v2 models and the grok one send
  // `resolution` and `version`; the others send `size` and drop a given version. kwvideo-v1 passes
  // " 1080P " on untouched where kwvideo-v2 makes it "1080p", and a size that is not text counts
  // as absent. `first_last_frame` keeps the first two of three images. `multimodal` changes the
  // field names and sends the videos only for kwvideo-v2; model `m` keeps `images` and loses the
  // video.
  const std::vector<Case> cases = {
      {video_request("quorin/some-video"), {}, {}, R"({"aspect_ratio":"3:2","duration":"6","size":"720P"})"},
      {with_duration(video_request("m"), "0", "16:9"), {}, {}, R"({"aspect_ratio":"16:9","duration":"auto","size":"720P"})"},
      {with_duration(video_request("m"), "10"), {}, {}, R"({"aspect_ratio":"3:2","duration":"10","size":"720P"})"},
      {video_request("quorin/kwvideo-v2.5"), {}, {}, R"({"aspect_ratio":"3:2","duration":"6","resolution":"720p","version":"标准"})"},
      {video_request("kwvideo-v2", Json{{"size", " 1080P "}}), {}, {},
       R"({"aspect_ratio":"3:2","duration":"6","resolution":"1080p","version":"标准"})"},
      {video_request("kwvideo-v1", Json{{"size", " 1080P "}}), {}, {}, R"({"aspect_ratio":"3:2","duration":"6","size":" 1080P "})"},
      {video_request("m", Json{{"size", 5}}), {}, {}, R"({"aspect_ratio":"3:2","duration":"6","size":"720P"})"},
      {video_request("grok-imagine-video-1.5-preview", Json{{"size", ""}, {"version", "pro"}}), one_image, {},
       R"({"aspect_ratio":"3:2","duration":"6","images":["https://i/1.png"],"resolution":"","version":"pro"})"},
      {video_request("m", Json{{"image_mode", "first_last_frame"}}), {"a", "b", "c"}, {},
       R"({"aspect_ratio":"3:2","duration":"6","images":["a","b"],"size":"720P"})"},
      {video_request("m", Json{{"image_mode", "multimodal"}, {"version", "v"}}), one_image, {"https://v"},
       R"({"aspect_ratio":"3:2","duration":"6","images":["https://i/1.png"],"size":"720P"})"},
      {video_request("kwvideo-v2", Json{{"image_mode", "multimodal"}}), one_image, {"https://v"},
       R"({"_quan_neng_mode":"quan_neng","aspect_ratio":"3:2","duration":"6","image_url":["https://i/1.png"],)"
       R"("resolution":"720p","version":"标准","video_url":["https://v"]})"},
  };
  for (const auto& c : cases) {
    const std::string body = build_video_generate_body(c.request, c.images, c.videos, {});
    const std::string model = strip_provider_prefix(c.request.model);
    // Compared as text, so the order of model, prompt and params is fixed too, as is the removal
    // of the provider prefix.
    EXPECT_EQ(body, R"({"model":")" + model + R"(","prompt":"a wave","params":)" + c.params + "}") << c.request.model;
  }
  // Spaces are trimmed, a final `p` is made lower case and a final `k` upper case. A bare number
  // stays as it is, and only an empty text gets the default.
  for (const auto& [in, out] : std::vector<std::pair<std::string, std::string>>{
           {"480P", "480p"}, {" 4k ", "4K"}, {"", "720p"}, {"2K", "2K"}, {"1080", "1080"}}) {
    EXPECT_EQ(normalize_video_resolution(in), out);
  }
}

TEST(VideoJobs, SubmitAnswers) {
  VideoWorld w;
  auto id = w.submit(video_request("quorin/kwvideo-v2.5"));
  ASSERT_TRUE(id) << id.error();
  EXPECT_EQ(*id, "video-12345");
  // `load_generation_job` returns a result around an optional row, hence the two steps to reach
  // it.
  auto row = load_generation_job(*id)->value();
  const auto sent = w.platform.requests(kGenerate).back();
  EXPECT_EQ(row.external_task_meta_json, sent.body);  // byte for byte
  EXPECT_EQ(row.external_task_id, "12345");
  EXPECT_EQ(sent.authorization, "Bearer key-v");

  struct Case {
    int status;
    std::string body;
    std::string outcome;
  };
  // The checks run in order: HTTP status, JSON, `code`, presence of `data`, then the id in it. An
  // empty `msg` is replaced by the code's number. The unparsable answer has 150 characters, of
  // which the error quotes the first 100.
  const std::vector<Case> cases = {
      {200, R"({"code":200,"data":"abc"})", "video-abc"},
      {200, R"({"code":200,"data":{"x":1}})", "Missing task_id in response data"},
      // Ids that cannot be polled are refused instead of stored.
      {200, R"({"code":200,"data":true})", "Missing task_id in response data"},
      {200, R"({"code":200,"data":{"task_id":null}})", "Missing task_id in response data"},
      {200, R"({"code":200,"data":{"task_id":""}})", "Missing task_id in response data"},
      {200, R"({"code":200,"data":null})", "Missing task data in response"},
      {200, R"({"code":1001,"msg":""})", "API returned code 1001"},
      {200, R"({"code":1001,"msg":"quota"})", "quota"},
      {502, "", "Video generate API error (502 Bad Gateway): "},
      {200, std::string(150, 'x'), "Failed to parse video generate response: expected value at line 1 column 1 (raw: " +
                                        std::string(100, 'x') + ")"},
  };
  // All cases share one job table. Only the "abc" case stores a row, and its id differs from the
  // video-12345 stored above, so no insert collides.
  for (const auto& c : cases) {
    w.platform.answer(kGenerate, c.status, c.body);
    auto r = w.submit(video_request("m"));
    EXPECT_EQ(r ? *r : r.error(), c.outcome) << c.body;
  }
}

TEST(VideoJobs, RefusalsBeforeSending) {
  VideoWorld w;
  auto big = video_request("m");
  // The prompt alone is one byte over the limit, so the body is too large whatever else it holds.
  big.prompt = std::string(kMaxVideoBodyBytes + 1, 'a');
  EXPECT_EQ(w.submit(big).error(), "视频生成请求体过大（10 MB），请尝试不使用参考图片");
  EXPECT_EQ(w.platform.count(kGenerate), 0u);
  (void)set_api_key(w.registry, "quorin", "");
  // Setting an empty key counts as having none.
  EXPECT_EQ(w.submit(video_request("m")).error(), "API key not configured for provider: quorin");
}

// The platform accepted (and billed) the task but the row could not be stored:
// the task id must not be lost.
TEST(VideoJobs, FailedInsertKeepsTheTaskId) {
  VideoWorld w;
  // Takes the job id that the default answer, 12345, will lead to, so the submission's own insert
  // breaks the unique constraint after the platform has accepted the task.
  ASSERT_TRUE(insert_generation_job(NewGenerationJob{"video-12345", "quorin", "running", true}));
  auto r = w.submit(video_request("m"));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().rfind("Failed to insert generation job: UNIQUE constraint failed", 0), 0u);
  EXPECT_NE(r.error().find("(task id: 12345)"), std::string::npos) << r.error();
}

TEST(VideoJobs, ReferenceImages) {
  VideoWorld w;
  const std::string png = "data:image/png;base64," + base64_encode("PNGDATA");
  auto r = video_request("m");
  // A web address is passed on as it is, while embedded data is uploaded and replaced by its
  // public address. The order of the list is kept, which matters where the first two images are
  // the first and last frame.
  r.reference_images = std::vector<std::string>{"https://a/1.png", png};
  ASSERT_TRUE(w.submit(r));
  ASSERT_EQ(w.uploads().size(), 1u);
  EXPECT_EQ(w.uploads()[0].content_type, "image/png");
  auto images = parse_json(w.platform.requests(kGenerate).back().body)->at("params").at("images");
  EXPECT_EQ(images[0], "https://a/1.png");
  EXPECT_EQ(images[1].get<std::string>().rfind("https://cdn.test/images/", 0), 0u);

  for (const auto& [entry, error] : std::vector<std::pair<std::string, std::string>>{
           {"https:/", "不支持的图片格式（图片1）"}, {"http://", ""}, {"/tmp/cat.png", "不支持的图片格式（图片1）"}}) {
    auto result = prepare_reference_images({entry});
    EXPECT_EQ(result ? "" : result.error(), error) << entry;
  }
  // The hint after a failed upload names the object store that was used.
  auto bad = prepare_reference_images({"data:image/png;base64,@@"});
  EXPECT_EQ(bad.error(), "上传参考图片1失败: Failed to decode base64 data: Invalid input length or padding。"
                         "请确保已在设置中配置 Cloudflare R2（开发者模式）。");
}

TEST(VideoJobs, ReferenceVideoAndAudioFiles) {
  VideoWorld w;
  const std::string temp = temp_dir();
  test::write_file(temp + "/clip.MOV", "movie-bytes-000");
  test::write_file(temp + "/take.mp4", "audio-bytes");
  // The length is given because the text starts with zero bytes and would otherwise be read as
  // empty. `ftyp` at offset 4 is the mark of an MP4 file.
  test::write_file(temp + "/odd.png", std::string("\0\0\0\0ftypisom----", 16));
  auto videos = prepare_reference_media(w.app, {"https://v/1.mp4", temp + "/clip.MOV", "file://" + temp + "/odd.png"},
                                        ReferenceMediaKind::Video);
  ASSERT_TRUE(videos) << videos.error();
  EXPECT_EQ((*videos)[0], "https://v/1.mp4");
  auto uploads = w.uploads();
  ASSERT_EQ(uploads.size(), 2u);
  EXPECT_EQ(uploads[0].content_type, "video/mp4");
  // The stored name takes its extension from the local file, in lower case.
  EXPECT_EQ(uploads[0].path.substr(uploads[0].path.size() - 4), ".mov");
  EXPECT_EQ(uploads[0].path.rfind("/media/videos/", 0), 0u);
  EXPECT_EQ(uploads[1].content_type, "video/mp4");  // sniffed behind the .png name
  EXPECT_EQ(uploads[1].path.substr(uploads[1].path.size() - 4), ".png");

  auto audio = prepare_reference_media(w.app, {temp + "/take.mp4"}, ReferenceMediaKind::Audio);
  ASSERT_TRUE(audio);
  // These 11 bytes are not recognised, and for audio the .mp4 name does not supply a video type.
  EXPECT_EQ(w.uploads().back().content_type, "application/octet-stream");

  // Outside the storage root, the data folder and the temporary folder only a
  // file the user chose through the window may be read.
  const std::string outside = w.home.path("elsewhere/secret.mp4");
  test::write_file(outside, "private");
  auto refused = prepare_reference_media(w.app, {outside}, ReferenceMediaKind::Video);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().rfind("读取参考视频/音频1失败: 路径校验失败: " + std::string(kNotChosenPrefix), 0), 0u) << refused.error();
  // A path that climbs out of the temporary folder with `..` gains nothing from starting inside
  // it.
  auto traversal = prepare_reference_media(w.app, {temp + "/../elsewhere/secret.mp4"}, ReferenceMediaKind::Audio);
  EXPECT_EQ(traversal.error().rfind("读取参考音频1失败: ", 0), 0u);
  // `app` points at this list, so the same call that was refused above now succeeds.
  w.chosen.add(outside);
  EXPECT_TRUE(prepare_reference_media(w.app, {outside}, ReferenceMediaKind::Video));

  // Comes last, since every upload after it fails. The web address needs no upload but still
  // counts as entry 1, so the error names entry 2.
  w.unconfigure_object_storage();
  auto unconfigured = prepare_reference_media(w.app, {"https://ok", temp + "/take.mp4"}, ReferenceMediaKind::Audio);
  EXPECT_EQ(unconfigured.error(), "上传参考音频2失败: R2 not configured. Please set up R2 in Settings > Providers.");
}

TEST(VideoJobs, Sniffing) {
  // The short signatures are padded to 12 bytes, the length needed to reach the tag at offset 8
  // that tells AVI from WAVE inside RIFF. Any Ogg file is reported as video/webm. After 0xFF the
  // second byte decides: 0xF1 opens an AAC frame, 0xE3 is left unrecognised.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {std::string(11, 'x'), "application/octet-stream"},
      {std::string("RIFF....AVI ....", 16), "video/avi"},
      {std::string("RIFF....WAVE....", 16), "audio/wav"},
      {"OggS" + std::string(8, '\0'), "video/webm"},
      {"\x1A\x45\xDF\xA3" + std::string(8, '\0'), "video/x-matroska"},
      {"ID3" + std::string(9, '\0'), "audio/mpeg"},
      {"fLaC" + std::string(8, '\0'), "audio/flac"},
      {"\xFF\xF1" + std::string(10, '\0'), "audio/aac"},
      {"\xFF\xE3" + std::string(10, '\0'), "application/octet-stream"},
  };
  for (const auto& [bytes, type] : cases) EXPECT_EQ(sniff_media_content_type(bytes), type);
}

}  // namespace
}  // namespace vz
