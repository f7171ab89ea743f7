// Results as values: every fallible call returns Result<T>, whose error is the
// text that ends up in a command's answer. Nothing in command code throws.
#pragma once

#include <string>
#include <tl/expected.hpp>
#include <utility>

namespace vz {

template <class T>
using Result = tl::expected<T, std::string>;

using Status = Result<void>;

[[nodiscard]] inline tl::unexpected<std::string> fail(std::string message) {
  return tl::unexpected<std::string>(std::move(message));
}

// A successful Status.
[[nodiscard]] inline Status ok() { return {}; }

}  // namespace vz
