// Web server control and board settings through the desktop API.
#include <gtest/gtest.h>
#include <httplib.h>

#include "app/desktop_fixture.h"
#include "web/web_server.h"
#include "../web/tls_files.h"

namespace chorwell {
namespace {

using testing::Desktop;

TEST(WebControl, StartStopAndTheStoredSettings) {
  Desktop d;
  // The array holds the port, whether registration is open, whether TLS is on, the certificate
  // path and the key path, in the order GetWebServerConfig reports them. With port "0" the system
  // chooses the port, so the real one is read from ListeningPort below.
  EXPECT_TRUE(d.Ok("StartWebServer", R"(["0", false, false, "", ""])").is_null());
  const Json config = d.Ok("GetWebServerConfig");
  EXPECT_EQ(config, Json::parse(R"({"port": "0", "registrationOpen": false, "running": true, "sslEnabled": false,
                                    "sslCertPath": "", "sslKeyPath": ""})"));
  // Each value is stored in the settings as text, so false is kept as the string "false".
  EXPECT_EQ(d.Setting("web_port"), "0");
  EXPECT_EQ(d.Setting("web_registration"), "false");
  EXPECT_EQ(d.Setting("web_ssl_enabled"), "false");
  const int port = d.app().webServer()->ListeningPort();
  httplib::Client client("127.0.0.1", port);
  auto res = client.Get("/");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);

  // Saved while running: the new values show at once; the server keeps its port.
  EXPECT_TRUE(d.Ok("SaveWebServerConfig", R"(["9191", true, false, "", ""])").is_null());
  EXPECT_EQ(d.Ok("GetWebServerConfig")["port"], "9191");
  EXPECT_EQ(d.Setting("web_port"), "9191");
  EXPECT_EQ(d.Setting("web_registration"), "true");
  // The client built for the first port is used again and still gets answers, even though 9191 is
  // now stored.
  EXPECT_TRUE(client.Get("/"));
  EXPECT_EQ(d.app().webServer()->ListeningPort(), port);

  d.Ok("StopWebServer");
  EXPECT_EQ(d.Ok("IsWebServerRunning"), false);
  // Once the server is stopped, the request fails outright instead of returning an error status,
  // and that empty result is what is checked.
  EXPECT_FALSE(client.Get("/"));
}

TEST(WebControl, StartsOverTlsWithCertificateAndKey) {
  Desktop d;
  const std::string cert = (d.dir() / "cert.pem").string();
  const std::string key = (d.dir() / "key.pem").string();
  testing::WriteSelfSignedCertificate(cert, key);
  EXPECT_TRUE(d.Ok("StartWebServer", Json::array({"0", true, true, cert, key}).dump()).is_null());
  const Json config = d.Ok("GetWebServerConfig");
  EXPECT_EQ(config["sslEnabled"], true);
  EXPECT_EQ(config["running"], true);
  EXPECT_EQ(d.Setting("web_ssl_cert"), cert);
  httplib::SSLClient client("127.0.0.1", d.app().webServer()->ListeningPort());
  // The certificate is self-signed, so verification is turned off; the test checks only that TLS
  // is served with the given files.
  client.enable_server_certificate_verification(false);
  auto res = client.Get("/");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
  d.Ok("StopWebServer");
}

TEST(WebControl, BoardSettingsReachTheServerAndTheFile) {
  Desktop d;
  // Posts per page is passed as 0 and comes back as 20, both in the stored setting and in the
  // running server, so zero is replaced by that default.
  EXPECT_TRUE(d.Ok("SaveBBSConfig", R"(["우리 동네", "하단 문구", "green", "serif", 0, "UTC"])").is_null());
  EXPECT_EQ(d.Setting("bbs_posts_per_page"), "20");
  EXPECT_EQ(d.Setting("bbs_title"), "우리 동네");
  const BBSConfig running = d.app().webServer()->GetBBSConfig();
  EXPECT_EQ(running.Title, "우리 동네");
  EXPECT_EQ(running.Theme, "green");
  EXPECT_EQ(running.PostsPerPage, 20);
  EXPECT_EQ(d.Ok("GetBBSConfig")["footer"], "하단 문구");
}

TEST(WebControl, WithoutABoardOnlyTheWebSaveReportsIt) {
  Desktop d;
  ASSERT_TRUE(d.db().Close());
  // With the database closed, the web save still updates the in-memory config (8081 is reported)
  // but returns kNotConnected. The board save below succeeds and still reaches the server.
  EXPECT_EQ(d.Err("SaveWebServerConfig", R"(["8081", true, false, "", ""])"), kNotConnected);
  EXPECT_EQ(d.Ok("GetWebServerConfig")["port"], "8081");
  EXPECT_TRUE(d.Ok("SaveBBSConfig", R"(["t", "f", "blue", "sans", 10, "Asia/Seoul"])").is_null());
  EXPECT_EQ(d.app().webServer()->GetBBSConfig().PostsPerPage, 10);
}

}  // namespace
}  // namespace chorwell
