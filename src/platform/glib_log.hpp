// Routes the messages of GLib, GTK and WebKit into the process log, under
// targets "glib::<domain>", so library output follows the same filter.
#pragma once

namespace vz {

void route_glib_log_messages();

}  // namespace vz
