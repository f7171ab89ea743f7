/*
 * Returns the X server's time for a non-null X11 window, and GDK_CURRENT_TIME in every other case.
 */
#include "platform/x11_time.hpp"

#ifdef GDK_WINDOWING_X11
#include <gdk/gdkx.h>
#endif

namespace vz {

guint32 window_server_time(GdkWindow* window) {
#ifdef GDK_WINDOWING_X11
  if (window != nullptr && GDK_IS_X11_WINDOW(window)) return gdk_x11_get_server_time(window);
#endif
  return GDK_CURRENT_TIME;
}

}  // namespace vz
