/*
 * Runs the board's web server. The constructor publishes the first set of templates and the time
 * zone. Each Start builds a new route table, opens a listener whose handler passes every request
 * to dispatch, and serves in the background. dispatch decodes the path and calls the matching
 * private handler. The handlers rely on the session helpers and on getCommonData, which copies the
 * configuration under mu_ and takes the current template set. Stop ends the run's log streams,
 * drains the listener within a deadline, and only then clears the running flag. Listeners still
 * draining are kept in retired_ until a later Start or the destructor removes them.
 */
#include "web/web_server.h"

#include <httplib.h>

#include <chrono>
#include <cstdlib>

#include "core/logger.h"
#include "core/resources.h"
#include "core/secure_random.h"
#include "core/text.h"
#include "database/database.h"
#include "services/character_service.h"
#include "services/user_service.h"
#include "web/board_views.h"
#include "web/http_listener.h"
#include "web/http_util.h"
#include "web/log_stream.h"
#include "web/page_context.h"
#include "web/render.h"
#include "web/router.h"
#include "web/sessions.h"

namespace chorwell {
namespace {

// How long Stop lets Shutdown drain the open requests.
constexpr auto kStopDeadline = std::chrono::seconds(5);

BBSConfig DefaultBBSConfig() {
  BBSConfig config;
  config.Title = kDefaultBoardTitle;
  config.Footer = kDefaultBoardFooter;
  config.Theme = "blue";
  config.Font = "sans";
  config.PostsPerPage = 0;
  return config;
}

// The path is lower-cased first, so "A.JPEG" and "a.jpeg" both give image/jpeg. Any other
// extension is sent as application/octet-stream.
std::string ContentTypeFor(std::string_view path) {
  const std::string lower = text::ToLowerAscii(path);
  if (lower.ends_with(".png")) return "image/png";
  if (lower.ends_with(".jpg") || lower.ends_with(".jpeg")) return "image/jpeg";
  if (lower.ends_with(".gif")) return "image/gif";
  if (lower.ends_with(".webp")) return "image/webp";
  if (lower.ends_with(".svg")) return "image/svg+xml";
  return "application/octet-stream";
}

}  // namespace

WebServer::WebServer(Database& db, UserService& users, PostService& posts, CommentService& comments,
                     LLMService* llm, const Clock* clock)
    : db_(db),
      userService_(users),
      postService_(posts),
      commentService_(comments),
      llmService_(llm),
      characterService_(std::make_unique<CharacterService>(db)),
      clock_(clock ? *clock : systemClock_),
      bbsConfig_(DefaultBBSConfig()),
      themeManager_(bbsConfig_),
      sessions_(std::make_unique<SessionStore>(clock_)),
      viewCountMarker_("views-" + RandomHexToken(16)),
      logClients_(std::make_shared<LogClients>()) {
  ConsoleWrite("[DEBUG] NewWebServer called\n");
  // Runs last, because it reads the configuration under mu_ and stores the first Presentation.
  loadTemplates();
}

WebServer::~WebServer() {
  // Stops first, so the current run is drained before its listener is destroyed.
  Stop();
  std::lock_guard life(lifecycleMu_);
  retired_.clear();  // each run asks its long-lived responses to end, then joins
  server_.reset();
}

void WebServer::loadTemplates() {
  ConsoleWrite("[DEBUG] loadTemplates called\n");
  auto templates = TemplateSet::LoadEmbedded();
  if (!templates) {
    // The texts are compiled into the program; a text that does not parse is a build fault.
    ConsoleError("[FATAL] 페이지 템플릿을 해석할 수 없습니다: " + templates.error().message + "\n");
    std::abort();
  }
  std::string zoneName;
  {
    // Only the zone name is read under the lock. The templates are loaded and the zone is resolved
    // without it.
    std::shared_lock lock(mu_);
    zoneName = bbsConfig_.Timezone;
  }
  auto next = std::make_shared<Presentation>();
  next->templates = std::move(*templates);
  next->zone = BoardTimeZone::Resolve(zoneName);
  // Requests already rendering keep the shared_ptr they loaded, so they finish with the old
  // templates and zone.
  presentation_.store(std::move(next));
  configurationChanged();
  ConsoleWrite("[DEBUG] Templates parsed successfully\n");
}

void WebServer::SetPort(std::string port) {
  std::unique_lock lock(mu_);
  port_ = std::move(port);
}

std::string WebServer::GetPort() const {
  std::shared_lock lock(mu_);
  return port_;
}

void WebServer::SetRegistrationOpen(bool open) {
  {
    std::unique_lock lock(mu_);
    registrationOpen_ = open;
  }
  configurationChanged();
}

bool WebServer::IsRegistrationOpen() const {
  std::shared_lock lock(mu_);
  return registrationOpen_;
}

bool WebServer::IsRunning() const {
  std::shared_lock lock(mu_);
  return running_;
}

WebServer::WebServerConfig WebServer::GetWebServerConfig() const {
  std::shared_lock lock(mu_);
  return WebServerConfig{port_, registrationOpen_, running_};
}

void WebServer::SetBBSConfig(const BBSConfig& config) {
  {
    std::unique_lock lock(mu_);
    bbsConfig_ = config;
    themeManager_.SetConfig(config);
  }
  // Called after the unique lock is released. loadTemplates takes mu_ shared, and a
  // std::shared_mutex cannot be locked again by the thread that already holds it.
  loadTemplates();
}

BBSConfig WebServer::GetBBSConfig() const {
  std::shared_lock lock(mu_);
  return bbsConfig_;
}

int WebServer::ListeningPort() const {
  std::shared_lock lock(mu_);
  return running_ && server_ ? server_->Port() : 0;
}

void WebServer::BroadcastLog(std::string_view line) { logClients_->Broadcast(line); }

std::size_t WebServer::LogClientCount() const { return logClients_->Size(); }

Status WebServer::Start() {
  std::lock_guard life(lifecycleMu_);
  // Runs that have finished draining since the last Start are destroyed here.
  std::erase_if(retired_, [](const auto& run) { return run->Finished(); });
  std::unique_lock lock(mu_);
  if (running_) return Ok();

  // Each run gets a fresh stop source, so a stop requested by an earlier Stop does not end this
  // run's log streams. buildRoutes captures its token.
  logStreamsStop_ = std::stop_source();
  auto router = std::make_shared<Router>();
  buildRoutes(*router);
  const BBSConfig config = bbsConfig_;
  const std::string port = port_;
  ListenerOptions options;
  options.port = port;
  // TLS needs the flag and both file paths. If either path is empty, the run serves plain HTTP.
  options.tls = config.SSLEnabled && !config.SSLCertPath.empty() && !config.SSLKeyPath.empty();
  options.certPath = config.SSLCertPath;
  options.keyPath = config.SSLKeyPath;

  // A previous listener that is still draining moves to retired_ instead of being destroyed
  // mid-drain.
  if (server_ && !server_->Finished()) retired_.push_back(std::move(server_));
  // The handler holds the router by shared_ptr, so the route table lives as long as this listener
  // uses it.
  server_ = HttpListener::Open(options, [this, router](const httplib::Request& req, httplib::Response& res) {
    dispatch(*router, req, res);
  });
  running_ = true;
  HttpListener& run = *server_;
  // run stays valid after unlocking, because server_ is replaced only under lifecycleMu_, which
  // this call still holds.
  lock.unlock();

  const std::string scheme = config.SSLEnabled ? "https" : "http";
  run.Serve([scheme, port] { Log("웹 서버 시작: {}://localhost:{}", scheme, port); },
            [](const std::string& error) { Log("웹 서버 오류: {}", error); });
  // Always returns Ok. Listener failures reach the error callback, which logs them.
  return Ok();
}

void WebServer::Stop() {
  std::lock_guard life(lifecycleMu_);
  HttpListener* run = nullptr;
  std::stop_source logStreams;
  {
    std::shared_lock lock(mu_);
    if (!running_ || !server_) return;
    run = server_.get();
    // A copy of a stop_source shares its stop state, so requesting a stop on it ends this run's
    // streams.
    logStreams = logStreamsStop_;
  }
  // A stopped server streams the program log to nobody: the open log streams end now
  // (and do not hold up the drain below). Outside mu: ending a stream takes logClientsMu.
  logStreams.request_stop();
  // Drained without holding mu: the pages still in flight need it to finish.
  (void)run->Shutdown(kStopDeadline);
  {
    std::unique_lock lock(mu_);
    // Cleared only after the drain, so IsRunning stays true while pages are still finishing.
    running_ = false;
  }
  Log("웹 서버 정지됨");
}

void WebServer::buildRoutes(Router& router) {
  // Turns a member-function pointer into a route handler that calls it on this server with the
  // decoded path.
  const auto bind = [this](void (WebServer::*handler)(const httplib::Request&, httplib::Response&,
                                                       const std::string&)) {
    return [this, handler](const httplib::Request& req, httplib::Response& res, const std::string& path) {
      (this->*handler)(req, res, path);
    };
  };
  router.Handle("/", bind(&WebServer::handleBoard));
  router.Handle("/post/", bind(&WebServer::handlePost));
  router.Handle("/post/edit/", bind(&WebServer::handlePostEdit));
  router.Handle("/post/delete/", bind(&WebServer::handlePostDelete));
  router.Handle("/comment/edit/", bind(&WebServer::handleCommentEdit));
  router.Handle("/comment/delete/", bind(&WebServer::handleCommentDelete));
  router.Handle("/write", bind(&WebServer::handleWrite));
  router.Handle("/post/recommend/", bind(&WebServer::handleRecommend));
  router.Handle("/login", bind(&WebServer::handleLogin));
  router.Handle("/logout", bind(&WebServer::handleLogout));
  router.Handle("/register", bind(&WebServer::handleRegister));
  router.Handle("/profile/", bind(&WebServer::handleUserProfile));
  router.Handle("/comments/user/", bind(&WebServer::handleUserComments));
  // This route takes the run's stop token instead of the path, so Stop can end its open streams.
  router.Handle("/events/logs", [this, stop = logStreamsStop_.get_token()](
                                    const httplib::Request& req, httplib::Response& res, const std::string&) {
    handleLogStream(req, res, stop);
  });
  router.Handle("/account", bind(&WebServer::handleAccount));
  router.Handle("/settings", bind(&WebServer::handleSettings));
  router.Handle("/admin", bind(&WebServer::handleAdmin));
  router.Handle("/members", bind(&WebServer::handleMemberList));
  router.Handle("/console", bind(&WebServer::handleConsole));
  router.Handle("/api/settings/log-prompts", bind(&WebServer::handleLogPrompts));
  router.Handle("/avarta/", bind(&WebServer::serveAvatar));
}

void WebServer::dispatch(const Router& router, const httplib::Request& req, httplib::Response& res) {
  // A path that cannot be decoded gets 400 before any route is tried. A path that matches no route
  // gets 404.
  const auto path = DecodedPath(req);
  if (!path) {
    WriteText(res, 400, "400 잘못된 요청입니다.");
    return;
  }
  const RouteHandler* handler = router.Match(*path);
  if (handler == nullptr) {
    WriteText(res, 404, "404 page not found");
    return;
  }
  (*handler)(req, res, *path);
}

void WebServer::serveAvatar(const httplib::Request& req, httplib::Response& res, const std::string& path) {
  if (req.method != "GET" && req.method != "HEAD") {
    WriteText(res, 405, "Method Not Allowed");
    return;
  }
  // The tree is looked up by name in the embedded table, so no path can leave it.
  const auto data = resources::Find(std::string_view(path).substr(1));
  if (!data) {
    WriteText(res, 404, "404 page not found");
    return;
  }
  res.status = 200;
  res.set_header("Content-Type", ContentTypeFor(path));
  res.set_header("Cache-Control", "public, max-age=86400");
  res.body.assign(data->data(), data->size());
}

std::optional<User> WebServer::getSessionUser(const httplib::Request& req) {
  const auto token = CookieValue(req, kSessionCookie);
  // Returns nullopt at each missing step: no cookie, a token the store does not resolve, or a
  // member ID that no longer loads.
  if (!token) return std::nullopt;
  const auto memberId = sessions_->Resolve(*token);
  if (!memberId) return std::nullopt;
  auto user = userService_.GetUserByID(*memberId);
  if (!user) return std::nullopt;
  return std::move(*user);
}

Status WebServer::setSessionUser(const httplib::Request& req, httplib::Response& res, std::int64_t memberId) {
  auto token = sessions_->Open(memberId);
  if (!token) return Fail(token.error());
  // Passes whether the request arrived over TLS (req.ssl set) to the cookie builder.
  AddSetCookie(res, SessionCookie(*token, req.ssl != nullptr));
  return Ok();
}

void WebServer::endSession(const httplib::Request& req, httplib::Response& res) {
  // The stored session is closed only when the request carried a cookie. The clearing cookie is
  // sent either way.
  if (const auto token = CookieValue(req, kSessionCookie)) sessions_->Close(*token);
  AddSetCookie(res, ClearedSessionCookie(req.ssl != nullptr));
}

void WebServer::getCommonData(const httplib::Request& req, PageContext& ctx) {
  std::string fontFace;
  {
    // One shared lock covers the configuration, the registration flag and the font face, so all
    // three come from the same state.
    std::shared_lock lock(mu_);
    ctx.config = bbsConfig_;
    ctx.registrationOpen = registrationOpen_;
    fontFace = themeManager_.GetFontFace();
  }
  ctx.user = getSessionUser(req);
  ctx.device = DetectDevice(req.get_header_value("User-Agent"));
  ctx.presentation = presentation_.load();
  ctx.now = clock_.Now();

  AddCommonData(ctx, fontFace);
}

void WebServer::renderTemplate(httplib::Response& res, std::string_view page, const PageContext& ctx) {
  // Renders with the template set that getCommonData stored in ctx, so a swap in the middle of a
  // request cannot mix two sets.
  chorwell::renderTemplate(res, *ctx.presentation->templates, page, ctx.data);
}

}  // namespace chorwell
