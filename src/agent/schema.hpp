// src/agent: the agent tables and the rows they hold of a project.
//
// The agent tables of projects.db and their schema marker.
#pragma once

#include "core/sqlite.hpp"

namespace vz {

inline constexpr const char* kAgentSchemaKey = "zezaze_agent_schema";
inline constexpr const char* kAgentSchemaVersion = "14";

// "[AGENT_PERSISTENCE_<CODE>] <message>"
[[nodiscard]] std::string agent_persistence_error(std::string_view code, std::string_view message);

// Creates the agent tables that are missing and records the schema marker.
[[nodiscard]] Status ensure_agent_schema(Db& db);

}  // namespace vz
