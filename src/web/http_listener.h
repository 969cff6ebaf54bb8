// HttpListener: one run of the web board's HTTP(S) listener on cpp-httplib.
//
// Open creates the server (TLS from PEM files when asked), applies the protective limits
// (request body size, read/write time-outs, keep-alive limits, a fixed pool of workers)
// and binds the port at once, so a stop can never race a listener that has not started
// yet. Plain-HTTP connections wait for their requests in an epoll reactor
// (connection_reactor.h), so idle keep-alive clients and slow request heads hold no
// worker; over TLS each open connection holds a pool thread. Serve runs the accept loop
// on its own thread; every request, whatever its method and path, goes to the one
// dispatch function. Shutdown stops accepting and waits, up to a deadline, for open
// requests to end.
//
// Thread-safety: Open, Serve, Shutdown and destruction are called by one owner (the web
// server, under its lifecycle lock); dispatch runs concurrently on the pool threads.
#pragma once

#include <chrono>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>

namespace httplib {
class Server;
struct Request;
struct Response;
}  // namespace httplib

namespace chorwell {

struct ListenerOptions {
  std::string port;  // decimal; "0" picks a free port
  bool tls = false;
  std::string certPath;
  std::string keyPath;
};

// Limits of every run.
inline constexpr std::size_t kMaxRequestBody = 4 * 1024 * 1024;
inline constexpr std::size_t kWorkerThreads = 64;
inline constexpr int kReadTimeoutSeconds = 10;
inline constexpr int kWriteTimeoutSeconds = 10;
inline constexpr int kKeepAliveSeconds = 5;
inline constexpr std::size_t kKeepAliveRequests = 100;

class HttpListener {
 public:
  using Dispatch = std::function<void(const httplib::Request&, httplib::Response&)>;

  // Never fails: a server that could not be created or bound carries the reason, which
  // Serve reports through onError.
  static std::unique_ptr<HttpListener> Open(const ListenerOptions& options, Dispatch dispatch);
  ~HttpListener();
  HttpListener(const HttpListener&) = delete;
  HttpListener& operator=(const HttpListener&) = delete;

  // Starts the accept loop on its own thread: onStart first, then serving; a failure to
  // serve that is not a requested shutdown goes to onError.
  void Serve(std::function<void()> onStart, std::function<void(const std::string&)> onError);

  // The bound port, 0 when binding failed.
  int Port() const { return port_; }
  bool IsTls() const { return tls_; }

  // Stops accepting and closes idle connections, then waits until every open request has
  // ended or the deadline passes. True when the run ended within the deadline.
  bool Shutdown(std::chrono::milliseconds deadline);
  bool Finished() const;

  // Set when the owner is discarding this run for good (not by a mere Shutdown):
  // long-lived responses (event streams) watch it to end themselves.
  std::stop_token Closing() const { return closing_.get_token(); }

 private:
  HttpListener() = default;
  void configure(Dispatch dispatch);
  void markFinished();
  // Waits until the accept loop runs (or the run ended) so that stop() takes effect.
  bool waitUntilAccepting(std::chrono::steady_clock::time_point deadline);

  std::unique_ptr<httplib::Server> server_;
  std::optional<std::string> setupError_;
  int port_ = 0;
  bool tls_ = false;
  std::atomic<bool> stopRequested_{false};
  bool stopCalled_ = false;

  mutable std::mutex mu_;
  std::condition_variable cv_;
  bool finished_ = true;
  std::stop_source closing_;
  std::jthread thread_;
};

}  // namespace chorwell
