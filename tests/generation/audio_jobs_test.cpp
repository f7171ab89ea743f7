// Speech and music submissions against a loopback platform.
#include "generation/audio_jobs.hpp"

#include <gtest/gtest.h>

#include "ai/prompts/tts_dual_role.hpp"
#include "ai/providers/quorin/quorin_provider.hpp"
#include "generation/jobs.hpp"
#include "generation/provider_key.hpp"
#include "core/hash.hpp"
#include "support/fake_platform.hpp"

namespace vz {
namespace {

// Checks how speech and music requests become JSON bodies, and how the platform's answers become
// job ids, stored rows or errors. The body tests call the builders directly and compare whole
// strings, so key order and spacing count. The submission tests use AudioWorld, which registers
// the provider and its key and sets a default answer that a test can replace before each submit. A
// task id comes back with a "tts-" or "music-" prefix, and several ids are joined by commas.
constexpr const char* kGenerate = "/v1/media/generate";

// The extras are decoded without a check, so a test must pass an object that fits ExtraParams;
// null leaves them unset.
TTSGenerateRequestDto tts(std::string model, Json extra = nullptr) {
  TTSGenerateRequestDto r;
  r.prompt = "hello";
  r.model = std::move(model);
  r.voice_id = "v1";
  if (!extra.is_null()) r.extra_params = *decode_json<ExtraParams>(extra);
  return r;
}

// The fields are filled by position, and the order differs from this function's parameters: prompt
// and style come before the model. Reordering the DTO's string fields would still compile but mix
// up the values.
MusicGenerateRequestDto music(std::string model, std::string prompt, std::string style, std::string mode = "song") {
  MusicGenerateRequestDto r{std::move(prompt), std::move(style), std::move(model), std::move(mode), "44100", "256000"};
  return r;
}

struct AudioWorld : test::PlatformWorld {
  AudioWorld() {
    registry.register_provider(std::make_shared<QuorinProvider>());
    (void)set_api_key(registry, "quorin", "key-a");
    // The default answer holds task id 31, which is why an accepted speech request returns
    // "tts-31".
    platform.answer(kGenerate, 200, R"({"code":200,"data":{"task_id":31}})");
  }
  // Gives the body of the latest request, so at least one must have reached the platform.
  std::string sent() { return platform.requests(kGenerate).back().body; }
  ProviderRegistry registry;
};

TEST(TtsJobs, Bodies) {
  struct Case {
    TTSGenerateRequestDto request;
    bool dual;
    std::string body;
  };
  auto with_speed = [](TTSGenerateRequestDto r) {
    r.speed = "1.2";
    return r;
  };
  auto dual = [](TTSGenerateRequestDto r) {
    r.mode = "dual";
    r.voice2_id = "v2";
    r.prompt = "{角色1}你好\n{角色2} 再见 ";
    return r;
  };
  // Only what follows the last slash of the model counts. The doubao match is case-sensitive:
  // "Doubao-x" keeps its name, sends voice_id instead of speaker and drops the speed. Extras pass
  // through, but the request's own voice beats a voice_id among them, and in dual mode a "speaker"
  // extra is left out in favour of the two voice configs.
  const std::vector<Case> cases = {
      {with_speed(tts("vendor/x/doubao-tts-2.0-hd")), false,
       R"({"model":"doubao-tts-2.0","params":{"speaker":"v1","speech_rate":"1.2"},"prompt":"hello"})"},
      {with_speed(tts("doubao")), false, R"({"model":"doubao-tts-2.0","params":{"speaker":"v1","speech_rate":"1.2"},"prompt":"hello"})"},
      {with_speed(tts("quorin/Doubao-x")), false, R"({"model":"Doubao-x","params":{"voice_id":"v1"},"prompt":"hello"})"},
      {tts("m", Json{{"speech_rate", "2"}, {"voice_id", "evil"}, {"emotion", {{"b", 1}, {"a", 2}}}}), false,
       R"({"model":"m","params":{"emotion":{"a":2,"b":1},"speech_rate":"2","voice_id":"v1"},"prompt":"hello"})"},
      {dual(tts("quorin/gemini-3.1-flash-tts-preview", Json{{"format", "wav"}, {"speaker", "x"}})), true,
       R"({"model":"gemini-3.1-flash-tts-preview","params":{"format":"wav","speaker_voice_configs":[{"speaker":"Speaker1","voice_id":"v1"},{"speaker":"Speaker2","voice_id":"v2"}]},)"
       R"("prompt":"TTS the following conversation between Speaker1 and Speaker2:\nSpeaker1: 你好\nSpeaker2: 再见"})"},
  };
  for (const auto& c : cases) EXPECT_EQ(build_tts_body(c.request, c.dual), c.body) << c.request.model;
}

TEST(TtsJobs, DualRolePrompt) {
  const std::string header = "TTS the following conversation between Speaker1 and Speaker2:";
  // Text before the first marker goes to Speaker1, and a repeated marker starts a new line even
  // for the same speaker. When no marker has text after it, as in "{角色1}{角色2}", the whole script
  // is kept as Speaker1's line.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"intro {角色2}b{角色2}c", header + "\nSpeaker1: intro\nSpeaker2: b\nSpeaker2: c"},
      {"{角色1}{角色2}", header + "\nSpeaker1: {角色1}{角色2}"},
      {"  plain  ", header + "\nSpeaker1: plain"},
      {"{角色1}line one\nline two", header + "\nSpeaker1: line one\nline two"},
  };
  for (const auto& [script, prompt] : cases) EXPECT_EQ(build_tts_dual_role_prompt(script), prompt);
}

TEST(TtsJobs, DualChecksComeInOrder) {
  AudioWorld w;
  auto r = tts("m");
  r.mode = "dual";
  EXPECT_EQ(submit_generate_tts_job(w.registry, r).error(), "双角色配音缺少第二个音色");
  r.voice2_id = "v1";
  EXPECT_EQ(submit_generate_tts_job(w.registry, r).error(), "双角色配音需要两个不同的音色");
  r.voice2_id = "v2";
  EXPECT_EQ(submit_generate_tts_job(w.registry, r).error(), "双角色配音必须使用 {角色1} 和 {角色2} 标记台词");
  // The prompt still has no role markers, yet the answer is about the model, so the model is
  // checked before the markers.
  r.model = "doubao";
  EXPECT_EQ(submit_generate_tts_job(w.registry, r).error(), "豆包 TTS 当前不支持双角色模式");
  r.model = "m";
  r.mode = "Dual";  // single voice
  EXPECT_EQ(*submit_generate_tts_job(w.registry, r), "tts-31");
  // One request in all: the four refusals above never reached the platform.
  EXPECT_EQ(w.platform.count(kGenerate), 1u);
}

TEST(TtsJobs, Answers) {
  AudioWorld w;
  const std::string audio = base64_encode(std::string(90, 'A'));  // 120 Base64 characters
  struct Case {
    std::string model;
    std::string answer;
    std::string outcome;  // the job ids, or "error: ..."; "sync" for an inline audio job
  };
  // The answer's code is judged first, so 500 fails even with audio in data. With code 200 the
  // message can still fail the job: "MISMATCH" does so in capitals, while "invalid lookup" passes.
  // Then data is read as inline audio or as one or more task ids; an empty list and an absent data
  // field give different errors.
  const std::vector<Case> cases = {
      {"doubao", R"({"code":500,"msg":"","data":")" + audio + R"("})", "error: API returned code 500"},
      {"doubao", R"({"code":200,"data":")" + audio + R"("})", "sync"},
      // Not Base64 (a long message): not audio, so it is taken as the task id text.
      {"doubao", R"({"code":200,"data":")" + std::string(120, '!') + R"("})", "tts-" + std::string(120, '!')},
      {"doubao", R"({"code":200,"data":"short-id"})", "tts-short-id"},
      {"doubao", R"({"code":200,"msg":"invalid lookup","data":7})", "tts-7"},
      {"doubao", R"({"code":200,"msg":"Voice MISMATCH","data":7})", "error: TTS API Error (code=200): Voice MISMATCH"},
      {"m", R"({"code":200,"data":[]})", "error: Missing task_id in response data"},
      {"m", R"({"code":200,"data":{"任务ids":[1,2]}})", "tts-1,tts-2"},
      {"m", R"({"code":200})", "error: Missing task data in response"},
      {"m", R"({"code":200,"data":[9,9]})", "error: "},
  };
  for (const auto& c : cases) {
    w.platform.answer(kGenerate, 200, c.answer);
    auto r = tts(c.model, Json{{"format", "wav"}});
    auto out = submit_generate_tts_job(w.registry, r);
    if (c.outcome == "sync") {
      ASSERT_TRUE(out) << out.error();
      EXPECT_EQ(out->rfind("tts-sync-", 0), 0u);
      auto row = load_generation_job(*out)->value();
      EXPECT_EQ(row.status, "succeeded");
      // The format extra decides the media type of the data URL: "wav" gives audio/wav.
      EXPECT_EQ(row.result, "data:audio/wav;base64," + audio);
      // Inline audio is complete at once, so the row has no platform task to ask about later.
      EXPECT_FALSE(row.external_task_id.has_value());
    } else if (c.outcome.rfind("error: ", 0) == 0) {
      ASSERT_FALSE(out) << *out;
      // substr(7) cuts off "error: " and the rest need only be a prefix of the real error. The
      // [9,9] row leaves nothing after the cut, so it accepts whatever error text comes.
      EXPECT_EQ(out.error().rfind(c.outcome.substr(7), 0), 0u) << out.error();
    } else {
      ASSERT_TRUE(out) << out.error();
      EXPECT_EQ(*out, c.outcome);
    }
  }
  // [9,9]: the first row stays, the second insert fails on the same id.
  EXPECT_TRUE(load_generation_job("tts-9")->has_value());
  w.platform.answer(kGenerate, 400, "bad");
  EXPECT_EQ(submit_generate_tts_job(w.registry, tts("m")).error(), "TTS generate API error (400 Bad Request): bad");
}

TEST(MusicJobs, Bodies) {
  // For music-2.5 the text is sent as both lyrics and prompt, but an instrumental sends the style
  // as its prompt and no lyrics. Only the exact word "instrumental" counts; "Instrumental" is sent
  // as "song". The other models get a title from the first line, cut at 30 bytes: 40 x's become
  // 30. An empty prompt and style give "Music", and an empty first line gives no title.
  const std::vector<std::pair<MusicGenerateRequestDto, std::string>> cases = {
      {music("quorin/music-2.5+", "la la", ""),
       R"({"model":"music-2.5+","params":{"bitrate":"256000","is_instrumental":"song","lyrics":"la la","sample_rate":"44100"},"prompt":"la la"})"},
      {music("music-2.5", "la la", "jazz", "instrumental"),
       R"({"model":"music-2.5","params":{"bitrate":"256000","is_instrumental":"instrumental","sample_rate":"44100"},"prompt":"jazz"})"},
      {music("music-2", "", "", "Instrumental"),
       R"({"model":"music-2","params":{"bitrate":"256000","make_instrumental":"song","mv":"chirp-v4-5","sample_rate":"44100","title":"Music","vocal_gender":"auto"},"prompt":""})"},
      {music("a/b/suno", std::string(40, 'x') + "\r\nsecond", "rock"),
       R"({"model":"suno","params":{"bitrate":"256000","make_instrumental":"song","mv":"chirp-v4-5","sample_rate":"44100","style":"rock","title":")" +
           std::string(30, 'x') + R"(","vocal_gender":"auto"},"prompt":")" + std::string(40, 'x') + R"(\r\nsecond"})"},
      {music("suno", "\nfirst", ""),
       R"({"model":"suno","params":{"bitrate":"256000","make_instrumental":"song","mv":"chirp-v4-5","sample_rate":"44100","vocal_gender":"auto"},"prompt":"\nfirst"})"},
  };
  for (const auto& [request, body] : cases) EXPECT_EQ(build_music_body(request), body) << request.model;
  auto numeric_mv = music("suno", "p", "");
  numeric_mv.extra_params = ExtraParams{{"mv", 4}};
  // An mv that isn't a string is ignored, so the number 4 leaves the default in place.
  EXPECT_NE(build_music_body(numeric_mv).find(R"("mv":"chirp-v4-5")"), std::string::npos);
  // Titles never cut a character: 29 ASCII bytes and a 3-byte character give 29 bytes.
  EXPECT_EQ(music_title(std::string(29, 'a') + "音乐", ""), std::string(29, 'a'));
}

TEST(MusicJobs, Answers) {
  AudioWorld w;
  // A bare number, or a list of objects with a task_id, will do as data. A failing code returns
  // the platform's message as it is, with no prefix in front.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {R"({"code":200,"data":42})", "music-42"},
      {R"({"code":200,"data":[{"task_id":"a"},{"task_id":"b"}]})", "music-a,music-b"},
      {R"({"code":200,"data":{}})", "Missing task_id in response data"},
      {R"({"code":3,"msg":"no credit"})", "no credit"},
  };
  for (const auto& [answer, outcome] : cases) {
    w.platform.answer(kGenerate, 200, answer);
    auto out = submit_generate_music_job(w.registry, music("suno", "p", ""));
    EXPECT_EQ(out ? *out : out.error(), outcome) << answer;
  }
  // The row keeps the request body that was sent. sent() returns the latest one, which matches
  // music-a's only because the loop submits the same request each time.
  EXPECT_EQ(load_generation_job("music-a")->value().external_task_meta_json, w.sent());
  w.platform.answer(kGenerate, 500, "");
  // The platform's empty body leaves nothing after the colon and space.
  EXPECT_EQ(submit_generate_music_job(w.registry, music("suno", "p", "")).error(),
            "Music generate API error (500 Internal Server Error): ");
}

}  // namespace
}  // namespace vz
