/*
 * Sends GLib's log output into the process log. A writer function installed in GLib receives a
 * message as key and value fields, takes the domain and text from them, and passes both on with a
 * level mapped from the flags.
 */
#include "platform/glib_log.hpp"

#include <glib.h>

#include <string>

#include "core/log.hpp"

namespace vz {
namespace {

log::Level level_of(GLogLevelFlags flags) {
  if (flags & (G_LOG_LEVEL_ERROR | G_LOG_LEVEL_CRITICAL)) return log::Level::Error;
  if (flags & G_LOG_LEVEL_WARNING) return log::Level::Warn;
  if (flags & (G_LOG_LEVEL_MESSAGE | G_LOG_LEVEL_INFO)) return log::Level::Info;
  return log::Level::Debug;
}

GLogWriterOutput write_glib(GLogLevelFlags flags, const GLogField* fields, gsize count, gpointer) {
  const char* domain = "glib";
  const char* message = "";
  for (gsize i = 0; i < count; ++i) {
    const std::string_view key = fields[i].key;
    if (key == "GLIB_DOMAIN" && fields[i].value != nullptr) domain = static_cast<const char*>(fields[i].value);
    if (key == "MESSAGE" && fields[i].value != nullptr) message = static_cast<const char*>(fields[i].value);
  }
  // GLib's C code calls this function, so no exception may leave it.
  log::without_throwing([&] { log::write(level_of(flags), "glib::" + std::string(domain), message); });
  return G_LOG_WRITER_HANDLED;
}

}  // namespace

// GLib lets a program set its writer function only once.
void route_glib_log_messages() { g_log_set_writer_func(write_glib, nullptr, nullptr); }

}  // namespace vz
