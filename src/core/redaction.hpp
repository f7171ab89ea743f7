// What an outside service said, made fit to leave the host (an answer, an
// event, a log line, a node, a stored record): the credentials a request
// carried are taken out, also in the forms a service may echo them in
// (percent-encoded, JSON-escaped), and a service's text quoted in a message is
// cut to a named length. Some services echo the key they were sent on a 401.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/http.hpp"

namespace vz {

inline constexpr std::string_view kRedactedCredential = "***";
// A service's text quoted in a message: the length a refused chat stream
// keeps, enough for any error document and never a whole page.
inline constexpr size_t kServiceTextMaxChars = 2000;
// Shorter texts are no usable key, and taking them out would maim the
// ordinary words of an answer.
inline constexpr size_t kMinRedactedCredentialBytes = 8;

// The credentials `request` carries: each credential header's value
// (Authorization, X-Api-Key, ...) and, for a "<scheme> <token>" value, the token.
[[nodiscard]] std::vector<std::string> request_credentials(const HttpRequest& request);
// `text` with every credential, and its percent-encoded and JSON-escaped
// forms, replaced by kRedactedCredential.
[[nodiscard]] std::string without_credentials(std::string text, const std::vector<std::string>& credentials);
// The first kServiceTextMaxChars characters of a service's text.
[[nodiscard]] std::string service_excerpt(std::string_view text);

}  // namespace vz
