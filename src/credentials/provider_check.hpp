// The check of one stored credential of an official provider against that
// provider's own service: a connection state, DeepSeek's balances, the model
// list where there is one, and the tool-protocol probes of the chat providers'
// agent models. It stores nothing; the secret is used for this check only.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.hpp"
#include "core/result.hpp"
#include "credentials/tool_probe.hpp"

namespace vz {

// Each request of a check, the probe's included, may take this long in all.
inline constexpr auto kProviderCheckRequestTimeout = std::chrono::seconds(20);

struct ProviderBalanceInfo {
  std::string currency;
  std::string total_balance;
  std::string granted_balance;
  std::string topped_up_balance;
};

struct ProviderCredentialCheckResult {
  std::string provider_id;
  std::string credential_id;
  std::string state;
  std::optional<bool> is_available;  // null for "temporarily-unavailable" and "missing"
  std::vector<ProviderBalanceInfo> balance_infos;
  bool balance_checked = false;
  std::vector<std::string> model_ids;
  bool models_checked = false;
  std::vector<AgentToolProbe> agent_tool_probes;
  std::string checked_at;
};

struct ProviderCheckOptions {
  std::chrono::milliseconds request_timeout = kProviderCheckRequestTimeout;
};

// Rejects only for bad ids, an unreadable store or an unbuildable client;
// everything the provider answers is a state. `provider_settings` null: none.
[[nodiscard]] Result<ProviderCredentialCheckResult> check_provider_credential(std::string_view provider_id,
                                                                              std::string_view credential_id,
                                                                              const Json& provider_settings,
                                                                              const ProviderCheckOptions& options = {});

[[nodiscard]] Json provider_check_result_json(const ProviderCredentialCheckResult& result);

// RFC 3339 in UTC with "+00:00" and a seconds fraction only when the milliseconds are not zero.
[[nodiscard]] std::string check_time_text(int64_t ms);

}  // namespace vz
