#include "core/text.hpp"

#include <gtest/gtest.h>

namespace vz {
namespace {

TEST(Text, TrimUnicodeRemovesEveryWhiteSpaceCharacter) {
  EXPECT_EQ(trim_unicode("\u3000\u00a0 v2.0.0\t\r\n\u2028"), "v2.0.0");
  EXPECT_EQ(trim_unicode("  中文  "), "中文");
  EXPECT_EQ(trim_unicode("\u3000"), "");
  EXPECT_EQ(trim_unicode("a b"), "a b");
}

TEST(Text, PercentCoding) {
  EXPECT_EQ(percent_encode_component("/a b/中"), "%2Fa%20b%2F%E4%B8%AD");
}

TEST(Text, Utf8Validation) {
  EXPECT_TRUE(is_valid_utf8("中文 ok"));
  EXPECT_FALSE(is_valid_utf8("\xc3\x28"));
  EXPECT_FALSE(is_valid_utf8("\xed\xa0\x80"));  // a surrogate
  EXPECT_FALSE(is_valid_utf8("\xc0\xaf"));      // overlong
}

}  // namespace
}  // namespace vz
