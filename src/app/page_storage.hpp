// What the page keeps for later (settings, theme, language, layout, ...), kept
// by the host in the application data folder. Each run serves the page on a new
// loopback port, a new origin whose web storage starts empty, and whatever serves
// on a port once the host has gone could read what a fixed port's origin kept:
// so the page's items live here, under the keys and in the texts the page wrote,
// and reach only a page that holds this run's session (the channel's
// /page-storage route).
//
// A change names the page load that made it and its place in that page's order:
// a late batch never overwrites what the same page wrote after it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"

namespace vz {

inline constexpr std::string_view kPageStorageFile = "page-storage.db";
// Web storage gives an origin about 5 MB; a page that writes more loses the write, as it would there.
inline constexpr size_t kPageStorageMaxBytes = 10u * 1024 * 1024;
inline constexpr std::string_view kPageStorageFullText = "page storage is full";

struct PageItemChange {
  std::string key;
  std::optional<std::string> value;  // none: the item is removed
};

struct PageStorageBatch {
  std::string page;  // the page load that wrote it
  int64_t seq = 0;   // its place among that page's batches
  std::vector<PageItemChange> changes;
};

// The batch a page sends: {"page", "seq", "items": {key: text or null}}.
[[nodiscard]] Result<PageStorageBatch> parse_page_storage_batch(std::string_view body);

// Every item of the store in `folder`, as the JSON text {"items": {key: text}}; an empty
// list when the store does not exist yet.
[[nodiscard]] Result<std::string> read_page_storage(const std::string& folder);
// One item's text; none when it is not kept (or the store does not exist yet).
[[nodiscard]] Result<std::optional<std::string>> read_page_item(const std::string& folder, std::string_view key);
// Applies a batch in one transaction; refused whole (kPageStorageFullText) when the items would pass
// kPageStorageMaxBytes.
[[nodiscard]] Status write_page_storage(const std::string& folder, const PageStorageBatch& batch);

// The page's background before its first paint in the theme it kept ("theme-storage", {state: {theme}}),
// so the window shows no other theme's colour while the page loads. The page's entry document has the same.
inline constexpr std::string_view kDarkPageBackground = "#0f0f0f";
inline constexpr std::string_view kLightPageBackground = "#ededed";
[[nodiscard]] std::string_view kept_theme_background(const std::string& folder);

}  // namespace vz
