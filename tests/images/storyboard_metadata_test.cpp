/*
 * Checks that a storyboard's grid size and notes survive as JSON inside a PNG text chunk. Small
 * helpers take a PNG apart into chunks and build new ones byte by byte, so the tests can produce
 * valid, damaged, compressed and misplaced chunks without relying on the encoder under test. The
 * first group works on bytes in memory: the written JSON, the encoded file, the reading rules and
 * the inflation limit. The second group runs the commands over real files and data URLs, and
 * checks which sources are read and where results are stored.
 */
#include "images/storyboard_metadata.hpp"

#include <zlib.h>

#include "support/image_fixture.hpp"
#include "images/persist.hpp"
#include "support/image_samples.hpp"
#include "core/hash.hpp"

namespace vz {
namespace {

using test::ImageEnv;
using test::read_file;
using test::write_file;

struct Chunk {
  std::string type;
  std::string data;
};

// Big-endian, as PNG stores its integers. The caller must make sure that four bytes follow `at`.
// The casts to uint8_t keep bytes above 0x7F from being sign-extended.
uint32_t be32(std::string_view s, size_t at) {
  return (uint32_t(uint8_t(s[at])) << 24) | (uint32_t(uint8_t(s[at + 1])) << 16) | (uint32_t(uint8_t(s[at + 2])) << 8) |
         uint32_t(uint8_t(s[at + 3]));
}

// Starts after the 8-byte signature. A chunk takes 12 bytes besides its data: length, type and
// CRC. The CRC is not checked here, and anything shorter than a signature plus one empty chunk
// gives an empty list.
std::vector<Chunk> chunks_of(const std::string& png) {
  std::vector<Chunk> out;
  for (size_t at = 8; at + 12 <= png.size();) {
    const uint32_t length = be32(png, at);
    out.push_back({png.substr(at + 4, 4), png.substr(at + 8, length)});
    at += 12 + length;
  }
  return out;
}

// The length field counts the data alone, while the CRC covers type and data, hence the offset of
// 4. For 43 bytes of data the length is written as 00 00 00 2B. `break_crc` flips one bit, so the
// chunk stays well formed apart from its checksum.
std::string chunk_bytes(const std::string& type, const std::string& data, bool break_crc = false) {
  std::string out(4, '\0');
  for (int i = 0; i < 4; ++i) out[i] = static_cast<char>((data.size() >> (24 - 8 * i)) & 0xFF);
  out += type + data;
  uint32_t crc = crc32(0, reinterpret_cast<const Bytef*>(out.data() + 4), static_cast<uInt>(4 + data.size()));
  if (break_crc) crc ^= 1;
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((crc >> (24 - 8 * i)) & 0xFF));
  return out;
}

// compressBound gives the worst-case size; compress then sets `size` to the bytes really written,
// and the rest is cut off.
std::string deflated(const std::string& text) {
  uLongf size = compressBound(text.size());
  std::string out(size, '\0');
  compress(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(text.data()), text.size());
  out.resize(size);
  return out;
}

const std::string kKey(kStoryboardMetadataKeyword);
// The five zero bytes are the keyword's terminator, the compression flag, the compression method,
// and the ends of an empty language tag and an empty translated keyword. The explicit length is
// needed because a plain literal would stop at the first zero.
std::string itxt(const std::string& text) { return kKey + std::string("\0\0\0\0\0", 5) + text; }

// A plain PNG with `extra` chunks inserted after IHDR (or after the first IDAT).
std::string png_with(const std::vector<std::string>& extra, bool after_idat = false) {
  const std::string base = test::png_of(4, 3);
  std::string out = base.substr(0, 8);
  bool inserted = false;
  for (const Chunk& c : chunks_of(base)) {
    out += chunk_bytes(c.type, c.data);
    // Image data may be spread over several IDAT chunks; the flag makes sure the extras go in
    // once, after the first match.
    if (!inserted && c.type == (after_idat ? "IDAT" : "IHDR")) {
      for (const std::string& e : extra) out += e;
      inserted = true;
    }
  }
  return out;
}

// Mixes non-ASCII text and quotes, to cover both bytes written as they are and characters that
// need escaping. Two notes for a 2x3 grid show that the counts need not agree.
const StoryboardImageMetadata kDoc{2, 3, {"第一镜：远景", "close-up \"hero\""}};

TEST(StoryboardMetadata, WrittenFormIsCompactAndOrdered) {
  EXPECT_EQ(write_storyboard_metadata({2, 3, {}}), R"({"gridRows":2,"gridCols":3,"frameNotes":[]})");
  // The size is that of the compact form; a single added space would break it.
  EXPECT_EQ(write_storyboard_metadata({2, 3, {}}).size(), 43u);
  EXPECT_EQ(write_storyboard_metadata(kDoc), "{\"gridRows\":2,\"gridCols\":3,\"frameNotes\":[\"第一镜：远景\","
                                             "\"close-up \\\"hero\\\"\"]}");
}

TEST(StoryboardMetadata, EncodedFileHoldsExactlyTheMetadataChunk) {
  const RgbaImage image = test::pattern_image(5, 4, true);
  auto png = encode_storyboard_png(image, kDoc);
  ASSERT_TRUE(png) << png.error();
  const std::vector<Chunk> chunks = chunks_of(*png);
  // IHDR, iTXt, at least one IDAT and IEND. Stopping here protects the indexing below.
  ASSERT_GE(chunks.size(), 4u);
  EXPECT_EQ(chunks[0].type, "IHDR");
  // Width 5, height 4, bit depth 8, colour type 6 (RGBA), then zero for compression, filter and
  // interlace.
  EXPECT_EQ(chunks[0].data, std::string("\0\0\0\x05\0\0\0\x04\x08\x06\0\0\0", 13));
  EXPECT_EQ(chunks[1].type, "iTXt");
  const std::string text = write_storyboard_metadata(kDoc);
  EXPECT_EQ(chunks[1].data, itxt(text));
  // 30 is the 25-byte keyword plus the five zero bytes.
  EXPECT_EQ(chunks[1].data.size(), 30 + text.size());
  for (size_t i = 2; i + 1 < chunks.size(); ++i) EXPECT_EQ(chunks[i].type, "IDAT");
  EXPECT_EQ(chunks.back().type, "IEND");
  // CRCs are right (a strict reader accepts the file) and the pixels survive.
  auto decoded = decode_png_rgba(*png);
  ASSERT_TRUE(decoded);
  EXPECT_EQ(decoded->pixels, image.pixels);
  auto read = read_storyboard_png_metadata(*png);
  // The outer value tells whether reading worked, the inner one whether metadata was found.
  ASSERT_TRUE(read && *read);
  EXPECT_EQ(write_storyboard_metadata(**read), text);
}

TEST(StoryboardMetadata, ReadingFollowsTheChunkRules) {
  const std::string good = chunk_bytes("iTXt", itxt(R"({"gridRows":0,"gridCols":5,"frameNotes":[]})"));
  const std::string bad_text = chunk_bytes("tEXt", kKey + std::string(1, '\0') + "{not json");
  struct Case {
    std::string name, png;
    std::optional<std::string> document;  // written form; none: null answer
    std::string error;                     // prefix of the failure
  };
  // Three outcomes are told apart: a document, a null answer and a failure. Chunks after the first
  // IDAT, with another keyword or with a wrong CRC give null. Broken JSON in a tEXt chunk is a
  // failure even though a good iTXt stands before it. Zero rows are accepted and unknown fields
  // such as "x" are dropped. The truncated case keeps the signature (8), IHDR (13 + 12 = 25) and
  // the whole metadata chunk, yet still fails because no image data follows.
  const Case cases[] = {
      {"plain iTXt", png_with({good}), R"({"gridRows":0,"gridCols":5,"frameNotes":[]})", ""},
      {"after the first IDAT", png_with({good}, true), std::nullopt, ""},
      {"keyword in other case", png_with({chunk_bytes("iTXt", "storyboardKestrinMetadata" + itxt("{}").substr(25))}),
       std::nullopt, ""},
      {"broken tEXt wins over a good iTXt", png_with({good, bad_text}), std::nullopt,
       "Invalid storyboard metadata JSON: "},
      {"damaged CRC counts as absent", png_with({chunk_bytes("iTXt", itxt(R"({"gridRows":1,"gridCols":1,"frameNotes":[]})"), true)}),
       std::nullopt, ""},
      {"zTXt", png_with({chunk_bytes("zTXt", kKey + std::string(2, '\0') +
                                                  deflated(R"({"gridRows":3,"gridCols":3,"frameNotes":["a"]})"))}),
       R"({"gridRows":3,"gridCols":3,"frameNotes":["a"]})", ""},
      {"compressed iTXt", png_with({chunk_bytes("iTXt", kKey + std::string("\0\x01\0\0\0", 5) +
                                                             deflated(R"({"gridRows":1,"gridCols":2,"frameNotes":["镜"],"x":1})"))}),
       R"({"gridRows":1,"gridCols":2,"frameNotes":["镜"]})", ""},
      {"trailing text", png_with({chunk_bytes("iTXt", itxt(R"({"gridRows":1,"gridCols":1,"frameNotes":[]} x)"))}),
       std::nullopt, "Invalid storyboard metadata JSON: "},
      {"missing field", png_with({chunk_bytes("iTXt", itxt(R"({"gridRows":1,"gridCols":1})"))}), std::nullopt,
       "Invalid storyboard metadata JSON: missing field `frameNotes`"},
      {"no chunk", png_with({}), std::nullopt, ""},
      {"corrupt zTXt", png_with({chunk_bytes("zTXt", kKey + std::string(2, '\0') + "garbage")}), std::nullopt,
       "Failed to decode zTXt metadata text: "},
      {"ends before IDAT", png_with({good}).substr(0, 8 + 25 + good.size()), std::nullopt,
       "Failed to decode PNG metadata: "},
      {"not a PNG", test::jpeg_of(4, 4), std::nullopt, "Failed to decode PNG metadata: "},
  };
  for (const Case& c : cases) {
    auto read = read_storyboard_png_metadata(c.png);
    if (!c.error.empty()) {
      ASSERT_FALSE(read) << c.name;
      // Compared by prefix, since the end of a message may hold the parser's or decoder's own
      // words.
      EXPECT_TRUE(read.error().starts_with(c.error)) << c.name << ": " << read.error();
      continue;
    }
    ASSERT_TRUE(read) << c.name << ": " << read.error();
    if (c.document) {
      ASSERT_TRUE(*read) << c.name;
      EXPECT_EQ(write_storyboard_metadata(**read), *c.document) << c.name;
    } else {
      EXPECT_FALSE(*read) << c.name;
    }
  }
}

// Compressed text used to be inflated without bound: a small chunk could
// expand into gigabytes.
TEST(StoryboardMetadata, InflatedTextIsCapped) {
  const std::string bomb = deflated(std::string(kMaxInflatedMetadataBytes + 1, ' '));
  // One byte more than 1 MiB of spaces shrinks to a tiny chunk, so a check on the chunk's size
  // could not catch it.
  ASSERT_LT(bomb.size(), 10000u);
  auto read = read_storyboard_png_metadata(png_with({chunk_bytes("zTXt", kKey + std::string(2, '\0') + bomb)}));
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error(), "Failed to decode zTXt metadata text: inflated text exceeds 1048576 bytes");
}

class StoryboardMetadataCommands : public ImageEnv {};

TEST_F(StoryboardMetadataCommands, EmbedsIntoNewPngsAndReadsThemBack) {
  const std::string jpeg_path = in_storage("assets/images/shot.jpg");
  const std::string jpeg = test::jpeg_of(30, 20);
  write_file(jpeg_path, jpeg);
  auto embedded = embed_storyboard_image_metadata(app, jpeg_path, kDoc);
  ASSERT_TRUE(embedded) << embedded.error();
  // The source file itself must stay untouched; the result is a new stored file.
  EXPECT_EQ(read_file(jpeg_path), jpeg);
  const std::string stored = stored_file(*embedded);
  EXPECT_TRUE(stored.starts_with(in_storage("assets/images/"))) << stored;
  auto layout = decode_pixel_layout(read_file(stored));
  ASSERT_TRUE(layout);
  EXPECT_EQ(layout->bands, 4);
  // A JPEG has no alpha, so the added fourth band must be opaque. Pixels are held as char, hence
  // the cast.
  EXPECT_EQ(decode_rgba8(read_file(stored))->pixels[3], static_cast<char>(255));
  auto read = read_storyboard_image_metadata(app, *embedded);
  ASSERT_TRUE(read && *read) << (read ? "null" : read.error());
  EXPECT_EQ(write_storyboard_metadata(**read), write_storyboard_metadata(kDoc));
  // The same source and document must lead to the same stored image again.
  EXPECT_EQ(*embed_storyboard_image_metadata(app, jpeg_path, kDoc), *embedded);

  // Re-embedding replaces the old chunk: one metadata chunk, the new document.
  const StoryboardImageMetadata next{1, 1, {}};
  auto again = embed_storyboard_image_metadata(app, *embedded, next);
  ASSERT_TRUE(again);
  int metadata_chunks = 0;
  for (const Chunk& c : chunks_of(read_file(stored_file(*again)))) metadata_chunks += c.type == "iTXt";
  EXPECT_EQ(metadata_chunks, 1);
  EXPECT_EQ(write_storyboard_metadata(**read_storyboard_image_metadata(app, *again)), write_storyboard_metadata(next));

  auto sixteen = embed_storyboard_image_metadata(app, "data:image/png;base64," + base64_encode(test::raw_png(3, 3, 4, 16)), next);
  ASSERT_TRUE(sixteen);
  // A 16-bit source is reduced to 8 bits per channel.
  EXPECT_EQ(decode_pixel_layout(read_file(stored_file(*sixteen)))->bits, 8);
  EXPECT_EQ(embed_storyboard_image_metadata(app, " ", next).error(), "Image source is empty");
  EXPECT_TRUE(embed_storyboard_image_metadata(app, "data:image/png;base64," + base64_encode("x"), next)
                  .error()
                  .starts_with("Failed to decode image for metadata embedding: "));
}

TEST_F(StoryboardMetadataCommands, ReadingLooksAtPngSourcesOnly) {
  auto png = encode_storyboard_png(test::pattern_image(4, 4), kDoc);
  write_file(temp + "/grid.jpg", *png);
  EXPECT_FALSE(*read_storyboard_image_metadata(app, temp + "/grid.jpg"));
  write_file(temp + "/photo.png", test::jpeg_of(4, 4));
  EXPECT_TRUE(read_storyboard_image_metadata(app, temp + "/photo.png").error().starts_with("Failed to decode PNG metadata: "));
  EXPECT_EQ(read_storyboard_image_metadata(app, "").error(), "Image source is empty");
}

TEST_F(StoryboardMetadataCommands, PlacementFollowsTheStorageImagesFolder) {
  const std::string png = test::png_of(4, 4);
  auto in_images = persist_image_bytes(png, "png", std::nullopt);
  // Another size than the first image, so the two calls store different bytes.
  auto in_assets = persist_image_bytes(test::png_of(5, 5), "png", std::string("assets"));
  write_file(in_storage("imagesets/a.png"), png);
  struct Case {
    std::string source;
    bool in_images;
  };
  const Case cases[] = {
      {*in_images, true},
      {*in_assets, false},
      {"./images/x.png", true},
      {"IMAGES\\x.png", true},
      {in_storage("images/sub/x.png"), true},
      {"file://" + in_storage("images/x.png"), true},
      {in_storage("imagesets/a.png"), false},
      {"https://example.com/images/a.png", false},
      {"data:image/png;base64,AAAA", false},
      {"asset:unknown", false},
      {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(is_storage_image_source(c.source), c.in_images) << c.source;
  auto embedded = embed_storyboard_image_metadata(app, *in_images, kDoc);
  ASSERT_TRUE(embedded);
  // An image taken from the images folder gets its new copy there as well, not under
  // assets/images.
  EXPECT_TRUE(registry_row(*embedded).file_path.starts_with("images/"));
}

}  // namespace
}  // namespace vz
