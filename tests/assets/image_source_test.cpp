/*
 * Checks how one image source string becomes bytes plus a file extension, whichever form it takes:
 * a registry reference, a data URL, a display URL of the app, a web address or a local path. Tests
 * place real files, registry rows or a loopback server first, then read the source and compare the
 * bytes, the extension or the error text. The wording of an error tells which step stopped the
 * read, such as the path guard, the registry look-up or the file itself. The last test covers the
 * text helpers alone and needs no fixture.
 */
#include "assets/image_source.hpp"


#include "support/image_fixture.hpp"
#include "images/persist.hpp"
#include "core/hash.hpp"
#include "core/text.hpp"
#include "platform/channel.hpp"

namespace vz {
namespace {

using test::ImageEnv;
using test::LoopbackServer;
using test::write_file;

// Rows are written straight to the registry, with no file needed, which lets a test register a
// path that does not exist.
class ImageSource : public ImageEnv {
 protected:
  // A registry row for `file_path`, as the persistence step would write it.
  std::string register_row(const std::string& file_path, const std::string& md5) {
    auto db = open_registry_store("open: ");
    // EXPECT and not ASSERT, because gtest's ASSERT macros return without a value and cannot be
    // used in a method that returns a string.
    EXPECT_TRUE(db) << db.error();
    // The row claims a size of 1 and image/png whatever the file holds, so tests that read through
    // it also show that neither value limits or labels the result.
    return *register_image_asset_row(*db, ImageAssetRow{file_path, md5, 1, "image/png", "", ""});
  }
};

TEST_F(ImageSource, AssetReferencesReadTheRegisteredFile) {
  write_file(in_storage("images/abc.webp"), "webp-bytes");
  const std::string id = register_row("images/abc.webp", "m1");
  auto read = read_image_source_bytes(app, "asset:" + id);
  ASSERT_TRUE(read) << read.error();
  EXPECT_EQ(read->bytes, "webp-bytes");
  // "webp" comes from the file name, as the row itself says image/png.
  EXPECT_EQ(read->extension, "webp");

  EXPECT_EQ(read_image_source_bytes(app, "asset:nope").error(), "Asset not found: nope - Query returned no rows");
  // The id is taken exactly as written.
  EXPECT_EQ(read_image_source_bytes(app, "asset: " + id).error(),
            "Asset not found:  " + id + " - Query returned no rows");
  // An empty id is looked up like any other here and fails as not found, not as a malformed
  // reference.
  EXPECT_EQ(read_image_source_bytes(app, "asset:").error(), "Asset not found:  - Query returned no rows");

  const std::string gone = register_row("images/gone.png", "m2");
  EXPECT_EQ(read_image_source_bytes(app, "asset:" + gone).error(), "Asset file missing: images/gone.png");
}

// A stored relative path used to be tried against the process's current
// folder first, which could read an unrelated file of the same relative name.
TEST_F(ImageSource, RelativeRegistryPathsResolveAgainstTheStorageRootOnly) {
  const std::string cwd = home.path("cwd");
  // This file exists below the current folder while the storage root has none of that name, so a
  // successful read could only have come from the wrong place.
  write_file(cwd + "/images/x.png", "wrong file");
  const std::string id = register_row("images/x.png", "m3");
  auto read = in_current_folder(cwd, [&] { return read_image_source_bytes(app, "asset:" + id); });
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error(), "Asset file missing: images/x.png");
}

TEST_F(ImageSource, DataUrls) {
  struct Case {
    std::string url;
    std::string result;  // extension, or the error
    bool ok;
  };
  const std::string payload = base64_encode("pixels");
  // The MIME type is matched without regard to case, but the "base64" marker must be in lower
  // case. An empty type, or one followed by a parameter such as charset, is not recognised and
  // gives "png". The last case has no comma, so header and payload cannot be told apart.
  const Case cases[] = {
      {"data:image/webp;base64," + payload, "webp", true},
      {"data:IMAGE/JPEG;base64," + payload, "jpg", true},
      {"data:;base64," + payload, "png", true},
      {"data:image/jpeg; charset=x;base64," + payload, "png", true},
      {"data:image/png," + payload, "Only base64 data URL is supported", false},
      {"data:image/png;BASE64," + payload, "Only base64 data URL is supported", false},
      {"data:image/png;base64" + payload, "Invalid data URL format", false},
  };
  for (const Case& c : cases) {
    auto read = read_image_source_bytes(app, c.url);
    if (c.ok) {
      ASSERT_TRUE(read) << c.url << ": " << read.error();
      EXPECT_EQ(read->extension, c.result) << c.url;
      EXPECT_EQ(read->bytes, "pixels");
    } else {
      ASSERT_FALSE(read) << c.url;
      EXPECT_EQ(read.error(), c.result) << c.url;
    }
  }
  // The decoder is strict. It refuses a line break inside the payload, seven characters where a
  // multiple of four is needed, and padding left percent-encoded as %3D.
  for (const char* bad : {"data:image/png;base64,cGl4\nZWxz", "data:image/png;base64,cGl4ZWx",
                                  "data:image/png;base64,cGl4ZWxz%3D"}) {
    auto read = read_image_source_bytes(app, bad);
    ASSERT_FALSE(read) << bad;
    EXPECT_TRUE(read.error().starts_with("Failed to decode data URL: ")) << read.error();
  }
}

TEST_F(ImageSource, DisplayUrlsOfTheAssetRouteAreGuardedLocalFiles) {
  Channel channel(ChannelOptions{});
  ASSERT_TRUE(channel.start());
  // Display URLs on the channel's own origin can be recognised only through this pointer. It
  // refers to a local object, so it is good only within this test.
  app.channel = &channel;
  // The space and the non-ASCII name make the read fail unless the URL is decoded properly.
  const std::string file = in_storage("images/分镜 一.png");
  write_file(file, "frame");
  const std::string desktop = home.path("home/Desktop/a.png");
  // The file really exists, so the refusal further down comes from the guard and not from a
  // missing file.
  write_file(desktop, "desk");

  // Three spellings of one file: the channel's origin with the path encoded as one component, the
  // asset host with a query that must be dropped, and the asset host followed directly by the raw
  // path.
  for (const std::string& url :
       {channel.origin() + "/asset/" + percent_encode_component(file), "http://asset.localhost/" +
                                                                           percent_encode_component(file) + "?v=2",
        "https://asset.localhost" + file}) {
    EXPECT_EQ(classify_image_source(app, url), ImageSourceKind::DisplayUrl) << url;
    auto read = read_image_source_bytes(app, url);
    ASSERT_TRUE(read) << url << ": " << read.error();
    EXPECT_EQ(read->bytes, "frame");
    EXPECT_EQ(read->extension, "png");
  }
  // The error names the decoded path, which shows that the guard judges the real file path and not
  // the text of the URL.
  auto refused = read_image_source_bytes(app, channel.origin() + "/asset/" + percent_encode_component(desktop));
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().starts_with("路径校验失败: 路径越界: " + desktop)) << refused.error();

  // This path lies inside storage and so passes the guard. The message quotes the URL as given,
  // still encoded.
  const std::string missing = "http://asset.localhost/" + percent_encode_component(in_storage("images/none.png"));
  EXPECT_EQ(read_image_source_bytes(app, missing).error(),
            "Asset localhost file not found (URL was treated as display URL): " + missing);
  // Another origin's /asset/ path is a web URL, not a display URL.
  EXPECT_EQ(classify_image_source(app, "http://127.0.0.1:1/asset/%2Fx.png"), ImageSourceKind::WebUrl);
  // The channel's stop() returns only once its server loop has started.
  httplib::Client("127.0.0.1", channel.port()).Get("/");
  channel.stop();
}

TEST_F(ImageSource, WebUrlsAreDownloadedWithStatusAndTypeRules) {
  LoopbackServer server([](httplib::Server& s) {
    s.Get("/missing", [](const httplib::Request&, httplib::Response& res) { res.status = 404; });
    s.Get("/typed", [](const httplib::Request&, httplib::Response& res) { res.set_content("jpeg", "image/jpeg"); });
    s.Get("/charset", [](const httplib::Request&, httplib::Response& res) {
      res.set_content("jpeg", "image/jpeg; charset=utf-8");
    });
    s.Get("/photo.JPEG", [](const httplib::Request&, httplib::Response& res) {
      // The body is set directly because set_content would also set a type, and this route has to
      // answer without a usable one.
      res.body = "untyped";
      res.set_header("Content-Type", "");
    });
    s.Get("/big", [](const httplib::Request&, httplib::Response& res) {
      res.set_content(std::string(4096, 'x'), "image/png");
    });
  });
  EXPECT_EQ(read_image_source_bytes(app, server.url("/missing")).error(),
            "Remote image request failed with status 404 Not Found");
  EXPECT_EQ(read_image_source_bytes(app, server.url("/typed"))->extension, "jpg");
  // The type is compared as a whole, so "image/jpeg; charset=utf-8" is not taken for image/jpeg
  // and the result falls back to "png".
  EXPECT_EQ(read_image_source_bytes(app, server.url("/charset"))->extension, "png");
  auto untyped = download_image_source(server.url("/photo.JPEG?x=1#top"));
  ASSERT_TRUE(untyped) << untyped.error();
  EXPECT_EQ(untyped->bytes, "untyped");

  // Bodies are capped while they stream in.
  EXPECT_EQ(download_image_source(server.url("/big"), 1024).error(),
            "Remote image body exceeds the download limit of 1024 bytes");
  // The limit is inclusive: a body of 4096 bytes passes a limit of 4096, while 1024 stops it
  // above.
  EXPECT_EQ(download_image_source(server.url("/big"), 4096)->bytes.size(), 4096u);

  // Nothing is expected to listen on port 1, so the connection itself fails and no status is
  // involved.
  auto refused = read_image_source_bytes(app, "http://127.0.0.1:1/a.png");
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().starts_with("Failed to download remote image: ")) << refused.error();
}

TEST_F(ImageSource, LocalPathsAndFileUrlsPassTheGuard) {
  write_file(temp + "/a b.png", "space");
  write_file(in_storage("照片/猫.Jpeg"), "cat");
  write_file(in_storage("scan.TIFF"), "tiff");
  write_file(in_storage("noext"), "n");
  write_file(in_storage(".hidden"), "h");
  write_file(outside("x.png"), "outside");
  struct Case {
    std::string source;
    std::string extension;
    std::string bytes;
  };
  const Case cases[] = {
      {"file://" + temp + "/a%20b.png", "png", "space"},
      {"file://file://" + temp + "/a%20b.png", "png", "space"},
      {in_storage("照片/猫.Jpeg"), "jpg", "cat"},
      {in_storage("scan.TIFF"), "tiff", "tiff"},
      {in_storage("noext"), "png", "n"},
      {in_storage(".hidden"), "png", "h"},
  };
  for (const Case& c : cases) {
    auto read = read_image_source_bytes(app, c.source);
    ASSERT_TRUE(read) << c.source << ": " << read.error();
    EXPECT_EQ(read->extension, c.extension) << c.source;
    EXPECT_EQ(read->bytes, c.bytes) << c.source;
  }
  EXPECT_EQ(read_image_source_bytes(app, "").error(), "路径校验失败: 路径不能为空");
  // The file exists but was never chosen, and so it is refused, while those under the temp folder
  // above needed no choice.
  EXPECT_TRUE(read_image_source_bytes(app, outside("x.png")).error().starts_with("路径校验失败: 路径越界: "));
  // Only the lower-case "blob:" gets the explanation below. In upper case the text is handled as a
  // local path, and the guard refuses its scheme.
  EXPECT_TRUE(read_image_source_bytes(app, "BLOB:abc").error().starts_with("路径校验失败: 不支持的路径 scheme: "));
  EXPECT_EQ(read_image_source_bytes(app, "blob:http://x/1").error(),
            "Blob URLs are temporary references that exist only inside the browser page and cannot be read by the "
            "host. Use a real file path, asset: reference, or data URL instead.");
  // A missing file inside storage passes the guard, so the failure is reported by the read and
  // carries its prefix.
  auto unreadable = read_image_source_bytes(app, in_storage("missing.png"));
  ASSERT_FALSE(unreadable);
  EXPECT_TRUE(unreadable.error().starts_with("Failed to read local image source: ")) << unreadable.error();
}

TEST(ImageSourceText, ExtensionsAndLogForms) {
  EXPECT_EQ(normalize_image_extension(" .JPEG "), "jpg");
  EXPECT_EQ(normalize_image_extension("..Png"), "png");
  EXPECT_EQ(normalize_image_extension(""), "png");
  // An extension outside the common ones is kept and not replaced; only an empty one becomes
  // "png".
  EXPECT_EQ(normalize_image_extension("bmp"), "bmp");
  EXPECT_EQ(extension_from_content_type(" Image/JPG "), "jpg");
  EXPECT_EQ(extension_from_content_type("video/quicktime"), "mov");
  EXPECT_EQ(extension_from_content_type("text/html"), "png");
  EXPECT_EQ(extension_from_url("https://x.test/a/photo.JPEG?x=1#top"), "jpg");
  // No extension gives nullopt here and not "png", so a caller can tell a missing hint from a real
  // one.
  EXPECT_EQ(extension_from_url("https://x.test/a/photo"), std::nullopt);
  // The slash before a drive letter is dropped, whereas "/tmp" below keeps its own. A lone %FF
  // does not decode to valid UTF-8, so that path stays as written.
  EXPECT_EQ(file_url_to_path("file:///C:/img/a%20b.png"), "C:/img/a b.png");
  EXPECT_EQ(file_url_to_path("file:///tmp/%FF.png"), "/tmp/%FF.png");

  EXPECT_EQ(describe_source_for_log("data:image/png;base64,AAAA"), "data:image/png");
  // User name, password, path and signed query are all left out, since a log must not carry them.
  // A data URL likewise loses its payload, while a local path is logged whole.
  EXPECT_EQ(describe_source_for_log("https://user:pw@cdn.test/a.png?X-Signature=abc"), "https://cdn.test");
  EXPECT_EQ(describe_source_for_log("/home/u/a.png"), "/home/u/a.png");
}

}  // namespace
}  // namespace vz
