// Fault points: the Nth pass alone fails, and the store points fail SQLite's
// own writes and flushes of the named store, its journal included.
#include "core/fault_point.hpp"

#include <gtest/gtest.h>

#include "core/sqlite.hpp"
#include "support/temp_home.hpp"

namespace vz {
namespace {

TEST(FaultPoint, TheNthPassAloneFailsAndEveryPassWithoutACount) {
  arm_fault_point("point", "subject", 3);
  std::vector<bool> passes;
  for (int i = 0; i < 5; ++i) passes.push_back(fault_point_fails("point", "subject"));
  EXPECT_FALSE(fault_point_fails("point", "other"));
  EXPECT_EQ(passes, (std::vector<bool>{false, false, true, false, false}));

  arm_fault_point("point", "subject");
  EXPECT_TRUE(fault_point_fails("point", "subject"));
  EXPECT_TRUE(fault_point_fails("point", "subject"));
  EXPECT_THROW(fault_point("point", "subject"), std::bad_alloc);
  arm_fault_point("", "");
  EXPECT_FALSE(fault_point_fails("point", "subject"));
  EXPECT_FALSE(fault_point_fails("", ""));
}

TEST(FaultPoint, StorePointsFailTheNamedStoresWritesAndFlushes) {
  test::TempHome home;
  arm_fault_point("", "");  // the store points are under connections opened from now on
  auto db = Db::open(home.path("notes.db"));
  ASSERT_TRUE(db) << db.error();
  ASSERT_TRUE(db->exec("CREATE TABLE t (v TEXT); INSERT INTO t VALUES ('kept')"));
  for (std::string_view point : {kStoreWriteFault, kStoreSyncFault}) {
    arm_fault_point(std::string(point), "other.db", 1);
    EXPECT_TRUE(db->exec("UPDATE t SET v = 'other store'")) << point;
    arm_fault_point(std::string(point), "notes.db", 1);
    auto failed = db->exec("UPDATE t SET v = 'lost'");
    arm_fault_point("", "");
    ASSERT_FALSE(failed) << point;
    EXPECT_EQ(failed.error(), "disk I/O error");
    auto v = db->query("SELECT v FROM t");
    ASSERT_TRUE(v && *v->step());
    EXPECT_EQ(v->column_text(0), "other store") << point;
  }
}

}  // namespace
}  // namespace vz
