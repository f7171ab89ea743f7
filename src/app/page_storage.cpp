// The page's kept items in one SQLite file. A removed item stays as a row
// without a value, so that a late batch of the same page cannot bring it back.
#include "app/page_storage.hpp"

#include "core/fs.hpp"
#include "core/json.hpp"
#include "core/sqlite.hpp"

namespace vz {
namespace {

// Keeps a page's keys and texts in an SQLite table and gives them back as JSON. A request body
// goes through parse_page_storage_batch, and write_page_storage applies the resulting batch in one
// transaction. Reads and writes each open a database through open_store, which also creates the
// folder and the table, so the calls share no state in memory. Readers look for the file first, so
// that reading alone does not create a store.
constexpr std::string_view kSchema =
    "CREATE TABLE IF NOT EXISTS page_items ("
    " key TEXT PRIMARY KEY NOT NULL,"
    " value TEXT,"
    " page TEXT NOT NULL,"
    " seq INTEGER NOT NULL)";

// Only the page that wrote an item can hold a newer write of it in a late batch; another page's
// batch is newer by arrival.
constexpr std::string_view kWriteItem =
    "INSERT INTO page_items (key, value, page, seq) VALUES (?1, ?2, ?3, ?4) "
    "ON CONFLICT(key) DO UPDATE SET value = excluded.value, page = excluded.page, seq = excluded.seq "
    "WHERE page_items.page <> excluded.page OR page_items.seq <= excluded.seq";

constexpr int kBusyTimeoutMs = 3000;

std::string store_path(const std::string& folder) { return folder + "/" + std::string(kPageStorageFile); }

Result<Db> open_store(const std::string& folder) {
  if (auto made = create_folders(folder); !made) return fail(made.error());
  DbOptions options;
  options.wal = true;
  options.busy_timeout_ms = kBusyTimeoutMs;
  options.open_error_prefix = "Failed to open page storage: ";
  auto db = Db::open(store_path(folder), options);
  if (!db) return fail(db.error());
  if (auto made = db->exec(kSchema); !made) return fail(made.error());
  return db;
}

}  // namespace

Result<PageStorageBatch> parse_page_storage_batch(std::string_view body) {
  auto parsed = parse_json(body);
  if (!parsed) return fail("invalid page storage batch: " + parsed.error());
  const Json& doc = *parsed;
  // contains comes before [] because doc is const, and a const object must not be indexed by a key
  // it lacks.
  if (!doc.is_object() || !doc.contains("page") || !doc["page"].is_string() || !doc.contains("seq") ||
      !doc["seq"].is_number_integer() || !doc.contains("items") || !doc["items"].is_object()) {
    return fail("invalid page storage batch: expected {\"page\", \"seq\", \"items\"}");
  }
  PageStorageBatch batch;
  batch.page = doc["page"].get<std::string>();
  batch.seq = doc["seq"].get<int64_t>();
  // One item of another type refuses the whole batch; an empty items object is valid and gives a
  // batch without changes.
  for (const auto& [key, value] : doc["items"].items()) {
    if (value.is_null()) {
      batch.changes.push_back({key, std::nullopt});
    } else if (value.is_string()) {
      batch.changes.push_back({key, value.get<std::string>()});
    } else {
      return fail("invalid page storage batch: the item " + key + " is neither a text nor null");
    }
  }
  return batch;
}

Result<std::string> read_page_storage(const std::string& folder) {
  std::string out = "{\"items\":{";
  if (path_exists(store_path(folder))) {
    auto db = open_store(folder);
    if (!db) return fail(db.error());
    auto rows = db->query("SELECT key, value FROM page_items WHERE value IS NOT NULL ORDER BY key");
    if (!rows) return fail(rows.error());
    bool first = true;
    for (;;) {
      auto row = rows->step();
      if (!row) return fail(row.error());
      if (!*row) break;
      if (!first) out += ',';
      first = false;
      append_json_key(out, rows->column_text_view(0));
      append_json_string(out, rows->column_text_view(1));
    }
  }
  out += "}}";
  return out;
}

Result<std::optional<std::string>> read_page_item(const std::string& folder, std::string_view key) {
  if (!path_exists(store_path(folder))) return std::optional<std::string>();
  auto db = open_store(folder);
  if (!db) return fail(db.error());
  auto rows = db->query("SELECT value FROM page_items WHERE key = ?1 AND value IS NOT NULL", std::string(key));
  if (!rows) return fail(rows.error());
  auto row = rows->step();
  if (!row) return fail(row.error());
  if (!*row) return std::optional<std::string>();
  return std::optional<std::string>(std::string(rows->column_text_view(0)));
}

std::string_view kept_theme_background(const std::string& folder) {
  // Dark is the page's own default, also for a store that cannot be read.
  auto text = read_page_item(folder, "theme-storage");
  if (!text || !*text) return kDarkPageBackground;
  auto kept = parse_json(**text);
  // value() throws on anything but an object, hence this test and the one on state below. A kept
  // text such as {"state":{"theme":"light"}} gives the light colour; another theme or a missing
  // key gives dark.
  if (!kept || !kept->is_object()) return kDarkPageBackground;
  const Json& state = kept->value("state", Json());
  const bool light = state.is_object() && state.value("theme", Json()) == "light";
  return light ? kLightPageBackground : kDarkPageBackground;
}

Status write_page_storage(const std::string& folder, const PageStorageBatch& batch) {
  auto db = open_store(folder);
  if (!db) return fail(db.error());
  auto transaction = Transaction::begin(*db);
  if (!transaction) return fail(transaction.error());
  // A change that loses to a newer write is skipped without an error. After page A wrote a key
  // with seq 5, its batch with seq 3 leaves the row alone, seq 5 again is applied, and page B
  // replaces it even with seq 1.
  for (const auto& change : batch.changes) {
    if (auto written = db->execute(kWriteItem, change.key, change.value, batch.page, batch.seq); !written) {
      return written;
    }
  }
  // Summed after the writes but inside the transaction, so it covers the store as this batch would
  // leave it. LENGTH of a text counts characters; the casts to BLOB make it count bytes, so "é" is
  // 2 in UTF-8, not 1. A removed item still counts its key, and the outer COALESCE turns the NULL
  // sum of an empty table into 0.
  auto bytes = db->query_int64("SELECT COALESCE(SUM(LENGTH(CAST(key AS BLOB)) + "
                               "COALESCE(LENGTH(CAST(value AS BLOB)), 0)), 0) FROM page_items");
  if (!bytes) return fail(bytes.error());
  // Returning here skips the commit. Exactly 10485760 bytes still pass; one more is refused.
  if (static_cast<uint64_t>(*bytes) > kPageStorageMaxBytes) return fail(std::string(kPageStorageFullText));
  return transaction->commit();
}

}  // namespace vz
