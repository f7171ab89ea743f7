/*
 * Redirects the process environment into a fresh directory tree for a test, and reads and writes
 * whole files. The constructor saves the old variables before changing them; the destructor
 * restores them, then deletes the tree. The environment is process-wide, so overlapping instances
 * must end in reverse order.
 */
#include "support/temp_home.hpp"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace vz::test {
namespace {
// Keeps an unset variable distinct from one set to an empty string.
constexpr const char* kUnset = "\x01";
const char* const kVariables[] = {"HOME", "XDG_DATA_HOME", "XDG_STATE_HOME", "XDG_CONFIG_HOME", "TMPDIR"};
}  // namespace

TempHome::TempHome() {
  std::string pattern = (std::filesystem::temp_directory_path() / "vz-test-XXXXXX").string();
  // mkdtemp fills in the X's in place, so it needs a writable buffer.
  char* made = mkdtemp(pattern.data());
  root_ = made != nullptr ? made : pattern;
  for (const char* name : kVariables) {
    const char* old = std::getenv(name);
    saved_.emplace_back(name, old != nullptr ? old : kUnset);
  }
  std::filesystem::create_directories(root_ + "/home");
  std::filesystem::create_directories(root_ + "/tmp");
  setenv("HOME", (root_ + "/home").c_str(), 1);
  setenv("TMPDIR", (root_ + "/tmp").c_str(), 1);
  // Without these, XDG lookups fall back to folders under the new HOME.
  unsetenv("XDG_DATA_HOME");
  unsetenv("XDG_STATE_HOME");
  unsetenv("XDG_CONFIG_HOME");
}

TempHome::~TempHome() {
  for (const auto& [name, value] : saved_) {
    if (value == kUnset) {
      unsetenv(name.c_str());
    } else {
      setenv(name.c_str(), value.c_str(), 1);
    }
  }
  // The error_code overload reports filesystem errors without throwing, which would terminate from
  // a destructor.
  std::error_code ec;
  std::filesystem::remove_all(root_, ec);
}

void write_file(const std::string& path, std::string_view bytes) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// A file that cannot be opened yields an empty string, just like an empty file.
std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

}  // namespace vz::test
