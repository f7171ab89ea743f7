// A fresh HOME for one benchmark run, so the stores' files land in a private folder.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>

namespace vz {

struct BenchHome {
  std::string root;
  BenchHome() {
    std::string pattern = (std::filesystem::temp_directory_path() / "vz-bench-XXXXXX").string();
    root = mkdtemp(pattern.data());
    std::filesystem::create_directories(root + "/home");
    setenv("HOME", (root + "/home").c_str(), 1);
    setenv("TMPDIR", root.c_str(), 1);
    unsetenv("XDG_DATA_HOME");
    unsetenv("XDG_STATE_HOME");
    unsetenv("XDG_CONFIG_HOME");
  }
  ~BenchHome() {
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
  }
};

}  // namespace vz
