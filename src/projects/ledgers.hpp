// A project's decision records and canvas operation receipts: each save that
// carries a list replaces the project's rows with it (inside the caller's
// transaction), and a read turns the rows back into JSON array texts.
#pragma once

#include <string>
#include <string_view>

#include "core/sqlite.hpp"

namespace vz {

// Both replace the whole list and never begin, commit or roll back.
[[nodiscard]] Status replace_decision_records(Db& db, const std::string& project_id, std::string_view records_json);
[[nodiscard]] Status replace_operation_receipts(Db& db, const std::string& project_id,
                                                std::string_view receipts_json);

// The stored lists as compact array texts (keys in byte order), oldest first.
[[nodiscard]] Result<std::string> read_decision_records_json(Db& db, const std::string& project_id);
[[nodiscard]] Result<std::string> read_operation_receipts_json(Db& db, const std::string& project_id);

}  // namespace vz
