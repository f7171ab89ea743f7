// What the page keeps for later: the store's rules for batches (a late one of
// the same page never over a newer one, a removal that stays, a bound), and
// through the served host, the items handed only with the session and found
// again by the next run on another port and after the application data folder
// moved.
#include "app/page_storage.hpp"

#include <gtest/gtest.h>
#include <httplib.h>

#include "core/json.hpp"
#include "support/host_process.hpp"
#include "support/temp_home.hpp"

namespace vz {
namespace {

// A store that can't be read or parsed gives a null value here, which equals no expected object,
// so the caller's comparison fails too instead of throwing.
Json items_in(const std::string& folder) {
  auto read = read_page_storage(folder);
  EXPECT_TRUE(read) << read.error();
  return read ? parse_json(*read).value_or(Json())["items"] : Json();
}

// The number orders batches within one page only, and a change without a value removes its item.
PageStorageBatch batch(const std::string& page, int64_t seq, std::vector<PageItemChange> changes) {
  return PageStorageBatch{page, seq, std::move(changes)};
}

TEST(PageStorage, BatchesApplyInTheirPagesOrderWhateverOrderTheyArrive) {
  test::TempHome home;
  const std::string folder = home.path("data");
  // Reading before any write is no error: it gives an empty object.
  EXPECT_EQ(items_in(folder), Json::object()) << "nothing kept yet";
  struct Step {
    std::string what;
    PageStorageBatch batch;
    Json items;  // all items after the step
  };
  // The steps share one store, so each expected result builds on the one before. Order is judged
  // per item, not per batch: after a/2, the late a/1 can't turn the theme back to "light" but
  // still adds "sort". Page b's number 1 beats a's 2 because numbers of different pages aren't
  // compared. Once b/2 has removed "sort", the late b/1 must not bring it back, so a removal has
  // to be remembered with its number.
  const std::vector<Step> steps = {
      {"a first write", batch("a", 2, {{"theme-storage", "dark"}, {"i18nextLng", "en"}}),
       Json{{"i18nextLng", "en"}, {"theme-storage", "dark"}}},
      {"the same page's earlier batch, late", batch("a", 1, {{"theme-storage", "light"}, {"sort", "name"}}),
       Json{{"i18nextLng", "en"}, {"sort", "name"}, {"theme-storage", "dark"}}},
      {"the same batch again", batch("a", 2, {{"theme-storage", "dark"}}),
       Json{{"i18nextLng", "en"}, {"sort", "name"}, {"theme-storage", "dark"}}},
      {"a later page (a reload) counts from 1", batch("b", 1, {{"theme-storage", "light"}}),
       Json{{"i18nextLng", "en"}, {"sort", "name"}, {"theme-storage", "light"}}},
      {"a removal", batch("b", 2, {{"sort", std::nullopt}}), Json{{"i18nextLng", "en"}, {"theme-storage", "light"}}},
      {"the page's earlier write of a removed item, late", batch("b", 1, {{"sort", "date"}}),
       Json{{"i18nextLng", "en"}, {"theme-storage", "light"}}},
      {"texts of any kind", batch("b", 3, {{"键 \"q\"", "值\n\\ \xF0\x9F\x98\x80"}}),
       Json{{"i18nextLng", "en"}, {"theme-storage", "light"}, {"键 \"q\"", "值\n\\ \xF0\x9F\x98\x80"}}},
  };
  for (const auto& step : steps) {
    // A failed write ends the test, since the later steps would compare against a store that lacks
    // it.
    ASSERT_TRUE(write_page_storage(folder, step.batch)) << step.what;
    EXPECT_EQ(items_in(folder), step.items) << step.what;
  }
}

TEST(PageStorage, ABatchPastTheBoundIsRefusedWholeAndBadBatchesAreNotRead) {
  test::TempHome home;
  const std::string folder = home.path("data");
  ASSERT_TRUE(write_page_storage(folder, batch("a", 1, {{"kept", "yes"}})));
  // One text of half the bound fits, but two of them together with the small item go past it.
  const std::string large(kPageStorageMaxBytes / 2, 'x');
  ASSERT_TRUE(write_page_storage(folder, batch("a", 2, {{"one", large}})));
  // The change to "kept" would fit by itself. That it still reads "yes" afterwards shows that no
  // part of a refused batch is applied.
  auto refused = write_page_storage(folder, batch("a", 3, {{"two", large}, {"kept", "changed"}}));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), kPageStorageFullText);
  const Json items = items_in(folder);
  EXPECT_EQ(items.value("kept", ""), "yes");
  EXPECT_FALSE(items.contains("two"));
  // Freed room is room again.
  ASSERT_TRUE(write_page_storage(folder, batch("a", 4, {{"one", std::nullopt}, {"two", large}})));

  // In turn: no text, not an object, no items, a number given as text, a page that isn't text, a
  // value neither text nor null, and a repeated key, which many JSON parsers would quietly reduce
  // to one.
  for (const char* bad : {"", "[]", R"({"page":"a","seq":1})", R"({"page":"a","seq":"1","items":{}})",
                          R"({"page":1,"seq":1,"items":{}})", R"({"page":"a","seq":1,"items":{"k":5}})",
                          R"({"page":"a","seq":1,"items":{"k":"a","k":"b"}})"}) {
    EXPECT_FALSE(parse_page_storage_batch(bad)) << bad;
  }
  auto good = parse_page_storage_batch(R"({"page":"p","seq":7,"items":{"a":"1","b":null}})");
  ASSERT_TRUE(good) << good.error();
  EXPECT_EQ(good->page, "p");
  EXPECT_EQ(good->seq, 7);
  ASSERT_EQ(good->changes.size(), 2u);
  // A null in the JSON is how the page asks for a removal.
  EXPECT_EQ(good->changes[1].value, std::nullopt);
}

// One request to a served host's page storage.
httplib::Result page_storage_request(test::HostProcess& host, const std::string& method, const httplib::Headers& headers,
                                     const std::string& body = "") {
  httplib::Client client("127.0.0.1", host.port());
  httplib::Request req;
  req.method = method;
  req.path = "/page-storage";
  req.headers = headers;
  req.body = body;
  if (!body.empty()) req.set_header("Content-Type", "application/json");
  // The result is empty when no answer came at all, so callers test it before they look at the
  // status.
  return client.send(req);
}

Json served_items(test::HostProcess& host) {
  auto res = page_storage_request(host, "GET", {{"X-Vz-Session", host.session_secret()}});
  EXPECT_TRUE(res && res->status == 200);
  return res ? parse_json(res->body).value_or(Json())["items"] : Json();
}

TEST(PageStorageServed, OnlyTheSessionReadsOrWritesAndTheNextRunsFindTheItems) {
  test::TempHome home;
  const std::string settings = R"({"state":{"onboardingCompleted":true},"version":20})";
  // The settings are themselves JSON, but an item's value must be text, so they are quoted and
  // escaped into a string here.
  const std::string write = R"({"page":"p1","seq":1,"items":{"settings-storage":)" + write_json(Json(settings)) + "}}";
  int first_port = 0;
  {
    test::HostProcess host;
    first_port = host.port();
    const std::string secret = host.session_secret();
    const std::string origin = "http://127.0.0.1:" + std::to_string(host.port());
    struct Refusal {
      std::string what, method;
      httplib::Headers headers;
      int status;
    };
    // The origin, host name and method cases send the right secret, so each is refused for that
    // one difference. With PUT the answer is 405 and not 403 for the same reason.
    const std::vector<Refusal> refusals = {
        {"no secret", "GET", {}, 403},
        {"the read token as the secret", "GET", {{"X-Vz-Session", host.session().read}}, 403},
        {"a write without the secret", "POST", {}, 403},
        {"another origin", "GET", {{"X-Vz-Session", secret}, {"Origin", "http://127.0.0.1:1"}}, 403},
        {"another host name", "GET", {{"X-Vz-Session", secret}, {"Host", "localhost:" + std::to_string(host.port())}},
         403},
        {"another method", "PUT", {{"X-Vz-Session", secret}}, 405},
    };
    for (const auto& r : refusals) {
      auto res = page_storage_request(host, r.method, r.headers, r.method == "GET" ? "" : write);
      ASSERT_TRUE(res) << r.what;
      EXPECT_EQ(res->status, r.status) << r.what;
      EXPECT_EQ(res->body.find("onboarding"), std::string::npos) << r.what;
    }
    auto written = page_storage_request(host, "POST", {{"X-Vz-Session", secret}, {"Origin", origin}}, write);
    ASSERT_TRUE(written);
    EXPECT_EQ(written->status, 204) << written->body;
    // This request names no origin and still gets 400, so it passed the session check and was
    // refused for its content.
    auto bad = page_storage_request(host, "POST", {{"X-Vz-Session", secret}}, R"({"items":[]})");
    ASSERT_TRUE(bad);
    EXPECT_EQ(bad->status, 400);
    EXPECT_EQ(served_items(host), Json({{"settings-storage", settings}}));
  }
  {
    test::HostProcess host;
    // Browsers keep their own storage per origin, port included, so a new port is just the case
    // where a page would lose its items there.
    EXPECT_NE(host.port(), first_port);
    EXPECT_EQ(served_items(host), Json({{"settings-storage", settings}})) << "the next run, on another port";
    // The data folder moves while the host runs, so the next read must already use the new place
    // without a restart.
    const Json moved = host.invoke(host.session_secret(), "migrate_app_data_dir",
                                   {{"newPath", home.path("home/App Data")}, {"cleanOld", true}})
                           .value;
    ASSERT_EQ(moved.value("newPath", ""), home.path("home/App Data")) << moved.dump();
    EXPECT_EQ(served_items(host), Json({{"settings-storage", settings}})) << "right after the move";
  }
  test::HostProcess host;
  EXPECT_EQ(served_items(host), Json({{"settings-storage", settings}})) << "after the move and a restart";
  // The answers alone don't tell which folder they came from; this shows that the store lies in
  // the new one.
  EXPECT_TRUE(test::read_file(home.path("home/App Data/page-storage.db")).size() > 0);
}

}  // namespace
}  // namespace vz
