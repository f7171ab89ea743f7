// Skill-source address check (a small URL-standard parser for the parts this
// check needs) and the capped, redirect-free download.
#include "agent/skill_source.hpp"

#include <cstdlib>
#include <vector>

#include "core/http.hpp"
#include "core/text.hpp"

namespace vz {
namespace {

constexpr std::string_view kDefaultWebHost = "github.com";
constexpr std::string_view kDefaultRawHost = "raw.githubusercontent.com";
constexpr std::string_view kUserAgent = "Vellumora-Vurevo-Skill-Draft-Review/1.0";
constexpr auto kFetchTimeout = std::chrono::seconds(12);
// Counted in hex digits. A 7-digit short hash and a full 40-digit one pass, 6 digits do not.
constexpr size_t kMinRevisionLength = 7;
constexpr size_t kMaxRevisionLength = 128;

// "[AGENT_SKILL_SOURCE_" + code + "] " + message.
std::string skill_source_error(std::string_view code, std::string_view message) {
  std::string out = "[AGENT_SKILL_SOURCE_";
  out.append(code).append("] ").append(message);
  return out;
}

// A variable that is unset and one that is set but empty both give the fallback. The value is
// copied, so later changes to the environment do not reach the result.
std::string setting(const char* name, std::string_view fallback) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0' ? std::string(value) : std::string(fallback);
}

std::string url_error(std::string_view message) { return skill_source_error("URL", message); }

// Plain range tests do not depend on the locale, and they accept a negative char, which
// std::isalpha must not be given.
bool is_ascii_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }
bool is_hex(char c) { return is_ascii_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// The parts of an absolute URL this check looks at.
struct ParsedUrl {
  std::string scheme, host;
  std::vector<std::string> path;  // segments after dot resolution, percent-encoded
  // False for an address such as mailto:x, whose path is never split into segments.
  bool hierarchical = false;
  bool has_query = false, has_fragment = false;
};

// Path percent-encode set of the URL standard, plus every non-ASCII byte.
void append_path_byte(std::string& out, unsigned char c) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  // The percent sign is not in this set, so an existing %20 stays as it is and does not become
  // %2520.
  if (c <= 0x20 || c >= 0x7F || c == '"' || c == '#' || c == '<' || c == '>' || c == '?' || c == '`' || c == '{' ||
      c == '}') {
    out += '%';
    // The high four bits give the first digit and the low four the second, so a space, 0x20,
    // becomes %20. The unsigned parameter keeps the index within the table for bytes above 0x7F.
    out += kHex[c >> 4];
    out += kHex[c & 0xF];
  } else {
    out += static_cast<char>(c);
  }
}

bool is_single_dot(std::string_view s) { return s == "." || ascii_lower(s) == "%2e"; }
// Covers each mix of plain and escaped dots. Lower-casing first lets %2E match as well.
bool is_double_dot(std::string_view s) {
  const std::string l = ascii_lower(s);
  return l == ".." || l == ".%2e" || l == "%2e." || l == "%2e%2e";
}

// Expects a lower-case scheme. For these schemes a backslash counts as a slash and a host is
// required.
bool special_scheme(std::string_view scheme) {
  return scheme == "http" || scheme == "https" || scheme == "ws" || scheme == "wss" || scheme == "ftp" ||
         scheme == "file";
}

// Works from the outside in: trims the input, takes the scheme, cuts off fragment and query,
// separates the host, then splits the path. The order matters, since each step relies on the
// earlier ones having removed their part.
Result<ParsedUrl> parse_absolute_url(std::string_view input) {
  // Leading and trailing C0 controls and spaces are dropped; tabs and newlines anywhere.
  while (!input.empty() && static_cast<unsigned char>(input.front()) <= 0x20) input.remove_prefix(1);
  while (!input.empty() && static_cast<unsigned char>(input.back()) <= 0x20) input.remove_suffix(1);
  // Owns the cleaned text that the views below point into. The result holds copies, so nothing
  // returned refers to this local string.
  std::string text;
  for (char c : input) {
    if (c != '\t' && c != '\n' && c != '\r') text += c;
  }
  ParsedUrl url;
  size_t i = 0;
  if (text.empty() || !is_ascii_alpha(text[0])) return fail(std::string("relative URL without a base"));
  while (i < text.size() && (is_ascii_alpha(text[i]) || is_ascii_digit(text[i]) || text[i] == '+' || text[i] == '-' ||
                             text[i] == '.')) {
    ++i;
  }
  if (i >= text.size() || text[i] != ':') return fail(std::string("relative URL without a base"));
  url.scheme = ascii_lower(std::string_view(text).substr(0, i));
  std::string_view rest = std::string_view(text).substr(i + 1);
  const bool special = special_scheme(url.scheme);
  auto is_slash = [&](char c) { return c == '/' || (special && c == '\\'); };
  // Fragment and query come off the end first.
  if (auto hash = rest.find('#'); hash != std::string_view::npos) {
    // Cutting at the hash first puts a later question mark into the fragment: p#a?b has a fragment
    // and no query.
    url.has_fragment = true;
    rest = rest.substr(0, hash);
  }
  if (auto q = rest.find('?'); q != std::string_view::npos) {
    // Set by the mark itself, so an address ending in a bare question mark also counts as having a
    // query.
    url.has_query = true;
    rest = rest.substr(0, q);
  }
  // All leading slashes and backslashes are skipped, so one, two or three of them lead to the same
  // host.
  if (special) {
    while (!rest.empty() && is_slash(rest.front())) rest.remove_prefix(1);
    size_t end = 0;
    while (end < rest.size() && !is_slash(rest[end])) ++end;
    std::string_view authority = rest.substr(0, end);
    rest = rest.substr(end);
    // Everything up to the last @ is user information. In name@host the host is what follows, so a
    // familiar name placed in front of the @ cannot pass for the host.
    if (auto at = authority.rfind('@'); at != std::string_view::npos) authority = authority.substr(at + 1);
    std::string_view host = authority;
    // A closing bracket means the colons may belong to an IPv6 literal, so no port is cut off. The
    // character test below then refuses the brackets, and such hosts fail.
    if (auto colon = authority.rfind(':'); colon != std::string_view::npos && authority.find(']') == std::string_view::npos) {
      host = authority.substr(0, colon);
      for (char c : authority.substr(colon + 1)) {
        if (!is_ascii_digit(c)) return fail(std::string("invalid port number"));
      }
    }
    if (host.empty()) return fail(std::string("empty host"));
    // Because a percent sign is refused, an escaped host is rejected instead of being decoded.
    for (char c : host) {
      if (c == ' ' || c == '#' || c == '%' || c == '/' || c == ':' || c == '<' || c == '>' || c == '?' || c == '@' ||
          c == '[' || c == '\\' || c == ']' || c == '^' || c == '|') {
        return fail(std::string("invalid domain character"));
      }
    }
    url.host = ascii_lower(host);
    url.hierarchical = true;
  } else {
    // Not a special scheme: hierarchical only when the rest starts with a slash.
    url.hierarchical = !rest.empty() && rest.front() == '/';
    if (rest.size() >= 2 && rest[0] == '/' && rest[1] == '/') {
      rest.remove_prefix(2);
      size_t end = rest.find('/');
      // Without a further slash, end is npos, so substr takes the whole rest as the host and the
      // path becomes empty.
      url.host = ascii_lower(rest.substr(0, end));
      rest = end == std::string_view::npos ? std::string_view() : rest.substr(end);
    }
    if (!url.hierarchical) return url;
  }
  // Path segments with "." and ".." resolved.
  std::vector<std::string> segments;
  std::string current;
  bool started = false;
  // Closes the segment collected so far. A dot segment at the very end leaves an empty segment
  // behind, like a trailing slash. For example /a/b/../c gives a and c, while /a/.. gives one
  // empty segment.
  auto finish = [&](bool last) {
    if (is_double_dot(current)) {
      // At the root there is nothing to remove, so surplus double dots are ignored and do not
      // fail.
      if (!segments.empty()) segments.pop_back();
      if (last) segments.emplace_back();
    } else if (is_single_dot(current)) {
      if (last) segments.emplace_back();
    } else {
      segments.push_back(current);
    }
    current.clear();
  };
  for (size_t k = 0; k < rest.size(); ++k) {
    const char c = rest[k];
    if (is_slash(c)) {
      // The first slash only opens the path. Each later one closes a segment, so /a//b yields a,
      // an empty segment and b.
      if (started) finish(false);
      started = true;
      continue;
    }
    started = true;
    append_path_byte(current, static_cast<unsigned char>(c));
  }
  if (started) finish(true);
  url.path = std::move(segments);
  return url;
}

// An empty string fails, since the loop alone would let it through. A percent sign is not allowed
// either, so names with escapes are refused.
bool only_chars(std::string_view s, bool allow_dot) {
  if (s.empty()) return false;
  for (char c : s) {
    if (!(is_ascii_alpha(c) || is_ascii_digit(c) || c == '-' || c == '_' || (allow_dot && c == '.'))) return false;
  }
  return true;
}

// An encoded slash or backslash would let the raw address leave the repository.
bool holds_encoded_separator(std::string_view part) {
  const std::string lower = ascii_lower(part);
  return lower.find("%2f") != std::string::npos || lower.find("%5c") != std::string::npos;
}

// Accepts hex digits in either case and nothing else, so a branch name such as main is refused.
bool valid_revision(std::string_view revision) {
  if (revision.size() < kMinRevisionLength || revision.size() > kMaxRevisionLength) return false;
  for (char c : revision) {
    if (!is_hex(c)) return false;
  }
  return true;
}

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool is_utf8(std::string_view s) {
  size_t i = 0;
  while (i < s.size()) {
    const auto c = static_cast<unsigned char>(s[i]);
    size_t len = 0;
    uint32_t cp = 0;
    if (c < 0x80) {
      ++i;
      continue;
    } else if ((c & 0xE0) == 0xC0) {
      len = 2;
      cp = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
      len = 3;
      cp = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
      len = 4;
      cp = c & 0x07;
    } else {
      return false;
    }
    // Refuses a sequence cut off by the end of the text, and must come before the loop that reads
    // the following bytes.
    if (i + len > s.size()) return false;
    for (size_t k = 1; k < len; ++k) {
      const auto cc = static_cast<unsigned char>(s[i + k]);
      if ((cc & 0xC0) != 0x80) return false;
      // Each continuation byte adds six bits. For E2 82 AC the value goes from 0x2 to 0x82 to
      // 0x20AC.
      cp = (cp << 6) | (cc & 0x3F);
    }
    // The minimum for each length catches overlong forms: C0 80 decodes to 0 in two bytes, is
    // below 0x80 and is refused.
    if ((len == 2 && cp < 0x80) || (len == 3 && cp < 0x800) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)) ||
        (cp >= 0xD800 && cp <= 0xDFFF)) {
      return false;
    }
    i += len;
  }
  return true;
}

}  // namespace

SkillSourceSettings skill_source_settings() {
  return SkillSourceSettings{setting("VZ_GITHUB_WEB_HOST", kDefaultWebHost), setting("VZ_GITHUB_RAW_HOST", kDefaultRawHost),
                             setting("VZ_SKILL_SOURCE_CA_FILE", "")};
}

// Takes the address apart by position. The path /o/r/blob/main/docs/a.md gives owner o, repository
// r and file docs/a.md. The fourth part, main, is required but not returned.
Result<GithubBlobAddress> check_github_skill_source_url(std::string_view address, std::string_view web_host) {
  auto url = parse_absolute_url(address);
  if (!url) return fail(url_error(url.error()));
  // The parsed host is already lower-case, so the configured one is lowered too before they are
  // compared.
  if (url->scheme != "https" || url->host != ascii_lower(web_host) || url->has_query || url->has_fragment) {
    return fail(url_error("source must be a clean https://" + std::string(web_host) + " blob URL"));
  }
  if (!url->hierarchical) return fail(url_error("source path is missing"));
  std::vector<std::string> parts;
  for (auto& segment : url->path) {
    // Empty segments are dropped so that doubled or trailing slashes do not shift the fixed
    // positions used below.
    if (!segment.empty()) parts.push_back(segment);
  }
  // Five parts are the least that can name a file: owner, repository, blob, revision and one path
  // part. The size test comes first because the others index into the list.
  if (parts.size() < 5 || parts[2] != "blob" || !only_chars(parts[0], false) || !only_chars(parts[1], true)) {
    return fail(url_error("source must identify a GitHub Markdown blob"));
  }
  std::string path;
  bool dot_part = false;
  bool separator = false;
  for (size_t i = 4; i < parts.size(); ++i) {
    if (i > 4) path += '/';
    // The parts are still percent-encoded, so the joined path can go into the raw address without
    // being encoded again.
    path += parts[i];
    dot_part = dot_part || parts[i] == "." || parts[i] == "..";
    separator = separator || holds_encoded_separator(parts[i]);
  }
  if (path.size() < 3 || !ends_with(path, ".md") || dot_part || separator) {
    return fail(url_error("only Markdown files under a GitHub blob are allowed"));
  }
  return GithubBlobAddress{parts[0], parts[1], path};
}

// Checks revision and address before any network use, then downloads under a size cap and checks
// the encoding. The revision comes from its own argument, so an address that names a branch is
// still fetched at the given hash.
Result<GithubSkillSource> fetch_github_skill_source(const std::string& source_url, const std::string& source_revision,
                                                    const SkillSourceSettings& settings) {
  if (!valid_revision(source_revision)) return fail(skill_source_error("REVISION", "a pinned Git commit hash is required"));
  auto blob = check_github_skill_source_url(source_url, settings.web_host);
  if (!blob) return fail(blob.error());
  const std::string raw_url =
      "https://" + settings.raw_host + "/" + blob->owner + "/" + blob->repo + "/" + source_revision + "/" + blob->path;
  const std::string too_large = skill_source_error("SIZE", "skill Markdown exceeds the 200 KiB review limit");

  HttpRequest request;
  request.url = raw_url;
  request.headers = {{"User-Agent", std::string(kUserAgent)}};
  request.total_timeout = kFetchTimeout;
  // A redirect then shows up as a 3xx status and is refused, so the text is not taken from a host
  // other than raw_host.
  request.follow_redirects = false;
  request.ca_file = settings.ca_file;

  std::string body;
  long status = 0;
  // The callbacks can only stop the transfer by returning false. These flags keep the reason, so
  // the caller gets the real cause and not just a broken transfer.
  bool refused_status = false;
  bool over_cap = false;
  HttpStream stream;
  // The callbacks hold references to the locals above, so the stream must not be used after this
  // function returns.
  stream.on_status = [&](long code, const HttpHeaders& headers) {
    status = code;
    if (code < 200 || code > 299) {
      refused_status = true;
      return false;
    }
    for (const auto& [name, value] : headers) {
      // Only the lower-case name matches. A response without a matching header goes on, and
      // on_data then enforces the cap alone.
      if (name != "content-length") continue;
      // The length test runs first, so strtoull sees at most 7 characters. Text that is not a
      // number reads as 0 and passes here, leaving the count to on_data.
      const std::string_view declared = trim(value);
      // A declared length above the cap is refused before any body byte is read.
      if (declared.size() > 7 || std::strtoull(std::string(declared).c_str(), nullptr, 10) > kMaxSkillSourceBytes) {
        over_cap = true;
        return false;
      }
    }
    return true;
  };
  stream.on_data = [&](std::string_view chunk) {
    // The cap holds whatever length was declared: byte 204,801 ends the transfer.
    if (body.size() + chunk.size() > kMaxSkillSourceBytes) {
      over_cap = true;
      return false;
    }
    body.append(chunk);
    return true;
  };
  HttpClient client;
  auto response = client.send_streaming(request, stream);
  // The flags are read before the response, because a transfer stopped by a callback may also come
  // back as a failure and would hide the reason.
  if (refused_status) return fail(skill_source_error("NETWORK", "GitHub returned " + http_status_text(status)));
  if (over_cap) return fail(too_large);
  if (!response) return fail(skill_source_error("NETWORK", response.error().message));
  if (response->status < 200 || response->status > 299) {
    return fail(skill_source_error("NETWORK", "GitHub returned " + http_status_text(response->status)));
  }
  // Checked on the complete body, since a chunk can end in the middle of a multi-byte character.
  if (!is_utf8(body)) return fail(skill_source_error("CONTENT", "skill Markdown is not UTF-8"));
  return GithubSkillSource{source_url, source_revision, raw_url, std::move(body)};
}

}  // namespace vz
