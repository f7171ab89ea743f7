/*
 * Builds the URLs and header values of platform calls and runs one exchange whose answer comes
 * back as text. The origin is shared process state and has to be set before a URL is built,
 * because an empty origin leaves just the path. platform_exchange gathers status, content type and
 * raw bytes through stream callbacks, then decodes the bytes by charset and removes the request's
 * credentials. The UTF-8 helpers at the top serve the Latin-1 decoding and the lower-casing.
 */
#include "ai/platform_api.hpp"

#include <locale.h>
#include <wctype.h>

#include <mutex>
#include <shared_mutex>

#include "core/redaction.hpp"
#include "core/text.hpp"

namespace vz {
namespace {

// Guards g_origin: the setter locks it exclusively, readers share it and take a copy before the
// lock ends.
std::shared_mutex g_origin_mutex;
std::string g_origin;

// Decodes one UTF-8 sequence at `i`; returns its length, 0 when invalid.
size_t utf8_sequence(std::string_view s, size_t i, char32_t& cp) {
  const auto b = static_cast<unsigned char>(s[i]);
  size_t len = 0;
  if (b < 0x80) {
    cp = b;
    return 1;
  } else if ((b & 0xE0) == 0xC0) {
    len = 2;
    cp = b & 0x1F;
  } else if ((b & 0xF0) == 0xE0) {
    len = 3;
    cp = b & 0x0F;
  } else if ((b & 0xF8) == 0xF0) {
    len = 4;
    cp = b & 0x07;
  } else {
    return 0;
  }
  // Checked before the loop so that a sequence cut off at the end of the text is not read past its
  // end.
  if (i + len > s.size()) return 0;
  for (size_t k = 1; k < len; ++k) {
    const auto c = static_cast<unsigned char>(s[i + k]);
    if ((c & 0xC0) != 0x80) return 0;
    // Each continuation byte adds six bits: C3 A9 starts with 3, and (3 << 6) | 0x29 gives U+00E9.
    cp = (cp << 6) | (c & 0x3F);
  }
  // Smallest code point allowed for each length, indexed by `len`. C0 80 decodes to 0 with length
  // 2, below 0x80, so this overlong form is refused, as are surrogates and values above U+10FFFF.
  static constexpr char32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
  if (cp < kMin[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return len;
}

// Writes one to four bytes by the size of `cp` and does not check it for surrogates or range;
// U+00E9 becomes C3 A9.
void append_utf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

std::string charset_of(std::string_view content_type) {
  const std::string lower = ascii_lower(content_type);
  const size_t at = lower.find("charset=");
  if (at == std::string::npos) return "utf-8";
  // A view into `lower`, so the result must be copied out before returning. A quoted "ISO-8859-1"
  // followed by another parameter ends as iso-8859-1.
  std::string_view value = std::string_view(lower).substr(at + 8);
  value = value.substr(0, value.find(';'));
  value = trim(value);
  if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
  return std::string(value);
}

}  // namespace

void set_platform_api_origin(std::string origin) {
  while (!origin.empty() && origin.back() == '/') origin.pop_back();
  // Trailing slashes are already gone here, so a path starting with "/" does not produce a double
  // slash.
  std::unique_lock lock(g_origin_mutex);
  g_origin = std::move(origin);
}

std::string platform_api_origin() {
  std::shared_lock lock(g_origin_mutex);
  return g_origin;
}

std::string platform_media_url(std::string_view path_and_query) {
  // No separator is added: the path has to bring its own leading "/".
  return platform_api_origin() + std::string(path_and_query);
}

std::string platform_account_url(std::string_view path_and_query) {
  return platform_api_origin() + "/api" + std::string(path_and_query);
}

std::string bearer_value(std::string_view api_key) { return "Bearer " + std::string(api_key); }

std::string form_urlencode(std::string_view value) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  // Worst case, where every byte becomes three characters, such as C3 turning into "%C3".
  out.reserve(value.size() * 3);
  for (unsigned char c : value) {
    const bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                      c == '.' || c == '_' || c == '*';
    if (keep) {
      out.push_back(static_cast<char>(c));
    } else if (c == ' ') {
      out.push_back('+');
    } else {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 0xF]);
    }
  }
  return out;
}

std::string encode_path_segment(std::string_view value) {
  if (value == "." || value == "..") {
    std::string out;
    for (size_t i = 0; i < value.size(); ++i) out += "%2E";
    return out;
  }
  return percent_encode_component(value);
}

const TimedHttpClient& platform_command_client() {
  // Created on first use and never deleted, so it stays usable while other static objects are
  // destroyed at exit.
  static const TimedHttpClient* client = new TimedHttpClient(build_long_request_client());
  return *client;
}

tl::expected<PlatformResponse, HttpError> platform_exchange(const TimedHttpClient& client, HttpRequest request) {
  const std::vector<std::string> credentials = request_credentials(request);
  // Zero means "not set"; a limit the caller chose stays.
  if (request.total_timeout.count() == 0) request.total_timeout = client.total_timeout;
  if (request.connect_timeout.count() == 0) request.connect_timeout = client.connect_timeout;
  long status = 0;
  std::string content_type;
  std::string raw;
  HttpStream stream;
  stream.on_status = [&](long s, const HttpHeaders& headers) {
    status = s;
    for (const auto& [name, value] : headers) {
      if (name == "content-type") content_type = value;
    }
    return true;
  };
  stream.on_data = [&](std::string_view chunk) {
    raw.append(chunk);
    return true;
  };
  auto sent = client.client->send_streaming(request, stream);
  if (!sent) {
    // The status seen by the callback comes first, then the one in the error. If 200 arrived and
    // the connection then broke, the caller gets 200 with empty text and loses any partial body,
    // so a success status alone does not prove there is content.
    if (status == 0) status = sent.error().status;
    if (status == 0) return tl::unexpected(std::move(sent.error()));
    return PlatformResponse{status, std::string()};  // the body could not be read
  }
  if (status == 0) status = sent->status;
  for (const auto& [name, value] : sent->headers) {
    if (name == "content-type") content_type = value;
  }
  // Credentials are removed after decoding, from the same text the caller receives.
  return PlatformResponse{status, without_credentials(decode_body_text(raw, content_type), credentials)};
}

std::string decode_body_text(std::string_view body, std::string_view content_type) {
  const std::string charset = charset_of(content_type);
  // Any other charset name falls through to lossy UTF-8.
  if (charset == "iso-8859-1" || charset == "latin1" || charset == "latin-1") {
    std::string out;
    out.reserve(body.size() * 2);
    // A Latin-1 byte equals its code point and needs at most two UTF-8 bytes, hence the
    // reservation above.
    for (unsigned char c : body) append_utf8(out, c);
    return out;
  }
  return utf8_lossy(body);
}

std::string truncate_utf8_bytes(std::string_view text, size_t max_bytes) {
  if (text.size() <= max_bytes) return std::string(text);
  // Steps back while the byte at the cut is a continuation byte. For 61 C3 A9 and a limit of 2,
  // the byte at 2 is A9, so the cut moves to 1 and only "a" remains.
  size_t end = max_bytes;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return std::string(text.substr(0, end));
}

std::string unicode_lower(std::string_view text) {
  // towlower_l with a UTF-8 locale knows the Unicode simple mappings.
  static locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    char32_t cp = 0;
    const size_t len = utf8_sequence(text, i, cp);
    if (len == 0) {
      // An invalid byte is copied unchanged and decoding resumes at the next one.
      out.push_back(text[i]);
      ++i;
      continue;
    }
    if (cp < 0x80) {
      out.push_back(static_cast<char>(cp >= 'A' && cp <= 'Z' ? cp + 32 : cp));
    } else if (utf8 != static_cast<locale_t>(nullptr)) {
      append_utf8(out, static_cast<char32_t>(towlower_l(static_cast<wint_t>(cp), utf8)));
    } else {
      // Without the locale, characters outside ASCII keep their case.
      out.append(text.substr(i, len));
    }
    i += len;
  }
  return out;
}

}  // namespace vz
