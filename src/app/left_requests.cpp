/*
 * Runs again a project save that a page kept, once its seal and its command name have been
 * checked. The seal is compared over the raw text first, so a request without a matching one is
 * refused unparsed. The save then runs from the dispatcher's own table, and its outcome becomes
 * the outcome of the resend.
 */
#include "app/left_requests.hpp"

#include <array>

#include "app/dispatcher.hpp"
#include "core/hash.hpp"
#include "core/json.hpp"
#include "platform/channel.hpp"

namespace vz {
namespace {

// The only calls a page keeps: its unsaved project changes. Each writes whole rows, so a second delivery
// changes nothing.
constexpr std::array<std::string_view, 2> kKeptCommands = {"upsert_project_delta", "upsert_project_record_v2"};

constexpr std::string_view kNotThisRunsText = "Left request refused: it was not made by this run";
constexpr std::string_view kNotASaveText = "Left request refused: only project saves are kept for later";

bool is_kept_command(std::string_view name) {
  for (std::string_view kept : kKeptCommands) {
    if (kept == name) return true;
  }
  return false;
}

}  // namespace

// Covers the exact bytes: the same JSON with one more space has another seal.
std::string left_request_seal(std::string_view secret, std::string_view request) {
  return hex_encode(hmac_sha256_bytes(secret, request));
}

Status resend_left_request(AppHandle& app, const std::string& request, const std::string& seal) {
  // The null check must stay first, since the secret is read from the channel.
  if (app.channel == nullptr || !constant_time_equal(seal, left_request_seal(app.channel->session_secret(), request))) {
    return fail(std::string(kNotThisRunsText));
  }
  auto parsed = parse_json(request);
  if (!parsed || !parsed->is_object()) return fail(std::string(kNotASaveText));
  const Json* cmd = parsed->contains("cmd") ? &(*parsed)["cmd"] : nullptr;
  if (cmd == nullptr || !cmd->is_string() || !is_kept_command(cmd->get<std::string>())) return fail(std::string(kNotASaveText));
  InvokeBody body;
  body.json = parsed->contains("args") ? std::move((*parsed)["args"]) : Json::object();
  // The saves numbered before it are long done or lost: it must not wait for them.
  if (body.json.is_object()) body.json.erase("saveOrder");
  const CommandRow* row = find_command(cmd->get<std::string>());
  if (row == nullptr) return fail(std::string(kNotASaveText));
  // Run directly and not dispatched, because the answer is needed here to make the status; the
  // row's kind is not consulted, so the binding runs on the calling thread.
  Answer answer = run_command_row(*row, app, body);
  if (!answer.ok) return fail(answer.value.is_string() ? answer.value.get<std::string>() : write_json(answer.value));
  return ok();
}

std::vector<CommandRow> left_request_commands() {
  return {plain("resend_left_request", resend_left_request, arg<std::string>("request"), arg<std::string>("seal"))};
}

}  // namespace vz
