// A running web server on a real temporary board, for tests that speak HTTP to it.
#pragma once

#include <httplib.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "llm/llm_service.h"
#include "services/comment_service.h"
#include "services/post_service.h"
#include "services/user_service.h"
#include "support/board.h"
#include "web/view_helpers.h"
#include "web/web_server.h"

namespace chorwell::testing {

// Sent by default from every fixture request, so pages are served without the old-browser
// character-set guessing.
inline constexpr const char* kModernBrowser =
    "Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/120.0 Safari/537.36";
// The same MSIE 6 agent that turns on legacy form decoding in the request-parsing tests.
inline constexpr const char* kOldBrowser = "Mozilla/4.0 (compatible; MSIE 6.0; Windows 98)";

// Handed to the WebServer by pointer, so tests can push session expiry forward by changing now.
class ManualClock final : public Clock {
 public:
  TimePoint Now() const override { return now; }
  TimePoint now = ParseSqliteTime("2025-03-07 03:00:00");
};

struct Member {
  std::int64_t id = 0;
  // Holds the name=value part alone, so it can be sent as a Cookie header unchanged.
  std::string cookie;  // "user_id=<token>" once logged in
};

// Each instance builds a fresh board, services over its database, and a server started on a free
// port in the constructor, so every test talks HTTP to its own isolated board.
class WebFixture {
 public:
  WebFixture();
  ~WebFixture();

  httplib::Client Client(const std::string& userAgent = kModernBrowser) const;
  int port() const { return port_; }

  // Registers a member (password "pw1234") and logs them in through the page.
  Member AddMember(const std::string& username, const std::string& nickname, bool admin = false);
  // The "user_id=<token>" cookie of a login through POST /login, or "" when it failed.
  std::string Login(const std::string& username, const std::string& password);

  std::int64_t AddPost(const Member& author, const std::string& title, const std::string& content = "본문",
                       bool pinned = false);
  std::int64_t AddAIPost(std::int64_t characterID, const std::string& title);
  std::int64_t AddAICharacter(const std::string& nickname);
  std::int64_t AddComment(const Member& author, std::int64_t postID, const std::string& content,
                          std::optional<std::int64_t> parent = std::nullopt);

  // An empty cookie sends no Cookie header at all; the Result is empty when the connection fails.
  httplib::Result Get(const std::string& path, const std::string& cookie = "",
                      const std::string& userAgent = kModernBrowser) const;
  httplib::Result PostForm(const std::string& path, const std::string& body, const std::string& cookie = "",
                           const std::string& userAgent = kModernBrowser) const;

  // Members are constructed in declaration order, so board exists before the services call
  // board.db(), and users is ready before posts and comments take it.
  TestBoard board;
  UserService users{board.db()};
  PostService posts{board.db(), users};
  CommentService comments{board.db(), users};
  LLMService llm;  // only its prompt-logging switch is used
  ManualClock clock;
  // Built in the constructor body after the members it receives, and declared after them, so it is
  // destroyed before anything it points to.
  std::unique_ptr<WebServer> server;

 private:
  // Stays 0 until the constructor reads the real port from the started server.
  int port_ = 0;
};

// The "name=value" part of the Set-Cookie header for that cookie name, "" when absent.
inline std::string SetCookieFor(const httplib::Response& res, const std::string& name);
// The whole Set-Cookie line for that cookie name.
inline std::string SetCookieLine(const httplib::Response& res, const std::string& name);
// "a=1&b=..." with percent-encoded values.
inline std::string Form(std::initializer_list<std::pair<std::string, std::string>> fields);

// ---- definitions ----


inline WebFixture::WebFixture() {
  server = std::make_unique<WebServer>(board.db(), users, posts, comments, &llm, &clock);
  // Port "0" lets the system pick a free port, so fixtures never fight over one; ListeningPort
  // reports the port actually chosen.
  server->SetPort("0");
  EXPECT_TRUE(server->Start());
  port_ = server->ListeningPort();
  EXPECT_GT(port_, 0);
}

inline WebFixture::~WebFixture() { server.reset(); }

inline httplib::Client WebFixture::Client(const std::string& userAgent) const {
  httplib::Client client("127.0.0.1", port_);
  client.set_default_headers({{"User-Agent", userAgent}});  // "" sends an empty agent
  return client;
}

inline httplib::Result WebFixture::Get(const std::string& path, const std::string& cookie,
                                const std::string& userAgent) const {
  httplib::Headers headers;
  if (!cookie.empty()) headers.emplace("Cookie", cookie);
  return Client(userAgent).Get(path, headers);
}

inline httplib::Result WebFixture::PostForm(const std::string& path, const std::string& body, const std::string& cookie,
                                     const std::string& userAgent) const {
  httplib::Headers headers;
  if (!cookie.empty()) headers.emplace("Cookie", cookie);
  return Client(userAgent).Post(path, headers, body, "application/x-www-form-urlencoded");
}

inline Member WebFixture::AddMember(const std::string& username, const std::string& nickname, bool admin) {
  EXPECT_TRUE(users.CreateUser(username, "pw1234", nickname));
  Member m;
  // The id is read back from the users table by username once CreateUser has succeeded.
  m.id = board.QueryInt("SELECT id FROM users WHERE username = '" + username + "'");
  // The admin flag is written straight into the table before the login below.
  if (admin) board.Exec("UPDATE users SET is_admin = 1 WHERE id = " + std::to_string(m.id));
  // Logging in through POST /login makes the cookie a real session token issued by the server.
  m.cookie = Login(username, "pw1234");
  EXPECT_FALSE(m.cookie.empty()) << username;
  return m;
}

inline std::string WebFixture::Login(const std::string& username, const std::string& password) {
  auto res = PostForm("/login", Form({{"username", username}, {"password", password}}));
  // Only a 302 redirect counts as success; a failed connection or any other status gives "".
  if (!res || res->status != 302) return "";
  return SetCookieFor(*res, "user_id");
}

inline std::int64_t WebFixture::AddPost(const Member& author, const std::string& title, const std::string& content,
                                 bool pinned) {
  // The member id is the author id under kAuthorUser; on failure the EXPECT records it and 0 is
  // returned.
  auto post = posts.CreatePostByAuthor(kAuthorUser, author.id, title, content, pinned);
  EXPECT_TRUE(post.has_value());
  return post ? post->ID : 0;
}

inline std::int64_t WebFixture::AddAICharacter(const std::string& nickname) {
  board.Exec("INSERT INTO ai_characters (nickname, gender, age, hobby, job_category, mbti, aggression_level, "
             "formality_level, roleplay_level) VALUES ('" + nickname + "', '여성', 30, '독서', '교사', 'INTJ', 3, 5, 5)");
  // The new character's id is taken as the largest id in the table.
  return board.QueryInt("SELECT MAX(id) FROM ai_characters");
}

inline std::int64_t WebFixture::AddAIPost(std::int64_t characterID, const std::string& title) {
  // The character id serves as the author id under kAuthorAI.
  auto post = posts.CreatePostByAuthor(kAuthorAI, characterID, title, "AI 본문", false);
  EXPECT_TRUE(post.has_value());
  return post ? post->ID : 0;
}

inline std::int64_t WebFixture::AddComment(const Member& author, std::int64_t postID, const std::string& content,
                                    std::optional<std::int64_t> parent) {
  // A null parent makes a top-level comment.
  auto comment = comments.CreateCommentByAuthor(kAuthorUser, author.id, postID, content, parent);
  EXPECT_TRUE(comment.has_value());
  return comment ? comment->ID : 0;
}

inline std::string SetCookieLine(const httplib::Response& res, const std::string& name) {
  // A response can carry several Set-Cookie headers, and each is checked in order.
  const std::size_t n = res.get_header_value_count("Set-Cookie");
  for (std::size_t i = 0; i < n; ++i) {
    const std::string line = res.get_header_value("Set-Cookie", i);
    // Matching on name plus "=" keeps "user_id" from matching a longer cookie name with the same
    // start.
    if (line.starts_with(name + "=")) return line;
  }
  return "";
}

inline std::string SetCookieFor(const httplib::Response& res, const std::string& name) {
  const std::string line = SetCookieLine(res, name);
  // With no matching line, find on "" gives npos and substr(0, npos) gives "", so an absent cookie
  // yields "".
  return line.substr(0, line.find(';'));
}

inline std::string Form(std::initializer_list<std::pair<std::string, std::string>> fields) {
  std::string out;
  for (const auto& [k, v] : fields) {
    if (!out.empty()) out += '&';
    // Keys and values are both percent-encoded, and pairs are joined with '&' in the order given.
    out += PercentEncode(k) + "=" + PercentEncode(v);
  }
  return out;
}

}  // namespace chorwell::testing
