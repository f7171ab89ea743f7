// Thin bindings over the platform's credential store and the provider check; a
// save answers only the masked key, and no official provider's secret is ever an answer.
#include "credentials/commands.hpp"

#include "credentials/provider_check.hpp"
#include "platform/credential_store.hpp"

namespace vz {
namespace {

// Binds the credential calls to named commands: each wrapper hands its arguments on as they came
// and gives back the call's result or its error. Where the result is a struct, the wrapper turns
// it into JSON, so that the fields a caller sees are chosen here or in provider_check_result_json.
// credentials_commands then pairs each wrapper with a command name and its argument names.
Result<Json> save_provider_credential_command(const std::string& provider_id, const std::string& credential_id,
                                              const std::string& secret) {
  auto saved = save_provider_credential(provider_id, credential_id, secret);
  if (!saved) return fail(saved.error());
  Json summary = Json::object();
  summary["providerId"] = saved->provider_id;
  summary["credentialId"] = saved->credential_id;
  summary["maskedKey"] = saved->masked_key;
  return summary;
}

Status delete_provider_credential_command(const std::string& provider_id, const std::string& credential_id) {
  return delete_provider_credential(provider_id, credential_id);
}

Result<std::string> read_provider_credential_command(const std::string& provider_id,
                                                     const std::string& credential_id) {
  return read_provider_credential(provider_id, credential_id);
}

Result<Json> check_provider_credential_command(const std::string& provider_id, const std::string& credential_id,
                                               const std::optional<Json>& provider_settings) {
  // Absent settings become JSON null, which the check takes as none. With a stored key, a
  // dashscope check then ends as "invalid-configuration" without sending a request; the other
  // providers' branches do not read the settings.
  auto checked = check_provider_credential(provider_id, credential_id, provider_settings.value_or(Json(nullptr)));
  if (!checked) return fail(checked.error());
  return provider_check_result_json(*checked);
}

}  // namespace

std::vector<CommandRow> credentials_commands() {
  // Argument names follow the order of the wrapper's parameters. The ids and the secret are all
  // strings, so the types would not reveal two swapped names.
  return {
      async("save_provider_credential", save_provider_credential_command, arg<std::string>("providerId"),
            arg<std::string>("credentialId"), arg<std::string>("secret")),
      async("delete_provider_credential", delete_provider_credential_command, arg<std::string>("providerId"),
            arg<std::string>("credentialId")),
      async("read_provider_credential", read_provider_credential_command, arg<std::string>("providerId"),
            arg<std::string>("credentialId")),
      async("check_provider_credential", check_provider_credential_command, arg<std::string>("providerId"),
            arg<std::string>("credentialId"), arg<std::optional<Json>>("providerSettings")),
  };
}

}  // namespace vz
