/*
 * Decides whether a path touches a system folder or a folder of the user's secrets. Both public
 * checks expand the path with forms_of into several spellings, expand the home folder or the
 * secrets folders in the same way, and refuse as soon as one spelling matches. Nothing is cached,
 * so each call looks up the folders and links afresh.
 */
#include "storage/system_folders.hpp"

#include <array>
#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

#include "core/paths.hpp"
#include "core/text.hpp"
#include "platform/folders.hpp"

namespace vz {
namespace {

constexpr std::array<std::string_view, 11> kSystemTopFolders = {"bin",  "boot", "dev", "etc", "proc", "root",
                                                               "run",  "sbin", "sys", "usr", "var"};

// "/a/b/" -> "/a/b"; dot segments folded without touching the disk.
std::string lexical_form(const std::string& path) {
  // lexically_normal keeps a trailing slash, which would make equal folders compare as different.
  // The loop below stops at one character so that "/" survives.
  std::string text = std::filesystem::path(path).lexically_normal().string();
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  return text;
}

bool is_system_form(const std::string& form, const std::optional<std::string>& home) {
  if (form.empty() || form.front() != '/') return false;
  if (form == "/") return true;
  if (home && form == *home) return true;
  const size_t end = form.find('/', 1);
  // For "/usr/share" the second slash is at 4, so three characters from 1 give "usr"; "/usr" has
  // no second slash and takes the rest.
  const std::string_view top = std::string_view(form).substr(1, end == std::string::npos ? std::string::npos : end - 1);
  // A prefix test, so "/lib64" counts as well as "/lib".
  if (starts_with(top, "lib")) return true;
  for (std::string_view folder : kSystemTopFolders) {
    if (top == folder) return true;
  }
  return false;
}

// A path as written, folded, and (where it exists, in part or whole) with its links resolved.
std::vector<std::string> forms_of(const std::string& path) {
  std::vector<std::string> forms{lexical_form(path)};
  if (auto allow_missing = normalize_path_allow_missing(path)) forms.push_back(lexical_form(*allow_missing));
  if (auto canonical = canonical_existing(path)) forms.push_back(*canonical);
  return forms;
}

std::vector<std::string> secrets_folders() {
  std::vector<std::string> folders;
  if (auto home = home_dir()) {
    for (const char* below : {"/.ssh", "/.gnupg", "/.config", "/.local/share/keyrings"}) folders.push_back(*home + below);
  }
  // The configured folders are added beside the defaults under home, not in place of them, so both
  // stay refused when they differ.
  if (auto config = config_home()) folders.push_back(*config);
  if (auto data = data_home()) folders.push_back(*data + "/keyrings");
  return folders;
}

}  // namespace

bool is_system_directory(const std::string& path) {
  std::vector<std::string> homes;
  if (auto home = home_dir()) homes = forms_of(*home);
  for (const auto& form : forms_of(path)) {
    if (is_system_form(form, std::nullopt)) return true;
    // A folder above the home folder holds it whole, its keys among it.
    for (const auto& home : homes) {
      if (is_within_canonical(form, home)) return true;
    }
  }
  return false;
}

bool is_secrets_directory(const std::string& path) {
  const std::vector<std::string> forms = forms_of(path);
  for (const auto& folder : secrets_folders()) {
    for (const auto& secret : forms_of(folder)) {
      // Inside one, or holding one (~/.local holds the keyring's folder).
      for (const auto& form : forms) {
        // The containing folder comes first in the call: the first test finds a path inside a
        // secrets folder, the second a path that holds one.
        if (is_within_canonical(secret, form) || is_within_canonical(form, secret)) return true;
      }
    }
  }
  return false;
}

}  // namespace vz
