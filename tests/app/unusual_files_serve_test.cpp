// Files that are not plain files, files too large to hold, stuck sources and a
// failure while an answer is written, all through the served host: each case
// answers at once with the command's error text, stores nothing, and leaves
// the host answering other work.
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <filesystem>
#include <iostream>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "images/codec.hpp"
#include "core/hash.hpp"
#include "core/text.hpp"
#include "support/host_process.hpp"
#include "support/loopback_listener.hpp"
#include "support/temp_home.hpp"
#include "support/wait.hpp"

namespace vz {
namespace {

namespace fs = std::filesystem;

std::string small_png() {
  RgbaImage image{4, 3, std::string(4 * 3 * 4, '\x40')};
  return *encode_rgba8(image, ImageFormat::Png);
}

// Every regular file below `folder` but logs and the database's side files, so
// a test can see that nothing was stored.
std::set<std::string> regular_files_below(const std::string& folder) {
  std::set<std::string> out;
  std::error_code ec;
  for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string path = it->path().string();
    const bool side_file = path.ends_with("-wal") || path.ends_with("-shm") || path.ends_with(".log") ||
                           path.find("/logs/") != std::string::npos;
    if (it->is_regular_file(ec) && !side_file) out.insert(path);
  }
  return out;
}

class UnusualFilesOverChannel : public ::testing::Test {
 protected:
  test::TempHome home;
  test::HostProcess host;
  std::string secret = host.session_secret();
  std::string temp = home.path("tmp");

  test::IpcAnswer call(const std::string& cmd, const Json& args) { return host.invoke(secret, cmd, args); }

  // Where the commands store and save: the storage root and the temporary folder (the host's own
  // configuration and databases are written at start-up, at times of their own; what a command
  // registers is looked for in the registry itself).
  std::set<std::string> stored_files() const {
    std::set<std::string> files = regular_files_below(home.path("home/Documents"));
    std::erase_if(files, [](const std::string& f) { return f.find("/Vellumora Vurevo/data/") != std::string::npos; });
    files.merge(regular_files_below(temp));
    return files;
  }

  // The commands that read a local source named `path`, with their arguments.
  static std::vector<std::pair<std::string, Json>> reading_commands(const std::string& path) {
    return {
        {"load_image", Json{{"filePath", path}}},
        {"inspect_local_image", Json{{"source", path}}},
        {"compress_image_for_api", Json{{"source", path}}},
        {"split_image_source", Json{{"source", path}, {"rows", 1}, {"cols", 2}}},
        {"persist_image_source", Json{{"source", path}}},
        {"persist_media_source", Json{{"source", path}, {"mediaType", "video"}}},
        {"prepare_node_image_from_path", Json{{"filePath", path}}},
        {"prepare_node_image_source", Json{{"source", "file://" + path}}},
        {"save_image_source_to_path", Json{{"source", path}, {"targetPath", path + ".copy.png"}}},
        {"save_image_source_to_directory", Json{{"source", path}, {"targetDir", fs::path(path).parent_path()}}},
        {"register_existing_image_as_asset", Json{{"filePath", path}}},
        {"register_image_asset",
         Json{{"filePath", path}, {"md5Hash", md5_hex("")}, {"fileSize", 0}, {"mimeType", "image/png"}}},
    };
  }

  void expect_every_reader_refuses(const std::string& path, const std::string& text) {
    for (const auto& [cmd, args] : reading_commands(path)) {
      auto answer = call(cmd, args);
      EXPECT_EQ(answer.status, 400) << cmd;
      ASSERT_TRUE(answer.value.is_string()) << cmd;
      EXPECT_NE(answer.value.get<std::string>().find(text), std::string::npos) << cmd << ": " << answer.value;
    }
  }
};

TEST_F(UnusualFilesOverChannel, AFifoIsRefusedAtOnceByEveryReaderAndNothingIsStored) {
  const std::string fifo = temp + "/fifo.png";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const auto before = stored_files();
  expect_every_reader_refuses(fifo, "not a regular file: a FIFO");
  // A writer that holds the FIFO open changes nothing: the kind is checked on the opened file.
  const int writer = ::open(fifo.c_str(), O_RDWR | O_NONBLOCK);
  ASSERT_GE(writer, 0);
  expect_every_reader_refuses(fifo, "not a regular file: a FIFO");
  ::close(writer);
  EXPECT_EQ(stored_files(), before);
  // The host still answers.
  auto good = call("inspect_local_image", Json{{"source", "data:image/png;base64," + base64_encode(small_png())}});
  EXPECT_EQ(good.status, 200) << good.value;
}

TEST_F(UnusualFilesOverChannel, ASocketAndAFolderAreRefusedWithTheirKind) {
  const std::string socket_path = temp + "/socket.png";
  const int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  ASSERT_LT(socket_path.size(), sizeof(address.sun_path));
  std::copy(socket_path.begin(), socket_path.end(), address.sun_path);
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
  ASSERT_EQ(::listen(listener, 4), 0);
  expect_every_reader_refuses(socket_path, "not a regular file: a socket");
  ::close(listener);

  const std::string folder = temp + "/folder.png";
  fs::create_directories(folder);
  for (const char* cmd : {"load_image", "prepare_node_image_from_path", "register_existing_image_as_asset"}) {
    auto answer = call(cmd, Json{{"filePath", folder}});
    EXPECT_EQ(answer.status, 400) << cmd;
    EXPECT_NE(answer.value.get<std::string>().find("not a regular file: a directory"), std::string::npos)
        << cmd << ": " << answer.value;
  }
}

TEST_F(UnusualFilesOverChannel, WritingToAFifoIsRefusedWithOrWithoutAReader) {
  const std::string fifo = temp + "/target.png";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const std::string source = "data:image/png;base64," + base64_encode(small_png());
  for (const char* cmd : {"save_image_source_to_path", "save_image_source_to_path_with_receipt"}) {
    auto alone = call(cmd, Json{{"source", source}, {"targetPath", fifo}});
    EXPECT_EQ(alone.status, 400) << cmd;
    EXPECT_EQ(alone.value, "Failed to save image to target path: not a regular file: a FIFO") << cmd;
    const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    auto read_end_open = call(cmd, Json{{"source", source}, {"targetPath", fifo}});
    EXPECT_EQ(read_end_open.value, "Failed to save image to target path: not a regular file: a FIFO") << cmd;
    char byte = 0;
    EXPECT_LE(::read(reader, &byte, 1), 0) << "nothing may reach the FIFO";
    ::close(reader);
  }
  // A regular file at the target is still replaced.
  test::write_file(temp + "/plain.png", "old content that is longer than the image");
  auto saved = call("save_image_source_to_path", Json{{"source", source}, {"targetPath", temp + "/plain.png"}});
  ASSERT_EQ(saved.status, 200) << saved.value;
  EXPECT_EQ(test::read_file(temp + "/plain.png"), small_png());
}

TEST_F(UnusualFilesOverChannel, EmptyContentIsNotAnImageAndNothingIsStoredOrRegistered) {
  const std::string empty = temp + "/empty.png";
  test::write_file(empty, "");
  const auto before = stored_files();
  for (const auto& [cmd, args] : reading_commands(empty)) {
    if (cmd == "persist_media_source") continue;  // media are not decoded; see below
    auto answer = call(cmd, args);
    EXPECT_EQ(answer.status, 400) << cmd;
    ASSERT_TRUE(answer.value.is_string()) << cmd;
    EXPECT_NE(answer.value.get<std::string>().find("ecode"), std::string::npos) << cmd << ": " << answer.value;
  }
  auto data_url = call("persist_image_source", Json{{"source", "data:image/png;base64,"}});
  EXPECT_EQ(data_url.value, "Failed to decode image source: the content is empty (0 bytes)");
  EXPECT_EQ(stored_files(), before);
  // Nothing was registered: a real image registers as the first row there is.
  test::write_file(temp + "/real.png", small_png());
  auto registered = call("register_existing_image_as_asset", Json{{"filePath", temp + "/real.png"}});
  ASSERT_EQ(registered.status, 200) << registered.value;
  auto verified = call("verify_and_repair_assets", Json{{"projectId", nullptr}});
  ASSERT_EQ(verified.status, 200) << verified.value;
  EXPECT_EQ(verified.value["total"], 1) << verified.value;
}

TEST_F(UnusualFilesOverChannel, AFileOverTheReadCapIsRefusedBeforeReading) {
  const std::string big = temp + "/big.png";
  {
    const int fd = ::open(big.c_str(), O_WRONLY | O_CREAT, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, off_t{1} << 30), 0);  // sparse: 1 GiB that takes no disk
    ::close(fd);
  }
  const std::string too_large = "file too large: 1073741824 bytes (the limit is ";
  for (const auto& [cmd, args] : reading_commands(big)) {
    if (cmd == "persist_media_source" || cmd == "prepare_node_image_from_path") continue;  // see below
    auto answer = call(cmd, args);
    EXPECT_EQ(answer.status, 400) << cmd;
    ASSERT_TRUE(answer.value.is_string()) << cmd;
    EXPECT_NE(answer.value.get<std::string>().find(too_large), std::string::npos) << cmd << ": " << answer.value;
  }
  EXPECT_EQ(call("inspect_local_image", Json{{"source", big}}).value,
            "Failed to read local image source: " + too_large + "52428800 bytes)");
  // The Base64 answer of load_image stays within the cap, so its source may be three quarters of it.
  EXPECT_EQ(call("load_image", Json{{"filePath", big}}).value,
            "Failed to read file: " + too_large + "39321582 bytes)");
  // Node images keep their own text for the same limit.
  EXPECT_EQ(call("prepare_node_image_from_path", Json{{"filePath", big}}).value,
            "File exceeds image upload limit (50MB): 1073741824 bytes");
}

// The answer, not only the source, stays within the cap: the largest source whose
// data URL fits is loaded, one byte more is refused before it is read.
TEST_F(UnusualFilesOverChannel, LoadImageAnswersStayWithinTheCap) {
  constexpr off_t kLargestSource = 39'321'582;  // (52428800 - len("data:image/png;base64,")) / 4 * 3
  const std::string fits = temp + "/fits.png";
  const std::string over = temp + "/over.png";
  for (const auto& [path, size] : {std::pair{fits, kLargestSource}, std::pair{over, kLargestSource + 1}}) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, size), 0);
    ::close(fd);
  }
  auto loaded = call("load_image", Json{{"filePath", fits}});
  ASSERT_EQ(loaded.status, 200);
  EXPECT_LE(loaded.value.get<std::string>().size(), 52'428'800u);
  EXPECT_EQ(call("load_image", Json{{"filePath", over}}).value,
            "Failed to read file: file too large: 39321583 bytes (the limit is 39321582 bytes)");
}

// The asset route opens like the commands do: a FIFO in a served folder is
// refused at once, with or without a writer, and the server keeps serving.
TEST_F(UnusualFilesOverChannel, TheAssetRouteRefusesAFifoAtOnce) {
  const std::string fifo = temp + "/fifo.mp4";
  const std::string plain = temp + "/plain.bin";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  test::write_file(plain, "0123456789");
  httplib::Client client("127.0.0.1", host.port());
  client.set_read_timeout(5, 0);
  const httplib::Headers with_secret = {{"X-Vz-Session", secret}};
  auto asset = [&](const std::string& path) { return client.Get(("/asset/" + percent_encode_component(path)).c_str(), with_secret); };
  auto refused = asset(fifo);
  ASSERT_TRUE(refused) << "no answer: the open blocked";
  EXPECT_EQ(refused->status, 403);
  const int writer = ::open(fifo.c_str(), O_RDWR | O_NONBLOCK);
  ASSERT_GE(writer, 0);
  auto with_writer = asset(fifo);
  ASSERT_TRUE(with_writer);
  EXPECT_EQ(with_writer->status, 403);
  ::close(writer);
  EXPECT_EQ(asset(temp)->status, 403);  // a folder
  auto served = asset(plain);
  ASSERT_TRUE(served);
  EXPECT_EQ(served->status, 200);
  EXPECT_EQ(served->body, "0123456789");
}

// Accepts connections and never answers them: a download that stalls.
class SilentServer {
 public:
  SilentServer() {
    const test::LoopbackListener listener = test::listen_on_loopback(128);
    listener_ = listener.fd;
    port_ = listener.port;
    thread_ = std::thread([this] {
      for (;;) {
        const int fd = ::accept(listener_, nullptr, nullptr);
        if (fd < 0) return;
        std::lock_guard lock(mutex_);
        connections_.push_back(fd);
      }
    });
  }
  ~SilentServer() { close_all(); }
  // Ends every held connection: the stuck downloads then fail at once.
  void close_all() {
    if (listener_ < 0) return;
    ::shutdown(listener_, SHUT_RDWR);
    ::close(listener_);
    listener_ = -1;
    thread_.join();
    for (int fd : connections_) ::close(fd);
    connections_.clear();
  }
  [[nodiscard]] int port() const { return port_; }
  size_t accepted() {
    std::lock_guard lock(mutex_);
    return connections_.size();
  }

 private:
  int listener_ = -1;
  int port_ = 0;
  std::thread thread_;
  std::mutex mutex_;
  std::vector<int> connections_;
};

TEST_F(UnusualFilesOverChannel, ThirtyTwoStuckSourcesLeaveTheImageWorkAnswering) {
  SilentServer stalled;
  const std::string stuck = "http://127.0.0.1:" + std::to_string(stalled.port()) + "/stuck.png";
  constexpr size_t kStuck = 32;
  std::vector<std::thread> callers;
  std::mutex answered_mutex;
  std::vector<std::string> answered_early;  // answers that came back before the server let go
  std::atomic<bool> released{false};
  for (size_t i = 0; i < kStuck; ++i) {
    callers.emplace_back([&] {
      const test::IpcAnswer answer = call("inspect_local_image", Json{{"source", stuck}});
      if (released) return;
      std::lock_guard lock(answered_mutex);
      answered_early.push_back(std::to_string(answer.status) + " " + answer.value.dump());
    });
  }
  // Waits until every caller is stuck in its download or has answered, with a bound so a
  // lost request fails the test instead of hanging it.
  auto settled = [&] {
    std::lock_guard lock(answered_mutex);
    return stalled.accepted() + answered_early.size() >= kStuck;
  };
  EXPECT_TRUE(test::eventually("every caller stuck or answered", settled, std::chrono::milliseconds(20)));
  auto release_all = [&] {
    released = true;
    stalled.close_all();
    for (auto& caller : callers) caller.join();
  };
  std::string early;
  size_t stuck_downloads = 0;
  {
    std::lock_guard lock(answered_mutex);
    for (const std::string& answer : answered_early) early += "\n  " + answer;
    stuck_downloads = stalled.accepted();
    if (!answered_early.empty()) std::cerr << "answered before the stall ended:" << early << "\n";
  }
  // A download that could not even connect under load answers early; most must be stuck.
  if (!settled() || stuck_downloads < kStuck / 2) {
    release_all();
    FAIL() << stuck_downloads << " downloads stuck, answered early:" << early;
  }
  test::write_file(temp + "/good.png", small_png());
  auto good = call("inspect_local_image", Json{{"source", temp + "/good.png"}});
  EXPECT_EQ(good.status, 200) << good.value;
  EXPECT_EQ(good.value["width"], 4) << good.value;
  auto missing = call("load_image", Json{{"filePath", temp + "/none.png"}});
  EXPECT_EQ(missing.status, 400);
  release_all();
}

TEST(AnswerSerialisationFailure, ReachesThePageAsTheCommandsErrorText) {
  test::TempHome home;
  test::HostProcess host({{"VZ_TEST_FAULT_POINT", "answer-serialisation:get_file_metadata"}}, {},
                         VZ_FAULT_HOST_BINARY);
  const std::string secret = host.session_secret();
  test::write_file(home.path("tmp/a.png"), "abc");
  auto failed = host.invoke(secret, "get_file_metadata", Json{{"filePath", home.path("tmp/a.png")}});
  EXPECT_EQ(failed.status, 500);
  EXPECT_EQ(failed.value, "command get_file_metadata failed: std::bad_alloc");
  // Only the armed command fails; the host goes on answering.
  auto other = host.invoke(secret, "load_image", Json{{"filePath", home.path("tmp/a.png")}});
  EXPECT_EQ(other.status, 200) << other.value;
  EXPECT_TRUE(host.running());
}

}  // namespace
}  // namespace vz
