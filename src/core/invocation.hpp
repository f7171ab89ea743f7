// What one command invocation carries in and out: the argument body the page
// sent and the answer it gets. The channel moves them; the binding helpers and
// every domain's command table read and build them.
#pragma once

#include <string>

#include "core/json.hpp"

namespace vz {

// The answer of one invocation: a JSON result, or an error text.
struct Answer {
  bool ok = true;
  Json value;  // the result, or the error text as a JSON string

  static Answer success(Json v) { return Answer{true, std::move(v)}; }
  static Answer failure(std::string text) { return Answer{false, Json(std::move(text))}; }
};

// The argument body: normally a JSON value; the page may send raw bytes instead.
struct InvokeBody {
  Json json;                 // null when absent
  bool raw_bytes = false;
  std::string bytes;
};

}  // namespace vz
