// The listener core: binding, dispatch of every method and path, limits, TLS, shutdown.
#include "web/http_listener.h"

#include <httplib.h>
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <future>
#include <mutex>

#include "support/temp_dir.h"
#include "tls_files.h"
#include "web/http_util.h"
#include "web/view_helpers.h"

namespace chorwell {
namespace {

using testing::TempDir;
using testing::WriteSelfSignedCertificate;

// Records what the listener reported.
struct Reports {
  // The mutex guards started and errors. The callbacks are handed to the listener while the test
  // reads these fields, so every read in the tests takes the same lock.
  std::mutex mu;
  bool started = false;
  std::vector<std::string> errors;
  // The returned callbacks capture this, so a Reports must outlive the listener that calls them.
  // Each test declares it before the listener, so the listener is destroyed first.
  std::function<void()> onStart() {
    return [this] {
      std::lock_guard lock(mu);
      started = true;
    };
  }
  std::function<void(const std::string&)> onError() {
    return [this](const std::string& e) {
      std::lock_guard lock(mu);
      errors.push_back(e);
    };
  }
};

// Echoes the decoded path and the method.
HttpListener::Dispatch Echo() {
  return [](const httplib::Request& req, httplib::Response& res) {
    // A path DecodedPath cannot decode shows as "?". The query string is not echoed, as the
    // /profile request below shows.
    WriteText(res, 200, req.method + " " + DecodedPath(req).value_or("?"));
  };
}

// Port "0" lets the system pick a free port, which Port() reports afterwards. The other defaults
// turn TLS off and leave certificate and key empty. Serving starts immediately, and setup failures
// arrive through onError rather than through Open.
std::unique_ptr<HttpListener> Serving(Reports& reports, HttpListener::Dispatch dispatch = Echo(),
                                      ListenerOptions options = {"0", false, "", ""}) {
  auto listener = HttpListener::Open(options, std::move(dispatch));
  listener->Serve(reports.onStart(), reports.onError());
  return listener;
}

TEST(HttpListener, EveryMethodAndPathReachesTheDispatch) {
  Reports reports;
  auto listener = Serving(reports);
  ASSERT_GT(listener->Port(), 0);
  httplib::Client client("127.0.0.1", listener->Port());
  EXPECT_EQ(client.Get("/post/12")->body, "GET /post/12");
  EXPECT_EQ(client.Post("/write", "a=1", "application/x-www-form-urlencoded")->body, "POST /write");
  EXPECT_EQ(client.Delete("/x")->body, "DELETE /x");
  EXPECT_EQ(client.Put("/y", "", "text/plain")->body, "PUT /y");
  EXPECT_EQ(client.Get("/profile/%ED%95%9C%EA%B8%80?x=1")->body, "GET /profile/한글");
  // A long path is no danger to the routing.
  const std::string longPath = "/" + std::string(7000, 'a');
  // A 7000-character path must reach the dispatch unchanged.
  EXPECT_EQ(client.Get(longPath)->body, "GET " + longPath);
  EXPECT_TRUE(listener->Shutdown(std::chrono::seconds(10)));
  std::lock_guard lock(reports.mu);
  EXPECT_TRUE(reports.started);
  EXPECT_TRUE(reports.errors.empty());
}

TEST(HttpListener, LongFormsArriveWholeAndOversizedBodiesAreRefused) {
  Reports reports;
  auto listener = Serving(reports, [](const httplib::Request& req, httplib::Response& res) {
    WriteText(res, 200, RequestForm(req).Get("content"));
  });
  httplib::Client client("127.0.0.1", listener->Port());
  // A long Korean post: far beyond cpp-httplib's own 8 KB limit for urlencoded forms.
  std::string content;
  // 20000 syllables of three UTF-8 bytes each make 60,000 bytes, which become 180,000 characters
  // once percent-encoded.
  for (int i = 0; i < 20000; ++i) content += "가";
  const auto res = client.Post("/write", "content=" + PercentEncode(content), "application/x-www-form-urlencoded");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
  EXPECT_EQ(res->body, content);

  // The item fields are name, content, filename and content type. RequestForm must find the value
  // in a multipart body as well.
  httplib::MultipartFormDataItems parts = {{"content", "여러 부분", "", ""}};
  const auto multipart = client.Post("/write", parts);
  ASSERT_TRUE(multipart);
  EXPECT_EQ(multipart->body, "여러 부분");

  // One byte over kMaxRequestBody must draw a 413 with the fixed message instead of the echoed
  // content.
  const auto tooBig =
      client.Post("/write", std::string(kMaxRequestBody + 1, 'x'), "application/x-www-form-urlencoded");
  ASSERT_TRUE(tooBig);
  EXPECT_EQ(tooBig->status, 413);
  EXPECT_EQ(tooBig->body, "413 요청 본문이 너무 큽니다 (최대 4MB).");
}

TEST(HttpListener, SetupFailuresAreReportedByTheServingTask) {
  Reports first;
  // holder keeps a port bound, so the third case, which asks for that same port, gets Address
  // already in use.
  auto holder = Serving(first);
  struct Case {
    ListenerOptions options;
    std::string error;
  } cases[] = {
      {{"abc", false, "", ""}, "잘못된 포트 번호입니다: \"abc\""},
      {{"70000", false, "", ""}, "잘못된 포트 번호입니다: \"70000\""},
      {{std::to_string(holder->Port()), false, "", ""},
       "listen tcp :" + std::to_string(holder->Port()) + ": Address already in use"},
      {{"0", true, "/nonexistent/cert.pem", "/nonexistent/key.pem"},
       "TLS 인증서를 읽을 수 없습니다: open /nonexistent/cert.pem: No such file or directory"},
  };
  // Even a failed setup must report started, exactly one error, and a Shutdown that succeeds.
  // 70000 lies above the highest TCP port, 65535.
  for (auto& c : cases) {
    Reports reports;
    auto listener = Serving(reports, Echo(), c.options);
    EXPECT_TRUE(listener->Shutdown(std::chrono::seconds(10)));
    std::lock_guard lock(reports.mu);
    EXPECT_TRUE(reports.started);
    ASSERT_EQ(reports.errors.size(), 1u) << c.error;
    EXPECT_EQ(reports.errors[0], c.error);
  }
}

TEST(HttpListener, ShutdownWaitsForOpenRequestsUntilTheDeadline) {
  Reports reports;
  std::promise<void> entered;
  std::promise<void> release;
  // The handler waits on a shared future, and the test releases it only after checking Shutdown
  // and Finished.
  auto released = release.get_future().share();
  auto listener = Serving(reports, [&](const httplib::Request&, httplib::Response& res) {
    entered.set_value();
    released.wait();
    WriteText(res, 200, "late");
  });
  // The request runs on its own thread, so the test thread stays free to call Shutdown while the
  // handler blocks.
  auto request = std::async(std::launch::async, [port = listener->Port()] {
    httplib::Client client("127.0.0.1", port);
    auto res = client.Get("/slow");
    return res ? res->body : std::string("no answer");
  });
  entered.get_future().wait();
  // A zero deadline with one request still inside the handler returns false and leaves the
  // listener unfinished, without cutting that request off.
  EXPECT_FALSE(listener->Shutdown(std::chrono::milliseconds(0)));  // the request is still open
  EXPECT_FALSE(listener->Finished());
  release.set_value();
  EXPECT_EQ(request.get(), "late");  // the open request still completes
  EXPECT_TRUE(listener->Shutdown(std::chrono::seconds(10)));
  // No longer accepting.
  httplib::Client client("127.0.0.1", listener->Port());
  // After a successful Shutdown, a new connection gets no answer, so Get returns an empty result.
  EXPECT_FALSE(client.Get("/"));
}

// A connection that has sent half a request and then says nothing more.
class StalledClient {
 public:
  explicit StalledClient(int port) : fd_(socket(AF_INET, SOCK_STREAM, 0)) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connected_ = connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0;
    // The head lacks its closing blank line, so the server keeps waiting for the rest of it.
    const std::string partial = "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n";
    if (connected_) connected_ = send(fd_, partial.data(), partial.size(), 0) == static_cast<ssize_t>(partial.size());
  }
  ~StalledClient() { close(fd_); }
  bool connected() const { return connected_; }

 private:
  int fd_;
  bool connected_ = false;
};

TEST(HttpListener, DozensOfStalledClientsDoNotStarvePageRequests) {
  Reports reports;
  auto listener = Serving(reports);
  std::vector<std::unique_ptr<StalledClient>> stalled;
  // All 48 must connect and send their partial head before the page request is made.
  for (int i = 0; i < 48; ++i) {
    stalled.push_back(std::make_unique<StalledClient>(listener->Port()));
    ASSERT_TRUE(stalled.back()->connected());
  }
  // Each stalled connection holds a worker until the 10-second read time-out; a page
  // request must still find a free one well before that.
  httplib::Client client("127.0.0.1", listener->Port());
  // The 5-second read limit is shorter than the stalled connections' 10-second time-out, so the
  // answer cannot come from a worker that time-out frees.
  client.set_read_timeout(5, 0);
  const auto res = client.Get("/still-served");
  ASSERT_TRUE(res) << httplib::to_string(res.error());
  EXPECT_EQ(res->body, "GET /still-served");
  // Clearing the vector closes every stalled socket before Shutdown is asked to finish within 30
  // seconds.
  stalled.clear();
  EXPECT_TRUE(listener->Shutdown(std::chrono::seconds(30)));
}

TEST(HttpListener, ServesTlsFromPemFiles) {
  TempDir dir;
  const std::string cert = (dir / "cert.pem").string();
  const std::string key = (dir / "key.pem").string();
  WriteSelfSignedCertificate(cert, key);
  Reports reports;
  auto listener = Serving(reports, [](const httplib::Request& req, httplib::Response& res) {
    WriteText(res, 200, req.ssl ? "tls" : "plain");
  }, ListenerOptions{"0", true, cert, key});
  ASSERT_TRUE(listener->IsTls());
  httplib::SSLClient client("127.0.0.1", listener->Port());
  // The certificate is self-signed, so the client skips verification. The handler answers "tls"
  // only when req.ssl is set.
  client.enable_server_certificate_verification(false);
  const auto res = client.Get("/");
  ASSERT_TRUE(res) << httplib::to_string(res.error());
  EXPECT_EQ(res->body, "tls");
  EXPECT_TRUE(listener->Shutdown(std::chrono::seconds(10)));

  // A key that does not belong to the certificate is refused at start.
  const std::string otherKey = (dir / "other.pem").string();
  // This second pair yields a key that belongs to another certificate. Pairing cert with otherKey
  // must fail at start with one error beginning with the fixed Korean prefix.
  WriteSelfSignedCertificate((dir / "other-cert.pem").string(), otherKey);
  Reports mismatched;
  auto bad = Serving(mismatched, Echo(), ListenerOptions{"0", true, cert, otherKey});
  EXPECT_TRUE(bad->Shutdown(std::chrono::seconds(10)));
  std::lock_guard lock(mismatched.mu);
  ASSERT_EQ(mismatched.errors.size(), 1u);
  EXPECT_TRUE(mismatched.errors[0].starts_with("TLS 인증서와 개인 키를 불러올 수 없습니다")) << mismatched.errors[0];
}

}  // namespace
}  // namespace chorwell
