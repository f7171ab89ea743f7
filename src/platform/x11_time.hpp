// The X server's time for a window of this process, apart from the window code
// since X11's headers define names (Status, None) that clash with ours.
#pragma once

#include <gdk/gdk.h>

namespace vz {

// The server's current time on X11, GDK_CURRENT_TIME elsewhere: a window manager that keeps focus from
// windows that did not ask for it while the user works elsewhere takes a request of this time as asked.
[[nodiscard]] guint32 window_server_time(GdkWindow* window);

}  // namespace vz
