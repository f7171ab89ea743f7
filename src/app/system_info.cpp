/*
 * Builds a three-part description of the system from the os-release file and the kernel release.
 * The parsing functions take text and touch no file, so they work on any sample;
 * get_runtime_system_info does the reading and fills each gap with a default, so it has no error
 * to report.
 */
#include "app/system_info.hpp"

#include <fstream>
#include <sstream>

#include "core/text.hpp"
#include "platform/process.hpp"

namespace vz {
namespace {

// A value of os-release: optionally quoted, with backslash escapes inside quotes.
std::string unquote(std::string_view value) {
  value = trim(value);
  if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front()) {
    const char quote = value.front();
    value = value.substr(1, value.size() - 2);
    std::string out;
    for (size_t i = 0; i < value.size(); ++i) {
      // A backslash escapes inside double quotes only, and a last one with nothing after it is
      // kept.
      if (quote == '"' && value[i] == '\\' && i + 1 < value.size()) ++i;
      out.push_back(value[i]);
    }
    return out;
  }
  return std::string(value);
}

}  // namespace

std::optional<std::string> os_name_from_os_release(std::string_view contents) {
  std::string pretty;
  std::string name;
  std::string version_id;
  for (std::string_view line : split(contents, '\n')) {
    line = trim(line);
    const size_t eq = line.find('=');
    if (line.empty() || line.front() == '#' || eq == std::string_view::npos) continue;
    const std::string_view key = line.substr(0, eq);
    const std::string value = unquote(line.substr(eq + 1));
    // A key that appears twice keeps its last value.
    if (key == "PRETTY_NAME") pretty = value;
    if (key == "NAME") name = value;
    if (key == "VERSION_ID") version_id = value;
  }
  if (!trim(pretty).empty()) return std::string(trim(pretty));
  if (!trim(name).empty()) return version_id.empty() ? name : name + " " + version_id;
  return std::nullopt;
}

std::string build_from_version(std::string_view version) {
  // With "6.8.0-45-generic" the pieces are "6", "8" and "0-45-generic", and the last is returned.
  const auto pieces = split(version, '.');
  if (pieces.size() < 3) return std::string(kUnknown);
  return std::string(pieces[2]);
}

RuntimeSystemInfo get_runtime_system_info() {
  RuntimeSystemInfo info;
  std::ifstream in("/etc/os-release");
  std::stringstream contents;
  // A file that cannot be opened leaves the text empty, which leads to the default name.
  contents << in.rdbuf();
  info.os_name = os_name_from_os_release(contents.str()).value_or(std::string(kDefaultOsName));
  auto release = run_command_capture_stdout("uname", {"-r"});
  info.os_version = release ? *release : std::string(kUnknown);
  info.os_build = release ? build_from_version(*release) : std::string(kUnknown);
  return info;
}

}  // namespace vz
