/*
 * Builds the JSON bodies for speech and music generation, posts them to the platform and records
 * the answers as generation jobs. Both submits keep one order: fetch the key, build the body, post
 * it, check the HTTP status, then the answer's own code, then store the task ids together with the
 * body. A failing step ends the submit with an error text. Speech has one shortcut: a doubao
 * answer may carry the audio itself, which is stored as a finished job. The rules for two voices
 * are checked in the submit, so the body builder relies on them.
 */
#include "generation/audio_jobs.hpp"

#include <array>

#include "ai/prompts/tts_dual_role.hpp"
#include "generation/platform_media.hpp"
#include "generation/provider_key.hpp"
#include "core/hash.hpp"
#include "core/log.hpp"
#include "core/redaction.hpp"
#include "core/text.hpp"

namespace vz {
namespace {

constexpr std::string_view kTarget = "vellumora_zezaze_lib::commands::ai";
constexpr std::string_view kLogTag = "[Vurevo] ";
constexpr std::string_view kDoubaoTtsModel = "doubao-tts-2.0";
constexpr std::string_view kDefaultMusicVersion = "chirp-v4-5";
// Keys of extra_params that would override the voices.
constexpr std::array<std::string_view, 4> kReservedVoiceKeys = {"speaker", "voice_id", "voice2_id",
                                                                "speaker_voice_configs"};

void info(const std::string& message) { log::info(kTarget, std::string(kLogTag) + message); }

// "a/b/tts-x" gives "tts-x", a name without a slash stays whole, and a trailing slash gives an
// empty name.
std::string last_segment(const std::string& model) {
  const size_t slash = model.rfind('/');
  return slash == std::string::npos ? model : model.substr(slash + 1);
}

// Reads a 2xx platform answer of a submit as MediaGenerateResponse.
Result<MediaGenerateResponse> read_submit_answer(const PlatformResponse& response, std::string_view what) {
  auto answer = parse_media_generate_response(response.body);
  if (!answer) {
    return fail("Failed to parse " + std::string(what) + " generate response: " + answer.error() +
                " (raw: " + first_chars(response.body, kRawExcerptChars) + ")");
  }
  return answer;
}

// Only the last segment decides, and case matters. "x/doubao-abc" becomes the fixed doubao name
// with the flag set, while "doubao/abc" is sent as "abc" without it.
TtsModel resolve_tts_model(const std::string& model) {
  const std::string segment = last_segment(model);
  const bool doubao = segment.find("doubao") != std::string::npos;
  return {doubao ? std::string(kDoubaoTtsModel) : segment, doubao};
}

}  // namespace

// The voice goes under a different key in each case: a config list for two voices, "speaker" for
// doubao and "voice_id" for other models. `dual` is tested first, so it wins over the doubao form.
// `speed` is sent only in the doubao form.
std::string build_tts_body(const TTSGenerateRequestDto& request, bool dual) {
  const TtsModel model = resolve_tts_model(request.model);
  Json params = Json::object();
  std::string prompt = request.prompt;
  if (dual) {
    // The empty fallback only keeps this call valid; submit_generate_tts_job refuses a dual
    // request without a second voice before building the body.
    params["speaker_voice_configs"] = build_speaker_voice_configs(request.voice_id, request.voice2_id.value_or(""));
    prompt = build_tts_dual_role_prompt(request.prompt);
  } else if (model.doubao) {
    params["speaker"] = request.voice_id;
    if (request.speed) params["speech_rate"] = *request.speed;
  } else {
    params["voice_id"] = request.voice_id;
  }
  if (request.extra_params) {
    // Copied last, so an extra "speech_rate" replaces the one from `speed`. The reserved voice
    // keys are skipped, which keeps the voices set above.
    for (const auto& [key, value] : *request.extra_params) {
      if (std::find(kReservedVoiceKeys.begin(), kReservedVoiceKeys.end(), key) != kReservedVoiceKeys.end()) continue;
      params[key] = value;
    }
  }
  Json body = Json::object();
  body["model"] = model.name;
  body["params"] = std::move(params);
  body["prompt"] = std::move(prompt);
  return write_json(sort_keys(std::move(body)));
}

namespace {

// True when a doubao answer's msg reads as an error.
bool is_tts_error_message(std::string_view msg) {
  // Lowercased first because the word lists are in lower case.
  const std::string lower = unicode_lower(msg);
  static constexpr std::array<std::string_view, 8> kErrorWords = {
      "不匹配", "error", "失败", "invalid", "mismatch", "not found", "unauthorized", "forbidden"};
  static constexpr std::array<std::string_view, 4> kOkWords = {"success", "成功", "created", "ok"};
  auto contains_any = [&](const auto& words) {
    for (auto word : words) {
      if (lower.find(word) != std::string::npos) return true;
    }
    return false;
  };
  // A success word outweighs an error word: "Invalid voice" reads as an error, but "success, 0
  // error" does not.
  return contains_any(kErrorWords) && !contains_any(kOkWords);
}

}  // namespace

Result<std::string> submit_generate_tts_job(const ProviderRegistry& registry, const TTSGenerateRequestDto& request) {
  info(std::string(40, '='));
  info("submit_generate_tts_job RECEIVED");
  info("Prompt length: " + std::to_string(char_count(request.prompt)) + " chars");
  info("Model: " + request.model);
  info("Voice: " + request.voice_id);
  info("Mode: " + (request.mode ? *request.mode : std::string("None")));

  auto api_key = provider_api_key(registry, std::string(kPlatformProviderId));
  if (!api_key) {
    log::error(kTarget, "Failed to get API key: " + api_key.error());
    return fail(api_key.error());
  }
  const TtsModel model = resolve_tts_model(request.model);
  // An absent mode compares unequal, so it means a single voice.
  const bool dual = request.mode == "dual";
  if (dual) {
    if (model.doubao) return fail("豆包 TTS 当前不支持双角色模式");
    if (!request.voice2_id) return fail("双角色配音缺少第二个音色");
    if (*request.voice2_id == request.voice_id) return fail("双角色配音需要两个不同的音色");
    // Both markers must occur, in any order, before the prompt is rewritten for two roles.
    if (request.prompt.find(kRole1Marker) == std::string::npos ||
        request.prompt.find(kRole2Marker) == std::string::npos) {
      return fail("双角色配音必须使用 {角色1} 和 {角色2} 标记台词");
    }
    info("Dual voices: " + request.voice_id + ", " + *request.voice2_id);
    info("Dual prompt: " + first_chars(build_tts_dual_role_prompt(request.prompt), 300));
  }
  const std::string body = build_tts_body(request, dual);

  info("POST " + platform_media_url(kMediaGeneratePath) + " for TTS generation");
  auto response = post_media_generate(*api_key, body);
  if (!response) return fail("发送 TTS 生成请求失败: " + response.error().message);
  // HTTP success only shows that the request was answered; the answer carries its own code, which
  // is checked separately below.
  if (!is_success_status(response->status)) {
    return fail("TTS generate API error (" + http_status_text(response->status) + "): " +
                service_excerpt(response->body));
  }
  auto answer = read_submit_answer(*response, "TTS");
  if (!answer) return fail(answer.error());

  if (model.doubao) {
    // Inline audio only from an accepted answer whose text really is Base64:
    // a long error message or a URL must not become a "finished" recording.
    const Json* data = answer->data ? &*answer->data : nullptr;
    // When any of these tests fails, nothing is refused here: the answer goes on to the message
    // and code checks and may still yield task ids.
    if (data != nullptr && data->is_string() && answer->code == 200) {
      const std::string& text = data->get_ref<const std::string&>();
      // The cheap tests come first and the full decode last. The text must be longer than the
      // minimum, must not start like JSON and must have a length that is a multiple of 4. A URL
      // fails the decode because ':' is not in the Base64 alphabet.
      if (text.size() > kInlineAudioMinBytes && text.front() != '{' && text.front() != '[' &&
          text.size() % 4 == 0 && base64_decode(text).has_value()) {
        const Json* format = extra_param(request.extra_params, "format");
        // Names the audio type in the data URL and converts nothing. An extra "format" of "wav"
        // gives "data:audio/wav;base64,", and the same value was sent in the params.
        const std::string fmt = format != nullptr && format->is_string() ? format->get<std::string>() : "mp3";
        NewGenerationJob job;
        // The audio is already here and no platform task id is used, so the job gets an id of its
        // own and starts as succeeded.
        job.job_id = "tts-sync-" + new_uuid_v4();
        job.provider_id = std::string(kPlatformProviderId);
        job.status = std::string(kJobSucceeded);
        job.resumable = true;
        job.result = "data:audio/" + fmt + ";base64," + text;
        if (auto s = insert_generation_job(job); !s) return fail(s.error());
        return job.job_id;
      }
    }
    // Comes before the code check, so a message that reads as an error is refused even under code
    // 200.
    if (is_tts_error_message(answer->msg)) {
      return fail("TTS API Error (code=" + std::to_string(answer->code) + "): " + service_excerpt(answer->msg));
    }
  }
  if (answer->code != 200) return fail(code_error_text(*answer));
  if (!answer->data) return fail(std::string(kMissingTaskData));
  return insert_platform_task_jobs("tts-", task_ids_from_submit_data(*answer->data), body);
}

// Uses the prompt's first line, else the style, else "Music". "Hello\r\nworld" gives "Hello". A
// prompt that begins with a line break gives an empty title, without falling back to the style.
std::string music_title(const std::string& prompt, const std::string& style) {
  if (!prompt.empty()) {
    std::string_view line = prompt;
    line = line.substr(0, line.find('\n'));
    // The '\r' is removed only when a '\n' follows the line, as part of the line break; at the end
    // of a one-line prompt it stays.
    if (prompt.find('\n') != std::string::npos && !line.empty() && line.back() == '\r') line.remove_suffix(1);
    return truncate_utf8_bytes(line, kMusicTitleMaxBytes);
  }
  if (!style.empty()) return truncate_utf8_bytes(style, kMusicTitleMaxBytes);
  return "Music";
}

std::string build_music_body(const MusicGenerateRequestDto& request) {
  const std::string model_name = last_segment(request.model);
  const bool instrumental = request.mode == "instrumental";
  // The instrumental fields below carry this word, not a boolean. Any mode other than
  // "instrumental" counts as "song".
  const std::string mode_word = instrumental ? "instrumental" : "song";
  Json params = Json::object();
  params["bitrate"] = request.bitrate;
  params["sample_rate"] = request.sample_rate;
  std::string prompt;
  // The two families place the texts differently. With prompt "la la", style "jazz" and mode
  // "song", a "music-2.5" model gets "la la" as lyrics and "jazz" as the prompt. Other models get
  // "jazz" as the style and "la la" as both title and prompt.
  if (starts_with(model_name, "music-2.5")) {
    params["is_instrumental"] = mode_word;
    if (!instrumental && !request.prompt.empty()) params["lyrics"] = request.prompt;
    // Each family falls back to the other text when its preferred one is empty, so the prompt is
    // empty only if both are.
    prompt = request.style.empty() ? request.prompt : request.style;
  } else {
    params["make_instrumental"] = mode_word;
    const Json* mv = extra_param(request.extra_params, "mv");
    // A missing "mv" or one that is not a string falls back to the default version. It is the only
    // extra parameter read here; others are not forwarded.
    params["mv"] = mv != nullptr && mv->is_string() ? mv->get<std::string>() : std::string(kDefaultMusicVersion);
    if (!request.style.empty()) params["style"] = request.style;
    const std::string title = music_title(request.prompt, request.style);
    // Leaves the field out when the prompt begins with a line break and so yields no title.
    if (!title.empty()) params["title"] = title;
    params["vocal_gender"] = "auto";
    prompt = request.prompt.empty() ? request.style : request.prompt;
  }
  Json body = Json::object();
  body["model"] = model_name;
  body["params"] = std::move(params);
  body["prompt"] = std::move(prompt);
  return write_json(sort_keys(std::move(body)));
}

Result<std::string> submit_generate_music_job(const ProviderRegistry& registry,
                                              const MusicGenerateRequestDto& request) {
  info(std::string(40, '='));
  info("submit_generate_music_job RECEIVED");
  info("Prompt length: " + std::to_string(char_count(request.prompt)) + " chars");
  info("Style: " + request.style);
  info("Model: " + request.model);
  info("Mode: " + request.mode);
  info("Sample rate: " + request.sample_rate);
  info("Bitrate: " + request.bitrate);

  auto api_key = provider_api_key(registry, std::string(kPlatformProviderId));
  if (!api_key) {
    log::error(kTarget, "Failed to get API key: " + api_key.error());
    return fail(api_key.error());
  }
  const std::string body = build_music_body(request);
  info("Music generate request body size: " + std::to_string(body.size()) + " bytes");
  info("POST " + platform_media_url(kMediaGeneratePath) + " for music generation");
  auto response = post_media_generate(*api_key, body);
  if (!response) return fail("发送音乐生成请求失败: " + response.error().message);
  if (!is_success_status(response->status)) {
    return fail("Music generate API error (" + http_status_text(response->status) + "): " +
                service_excerpt(response->body));
  }
  info("Music generate raw response: " + response->body);
  auto answer = read_submit_answer(*response, "music");
  if (!answer) return fail(answer.error());
  // A 2xx answer can still carry a refusal in its code, so this must pass before the data is read
  // as task ids.
  if (answer->code != 200) return fail(code_error_text(*answer));
  if (!answer->data) return fail(std::string(kMissingTaskData));
  // The prefix sets these jobs apart from the "tts-" ones, and the body handed over is the exact
  // text that was posted.
  return insert_platform_task_jobs("music-", task_ids_from_submit_data(*answer->data), body);
}

}  // namespace vz
