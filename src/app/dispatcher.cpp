/*
 * Joins the rows of the command families into one table, finds a row by its exact name and runs it
 * for the invocation that names it. A plain row is answered before the dispatch call returns; the
 * other kinds move the invocation into a task that answers it later from a pool. Both paths go
 * through run_command_row, so a thrown exception becomes an error answer instead of escaping into
 * the caller or the pool.
 */
#include "app/dispatcher.hpp"

#include <array>
#include <exception>

#include "app/config.hpp"
#include "app/left_requests.hpp"
#include "agent/commands.hpp"
#include "app/shell_commands.hpp"
#include "generation/commands.hpp"
#include "assets/commands.hpp"
#include "images/commands.hpp"
#include "media/commands.hpp"
#include "projects/commands.hpp"
#include "maintenance/commands.hpp"
#include "app/update.hpp"
#include "chat/commands.hpp"
#include "cloud/commands.hpp"
#include "credentials/commands.hpp"
#include "core/log.hpp"
#include "platform/runtime.hpp"
#include "storage/root_lease.hpp"

namespace vz {
namespace {

constexpr std::string_view kTarget = "vellumora_zezaze_lib::dispatcher";

// Longest command name; longer names cannot be in the table.
constexpr size_t kMaxNameLength = 64;

struct Lookup {
  // Rows grouped by name length: one switch on the length, then a few whole-name comparisons.
  std::array<std::vector<const CommandRow*>, kMaxNameLength + 1> by_length;
};

// Built on the first lookup and never freed, as is the table, so a task still running at exit can
// use its row. The pointers stay good because the table is not changed once built.
const Lookup& lookup() {
  static const Lookup* table = [] {
    auto* l = new Lookup();
    for (const auto& row : command_table()) {
      if (row.name.size() <= kMaxNameLength) l->by_length[row.name.size()].push_back(&row);
    }
    return l;
  }();
  return *table;
}

}  // namespace

const std::vector<CommandRow>& command_table() {
  static const std::vector<CommandRow>* table = [] {
    auto* rows = new std::vector<CommandRow>();
    for (auto family : {shell_commands(), projects_commands(), update_commands(config::update_manifest_url()),
                        images_commands(), generation_commands(), assets_commands(), media_commands(),
                        credentials_commands(), chat_commands(), agent_commands(), maintenance_commands(),
                        cloud_commands(), left_request_commands()}) {
      for (auto& row : family) rows->push_back(std::move(row));
    }
    return rows;
  }();
  return *table;
}

// The length check comes first because it bounds the index: by_length has slots 0 to 64.
// "resend_left_request" has 19 characters, so only the rows in slot 19 are compared; of two rows
// with one name, the earlier in the table wins.
const CommandRow* find_command(std::string_view name) {
  if (name.size() > kMaxNameLength) return nullptr;
  for (const CommandRow* row : lookup().by_length[name.size()]) {
    if (row->name == name) return row;
  }
  return nullptr;
}

Answer run_command_row(const CommandRow& row, AppHandle& app, const InvokeBody& body) {
  // A root lease the body takes (by resolving the storage root) ends with the command.
  CommandLeaseScope lease_scope;
  try {
    return row.run(app, body);
  } catch (const std::exception& e) {
    log::error(kTarget, "command failed unexpectedly", {log::text("command", row.name), log::text("error", e.what())});
    return Answer::failure(std::string("command ") + std::string(row.name) + " failed: " + e.what());
  } catch (...) {
    log::error(kTarget, "command failed unexpectedly", {log::text("command", row.name)});
    return Answer::failure("command " + std::string(row.name) + " failed");
  }
}

bool dispatch_app_command(AppHandle& app, Invocation& invocation) {
  const CommandRow* row = find_command(invocation.name);
  if (row == nullptr) return false;
  dispatch_command_row(*row, app, invocation);
  return true;
}

void dispatch_command_row(const CommandRow& row, AppHandle& app, Invocation& invocation) {
  if (row.kind == CommandKind::Plain) {
    invocation.responder.answer(run_command_row(row, app, invocation.body));
    return;
  }
  // The invocation is moved from here on, so the caller must not answer it. The task holds row and
  // app by reference, and both must outlive it.
  auto task = std::make_shared<Invocation>(std::move(invocation));
  auto run = [&row, &app, task] { task->responder.answer(run_command_row(row, app, task->body)); };
  Status started = row.kind == CommandKind::Blocking ? spawn_blocking(std::move(run)) : spawn(std::move(run));
  if (!started) {
    log::error(kTarget, "command could not start", {log::text("command", row.name), log::text("error", started.error())});
    // The callable was moved away, but this shared pointer still holds the responder.
    task->responder.error("command " + std::string(row.name) + " failed: " + started.error());
  }
}

}  // namespace vz
