// The command dispatcher: the one table of application commands, joined from
// the command families, and the exact, case-sensitive lookup by name.
#pragma once

#include <string_view>
#include <vector>

#include "core/binding.hpp"
#include "platform/app_handle.hpp"
#include "platform/channel.hpp"

namespace vz {

// Every command family's rows, in table order.
[[nodiscard]] const std::vector<CommandRow>& command_table();
[[nodiscard]] const CommandRow* find_command(std::string_view name);

// Runs a plain command on the calling thread (the main thread) or starts the
// task of another on its pool (worker or blocking). Returns false, leaving the invocation
// unanswered, when the name is not in the table.
bool dispatch_app_command(AppHandle& app, Invocation& invocation);
// The same for a row the caller found.
void dispatch_command_row(const CommandRow& row, AppHandle& app, Invocation& invocation);

// Runs a binding; anything a library throws becomes an error answer.
[[nodiscard]] Answer run_command_row(const CommandRow& row, AppHandle& app, const InvokeBody& body);

}  // namespace vz
