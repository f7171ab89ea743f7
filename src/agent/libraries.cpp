// The reviewed skill library and the local knowledge library: one revisioned
// document per project each, alike but for table, label, size limit and arrays.
#include <vector>

#include "agent/record_sql.hpp"
#include "agent/records.hpp"

namespace vz {
namespace {

using namespace agent_sql;

// Loads and saves one JSON document per project for two libraries, with a single pair of functions
// driven by a descriptor that supplies label, size limit, required arrays and SQL. Saving is
// optimistic: the caller names the revision it last saw, or none to create, and the write goes
// through only if that still matches the stored row. The exported functions just choose the
// descriptor. Both descriptors are filled by position, so their values must follow the field
// order; the adjacent SQL members share a type, and the compiler would not notice a swap.
struct LibraryFamily {
  std::string_view label;
  size_t max_bytes;
  // Top-level members that must be present as arrays; their elements are not examined.
  std::vector<std::string_view> arrays;
  std::string_view select_revision;
  std::string_view select_view;
  // Binds project, document and time in that order; revision 0 is written in the SQL itself.
  std::string_view insert;
  // Binds new revision, document, time, project and old revision. The old revision in the WHERE
  // clause is what makes the write conditional.
  std::string_view update;
};

// The limit is 2 MiB, 2 * 1024 * 1024 bytes.
const LibraryFamily kSkillLibrary{
    "reviewed Skill library",
    2'097'152,
    {"drafts", "reviewedSkills"},
    "SELECT revision FROM agent_vnext_reviewed_skill_libraries WHERE project_id = ?1",
    "SELECT revision, library_json FROM agent_vnext_reviewed_skill_libraries WHERE project_id = ?1",
    "INSERT INTO agent_vnext_reviewed_skill_libraries(project_id, revision, library_json, updated_at) "
    "VALUES (?1, 0, ?2, ?3)",
    "UPDATE agent_vnext_reviewed_skill_libraries SET revision = ?1, library_json = ?2, updated_at = ?3 "
    "WHERE project_id = ?4 AND revision = ?5",
};

// The limit is 8 MiB, four times that of the skill library.
const LibraryFamily kKnowledgeLibrary{
    "local knowledge library",
    8'388'608,
    {"entries"},
    "SELECT revision FROM agent_vnext_local_knowledge_libraries WHERE project_id = ?1",
    "SELECT revision, library_json FROM agent_vnext_local_knowledge_libraries WHERE project_id = ?1",
    "INSERT INTO agent_vnext_local_knowledge_libraries(project_id, revision, library_json, updated_at) "
    "VALUES (?1, 0, ?2, ?3)",
    "UPDATE agent_vnext_local_knowledge_libraries SET revision = ?1, library_json = ?2, updated_at = ?3 "
    "WHERE project_id = ?4 AND revision = ?5",
};

// A project with no saved library gives an empty optional, not an error. The revision returned is
// the one to pass as expected_revision in the next save.
Result<std::optional<AgentLibraryView>> load_library(const LibraryFamily& family, const std::string& project_id) {
  if (!has_text(project_id)) return fail(invalid_payload("project id is required"));
  auto kept = open_agent_record_store();
  if (!kept) return fail(kept.error());
  Db* db = *kept;
  return first_row(*db, "LOAD", family.select_view,
                   [](RowReader& r) { return AgentLibraryView{r.integer(0), r.text(1)}; }, project_id);
}

// Without expected_revision the call means create, with one it means replace. Document checks come
// before the store is opened, and the result holds the new revision with the text as stored.
Result<AgentLibraryView> save_library(const LibraryFamily& family, const std::string& project_id,
                                      std::optional<int64_t> expected_revision, const std::string& library_json,
                                      int64_t updated_at) {
  const std::string label(family.label);
  // The size is counted in bytes of the incoming text, before parsing, so an oversized document is
  // never parsed. A length equal to the limit passes.
  if (!has_text(project_id) || updated_at < 0 || (expected_revision && *expected_revision < 0) ||
      library_json.size() > family.max_bytes) {
    return fail(invalid_payload(label + " scope, revision, time, or size is invalid"));
  }
  auto doc = parse_record_text(library_json, label);
  if (!doc) return fail(doc.error());
  const std::string identity_invalid = invalid_payload(label + " identity or schema is invalid");
  auto project = require_string_field(*doc, "projectId");
  if (!project) return fail(project.error());
  if (*project != project_id) return fail(identity_invalid);
  auto schema = require_i64_field(*doc, "schemaVersion");
  if (!schema) return fail(schema.error());
  if (*schema != 1) return fail(identity_invalid);
  auto doc_updated = require_i64_field(*doc, "updatedAt");
  if (!doc_updated) return fail(doc_updated.error());
  // The document's own time must equal the argument, so the updated_at column cannot disagree with
  // the JSON.
  if (*doc_updated != updated_at) return fail(identity_invalid);
  for (auto key : family.arrays) {
    const Json* value = find_member(*doc, key);
    if (value == nullptr || !value->is_array()) return fail(identity_invalid);
  }
  const std::string stored = stored_form(*doc);
  auto kept = open_agent_record_store();
  if (!kept) return fail(kept.error());
  Db* db = *kept;
  auto revision = first_integer(*db, "SAVE", family.select_revision, project_id);
  if (!revision) return fail(revision.error());
  const std::string conflict = agent_persistence_error("CONFLICT", label + " revision changed or create was retried");
  // No row and no expected revision is the only way to create, and the first revision is 0.
  if (!*revision && !expected_revision) {
    if (auto s = save_statement(*db, family.insert, project_id, stored, updated_at); !s) return fail(s.error());
    return AgentLibraryView{0, stored};
  }
  // The remaining mismatches: creating over an existing row, replacing a row that is not there, or
  // a stale revision. With 3 stored, expecting 3 leads to 4, while expecting 2 or nothing is a
  // conflict. A repeated create conflicts even with identical text.
  if (!*revision || !expected_revision || **revision != *expected_revision) return fail(conflict);
  const int64_t current = **revision;
  if (auto s = save_statement(*db, family.update, current + 1, stored, updated_at, project_id, current); !s) {
    return fail(s.error());
  }
  // The revision was read in a separate statement, so another writer may have moved it since. The
  // update then matches no row, and the caller must reload.
  if (db->changes() != 1) return fail(conflict);
  return AgentLibraryView{current + 1, stored};
}

}  // namespace

Result<std::optional<AgentLibraryView>> load_agent_reviewed_skill_library_vnext(const std::string& project_id) {
  return load_library(kSkillLibrary, project_id);
}

Result<AgentLibraryView> save_agent_reviewed_skill_library_vnext(const SaveAgentReviewedSkillLibraryVNextPayload& p) {
  return save_library(kSkillLibrary, p.project_id, p.expected_revision, p.library_json, p.updated_at);
}

Result<std::optional<AgentLibraryView>> load_agent_local_knowledge_library_vnext(const std::string& project_id) {
  return load_library(kKnowledgeLibrary, project_id);
}

Result<AgentLibraryView> save_agent_local_knowledge_library_vnext(const SaveAgentLocalKnowledgeLibraryVNextPayload& p) {
  return save_library(kKnowledgeLibrary, p.project_id, p.expected_revision, p.library_json, p.updated_at);
}

}  // namespace vz
