/*
 * Resolves per-user folders from the environment, the password database and user-dirs.dirs. Base
 * folders take an absolute XDG variable or fall back below home_dir, and the app folders append
 * kAppIdentifier to that. Documents, downloads, desktop and pictures ask user_dir first, then use
 * a fixed name below home. Paths are only computed, not created or checked for existence, and
 * nothing is cached, so a changed variable shows at the next call.
 */
#include "platform/folders.hpp"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string_view>

#include "core/text.hpp"

namespace vz {
namespace {

std::optional<std::string> env(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || *value == '\0') return std::nullopt;
  return std::string(value);
}

// XDG variables must be absolute; a relative one is ignored, as the spec of
// the base directories asks.
std::optional<std::string> absolute_env(const char* name) {
  auto value = env(name);
  if (value && !value->empty() && value->front() == '/') return value;
  return std::nullopt;
}

// Home is looked up only when the variable gives nothing, so an absolute XDG variable works even
// without a home. With HOME=/home/u and XDG_DATA_HOME unset, ".local/share" gives
// /home/u/.local/share.
std::optional<std::string> base_folder(const char* variable, std::string_view fallback_below_home) {
  if (auto base = absolute_env(variable)) return base;
  auto home = home_dir();
  if (!home) return std::nullopt;
  return *home + "/" + std::string(fallback_below_home);
}

Result<std::string> base_or_home(const char* variable, std::string_view fallback_below_home) {
  auto base = base_folder(variable, fallback_below_home);
  if (!base) return fail("Failed to resolve home directory");
  return *base + "/" + kAppIdentifier;
}

// Reads one entry of $XDG_CONFIG_HOME/user-dirs.dirs, e.g. XDG_DOCUMENTS_DIR="$HOME/Docs".
std::optional<std::string> user_dir(std::string_view key, const std::string& home) {
  const std::string config = absolute_env("XDG_CONFIG_HOME").value_or(home + "/.config");
  std::ifstream in(config + "/user-dirs.dirs");
  std::string line;
  while (std::getline(in, line)) {
    std::string_view view = trim(line);
    if (view.empty() || view.front() == '#') continue;
    const size_t eq = view.find('=');
    // Lines that don't fit are skipped, not fatal; the first usable line for the key decides.
    if (eq == std::string_view::npos || trim(view.substr(0, eq)) != key) continue;
    std::string_view value = trim(view.substr(eq + 1));
    // The length test comes first: a lone quote is both front and back, and size() - 2 would wrap
    // around.
    if (value.size() < 2 || value.front() != '"' || value.back() != '"') continue;
    value = value.substr(1, value.size() - 2);
    std::string path;
    if (starts_with(value, "$HOME")) {
      // 5 is the length of "$HOME": with home /home/u, "$HOME/Docs" becomes /home/u/Docs.
      path = home + std::string(value.substr(5));
    } else if (!value.empty() && value.front() == '/') {
      path = std::string(value);
    } else {
      continue;
    }
    // A user directory equal to HOME means "not set".
    if (path == home || path == home + "/") return std::nullopt;
    return path;
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> home_dir() {
  if (auto home = absolute_env("HOME")) return home;
  // Copied at once, because a later getpwuid call may overwrite the entry.
  if (const passwd* pw = getpwuid(getuid()); pw != nullptr && pw->pw_dir != nullptr) return std::string(pw->pw_dir);
  return std::nullopt;
}

std::optional<std::string> config_home() { return base_folder("XDG_CONFIG_HOME", ".config"); }
std::optional<std::string> data_home() { return base_folder("XDG_DATA_HOME", ".local/share"); }

Result<std::string> app_data_dir() { return base_or_home("XDG_DATA_HOME", ".local/share"); }
Result<std::string> app_local_data_dir() { return base_or_home("XDG_STATE_HOME", ".local/state"); }

std::string temp_dir() { return absolute_env("TMPDIR").value_or("/tmp"); }

Result<std::string> documents_dir() {
  auto home = home_dir();
  if (!home) return fail("Failed to get user directories");
  // An entry that points at home itself also ends in this fallback, since user_dir answers nothing
  // for it.
  return user_dir("XDG_DOCUMENTS_DIR", *home).value_or(*home + "/Documents");
}

Result<std::string> downloads_dir() {
  auto home = home_dir();
  if (!home) return fail("Failed to get user directories");
  return user_dir("XDG_DOWNLOAD_DIR", *home).value_or(*home + "/Downloads");
}

Result<std::string> desktop_dir() {
  auto home = home_dir();
  if (!home) return fail("Failed to get user directories");
  return user_dir("XDG_DESKTOP_DIR", *home).value_or(*home + "/Desktop");
}

Result<std::string> pictures_dir() {
  auto home = home_dir();
  if (!home) return fail("Failed to get user directories");
  return user_dir("XDG_PICTURES_DIR", *home).value_or(*home + "/Pictures");
}

std::optional<std::string> current_dir() {
  char buf[4096];
  // Fails when the path and its terminator exceed the buffer, or when the directory was removed.
  if (getcwd(buf, sizeof buf) == nullptr) return std::nullopt;
  return std::string(buf);
}

}  // namespace vz
