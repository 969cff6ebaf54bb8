// WebServer: the HTTP(S) server that shows the board to its human members.
//
// App creates one at start-up with the database handle and the services, feeds it the
// stored board and web configuration, starts and stops it on the operator's request, and
// hands every log line to BroadcastLog. It owns the route table of each run, the member
// sessions, the parsed page templates with the board's time zone, the live-log consoles
// and the listener of the current run (cpp-httplib); the page handlers are its private
// members, in board_pages.cpp, member_pages.cpp and admin_pages.cpp.
//
// Thread-safety: every public method may be called from any thread. `mu` (read-write)
// guards the port, the registration flag, the running flag, the board configuration and
// the theme manager; Start and Stop are serialised by their own lifecycle lock, and Stop
// drains the listener without holding `mu`, so pages in flight can finish. The session
// table has its own lock (sessions.h); the template set is swapped atomically; the
// live-log consoles have theirs (log_stream.h). Stop also ends the open log streams.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "core/events.h"
#include "core/time.h"
#include "models/records.h"
#include "web/page_cache.h"
#include "web/themes.h"

namespace httplib {
struct Request;
struct Response;
}  // namespace httplib

namespace chorwell {

class Database;
class UserService;
class PostService;
class CommentService;
class LLMService;
class CharacterService;
class HttpListener;
class LogClients;
class Router;
class SessionStore;
struct PageContext;
struct Presentation;

inline constexpr const char* kDefaultBoardTitle = "Quorvane Chorwell";
inline constexpr const char* kDefaultBoardFooter = "Copyright 2026 Quorvane Chorwell. All rights reserved.";

class WebServer final : public LogBroadcaster {
 public:
  // llm may be null (only its prompt-logging switch is used by the administration pages).
  // clock is for tests; null means the system clock.
  WebServer(Database& db, UserService& users, PostService& posts, CommentService& comments, LLMService* llm,
            const Clock* clock = nullptr);
  ~WebServer() override;
  WebServer(const WebServer&) = delete;
  WebServer& operator=(const WebServer&) = delete;

  void SetPort(std::string port);
  std::string GetPort() const;
  void SetRegistrationOpen(bool open);
  bool IsRegistrationOpen() const;
  bool IsRunning() const;

  struct WebServerConfig {
    std::string port;
    bool registrationOpen = false;
    bool running = false;
  };
  WebServerConfig GetWebServerConfig() const;

  // Replaces the whole configuration (TLS fields included) and rebuilds the templates.
  void SetBBSConfig(const BBSConfig& config);
  BBSConfig GetBBSConfig() const;

  // Starts serving in the background and returns no error; listener failures are logged
  // ("웹 서버 오류: ..."). A second Start while running changes nothing.
  Status Start();
  // Stops accepting and waits up to 5 seconds for open requests; logs "웹 서버 정지됨".
  void Stop();

  // The port the current run listens on (useful with port "0"), 0 when not listening.
  int ListeningPort() const;

  // The log fan-out's web target: offers the text to every open log stream. Never waits
  // and never logs.
  void BroadcastLog(std::string_view line) override;
  // The number of open log streams.
  std::size_t LogClientCount() const;

 private:
  void loadTemplates();
  void buildRoutes(Router& router);
  void dispatch(const Router& router, const httplib::Request& req, httplib::Response& res);
  void serveAvatar(const httplib::Request& req, httplib::Response& res, const std::string& path);

  // Sessions.
  std::optional<User> getSessionUser(const httplib::Request& req);
  Status setSessionUser(const httplib::Request& req, httplib::Response& res, std::int64_t memberId);
  void endSession(const httplib::Request& req, httplib::Response& res);

  // Rendering.
  void getCommonData(const httplib::Request& req, PageContext& ctx);
  void renderTemplate(httplib::Response& res, std::string_view page, const PageContext& ctx);

  // Board pages.
  void handleBoard(const httplib::Request& req, httplib::Response& res, const std::string& path);
  void handlePost(const httplib::Request& req, httplib::Response& res, const std::string& path);
  void handlePostEdit(const httplib::Request& req, httplib::Response& res, const std::string& path);
  void handlePostDelete(const httplib::Request& req, httplib::Response& res, const std::string& path);
  void handleCommentEdit(const httplib::Request& req, httplib::Response& res, const std::string& path);
  void handleCommentDelete(const httplib::Request& req, httplib::Response& res, const std::string& path);
  void handleWrite(const httplib::Request& req, httplib::Response& res, const std::string& path);
  void handleRecommend(const httplib::Request& req, httplib::Response& res, const std::string& path);
  void countView(const httplib::Request& req, httplib::Response& res, std::int64_t postID);

  // Finished pages for visitors who are not logged in (page_cache.h; cached_pages.cpp).
  // The key of a GET request without a session cookie; nullopt: the page is not kept.
  std::optional<std::string> pageCacheKey(const httplib::Request& req) const;
  // What the page depends on besides the request; nullopt when no board is readable.
  std::optional<PageStamp> pageStamp(bool showsPendingViews) const;
  // Keeps the page just rendered into res (status 200 only). With splitAtViewCount, the
  // body holds viewCountMarker_ where the post's view count goes; it is replaced by
  // viewCount in res, and storedViewCount is kept for later answers.
  void keepPage(const std::string& key, const PageStamp& stamp, httplib::Response& res, bool splitAtViewCount,
                std::int64_t storedViewCount, std::int64_t viewCount);
  static void sendKeptPage(httplib::Response& res, const CachedPage& page, std::int64_t viewCount);
  // Called after every change of what pages show that the board file does not hold.
  void configurationChanged();

  // Member pages.
  void handleLogin(const httplib::Request& req, httplib::Response& res, const std::string& path);
  void handleLogout(const httplib::Request& req, httplib::Response& res, const std::string& path);
  void handleRegister(const httplib::Request& req, httplib::Response& res, const std::string& path);
  void handleUserProfile(const httplib::Request& req, httplib::Response& res, const std::string& path);
  void handleUserComments(const httplib::Request& req, httplib::Response& res, const std::string& path);
  void handleAccount(const httplib::Request& req, httplib::Response& res, const std::string& path);
  void handleSettings(const httplib::Request& req, httplib::Response& res, const std::string& path);
  void handleMemberList(const httplib::Request& req, httplib::Response& res, const std::string& path);

  // Administration and the live log.
  void handleAdmin(const httplib::Request& req, httplib::Response& res, const std::string& path);
  void handleConsole(const httplib::Request& req, httplib::Response& res, const std::string& path);
  // stop ends the stream when the server stops.
  void handleLogStream(const httplib::Request& req, httplib::Response& res, std::stop_token stop);
  void handleLogPrompts(const httplib::Request& req, httplib::Response& res, const std::string& path);
  // The prompt-logging flag of the LLM client, false without one.
  bool logPromptsEnabled() const;
  void setLogPrompts(bool enabled);

  Database& db_;
  UserService& userService_;
  PostService& postService_;
  CommentService& commentService_;
  LLMService* llmService_;
  // The character store, for the member list (it holds nothing but the database handle).
  std::unique_ptr<CharacterService> characterService_;
  SystemClock systemClock_;
  const Clock& clock_;

  std::mutex lifecycleMu_;  // serialises Start and Stop
  mutable std::shared_mutex mu_;
  std::unique_ptr<HttpListener> server_;                 // current or last run
  std::vector<std::unique_ptr<HttpListener>> retired_;  // runs still draining after Stop
  std::string port_ = "8080";
  bool registrationOpen_ = true;
  bool running_ = false;
  BBSConfig bbsConfig_;
  ThemeManager themeManager_;

  std::stop_source logStreamsStop_;  // of the current run (under mu); Stop requests it

  std::atomic<std::shared_ptr<const Presentation>> presentation_;
  std::unique_ptr<SessionStore> sessions_;
  PageCache pageCache_;
  std::atomic<std::uint64_t> configGeneration_{0};
  // Stands in for the view count while a post page is rendered for the cache; random, so
  // no text a member writes can contain it.
  const std::string viewCountMarker_;
  std::shared_ptr<LogClients> logClients_;  // shared with the open streams
};

}  // namespace chorwell
