#include "web/http_listener.h"

#include <httplib.h>

#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>

#include <fmt/format.h>

#include "core/logger.h"
#include "core/text.h"
#include "web/connection_reactor.h"
#include "web/http_util.h"

namespace chorwell {
namespace {

constexpr const char* kAllInterfaces = "0.0.0.0";

// Bodies of the answers cpp-httplib produces itself (malformed requests, limits).
std::string TextForStatus(int status) {
  switch (status) {
    case 400: return "400 잘못된 요청입니다.";
    case 404: return "404 page not found";
    case 413: return fmt::format("413 요청 본문이 너무 큽니다 (최대 {}MB).", kMaxRequestBody / (1024 * 1024));
    case 414: return "414 요청 주소가 너무 깁니다.";
    case 416: return "416 요청한 범위를 보낼 수 없습니다.";
    default: return fmt::format("{} 요청을 처리할 수 없습니다.", status);
  }
}

// cpp-httplib listens with a backlog of 5: a burst of new connections (a few browsers
// opening their parallel connections) overflows it and clients wait for SYN retries of
// one, two, four seconds. Listening again on the bound socket raises the backlog.
void WidenBacklogOf(socket_t sock) {
  if (sock != INVALID_SOCKET) ::listen(sock, SOMAXCONN);
}

// The TLS server: cpp-httplib's own, one pool thread per open connection.
class TlsServer final : public httplib::SSLServer {
 public:
  using SSLServer::SSLServer;
  void WidenBacklog() { WidenBacklogOf(svr_sock_.load()); }
};

// True when poll reports the event within the time-out.
bool WaitFor(int fd, short event, std::chrono::milliseconds timeout) {
  pollfd p{fd, event, 0};
  int ready = 0;
  do {
    ready = ::poll(&p, 1, static_cast<int>(timeout.count()));
  } while (ready < 0 && errno == EINTR);
  return ready > 0;
}

// One plain connection as cpp-httplib's request processing reads and writes it: first the
// bytes the reactor already read, then the socket, with a time-out on every wait.
class ConnectionStream final : public httplib::Stream {
 public:
  ConnectionStream(int fd, std::string pending, std::chrono::milliseconds readTimeout,
                   std::chrono::milliseconds writeTimeout)
      : fd_(fd), buffer_(std::move(pending)), readTimeout_(readTimeout), writeTimeout_(writeTimeout) {}

  bool is_readable() const override { return pos_ < buffer_.size() || WaitFor(fd_, POLLIN, readTimeout_); }
  bool is_writable() const override { return WaitFor(fd_, POLLOUT, writeTimeout_) && peerStillThere(); }

  ssize_t read(char* ptr, size_t size) override {
    if (pos_ >= buffer_.size()) {
      buffer_.clear();
      pos_ = 0;
      if (!WaitFor(fd_, POLLIN, readTimeout_)) return -1;
      buffer_.resize(kChunk);
      ssize_t got = 0;
      do {
        got = ::recv(fd_, buffer_.data(), kChunk, 0);
      } while (got < 0 && errno == EINTR);
      buffer_.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
      if (got <= 0) return got;
    }
    const std::size_t n = std::min(size, buffer_.size() - pos_);
    std::memcpy(ptr, buffer_.data() + pos_, n);
    pos_ += n;
    return static_cast<ssize_t>(n);
  }

  ssize_t write(const char* ptr, size_t size) override {
    if (!WaitFor(fd_, POLLOUT, writeTimeout_)) return -1;
    ssize_t sent = 0;
    do {
      sent = ::send(fd_, ptr, size, MSG_NOSIGNAL);
    } while (sent < 0 && errno == EINTR);
    return sent;
  }

  void get_remote_ip_and_port(std::string& ip, int& port) const override { addressOf(::getpeername, ip, port); }
  void get_local_ip_and_port(std::string& ip, int& port) const override { addressOf(::getsockname, ip, port); }
  socket_t socket() const override { return fd_; }

  // The bytes read from the socket that no request consumed (a pipelined next request).
  std::string TakeUnread() { return pos_ < buffer_.size() ? buffer_.substr(pos_) : std::string(); }

 private:
  static constexpr std::size_t kChunk = 16 * 1024;

  // A readable socket that reads as ended means the client closed its side.
  bool peerStillThere() const {
    if (!WaitFor(fd_, POLLIN, std::chrono::milliseconds(0))) return true;
    char byte = 0;
    return ::recv(fd_, &byte, 1, MSG_PEEK | MSG_DONTWAIT) != 0;
  }

  void addressOf(int (*name)(int, sockaddr*, socklen_t*), std::string& ip, int& port) const {
    sockaddr_storage addr{};
    socklen_t length = sizeof(addr);
    if (name(fd_, reinterpret_cast<sockaddr*>(&addr), &length) != 0) return;
    char host[NI_MAXHOST] = {};
    char service[NI_MAXSERV] = {};
    if (::getnameinfo(reinterpret_cast<sockaddr*>(&addr), length, host, sizeof(host), service, sizeof(service),
                      NI_NUMERICHOST | NI_NUMERICSERV) != 0) {
      return;
    }
    ip = host;
    port = std::atoi(service);
  }

  int fd_;
  std::string buffer_;
  std::size_t pos_ = 0;
  std::chrono::milliseconds readTimeout_;
  std::chrono::milliseconds writeTimeout_;
};

// Hands every accepted connection to the reactor at once, on the accepting thread; at the
// end of the run it shuts the reactor down (which finishes the requests in progress).
class ReactorQueue final : public httplib::TaskQueue {
 public:
  explicit ReactorQueue(ConnectionReactor& reactor) : reactor_(reactor) {}
  void enqueue(std::function<void()> adopt) override { adopt(); }
  void shutdown() override { reactor_.Shutdown(); }

 private:
  ConnectionReactor& reactor_;
};

// The plain-HTTP server: cpp-httplib parses and answers each request, but connections
// wait for their requests in the reactor (connection_reactor.h) instead of each holding
// a pool thread, so idle keep-alive clients and slow request heads cost no thread.
class PlainServer final : public httplib::Server {
 public:
  PlainServer() {
    new_task_queue = [this] {
      reactor_ = std::make_unique<ConnectionReactor>(Limits(), [this](ReactorConnection& c, bool stopping) {
        return serveOne(c, stopping);
      });
      return new ReactorQueue(*reactor_);
    };
  }
  ~PlainServer() override { reactor_.reset(); }

  void WidenBacklog() { WidenBacklogOf(svr_sock_.load()); }

 private:
  static ReactorLimits Limits();

  // Called on the accepting thread for each new connection.
  bool process_and_close_socket(socket_t sock) override {
    reactor_->Adopt(sock);
    return true;
  }

  bool serveOne(ReactorConnection& connection, bool stopping) {
    ConnectionStream stream(connection.fd, std::move(connection.pending), std::chrono::seconds(kReadTimeoutSeconds),
                            std::chrono::seconds(kWriteTimeoutSeconds));
    const bool last =
        stopping || svr_sock_.load() == INVALID_SOCKET || connection.served + 1 >= keep_alive_max_count_;
    bool closed = false;
    const bool ok = process_request(stream, last, closed, [](httplib::Request&) {});
    ++connection.served;
    connection.pending = stream.TakeUnread();
    return ok && !closed && !last;
  }

  std::unique_ptr<ConnectionReactor> reactor_;
};

// The soft limit of open files, raised to the hard limit (many clients, one socket each).
std::size_t RaiseOpenFileLimit() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return 1024;
  if (limit.rlim_cur < limit.rlim_max) {
    rlimit raised = limit;
    raised.rlim_cur = limit.rlim_max;
    if (::setrlimit(RLIMIT_NOFILE, &raised) == 0) limit = raised;
  }
  return limit.rlim_cur == RLIM_INFINITY ? std::size_t{1} << 20 : static_cast<std::size_t>(limit.rlim_cur);
}

ReactorLimits PlainServer::Limits() {
  static const std::size_t openFiles = RaiseOpenFileLimit();
  ReactorLimits limits;
  limits.workers = kWorkerThreads;
  limits.headTimeout = std::chrono::seconds(kReadTimeoutSeconds);
  limits.keepAliveTimeout = std::chrono::seconds(kKeepAliveSeconds);
  // Room for the board files, the log and the program's other descriptors.
  limits.maxConnections = std::clamp<std::size_t>(openFiles > 512 ? openFiles - 256 : 256, 256, 60000);
  return limits;
}

void WidenBacklog(httplib::Server& server, bool tls) {
  if (tls) {
    static_cast<TlsServer&>(server).WidenBacklog();
  } else {
    static_cast<PlainServer&>(server).WidenBacklog();
  }
}

// Content-Length, when present, is one decimal number of at most 18 digits, the same in
// every Content-Length header of the request.
bool HasValidContentLength(const httplib::Request& req) {
  const std::size_t count = req.get_header_value_count("Content-Length");
  if (count == 0) return true;
  const std::string first = req.get_header_value("Content-Length", 0);
  if (first.empty() || first.size() > 18) return false;
  if (!std::all_of(first.begin(), first.end(), [](char c) { return c >= '0' && c <= '9'; })) return false;
  for (std::size_t i = 1; i < count; ++i) {
    if (req.get_header_value("Content-Length", i) != first) return false;
  }
  return true;
}

std::optional<std::string> UnreadableFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (in) return std::nullopt;
  return fmt::format("open {}: {}", path, std::strerror(errno));
}

// Reads the whole body into the request (multipart parts into its files); the size limit
// of the server applies. The request object is not const: cpp-httplib hands handlers a
// const reference to its own mutable request.
bool ReadBody(const httplib::Request& req, httplib::Response&, const httplib::ContentReader& reader) {
  auto& request = const_cast<httplib::Request&>(req);
  if (!req.is_multipart_form_data()) {
    return reader([&request](const char* data, std::size_t size) {
      request.body.append(data, size);
      return true;
    });
  }
  httplib::MultipartFormDataItems parts;
  const bool ok = reader(
      [&parts](const httplib::MultipartFormData& part) {
        parts.push_back(part);
        return true;
      },
      [&parts](const char* data, std::size_t size) {
        if (parts.empty()) return false;
        parts.back().content.append(data, size);
        return true;
      });
  for (auto& part : parts) request.files.emplace(part.name, std::move(part));
  return ok;
}

}  // namespace

std::unique_ptr<HttpListener> HttpListener::Open(const ListenerOptions& options, Dispatch dispatch) {
  std::unique_ptr<HttpListener> listener(new HttpListener());
  std::int64_t port = -1;
  if (!text::ParseInt(options.port, port) || port < 0 || port > 65535) {
    listener->setupError_ = fmt::format("잘못된 포트 번호입니다: \"{}\"", options.port);
    return listener;
  }
  listener->tls_ = options.tls;
  if (options.tls) {
    if (auto bad = UnreadableFile(options.certPath)) {
      listener->setupError_ = "TLS 인증서를 읽을 수 없습니다: " + *bad;
      return listener;
    }
    if (auto bad = UnreadableFile(options.keyPath)) {
      listener->setupError_ = "TLS 개인 키를 읽을 수 없습니다: " + *bad;
      return listener;
    }
    auto server = std::make_unique<TlsServer>(options.certPath.c_str(), options.keyPath.c_str());
    if (!server->is_valid()) {
      listener->setupError_ = fmt::format("TLS 인증서와 개인 키를 불러올 수 없습니다 (PEM 형식인지, 서로 짝이 맞는지 확인하세요): {}, {}",
                                          options.certPath, options.keyPath);
      return listener;
    }
    listener->server_ = std::move(server);
  } else {
    listener->server_ = std::make_unique<PlainServer>();
  }
  listener->configure(std::move(dispatch));

  errno = 0;
  bool bound = false;
  if (port == 0) {
    const int chosen = listener->server_->bind_to_any_port(kAllInterfaces);
    bound = chosen > 0;
    if (bound) listener->port_ = chosen;
  } else {
    bound = listener->server_->bind_to_port(kAllInterfaces, static_cast<int>(port));
    if (bound) listener->port_ = static_cast<int>(port);
  }
  if (bound) {
    WidenBacklog(*listener->server_, options.tls);
  } else {
    const int err = errno;
    listener->setupError_ =
        fmt::format("listen tcp :{}: {}", options.port, err ? std::strerror(err) : "포트를 열 수 없습니다");
  }
  return listener;
}

void HttpListener::configure(Dispatch dispatch) {
  httplib::Server& s = *server_;
  // The plain server brings its own connection handling (PlainServer above).
  if (tls_) s.new_task_queue = [] { return new httplib::ThreadPool(kWorkerThreads); };
  s.set_payload_max_length(kMaxRequestBody);
  s.set_read_timeout(kReadTimeoutSeconds, 0);
  s.set_write_timeout(kWriteTimeoutSeconds, 0);
  s.set_keep_alive_timeout(kKeepAliveSeconds);
  s.set_keep_alive_max_count(kKeepAliveRequests);
  // Headers and body go out in separate writes; without TCP_NODELAY the second waits for
  // the client's delayed acknowledgement (about 40 ms per response on a kept-alive line).
  s.set_tcp_nodelay(true);
  // cpp-httplib's default also sets SO_REUSEPORT, which lets a second server bind a port
  // that is already serving and silently split its connections; keep only SO_REUSEADDR.
  s.set_socket_options([](socket_t sock) {
    int yes = 1;
    setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof(yes));
  });

  // cpp-httplib matches its handler patterns with std::regex_match, whose recursion grows
  // with the length of the path (a long path overflows the stack). Every request is
  // therefore routed under the fixed path "/"; the dispatch function routes on the real
  // path, which it reads from the request target.
  //
  // It also refuses a body length that is not one plain decimal number before any body is
  // read: cpp-httplib would take such a length for 0 and read the body as the next request.
  s.set_pre_routing_handler([](const httplib::Request& req, httplib::Response& res) {
    if (!HasValidContentLength(req)) {
      WriteText(res, 400, TextForStatus(400));
      res.set_header("Connection", "close");
      return httplib::Server::HandlerResponse::Handled;
    }
    const_cast<httplib::Request&>(req).path = "/";  // the request object itself is not const
    return httplib::Server::HandlerResponse::Unhandled;
  });
  const auto shared = std::make_shared<Dispatch>(std::move(dispatch));
  const httplib::Server::Handler handler = [shared](const httplib::Request& req, httplib::Response& res) {
    (*shared)(req, res);
  };
  // Bodies are read here rather than by cpp-httplib's own form reading, which refuses any
  // urlencoded body above 8 KB (a post of about 900 Hangul syllables).
  const httplib::Server::HandlerWithContentReader bodyHandler =
      [shared](const httplib::Request& req, httplib::Response& res, const httplib::ContentReader& reader) {
        if (!ReadBody(req, res, reader)) {
          if (res.status < 400) res.status = 400;
          return;
        }
        (*shared)(req, res);
      };
  s.Get("/", handler);
  s.Options("/", handler);
  s.Post("/", bodyHandler);
  s.Put("/", bodyHandler);
  s.Patch("/", bodyHandler);
  s.Delete("/", bodyHandler);

  s.set_error_handler(httplib::Server::HandlerWithResponse([](const httplib::Request&, httplib::Response& res) {
    if (!res.body.empty()) return httplib::Server::HandlerResponse::Unhandled;
    WriteText(res, res.status, TextForStatus(res.status));
    return httplib::Server::HandlerResponse::Handled;
  }));
  s.set_exception_handler([](const httplib::Request& req, httplib::Response& res, std::exception_ptr error) {
    std::string what = "알 수 없는 예외";
    try {
      if (error) std::rethrow_exception(error);
    } catch (const std::exception& e) {
      what = e.what();
    } catch (...) {
    }
    Log("[ERROR] 요청 처리 중 예외 ({} {}): {}", req.method, req.target.substr(0, 200), what);
    res.headers.clear();
    WriteText(res, 500, "Internal Server Error");
  });
}

HttpListener::~HttpListener() {
  closing_.request_stop();
  if (!stopCalled_) Shutdown(std::chrono::seconds(5));
  if (thread_.joinable()) thread_.join();
}

void HttpListener::Serve(std::function<void()> onStart, std::function<void(const std::string&)> onError) {
  {
    std::lock_guard lock(mu_);
    finished_ = false;
  }
  thread_ = std::jthread([this, onStart = std::move(onStart), onError = std::move(onError)] {
    onStart();
    if (setupError_) {
      onError(*setupError_);
    } else if (!server_->listen_after_bind() && !stopRequested_) {
      onError("연결을 받는 중 오류가 발생했습니다");
    }
    markFinished();
  });
}

void HttpListener::markFinished() {
  {
    std::lock_guard lock(mu_);
    finished_ = true;
  }
  cv_.notify_all();
}

bool HttpListener::Finished() const {
  std::lock_guard lock(mu_);
  return finished_;
}

bool HttpListener::waitUntilAccepting(std::chrono::steady_clock::time_point deadline) {
  while (!server_->is_running()) {
    std::unique_lock lock(mu_);
    if (cv_.wait_for(lock, std::chrono::milliseconds(5), [this] { return finished_; })) return false;
    if (std::chrono::steady_clock::now() >= deadline) return false;
  }
  return true;
}

bool HttpListener::Shutdown(std::chrono::milliseconds deadline) {
  const auto end = std::chrono::steady_clock::now() + deadline;
  stopRequested_ = true;
  if (!stopCalled_ && server_ && !setupError_ && waitUntilAccepting(end)) {
    server_->stop();
    stopCalled_ = true;
  }
  std::unique_lock lock(mu_);
  return cv_.wait_until(lock, end, [this] { return finished_; });
}

}  // namespace chorwell
