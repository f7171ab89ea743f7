// Skill sources: the check that a GitHub address names one Markdown blob, and
// the download of that file's raw text at a pinned commit for review.
#pragma once

#include <string>
#include <string_view>

#include "core/codec.hpp"

namespace vz {

// Where skill sources come from. Production: the public hosts and the system
// CA bundle; tests point the raw host at a loopback HTTPS server and its CA.
struct SkillSourceSettings {
  std::string web_host;  // the host a source address must name
  std::string raw_host;  // host[:port] the file is read from, always over https
  std::string ca_file;   // empty: the system bundle
};

// The defaults, each overridable by the environment variable of the same name:
// VZ_GITHUB_WEB_HOST, VZ_GITHUB_RAW_HOST, VZ_SKILL_SOURCE_CA_FILE.
[[nodiscard]] SkillSourceSettings skill_source_settings();

inline constexpr size_t kMaxSkillSourceBytes = 204'800;

struct GithubBlobAddress {
  std::string owner, repo, path;  // path percent-encoded as the address held it
};

// Pure: reads only its input. Every refusal has the code URL.
[[nodiscard]] Result<GithubBlobAddress> check_github_skill_source_url(std::string_view address,
                                                                      std::string_view web_host);

struct GithubSkillSource {
  static constexpr std::string_view kName = "GithubSkillSource";
  std::string source_url, source_revision, raw_url, content;
  static constexpr auto fields() {
    return std::tuple{field("sourceUrl", &GithubSkillSource::source_url),
                      field("sourceRevision", &GithubSkillSource::source_revision),
                      field("rawUrl", &GithubSkillSource::raw_url), field("content", &GithubSkillSource::content)};
  }
};

[[nodiscard]] Result<GithubSkillSource> fetch_github_skill_source(const std::string& source_url,
                                                                  const std::string& source_revision,
                                                                  const SkillSourceSettings& settings);

}  // namespace vz
