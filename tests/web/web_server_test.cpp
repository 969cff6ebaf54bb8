// The server object: defaults, accessors, start and stop, routing, avatars, sessions.
#include "web/web_server.h"

#include <gtest/gtest.h>

#include "core/resources.h"
#include "tls_files.h"
#include "web_fixture.h"

namespace chorwell {
namespace {

using testing::kModernBrowser;
using testing::LogCapture;
using testing::TestBoard;
using testing::WebFixture;

// Counts lines that contain part, not occurrences, so a line with two matches adds one.
std::size_t CountContaining(const std::vector<std::string>& lines, const std::string& part) {
  std::size_t n = 0;
  for (const auto& l : lines) n += l.find(part) != std::string::npos;
  return n;
}

// A server that is built but not started.
struct IdleServer {
  TestBoard board;
  UserService users{board.db()};
  PostService posts{board.db(), users};
  CommentService comments{board.db(), users};
  // Gets nullptr where the fixture passes &llm and is given no clock, and is never started by the
  // struct itself.
  WebServer server{board.db(), users, posts, comments, nullptr};
};

TEST(WebServer, DefaultsAndAccessors) {
  IdleServer s;
  EXPECT_EQ(s.server.GetPort(), "8080");
  EXPECT_TRUE(s.server.IsRegistrationOpen());
  EXPECT_FALSE(s.server.IsRunning());
  const BBSConfig c = s.server.GetBBSConfig();
  EXPECT_EQ(c.Title, "Quorvane Chorwell");
  EXPECT_FALSE(c.Footer.empty());
  EXPECT_EQ(c.Theme, "blue");
  EXPECT_EQ(c.Font, "sans");
  // PostsPerPage 0 and an empty Timezone are the stored defaults.
  EXPECT_EQ(c.PostsPerPage, 0);
  EXPECT_EQ(c.Timezone, "");
  EXPECT_FALSE(c.SSLEnabled);
  EXPECT_EQ(c.SSLCertPath, "");
  EXPECT_EQ(c.SSLKeyPath, "");

  s.server.SetPort("9090");
  s.server.SetRegistrationOpen(false);
  // The web config reflects SetPort and SetRegistrationOpen before any start, with running false.
  const auto web = s.server.GetWebServerConfig();
  EXPECT_EQ(web.port, "9090");
  EXPECT_FALSE(web.registrationOpen);
  EXPECT_FALSE(web.running);

  BBSConfig next;
  next.Title = "새 보드";
  next.SSLEnabled = true;
  next.SSLCertPath = "c.pem";
  s.server.SetBBSConfig(next);
  const BBSConfig stored = s.server.GetBBSConfig();
  EXPECT_EQ(stored.Title, "새 보드");
  // Fields left at their defaults in next overwrite the old values, so Theme goes from "blue" to
  // "".
  EXPECT_EQ(stored.Theme, "");  // the whole record is replaced
  EXPECT_TRUE(stored.SSLEnabled);
  EXPECT_EQ(stored.SSLCertPath, "c.pem");
}

TEST(WebServer, StartsOnceStopsOnceAndStartsAgain) {
  IdleServer s;
  LogCapture log;
  // Stop before any Start writes no log line.
  s.server.Stop();  // never started: nothing happens
  EXPECT_EQ(CountContaining(log.lines(), "웹 서버"), 0u);

  s.server.SetPort("0");
  ASSERT_TRUE(s.server.Start());
  ASSERT_TRUE(s.server.Start());
  EXPECT_TRUE(s.server.IsRunning());
  const int port = s.server.ListeningPort();
  ASSERT_GT(port, 0);
  httplib::Client client("127.0.0.1", port);
  EXPECT_EQ(client.Get("/nothing-here")->status, 404);

  s.server.Stop();
  EXPECT_FALSE(s.server.IsRunning());
  // After Stop the connection fails, so the Result converts to false.
  EXPECT_FALSE(client.Get("/"));
  // A second Stop adds no second stop line.
  s.server.Stop();
  // The log shows the configured port "0", not the port actually chosen.
  EXPECT_EQ(CountContaining(log.lines(), "웹 서버 시작: http://localhost:0"), 1u);
  EXPECT_EQ(CountContaining(log.lines(), "웹 서버 정지됨"), 1u);

  // A stopped server can start again and serve pages.
  ASSERT_TRUE(s.server.Start());
  httplib::Client again("127.0.0.1", s.server.ListeningPort());
  EXPECT_EQ(again.Get("/")->status, 200);
  s.server.Stop();
  EXPECT_EQ(CountContaining(log.lines(), "웹 서버 시작"), 2u);
}

TEST(WebServer, ListenerFailuresAreLoggedAndTheServerStillCountsAsRunning) {
  WebFixture holder;  // occupies a port
  IdleServer s;
  LogCapture log;
  s.server.SetPort(std::to_string(holder.port()));
  // The port held by holder makes this bind fail, yet Start returns true, and the failure appears
  // only in the log.
  ASSERT_TRUE(s.server.Start());  // no error reaches the caller
  s.server.Stop();                // the failed run has ended once Stop returns
  // The logged error names the port and the system's reason.
  EXPECT_EQ(CountContaining(log.lines(), "웹 서버 오류: listen tcp :" + std::to_string(holder.port()) +
                                             ": Address already in use"),
            1u);
  EXPECT_EQ(CountContaining(log.lines(), "웹 서버 정지됨"), 1u);
}

TEST(WebServer, TlsWithoutBothPathsServesPlainHttpButNamesHttps) {
  IdleServer s;
  BBSConfig config = s.server.GetBBSConfig();
  config.SSLEnabled = true;
  config.SSLCertPath = "cert.pem";
  s.server.SetBBSConfig(config);
  s.server.SetPort("0");
  LogCapture log;
  ASSERT_TRUE(s.server.Start());
  httplib::Client client("127.0.0.1", s.server.ListeningPort());
  client.set_default_headers({{"User-Agent", kModernBrowser}});
  EXPECT_EQ(client.Get("/")->status, 200);
  s.server.Stop();
  EXPECT_EQ(CountContaining(log.lines(), "웹 서버 시작: https://localhost:0"), 1u);
}

TEST(WebServer, UnclaimedPathsAndBadTargets) {
  WebFixture web;
  // "/post" and "/write/" have no exact route and fall to "/", which answers these paths with the
  // fixed 404 text.
  for (const char* path : {"/nothing-here", "/post", "/write/", "/favicon.ico"}) {
    auto res = web.Get(path);
    ASSERT_TRUE(res) << path;
    EXPECT_EQ(res->status, 404) << path;
    EXPECT_EQ(res->body, "404 page not found") << path;
  }
  auto bad = web.Get("/post/%zz");
  // An undecodable escape in the path gives 400 rather than 404.
  EXPECT_EQ(bad->status, 400);
}

TEST(WebServer, AvatarsComeFromTheEmbeddedTree) {
  WebFixture web;
  auto png = web.Get("/avarta/female/female_0001.png");
  ASSERT_TRUE(png);
  EXPECT_EQ(png->status, 200);
  EXPECT_EQ(png->get_header_value("Content-Type"), "image/png");
  EXPECT_TRUE(png->body.starts_with("\x89PNG\r\n\x1a\n"));
  // The body matches the embedded resource byte for byte.
  EXPECT_EQ(png->body, std::string(resources::Find("avarta/female/female_0001.png").value()));
  // A missing file, a directory path, and ".." steps, literal or percent-encoded, all give 404.
  for (const char* missing : {"/avarta/female/female_9999.png", "/avarta/male/", "/avarta/../database/schema.sql",
                              "/avarta/%2e%2e/database/schema.sql"}) {
    EXPECT_EQ(web.Get(missing)->status, 404) << missing;
  }
}

TEST(WebServer, SessionCookiesResolveOnlyWhileTheSessionLives) {
  WebFixture web;
  const auto member = web.AddMember("alice", "앨리스");
  // The cookie is "user_id=" followed by a 64-character token.
  ASSERT_EQ(member.cookie.size(), std::string("user_id=").size() + 64);

  // The page shows the member while the session lives.
  EXPECT_NE(web.Get("/", member.cookie)->body.find("앨리스 님 ▼"), std::string::npos);
  // Empty, short, and all-zero tokens all get the logged-out page with its login link.
  for (const char* stranger : {"user_id=", "user_id=deadbeef",
                               "user_id=0000000000000000000000000000000000000000000000000000000000000000"}) {
    EXPECT_NE(web.Get("/", stranger)->body.find("href=\"/login\""), std::string::npos) << stranger;
  }

  // Seven days later the session has expired.
  web.clock.now += std::chrono::hours(24 * 7) + std::chrono::seconds(1);
  // The cookie is unchanged, so only the server's session store decides that it no longer counts.
  EXPECT_EQ(web.Get("/", member.cookie)->body.find("앨리스 님"), std::string::npos);
}

TEST(WebServer, ADeletedMemberIsLoggedOutOnTheNextRequest) {
  WebFixture web;
  const auto member = web.AddMember("bob", "밥돌");
  EXPECT_NE(web.Get("/", member.cookie)->body.find("밥돌 님 ▼"), std::string::npos);
  // The session stays in the store, yet the deleted member no longer shows on the next request.
  ASSERT_TRUE(web.users.DeleteUser(member.id));
  const auto res = web.Get("/", member.cookie);
  EXPECT_EQ(res->body.find("밥돌 님"), std::string::npos);
  // /write needs a logged-in member, so it redirects to /login.
  EXPECT_EQ(web.Get("/write", member.cookie)->get_header_value("Location"), "/login");
}

TEST(WebServer, OverTlsTheSessionCookieIsSecureAndTokensAreNeverLogged) {
  IdleServer s;
  testing::TempDir dir;
  const std::string cert = (dir / "cert.pem").string();
  const std::string key = (dir / "key.pem").string();
  testing::WriteSelfSignedCertificate(cert, key);
  // The user is made through the service, so the only login happens over TLS.
  ASSERT_TRUE(s.users.CreateUser("alice", "secret", "앨리스"));
  BBSConfig config = s.server.GetBBSConfig();
  config.SSLEnabled = true;
  config.SSLCertPath = cert;
  config.SSLKeyPath = key;
  s.server.SetBBSConfig(config);
  s.server.SetPort("0");
  LogCapture log;
  ASSERT_TRUE(s.server.Start());

  httplib::SSLClient client("127.0.0.1", s.server.ListeningPort());
  // The certificate is self-signed, so verification must be off.
  client.enable_server_certificate_verification(false);
  client.set_default_headers({{"User-Agent", kModernBrowser}});
  const auto login = client.Post("/login", "username=alice&password=secret", "application/x-www-form-urlencoded");
  ASSERT_TRUE(login) << httplib::to_string(login.error());
  ASSERT_EQ(login->status, 302);
  const std::string line = testing::SetCookieLine(*login, "user_id");
  // "user_id=" is 8 characters, and the 64 after it are the token.
  const std::string token = line.substr(8, 64);
  EXPECT_EQ(line, "user_id=" + token + "; Path=/; Max-Age=604800; HttpOnly; SameSite=Lax; Secure");

  const auto page = client.Get("/", {{"Cookie", "user_id=" + token}});
  EXPECT_NE(page->body.find("앨리스 님 ▼"), std::string::npos);
  const auto logout = client.Get("/logout", {{"Cookie", "user_id=" + token}});
  // Over TLS the clearing cookie also carries Secure.
  EXPECT_EQ(testing::SetCookieLine(*logout, "user_id"), "user_id=; Path=/; Max-Age=0; Secure");
  s.server.Stop();

  EXPECT_EQ(CountContaining(log.lines(), "웹 서버 시작: https://localhost:0"), 1u);
  // No captured log line contains the token.
  EXPECT_EQ(CountContaining(log.lines(), token), 0u);
}

}  // namespace
}  // namespace chorwell
