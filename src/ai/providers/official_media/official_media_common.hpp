// What the three official media services share: the credential id and settings
// carried in the request, the secret from the keyring, the task meta, the
// option lookups, the one JSON exchange and the error text of a failed task.
// Only the official media provider's files include this.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

#include "ai/provider.hpp"

namespace vz::official_media {

// "__credential_id": a string that is not blank; passed on untrimmed.
[[nodiscard]] AiResult<std::string> credential_id(const GenerateRequestDto& request);
// "__provider_settings" as given, or {} when absent.
[[nodiscard]] Json provider_settings(const GenerateRequestDto& request);
// The credential id, then its secret from the keyring (a loader failure is an InvalidRequest).
[[nodiscard]] AiResult<std::string> submission_secret(std::string_view provider_id, const GenerateRequestDto& request);
// A poll's secret; a meta that can never name one settles the poll as failed.
[[nodiscard]] AiResult<std::variant<std::string, TaskStatus>> poll_secret(std::string_view provider_id,
                                                                          const std::optional<Json>& meta);
// {credentialId, kind, providerSettings}.
[[nodiscard]] AiResult<Json> task_meta(const GenerateRequestDto& request, std::string_view kind);

[[nodiscard]] bool extra_bool_param(const GenerateRequestDto& request, std::string_view key, bool fallback);
[[nodiscard]] uint64_t extra_duration_param(const GenerateRequestDto& request, uint64_t fallback);

// A keyed request: bearer header, JSON body when given, no redirects followed
// (a key must never be carried to another origin).
[[nodiscard]] HttpRequest keyed_request(std::string method, std::string url, std::string_view bearer,
                                        const std::optional<Json>& body);
// Sends and parses the answer; failures name `label`.
[[nodiscard]] AiResult<Json> send_json(const TimedHttpClient& client, std::string_view label, HttpRequest request);

// output.message, error.message, message, task_status_msg, else "Provider task failed".
[[nodiscard]] std::string task_error_text(const Json& response);
// The string at `pointer`, when there is one.
[[nodiscard]] std::optional<std::string> string_at(const Json& document, std::string_view pointer);
// A top-level `code` that is an integer other than 0.
[[nodiscard]] bool has_error_code(const Json& response);

// An outcome that no later poll can change: the job is settled as failed with the shown text.
[[nodiscard]] TaskStatus settled_failure(const AiError& error);

[[nodiscard]] std::string path_segment(std::string_view value);

// The three services, one file each.
[[nodiscard]] AiResult<SubmitOutcome> volcengine_submit(const TimedHttpClient& client, const GenerateRequestDto& request);
[[nodiscard]] AiResult<TaskStatus> volcengine_poll(const TimedHttpClient& client, const std::string& task_id,
                                                   const std::optional<Json>& meta);
[[nodiscard]] AiResult<SubmitOutcome> dashscope_submit(const TimedHttpClient& client, const GenerateRequestDto& request);
[[nodiscard]] AiResult<TaskStatus> dashscope_poll(const TimedHttpClient& client, const std::string& task_id,
                                                  const std::optional<Json>& meta);
[[nodiscard]] AiResult<SubmitOutcome> kling_submit(const TimedHttpClient& client, const GenerateRequestDto& request);
[[nodiscard]] AiResult<TaskStatus> kling_poll(const TimedHttpClient& client, const std::string& task_id,
                                              const std::optional<Json>& meta);

}  // namespace vz::official_media
