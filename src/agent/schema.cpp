/*
 * Gives agent storage failures one text form and makes sure the metadata table exists before the
 * schema marker is written into it.
 */
#include "agent/schema.hpp"

namespace vz {

std::string agent_persistence_error(std::string_view code, std::string_view message) {
  return "[AGENT_PERSISTENCE_" + std::string(code) + "] " + std::string(message);
}

Status ensure_agent_schema(Db& db) {
  if (auto s = db.exec("CREATE TABLE IF NOT EXISTS agent_persistence_metadata ("
                       "key TEXT PRIMARY KEY NOT NULL, value TEXT NOT NULL)");
      !s) {
    return fail(agent_persistence_error("SCHEMA", s.error()));
  }
  // The upsert overwrites the stored value, so a repeated call leaves one row for the key, holding
  // the current version.
  if (auto s = db.execute("INSERT INTO agent_persistence_metadata (key, value) VALUES (?1, ?2) "
                          "ON CONFLICT(key) DO UPDATE SET value = excluded.value",
                          kAgentSchemaKey, kAgentSchemaVersion);
      !s) {
    return fail(agent_persistence_error("SCHEMA", s.error()));
  }
  return ok();
}

}  // namespace vz
