// A stand-in chat-completions server for tests and for trying the program without a
// model: it answers POST /v1/chat/completions like an OpenAI-style server.
//
// It listens on 127.0.0.1 (an ephemeral port unless one is given) on its own thread,
// answers each request with the next scripted reply (or, when the script is empty, with
// its responder's reply), and records every request it received. Faults: an HTML page,
// invalid JSON, an error object, empty choices, any status, a delay, a reply held until
// the test releases it, a body that drips out one byte at a time, and refusing connections
// (Refuse stops listening).
//
// Thread-safety: all methods may be called from any thread while requests are served.
// The destructor stops the server, wakes held replies and joins its thread.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace httplib {
class Server;
}

namespace chorwell::testing {

struct FakeReply {
  int status = 200;
  std::string contentType = "application/json";
  std::string body;
  std::chrono::milliseconds delay{0};  // wait before answering (cut short by Refuse)
  bool hold = false;                   // wait until ReleaseHeld() (or Refuse) before answering
  bool truncate = false;               // announce a longer body, send this one, drop the connection
  std::chrono::milliseconds drip{0};   // send the body one byte at a time, this long apart (cut short by Refuse)

  // A normal completion whose first choice carries content.
  static FakeReply Content(const std::string& content);
  static FakeReply Html(int status = 502);
  static FakeReply InvalidJson();
  static FakeReply ErrorObject(const std::string& message, int status = 500);
  static FakeReply EmptyChoices();
  // Headers arrive, then the connection drops in the middle of the body.
  static FakeReply Truncated();
  // A normal completion whose headers come at once and whose body bytes come one at a time.
  static FakeReply Drip(const std::string& content, std::chrono::milliseconds pause);
  static FakeReply Raw(int status, const std::string& body, const std::string& contentType = "application/json");
};

struct RecordedRequest {
  std::string method;
  std::string path;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;

  std::string Header(const std::string& name) const;  // case-insensitive; "" when absent
  // The body as JSON keeping member order (null when it is not JSON).
  nlohmann::ordered_json Json() const;
};

class FakeLLMServer {
 public:
  // Answers a request when no scripted reply is left.
  using Responder = std::function<FakeReply(const RecordedRequest&)>;

  // port 0 picks a free port; host is the address to listen on.
  explicit FakeLLMServer(int port = 0, std::string host = "127.0.0.1");
  ~FakeLLMServer();
  FakeLLMServer(const FakeLLMServer&) = delete;
  FakeLLMServer& operator=(const FakeLLMServer&) = delete;

  // Whether the server is listening (false when the port could not be bound).
  bool ok() const { return port_ > 0; }
  int port() const { return port_; }
  std::string host() const { return host_; }
  std::string portText() const { return std::to_string(port_); }

  void Enqueue(FakeReply reply);
  void SetResponder(Responder responder);

  std::vector<RecordedRequest> requests() const;
  // Blocks until at least n requests arrived (or the timeout passed); whether they did.
  bool WaitForRequests(std::size_t n, std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;
  // Lets every held reply go, now and later.
  void ReleaseHeld();
  // Stops listening: later connections are refused.
  void Refuse();

 private:
  FakeReply NextReply(const RecordedRequest& request);
  void WaitBeforeAnswering(const FakeReply& reply);
  // Waits the pause between two dripped bytes; false when the server is stopping.
  bool WaitBetweenDrops(std::chrono::milliseconds pause);

  std::string host_;
  int port_ = 0;
  std::unique_ptr<httplib::Server> server_;
  std::atomic<bool> listenEnded_{false};
  std::jthread thread_;

  mutable std::mutex mu_;
  mutable std::condition_variable changed_;
  std::deque<FakeReply> script_;
  Responder responder_;
  std::vector<RecordedRequest> requests_;
  bool released_ = false;
  bool stopping_ = false;
};

}  // namespace chorwell::testing
