/*
 * Hands URLs and folders to the desktop through GIO and asks the file manager over D-Bus to show a
 * single item. Revealing an item tries the session bus first; without a bus or a reply it falls
 * back to opening a folder, which turns the path into a file URI and goes through the same launch
 * call as any URL.
 */
#include "platform/opener.hpp"

#include <gio/gio.h>

#include <filesystem>

namespace vz {

Status open_url_with_default_handler(const std::string& url) {
  GError* error = nullptr;
  if (!g_app_info_launch_default_for_uri(url.c_str(), nullptr, &error)) {
    std::string message = error != nullptr ? error->message : "failed to open url";
    g_clear_error(&error);
    return fail(message);
  }
  return ok();
}

Status reveal_item_in_dir(const std::string& path) {
  if (!std::filesystem::exists(path)) return fail("path does not exist: " + path);
  gchar* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
  if (uri == nullptr) return fail("invalid path: " + path);
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  bool shown = false;
  if (bus != nullptr) {
    const gchar* uris[] = {uri, nullptr};
    GVariant* reply = g_dbus_connection_call_sync(
        bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1", "org.freedesktop.FileManager1",
        "ShowItems", g_variant_new("(^ass)", uris, ""), nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error);
    if (reply != nullptr) {
      g_variant_unref(reply);
      shown = true;
    }
    g_object_unref(bus);
  }
  // Holds the failure of either the bus connection or the call; it is dropped because the fallback
  // below takes over.
  g_clear_error(&error);
  g_free(uri);
  if (shown) return ok();
  // A folder is opened itself; for a file such as "/a/b.txt" it is the parent, "/a".
  const std::string folder = std::filesystem::is_directory(path) ? path : std::filesystem::path(path).parent_path().string();
  return open_folder_with_default_handler(folder);
}

Status open_folder_with_default_handler(const std::string& folder) {
  gchar* folder_uri = g_filename_to_uri(folder.c_str(), nullptr, nullptr);
  if (folder_uri == nullptr) return fail("invalid path: " + folder);
  const std::string target = folder_uri;
  g_free(folder_uri);
  return open_url_with_default_handler(target);
}

}  // namespace vz
