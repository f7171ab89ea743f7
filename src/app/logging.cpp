#include "app/logging.hpp"

#include <cstdlib>
#include <filesystem>

#include "core/log.hpp"
#include "platform/folders.hpp"

namespace vz {

std::vector<std::string> log_folder_candidates() {
  std::vector<std::string> out = {temp_dir() + "/vellumora-zezaze/logs"};
  if (auto cwd = current_dir()) out.push_back(*cwd + "/logs");
  return out;
}

std::optional<std::string> choose_log_folder(const std::vector<std::string>& candidates) {
  for (const auto& folder : candidates) {
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (!ec && std::filesystem::is_directory(folder, ec)) return folder;
  }
  return std::nullopt;
}

bool start_logging() {
  log::Options options{log::Filter::from_environment(std::getenv(std::string(log::kFilterVariable).c_str())),
                       log::color_from_environment(std::getenv("NO_COLOR"))};
  auto folder = choose_log_folder(log_folder_candidates());
  auto writer = folder ? log::make_daily_file_writer(*folder) : log::make_stdout_writer();
  return log::install(std::move(options), std::move(writer));
}

}  // namespace vz
