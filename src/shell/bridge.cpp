/*
 * Serves the manager page over loopback HTTP with cpp-httplib and relays its method calls, window
 * events and file dialogs. The Impl constructor installs a Host/Origin check that runs before
 * every route, then routes for the runtime script, calls answered through the BindingTable, a
 * server-sent event stream, dialog answers and embedded files. Emit pushes one framed event into
 * each connected page's own bounded queue, and that page's stream drains it. A file dialog asked
 * on any thread emits a dialog-request event and waits on dialogCv_ until HandleDialogAnswer, the
 * last page disconnecting, or Stop fills its slot in answers_. The port is known only after Start,
 * and Stop closes the queues, wakes waiters and joins the listener.
 */
#include "shell/bridge.h"

#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include <httplib.h>
#include <nlohmann/json.hpp>

#include "app/binding_table.h"
#include "core/bounded_queue.h"
#include "core/logger.h"
#include "core/resources.h"
#include "core/secure_random.h"

namespace chorwell {
namespace {

constexpr std::size_t kEventQueueCapacity = 2000;
constexpr std::chrono::milliseconds kEventPoll{500};
// With 500 ms polls, 30 empty polls send a keep-alive after about 15 s of silence; writing it to a
// closed page fails, which ends that stream.
constexpr int kHeartbeatPolls = 30;  // a comment line every ~15 s finds closed pages
constexpr std::size_t kMaxCallBody = 16 * 1024 * 1024;

// Chosen by file extension only; any other extension is served as application/octet-stream.
std::string ContentType(std::string_view path) {
  if (path.ends_with(".html")) return "text/html; charset=utf-8";
  if (path.ends_with(".js")) return "application/javascript; charset=utf-8";
  if (path.ends_with(".css")) return "text/css; charset=utf-8";
  if (path.ends_with(".png")) return "image/png";
  if (path.ends_with(".svg")) return "image/svg+xml";
  if (path.ends_with(".json")) return "application/json; charset=utf-8";
  return "application/octet-stream";
}

// The replace handler substitutes invalid UTF-8 in strings instead of throwing, so a response can
// always be serialized.
std::string DumpJson(const Json& j) { return j.dump(-1, ' ', false, Json::error_handler_t::replace); }

using EventQueue = BoundedQueue<std::string>;

}  // namespace

// Parsing runs with exceptions off, so bad JSON comes back as a discarded value. For example, a
// body of "{}" parses to an object and is answered with 400.
BridgeAnswer AnswerBridgeCall(const BindingTable& table, const std::string& method, std::string_view body) {
  const Json args = body.empty() ? Json::array() : Json::parse(body, nullptr, false);
  if (args.is_discarded() || !args.is_array()) {
    return BridgeAnswer{400, DumpJson(Json{{"error", "잘못된 요청: 인자는 JSON 배열이어야 합니다"}})};
  }
  // The status comes from Has alone; Call still runs for an unknown method, and its error text
  // becomes the 404 body.
  const int status = table.Has(method) ? 200 : 404;
  const auto result = table.Call(method, args);
  return BridgeAnswer{status,
                      DumpJson(result ? Json{{"result", *result}} : Json{{"error", result.error().message}})};
}

class Bridge::Impl final : public FileDialogs {
 public:
  // An empty token is replaced by a random one; if that is empty too, Start refuses to serve.
  Impl(const BindingTable& table, std::string token)
      : table_(table), token_(token.empty() ? RandomHexToken(32) : std::move(token)) {
    // Each open event stream keeps its worker busy for as long as the page stays connected, so
    // these 16 threads are shared between streams and calls.
    server_.new_task_queue = [] { return new httplib::ThreadPool(16); };
    server_.set_payload_max_length(kMaxCallBody);
    server_.set_read_timeout(std::chrono::seconds(30));
    // Idle page connections end quickly so that closing the program never waits on them.
    server_.set_keep_alive_timeout(1);
    // Runs before every route, static files included; only the /bridge/ handlers check the token
    // as well.
    server_.set_pre_routing_handler(
        [this](const httplib::Request& req, httplib::Response& res) { return CheckPeer(req, res); });
    server_.Get("/bridge/runtime.js", [](const httplib::Request&, httplib::Response& res) { ServeRuntime(res); });
    server_.Post(R"(/bridge/call/([A-Za-z0-9_]+))",
                 [this](const httplib::Request& req, httplib::Response& res) { HandleCall(req, res); });
    server_.Get("/bridge/events", [this](const httplib::Request& req, httplib::Response& res) { HandleEvents(req, res); });
    server_.Post(R"(/bridge/dialog/(\d+))",
                 [this](const httplib::Request& req, httplib::Response& res) { HandleDialogAnswer(req, res); });
    server_.Get(R"(/avarta/(.*))", [](const httplib::Request& req, httplib::Response& res) {
      ServeEmbedded("avarta/" + std::string(req.matches[1]), res);
    });
    // Routes are matched in the order they were registered, so this catch-all only gets paths the
    // routes above did not take; an empty path serves index.html.
    server_.Get(R"(/(.*))", [](const httplib::Request& req, httplib::Response& res) {
      const std::string file = req.matches[1].length() == 0 ? "index.html" : std::string(req.matches[1]);
      ServeEmbedded("frontend/" + file, res);
    });
  }

  ~Impl() override { Stop(); }

  Status Start() {
    if (token_.empty()) return Fail("관리 화면 연결 토큰을 만들 수 없습니다");
    // Binding to any port lets the system pick a free one; a failed bind comes back as a
    // non-positive value.
    port_ = server_.bind_to_any_port("127.0.0.1");
    if (port_ <= 0) return Fail("관리 화면 서버를 시작할 수 없습니다");
    // listenEnded_ is set when listening returns, even if it fails at once, so the wait loop below
    // cannot spin forever on a listener that never runs.
    thread_ = std::jthread([this] {
      server_.listen_after_bind();
      listenEnded_ = true;
    });
    // stop() before the listener runs would be lost and leave it running: wait for it.
    while (!server_.is_running() && !listenEnded_) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return Ok();
  }

  // Safe to call twice: stopped_ makes later calls return at once. Setting it also turns new event
  // streams away with 503 and lets waiting dialogs return an empty path. Closing the queues ends
  // each open stream at its next empty poll.
  void Stop() {
    {
      std::lock_guard lock(mu_);
      if (stopped_) return;
      stopped_ = true;
      for (auto& q : clients_) q->Close();
      clients_.clear();
    }
    dialogCv_.notify_all();
    server_.stop();
    if (thread_.joinable()) thread_.join();
  }

  // The frame is built before taking the lock. For event "x" with payload null it reads: data:
  // {"event":"x","payload":null} followed by a blank line.
  void Emit(std::string_view event, const Json& payload) {
    const std::string frame =
        "data: " + DumpJson(Json{{"event", std::string(event)}, {"payload", payload}}) + "\n\n";
    std::lock_guard lock(mu_);
    for (auto& q : clients_) q->Push(frame);  // a full queue drops: never wait for a page
  }

  Result<std::string> OpenFile(const std::string& title, const std::vector<FileFilter>& filters) override {
    return Ask("open", title, "", filters);
  }
  Result<std::string> SaveFile(const std::string& title, const std::string& proposedName,
                               const std::vector<FileFilter>& filters) override {
    return Ask("save", title, proposedName, filters);
  }

  // Left public so that Bridge's forwarding methods can read them directly.
  int port_ = 0;
  const BindingTable& table_;
  const std::string token_;

 private:
  bool HostAllowed(const std::string& host) const {
    const std::string port = ":" + std::to_string(port_);
    return host == "127.0.0.1" + port || host == "localhost" + port;
  }

  // A request without an Origin header passes; one that has it must name the loopback page itself.
  bool OriginAllowed(const httplib::Request& req) const {
    if (!req.has_header("Origin")) return true;
    const std::string origin = req.get_header_value("Origin");
    const std::string port = ":" + std::to_string(port_);
    return origin == "http://127.0.0.1" + port || origin == "http://localhost" + port;
  }

  httplib::Server::HandlerResponse CheckPeer(const httplib::Request& req, httplib::Response& res) const {
    if (HostAllowed(req.get_header_value("Host")) && OriginAllowed(req))
      return httplib::Server::HandlerResponse::Unhandled;
    res.status = 403;
    res.set_content("forbidden", "text/plain; charset=utf-8");
    return httplib::Server::HandlerResponse::Handled;
  }

  // A missing header or query value is read as an empty string and compared like any other value.
  bool TokenAllowed(const std::string& presented, httplib::Response& res) const {
    if (SecretsEqual(presented, token_)) return true;
    res.status = 403;
    res.set_content(DumpJson(Json{{"error", "허용되지 않은 요청입니다"}}), "application/json; charset=utf-8");
    return false;
  }

  static void ServeRuntime(httplib::Response& res) {
    const auto script = resources::Find("shell/runtime.js");
    if (!script) {
      res.status = 404;
      return;
    }
    res.set_header("Cache-Control", "no-store");
    res.set_content(std::string(*script), "application/javascript; charset=utf-8");
  }

  // Any path containing ".." is answered with 404 without being looked up.
  static void ServeEmbedded(const std::string& path, httplib::Response& res) {
    const auto data = path.find("..") == std::string::npos ? resources::Find(path) : std::nullopt;
    if (!data) {
      res.status = 404;
      res.set_content("not found", "text/plain; charset=utf-8");
      return;
    }
    res.set_header("Cache-Control", "no-store");
    res.set_content(std::string(*data), ContentType(path));
  }

  void HandleCall(const httplib::Request& req, httplib::Response& res) const {
    if (!TokenAllowed(req.get_header_value("X-Bridge-Token"), res)) return;
    BridgeAnswer answer = AnswerBridgeCall(table_, req.matches[1], req.body);
    res.status = answer.status;
    res.set_content(std::move(answer.body), "application/json; charset=utf-8");
  }

  // The stream takes its token from the query string. The ": connected" comment is queued first,
  // so the page receives something at once. The client is registered under mu_ only while stopped_
  // is still false, so no stream can be added after Stop has closed the others.
  void HandleEvents(const httplib::Request& req, httplib::Response& res) {
    if (!TokenAllowed(req.get_param_value("token"), res)) return;
    auto queue = std::make_shared<EventQueue>(kEventQueueCapacity);
    queue->Push(": connected\n\n");
    {
      std::lock_guard lock(mu_);
      if (stopped_) {
        res.status = 503;
        return;
      }
      clients_.push_back(queue);
    }
    res.set_header("Cache-Control", "no-store");
    res.set_chunked_content_provider(
        "text/event-stream",
        [queue, idle = 0](std::size_t, httplib::DataSink& sink) mutable {
          auto frame = queue->Pop(kEventPoll);
          if (!frame) {
            if (queue->closed()) {
              sink.done();
              return true;
            }
            if (++idle < kHeartbeatPolls) return true;
            frame = ": keep-alive\n\n";
          }
          idle = 0;
          return sink.write(frame->data(), frame->size());
        },
        [this, queue](bool) { RemoveClient(queue); });
  }

  // A dialog asked of a page that has gone away would wait forever: when the last page
  // disconnects, the open dialogs count as cancelled.
  void RemoveClient(const std::shared_ptr<EventQueue>& queue) {
    {
      std::lock_guard lock(mu_);
      std::erase(clients_, queue);
      if (!clients_.empty()) return;
      // Only the slots still waiting are set to "", so their Ask calls return an empty path, the
      // same result as a cancelled dialog.
      for (auto& [id, answer] : answers_)
        if (!answer) answer = "";
    }
    dialogCv_.notify_all();
  }

  Result<std::string> Ask(const char* kind, const std::string& title, const std::string& proposedName,
                          const std::vector<FileFilter>& filters) {
    Json filterList = Json::array();
    for (const auto& f : filters) filterList.push_back(Json{{"displayName", f.displayName}, {"pattern", f.pattern}});
    std::int64_t id;
    {
      std::lock_guard lock(mu_);
      // Without a connected page, nobody could answer, so the dialog is refused at once. Ids start
      // at 1 and grow by one per dialog.
      if (clients_.empty()) return Fail("파일 대화 상자를 열 수 없습니다: 관리 화면이 연결되어 있지 않습니다");
      id = ++nextDialogId_;
      // The slot exists before the event goes out, so an answer that arrives quickly still finds
      // it.
      answers_[id] = std::nullopt;
    }
    Emit("dialog-request",
         Json{{"id", id}, {"kind", kind}, {"title", title}, {"proposedName", proposedName}, {"filters", filterList}});
    std::unique_lock lock(mu_);
    // Only Ask erases a slot, so answers_[id] always reads an existing entry here. It wakes on an
    // answer, on a cancellation by RemoveClient, or on Stop.
    dialogCv_.wait(lock, [&] { return stopped_ || answers_[id].has_value(); });
    std::string path = answers_[id].value_or("");
    answers_.erase(id);
    return path;
  }

  void HandleDialogAnswer(const httplib::Request& req, httplib::Response& res) {
    if (!TokenAllowed(req.get_header_value("X-Bridge-Token"), res)) return;
    // The route pattern allows only digits here.
    const std::int64_t id = std::stoll(req.matches[1]);
    const Json body = Json::parse(req.body, nullptr, false);
    std::string path;
    // A malformed body, a missing or non-string "path", or "cancelled": true all leave the path
    // empty, which is how a cancellation is recorded.
    if (!body.is_discarded() && body.is_object() && body.contains("path") && body["path"].is_string() &&
        !body.value("cancelled", false))
      path = body["path"].get<std::string>();
    {
      std::lock_guard lock(mu_);
      const auto it = answers_.find(id);
      // An unknown id, or one whose Ask has already returned and erased it, gets 404.
      if (it == answers_.end()) {
        res.status = 404;
        return;
      }
      it->second = path;
    }
    dialogCv_.notify_all();
    res.set_content(DumpJson(Json{{"result", nullptr}}), "application/json; charset=utf-8");
  }

  httplib::Server server_;
  std::atomic<bool> listenEnded_{false};
  std::jthread thread_;
  std::mutex mu_;
  bool stopped_ = false;
  std::vector<std::shared_ptr<EventQueue>> clients_;
  std::condition_variable dialogCv_;
  std::int64_t nextDialogId_ = 0;
  // Holds nullopt while a dialog waits and a string once it is answered, where "" means cancelled.
  std::map<std::int64_t, std::optional<std::string>> answers_;
};

Bridge::Bridge(const BindingTable& table, std::string token) : impl_(std::make_unique<Impl>(table, std::move(token))) {}
Bridge::~Bridge() = default;

Status Bridge::Start() { return impl_->Start(); }
void Bridge::Stop() { impl_->Stop(); }
int Bridge::port() const { return impl_->port_; }
const std::string& Bridge::token() const { return impl_->token_; }

std::string Bridge::ManagerUrl() const {
  // The token travels in the URL fragment, which browsers do not send in the request, so only the
  // page's own script can read it.
  return "http://127.0.0.1:" + std::to_string(impl_->port_) + "/#token=" + impl_->token_;
}

void Bridge::Emit(std::string_view event, const std::optional<std::string>& text) {
  // Without text, the event carries a JSON null payload.
  impl_->Emit(event, text ? Json(*text) : Json(nullptr));
}

FileDialogs& Bridge::pageDialogs() { return *impl_; }

}  // namespace chorwell
