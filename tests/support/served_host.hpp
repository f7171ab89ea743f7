// A served host with its page session, for tests that drive commands the way
// the page does; `call` expects the command to succeed.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "core/json.hpp"
#include "support/host_process.hpp"

namespace vz::test {

struct ServedHost {
  HostProcess process;
  std::string secret = process.session_secret();

  IpcAnswer raw(const std::string& cmd, const Json& args) { return process.invoke(secret, cmd, args); }
  Json call(const std::string& cmd, const Json& args = Json::object()) {
    IpcAnswer answer = raw(cmd, args);
    EXPECT_EQ(answer.status, 200) << cmd << ": " << answer.value.dump();
    return answer.value;
  }
};

}  // namespace vz::test
