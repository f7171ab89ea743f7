// The undecorated window's own edges: every edge and corner resizes with its
// cursor, the page keeps everything inside the border.
#include "platform/window_edges.hpp"

#include <gtest/gtest.h>

#include <string>

namespace vz {
namespace {

TEST(WindowEdges, EveryEdgeAndCornerResizesWithItsCursorAndTheInsideStaysThePages) {
  constexpr int kWidth = 1280;
  constexpr int kHeight = 800;
  struct Case {
    double x, y;
    std::optional<GdkWindowEdge> edge;
    const char* cursor;
  };
  const Case cases[] = {
      {640, 400, std::nullopt, nullptr},
      {kResizeBorder, 400, std::nullopt, nullptr},  // just inside the left border
      {0, 400, GDK_WINDOW_EDGE_WEST, "w-resize"},
      {kWidth - 1, 400, GDK_WINDOW_EDGE_EAST, "e-resize"},
      {640, 0, GDK_WINDOW_EDGE_NORTH, "n-resize"},
      {640, kHeight - 1, GDK_WINDOW_EDGE_SOUTH, "s-resize"},
      {0, 0, GDK_WINDOW_EDGE_NORTH_WEST, "nw-resize"},
      {kWidth - 1, 0, GDK_WINDOW_EDGE_NORTH_EAST, "ne-resize"},
      {0, kHeight - 1, GDK_WINDOW_EDGE_SOUTH_WEST, "sw-resize"},
      {kWidth - 1, kHeight - 1, GDK_WINDOW_EDGE_SOUTH_EAST, "se-resize"},
      // Along an edge but near a corner: the corner, so it is easy to hit.
      {kResizeCornerReach - 1, 0, GDK_WINDOW_EDGE_NORTH_WEST, "nw-resize"},
      {kWidth - 1, kHeight - kResizeCornerReach, GDK_WINDOW_EDGE_SOUTH_EAST, "se-resize"},
      {kResizeCornerReach, 0, GDK_WINDOW_EDGE_NORTH, "n-resize"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.x) + "," + std::to_string(c.y));
    const auto edge = resize_edge_at(c.x, c.y, kWidth, kHeight);
    EXPECT_EQ(edge, c.edge);
    if (edge && c.cursor) EXPECT_STREQ(resize_cursor_name(*edge), c.cursor);
  }
}

}  // namespace
}  // namespace vz
