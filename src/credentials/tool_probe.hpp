// Whether one chat model of DeepSeek or Zhipu carries the native tool-calling
// protocol end to end with the user's key: it must call a fixed tool, take its
// fixed result and answer a fixed word. Every problem is a "failed" probe with
// a reason code; the tool is never run and nothing is retried.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "ai/provider.hpp"
#include "core/http.hpp"

namespace vz {

struct AgentToolProbe {
  std::string model_id;
  std::string state;                  // "verified" or "failed"
  std::optional<std::string> reason;  // absent when verified
};

inline constexpr std::string_view kProbeToolName = "probe_read_fact";
inline constexpr std::string_view kProbeFinalAnswer = "PROBE_OK";
// Provider error codes are cut to this many kept characters in a reason.
inline constexpr size_t kMaxProbeErrorCodeChars = 80;

[[nodiscard]] AgentToolProbe probe_native_tool_protocol(const TimedHttpClient& client, std::string_view provider_id,
                                                        std::string_view secret, std::string_view model_id);

[[nodiscard]] Json agent_tool_probe_json(const AgentToolProbe& probe);

}  // namespace vz
