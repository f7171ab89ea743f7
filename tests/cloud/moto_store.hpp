// A real S3 server on loopback for the upload tests: moto's server mode, with
// its first set-up calls (user, key, policy, bucket) let through unsigned and
// every later request's signature checked against the key it issued.
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "cloud/media_host.hpp"
#include "core/hash.hpp"
#include "core/http.hpp"
#include "core/text.hpp"
#include "support/loopback_listener.hpp"
#include "support/wait.hpp"

// POSIX leaves this declaration to the program; the constructor walks the array up to its null end
// to copy the parent's environment for the child.
extern char** environ;

namespace vz::test {

// Finds the text by plain search, without parsing: no attributes are matched and entities stay
// undecoded. In `<A>k</A>` with name `A`, `from` is 0 + 1 + 2 = 3 and the closing tag is found at
// 4, so one character, `k`, is returned. A missing opening tag gives an empty string, which
// `set_up` later treats as failure.
inline std::string xml_text(const std::string& xml, const std::string& name) {
  const size_t start = xml.find("<" + name + ">");
  if (start == std::string::npos) return "";
  const size_t from = start + name.size() + 2;
  return xml.substr(from, xml.find("</" + name + ">", from) - from);
}

// Owns the server process from construction to destruction, hence no copies. A failed start does
// not throw but leaves `ready()` false, so a test has to check that before using `config()` or
// `get_object()`, whose keys are filled in by `set_up`.
class MotoStore {
 public:
  static constexpr const char* kBucket = "media";
  // The set-up calls before signatures count: user, access key, policy, bucket.
  static constexpr int kSetUpCalls = 4;

  MotoStore() {
    // The listener serves to obtain a port number; it is closed before the spawn so that the
    // server can bind that same port.
    LoopbackListener probe = listen_on_loopback(1);
    port_ = probe.port;
    ::close(probe.fd);
    const std::string port = std::to_string(port_);
    const std::string no_auth = "INITIAL_NO_AUTH_ACTION_COUNT=" + std::to_string(kSetUpCalls);
    std::vector<std::string> env_texts;
    for (char** e = environ; *e != nullptr; ++e) env_texts.emplace_back(*e);
    env_texts.push_back(no_auth);
    std::vector<char*> env;
    // Pointers are taken after the last text has been added, because a growing vector moves its
    // strings and would leave earlier pointers dangling. The null entry ends the list for the
    // child.
    for (auto& e : env_texts) env.push_back(e.data());
    env.push_back(nullptr);
    std::string program = "moto_server", host_flag = "-H", host = "127.0.0.1", port_flag = "-p";
    std::string port_text = port;
    char* argv[] = {program.data(), host_flag.data(), host.data(), port_flag.data(), port_text.data(), nullptr};
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    // With group 0 the child leads a new process group whose id is its own pid. The destructor
    // relies on this to signal the whole group without hitting the test process.
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attr, 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    // The result is an error number, not -1 with errno. Resetting `pid_` on failure keeps the
    // destructor from signalling or waiting for a process that was never started.
    if (posix_spawnp(&pid_, "moto_server", &actions, &attr, argv, env.data()) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    // The order matters: `set_up` sends its requests once, without retries, so the port must
    // accept connections first.
    ready_ = pid_ > 0 && wait_until_listening() && set_up();
  }
  ~MotoStore() {
    // The negative pid signals the process group; the wait then blocks until the server has exited
    // and reaps it, leaving no zombie.
    if (pid_ > 0) {
      ::kill(-pid_, SIGTERM);
      int status = 0;
      ::waitpid(pid_, &status, 0);
    }
  }
  MotoStore(const MotoStore&) = delete;
  MotoStore& operator=(const MotoStore&) = delete;

  [[nodiscard]] bool ready() const { return ready_; }
  [[nodiscard]] std::string origin() const { return "http://127.0.0.1:" + std::to_string(port_); }
  [[nodiscard]] ObjectStorageConfig config() const {
    return ObjectStorageConfig{.access_key_id = key_id_,
                               .secret_access_key = secret_,
                               .bucket = kBucket,
                               .endpoint = origin(),
                               .public_domain = "https://cdn.test"};
  }
  // A signed read of an object: its status, Content-Type and bytes.
  [[nodiscard]] HttpResponse get_object(const std::string& key) {
    // The key is pasted unencoded into the path that is both signed and sent: `a/b.png` becomes
    // `/media/a/b.png`.
    return *signed_request("GET", "/" + std::string(kBucket) + "/" + key, "", "", "s3", key_id_, secret_);
  }

 private:
  bool wait_until_listening() {
    const auto deadline = std::chrono::steady_clock::now() + test::kTestWait;
    while (std::chrono::steady_clock::now() < deadline) {
      // Each attempt takes a new socket, since a socket's state after a failed connect is
      // unspecified.
      int fd = ::socket(AF_INET, SOCK_STREAM, 0);
      sockaddr_in address{};
      address.sin_family = AF_INET;
      address.sin_port = htons(static_cast<uint16_t>(port_));
      address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      const bool connected = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
      ::close(fd);
      if (connected) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
  }

  std::optional<HttpResponse> signed_request(const std::string& method, const std::string& path,
                                             const std::string& body, const std::string& content_type,
                                             const std::string& service, const std::string& key_id,
                                             const std::string& secret) {
    // Read once and used for both signature and header; two readings could fall in different
    // seconds and break the match.
    const std::string amz_date = amz_date_now();
    const std::string hash = sha256_hex(body);
    const std::string host = "127.0.0.1:" + std::to_string(port_);
    SigV4Input sig;
    sig.method = method;
    sig.canonical_path = path;
    // SigV4 wants the signed headers sorted by name, so this order is kept. An empty content type
    // is neither signed here nor sent below.
    if (!content_type.empty()) sig.headers.push_back({"content-type", content_type});
    // Signed but not set on the request below, so it must equal the authority in `origin()`, port
    // included.
    sig.headers.push_back({"host", host});
    sig.headers.push_back({"x-amz-content-sha256", hash});
    sig.headers.push_back({"x-amz-date", amz_date});
    sig.payload_sha256_hex = hash;
    sig.access_key_id = key_id;
    sig.secret_access_key = secret;
    sig.region = "us-east-1";
    sig.service = service;
    sig.amz_date = amz_date;
    HttpRequest request;
    request.method = method;
    request.url = origin() + path;
    if (!content_type.empty()) request.headers.push_back({"Content-Type", content_type});
    request.headers.push_back({"x-amz-content-sha256", hash});
    request.headers.push_back({"x-amz-date", amz_date});
    request.headers.push_back({"Authorization", sigv4_authorization(sig)});
    request.body = body;
    request.total_timeout = std::chrono::seconds(60);
    auto response = http_.send(request);
    // An empty result means that no response arrived; an HTTP error status still comes back as a
    // response.
    if (!response) return std::nullopt;
    return *response;
  }

  // Signs with fixed placeholder credentials the server never issued, so it works only within the
  // first `kSetUpCalls` requests.
  std::optional<HttpResponse> iam(const std::string& form) {
    return signed_request("POST", "/", form + "&Version=2010-05-08", "application/x-www-form-urlencoded", "iam",
                          "AKIDSETUP", "setup-secret");
  }

  // Makes three IAM calls and one bucket call, which add up to `kSetUpCalls`. Another call here
  // needs a higher count, or the last one would already have its signature checked.
  bool set_up() {
    constexpr const char* kPolicy = R"({"Version":"2012-10-17","Statement":[{"Effect":"Allow","Action":"s3:*","Resource":"*"}]})";
    auto user = iam("Action=CreateUser&UserName=vz");
    auto key = iam("Action=CreateAccessKey&UserName=vz");
    auto policy =
        iam("Action=PutUserPolicy&UserName=vz&PolicyName=all&PolicyDocument=" + percent_encode_component(kPolicy));
    if (!user || !key || !policy || key->status != 200 || policy->status != 200) return false;
    key_id_ = xml_text(key->body, "AccessKeyId");
    secret_ = xml_text(key->body, "SecretAccessKey");
    auto bucket = signed_request("PUT", "/" + std::string(kBucket), "", "", "s3", key_id_, secret_);
    return bucket && bucket->status == 200 && !key_id_.empty() && !secret_.empty();
  }

  HttpClient http_;
  pid_t pid_ = -1;
  int port_ = 0;
  bool ready_ = false;
  std::string key_id_;
  std::string secret_;
};

}  // namespace vz::test
