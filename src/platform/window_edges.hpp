// The edges the undecorated window resizes by: the desktop gives it no frame,
// so the program tells which edge or corner a point lies on and which cursor
// shows it there.
#pragma once

#include <gdk/gdk.h>

#include <optional>

namespace vz {

// Within this many pixels of an edge a press resizes instead of reaching the page, and within
// kResizeCornerReach of a corner along an edge it resizes from the corner.
inline constexpr int kResizeBorder = 6;
inline constexpr int kResizeCornerReach = 18;

// The edge or corner a point of a width x height window resizes, if any.
[[nodiscard]] std::optional<GdkWindowEdge> resize_edge_at(double x, double y, int width, int height);
// The cursor's name for resizing from that edge.
[[nodiscard]] const char* resize_cursor_name(GdkWindowEdge edge);

}  // namespace vz
