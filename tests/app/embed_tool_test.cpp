// The build tool that turns the web build into the embedded table.
#include <brotli/decode.h>
#include <gtest/gtest.h>

#include <regex>

#include "core/hash.hpp"
#include "platform/process.hpp"
#include "support/temp_home.hpp"

namespace vz {
namespace {

// Bytes outside printable ASCII become a backslash and three octal digits, the rest stay: "孟" (E5
// AD 9F) turns into \345\255\237, while the space in "Tina老师 2.0.mp3" is kept.
std::string octal_literal(const std::string& s) {
  std::string out;
  // Must be unsigned: a signed 0xE5 would widen to a negative int, and %03o would print eleven
  // digits instead of 345.
  for (unsigned char c : s) {
    if (c < 0x20 || c >= 0x7f) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\%03o", c);
      out += buf;
    } else {
      out.push_back(static_cast<char>(c));
    }
  }
  return out;
}

TEST(EmbedTool, KeepsChineseNamesSpacesAndBytes) {
  test::TempHome home;
  const std::string dist = home.path("dist");
  const std::string wav(5000, '\x7f');
  test::write_file(dist + "/assets/audio/tts/孟琛.wav", wav);
  test::write_file(dist + "/assets/audio/tts/doubao/Tina老师 2.0.mp3", "mp3 bytes");
  test::write_file(dist + "/assets/index-abc.js", "console.log(1);");
  test::write_file(dist + "/index.html", "<html><head><style>a{}</style></head><body></body></html>");
  auto run = run_process(VZ_EMBED_TOOL, {dist, home.path("blob"), home.path("index.cpp")});
  ASSERT_TRUE(run && run->exit_code == 0);
  const std::string index = test::read_file(home.path("index.cpp"));
  const std::string blob = test::read_file(home.path("blob"));

  for (const auto& [path, bytes] : std::vector<std::pair<std::string, std::string>>{
           {"/assets/audio/tts/孟琛.wav", wav}, {"/assets/audio/tts/doubao/Tina老师 2.0.mp3", "mp3 bytes"}}) {
    // The closing quote and ", " belong to the needle, so what follows a match starts at the row's
    // first number.
    const std::string literal = "\"" + octal_literal(path) + "\", ";
    const size_t at = index.find(literal);
    ASSERT_NE(at, std::string::npos) << path;
    std::smatch m;
    // A named string, because the matches in `m` point into it and are read after the search.
    const std::string rest = index.substr(at + literal.size());
    ASSERT_TRUE(std::regex_search(rest, m, std::regex(R"(^(\d+)u, (\d+)u, (\d+)u)")));
    const size_t offset = std::stoul(m[1]), packed = std::stoul(m[2]), size = std::stoul(m[3]);
    std::string out(size, '\0');
    // Goes in as the room in `out` and comes back as the bytes written. A size too small in the
    // table fails the decode; one too large leaves zero bytes that fail the comparison.
    size_t decoded = size;
    ASSERT_EQ(BrotliDecoderDecompress(packed, reinterpret_cast<const uint8_t*>(blob.data() + offset), &decoded,
                                      reinterpret_cast<uint8_t*>(out.data())),
              BROTLI_DECODER_RESULT_SUCCESS);
    EXPECT_EQ(out, bytes) << path;
  }
  // Quoted base64 SHA-256, the form of a CSP source, taken over the exact bytes of index-abc.js.
  EXPECT_NE(index.find("'sha256-" + base64_encode(sha256_bytes("console.log(1);")) + "'"), std::string::npos);
  EXPECT_NE(index.find(R"({"/index.html", {}})"), std::string::npos);  // the entry page has no inline script
}

}  // namespace
}  // namespace vz
