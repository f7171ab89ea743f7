#include "app/system_info.hpp"

#include <gtest/gtest.h>

namespace vz {
namespace {

TEST(SystemInfo, OsNameFromOsRelease) {
  EXPECT_EQ(os_name_from_os_release("NAME=\"Debian GNU/Linux\"\nPRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\n"),
            "Debian GNU/Linux 12 (bookworm)");
  EXPECT_EQ(os_name_from_os_release("NAME=Fedora\nVERSION_ID=40\n"), "Fedora 40");
  EXPECT_EQ(os_name_from_os_release("# comment\nPRETTY_NAME='Arch \\\"x\\\"'\n"), "Arch \\\"x\\\"");
  EXPECT_EQ(os_name_from_os_release("PRETTY_NAME=\"A \\\"q\\\" B\"\n"), "A \"q\" B");
  EXPECT_FALSE(os_name_from_os_release(""));
  EXPECT_FALSE(os_name_from_os_release("PRETTY_NAME=\"  \"\n"));
}

TEST(SystemInfo, BuildIsTheThirdPiece) {
  EXPECT_EQ(build_from_version("10.0.22631.4460"), "22631");
  EXPECT_EQ(build_from_version("6.1.0-18-amd64"), "0-18-amd64");
  EXPECT_EQ(build_from_version("6.1"), "unknown");
  EXPECT_EQ(build_from_version("6.1..4"), "");
}

TEST(SystemInfo, AnswersTheRecordInItsKeyOrder) {
  const std::string json = write_json(encode_json(get_runtime_system_info()));
  EXPECT_EQ(json.rfind("{\"osName\":", 0), 0u) << json;
  EXPECT_LT(json.find("\"osVersion\""), json.find("\"osBuild\""));
}

}  // namespace
}  // namespace vz
