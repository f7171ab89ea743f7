/*
 * Pins down what the main capability grants: which operations it resolves to, and what the
 * permission and address checks answer from that set. Each test resolves a set of its own and only
 * queries it. Operations are named by keys of the form "plugin:service|command".
 */
#include "app/permissions.hpp"

#include <gtest/gtest.h>

namespace vz {
namespace {

TEST(PermissionSet, ResolvesTo109OperationsWithFiveGrantedTwice) {
  const PermissionSet set = resolve_main_capability();
  EXPECT_EQ(set.allowed.size(), 109u);
  EXPECT_TRUE(set.denied.empty());
  std::map<std::string, size_t> per_service;
  std::vector<std::string> doubled;
  for (const auto& [key, grants] : set.allowed) {
    // The service name stands between the 7 characters of "plugin:" and the bar: in
    // "plugin:app|version" the bar is at 10, so 3 characters are taken, "app".
    per_service[key.substr(7, key.find('|') - 7)]++;
    if (grants.size() == 2) doubled.push_back(key);
    EXPECT_LE(grants.size(), 2u) << key;
  }
  const std::map<std::string, size_t> expected = {{"app", 8},   {"dialog", 5}, {"event", 4},    {"image", 5},
                                                  {"menu", 22}, {"opener", 3}, {"path", 8},     {"resources", 1},
                                                  {"tray", 12}, {"updater", 4}, {"webview", 4}, {"window", 33}};
  EXPECT_EQ(per_service, expected);
  EXPECT_EQ(doubled, (std::vector<std::string>{"plugin:opener|reveal_item_in_dir", "plugin:updater|check",
                                               "plugin:updater|download_and_install", "plugin:window|is_maximized",
                                               "plugin:window|is_minimized"}));
  ASSERT_EQ(set.global_scopes.count("opener"), 1u);
  // Comparing the written JSON checks the order of the entries as well as their content.
  EXPECT_EQ(write_json(Json(set.global_scopes.at("opener").allow)),
            R"([{"url":"mailto:*"},{"url":"tel:*"},{"url":"http://*"},{"url":"https://*"}])");
}

TEST(PermissionSet, DecidesExactlyAndOnlyForMainsOwnPages) {
  const PermissionSet set = resolve_main_capability();
  struct Case {
    const char* key;
    bool allowed;
  };
  // Keys must match to the character: another letter case or a trailing space is refused.
  const Case cases[] = {
      {"plugin:window|start_dragging", true}, {"plugin:window|minimize", true}, {"plugin:window|is_maximized", true},
      {"plugin:dialog|open", true},          {"plugin:path|join", true},       {"plugin:app|version", true},
      {"plugin:window|show", false},         {"plugin:window|set_focus", false}, {"plugin:window|hide", false},
      {"plugin:opener|open_path", true},     {"plugin:app|app_show", false},   {"plugin:Window|minimize", false},
      {"plugin:window|minimize ", false},    {"plugin:window|Minimize", false}, {"frontend_ready", false},
  };
  for (const auto& c : cases) EXPECT_EQ(permits(set, c.key, "main", true), c.allowed) << c.key;
  // The same key is allowed above, so only the changed window name here, and the changed flag
  // below, can cause the refusal.
  EXPECT_FALSE(permits(set, "plugin:window|minimize", "other", true));
  EXPECT_FALSE(permits(set, "plugin:window|minimize", "main", false));
}

TEST(PermissionSet, OpenerUrlScope) {
  const PermissionSet set = resolve_main_capability();
  for (const char* url : {"https://example.com/a?b", "http://x", "mailto:a@b.c", "tel:+123"}) {
    EXPECT_TRUE(opener_scope_allows(set, url)) << url;
  }
  for (const char* url : {"ftp://x", "file:///etc/passwd", "javascript:alert(1)", "HTTPS://x"}) {
    EXPECT_FALSE(opener_scope_allows(set, url)) << url;
  }
}

}  // namespace
}  // namespace vz
