// A fresh HOME for one test: XDG folders and TMPDIR point inside it, and it is
// removed afterwards. Every test process gets real folders of its own.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vz::test {

class TempHome {
 public:
  TempHome();
  ~TempHome();
  TempHome(const TempHome&) = delete;
  TempHome& operator=(const TempHome&) = delete;

  [[nodiscard]] const std::string& root() const { return root_; }
  [[nodiscard]] std::string path(std::string_view relative) const { return root_ + "/" + std::string(relative); }

 private:
  std::string root_;
  std::vector<std::pair<std::string, std::string>> saved_;  // name, old value ("\x01" = unset)
};

// Writes `bytes` to `path`, creating parent folders.
void write_file(const std::string& path, std::string_view bytes);
[[nodiscard]] std::string read_file(const std::string& path);

}  // namespace vz::test
