/*
 * Runs a local chat-completions server for tests. FakeReply factories build response bodies and
 * their faults. FakeLLMServer runs an httplib server on a background thread; its POST handler
 * records each request, takes the next scripted reply or asks the responder, waits out any hold or
 * delay, and sends the body whole, truncated or one byte at a time. One mutex guards the script,
 * responder, recorded requests and the released and stopping flags, and one condition variable
 * wakes every waiter on arrival, release and stop.
 */
#include "support/fake_llm_server.h"

#include <httplib.h>

#include <nlohmann/json.hpp>

namespace chorwell::testing {
namespace {

// Used when the script is empty and no responder is set.
constexpr const char* kDefaultContent = "기본 응답";

// Folds only ASCII A-Z. UTF-8 continuation and lead bytes are all at or above 0x80 and pass
// unchanged, so header names compare case-insensitively without a locale.
std::string LowerAscii(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

}  // namespace

// ordered_json keeps insertion order, so the dumped body lists id, object, model and choices in
// that order, with one choice at index 0.
FakeReply FakeReply::Content(const std::string& content) {
  nlohmann::ordered_json message;
  message["role"] = "assistant";
  message["content"] = content;
  nlohmann::ordered_json choice;
  choice["index"] = 0;
  choice["message"] = std::move(message);
  choice["finish_reason"] = "stop";
  nlohmann::ordered_json body;
  body["id"] = "chatcmpl-fake";
  body["object"] = "chat.completion";
  body["model"] = "fake-model";
  body["choices"] = nlohmann::ordered_json::array();
  body["choices"].push_back(std::move(choice));
  // Compact dump with ensure_ascii false, so Korean content stays raw UTF-8; the replace handler
  // substitutes invalid UTF-8 instead of throwing.
  return Raw(200, body.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace));
}

FakeReply FakeReply::Html(int status) {
  return Raw(status, "<html><head><title>502 Bad Gateway</title></head><body>Bad Gateway</body></html>", "text/html");
}

// The body stops inside a string value, so parsing fails even though the status is 200.
FakeReply FakeReply::InvalidJson() { return Raw(200, "{\"choices\": [{\"message\": {\"content\": \"잘린"); }

FakeReply FakeReply::ErrorObject(const std::string& message, int status) {
  nlohmann::ordered_json error;
  error["message"] = message;
  error["type"] = "server_error";
  nlohmann::ordered_json body;
  body["error"] = std::move(error);
  return Raw(status, body.dump());
}

// The body is valid JSON with status 200, but its choices array has no element.
FakeReply FakeReply::EmptyChoices() { return Raw(200, R"({"id":"chatcmpl-fake","choices":[]})"); }

FakeReply FakeReply::Truncated() {
  // The handler sees truncate and announces more bytes than this body holds.
  FakeReply r = Raw(200, "{\"choices\": [{\"message\": ");
  r.truncate = true;
  return r;
}

FakeReply FakeReply::Drip(const std::string& content, std::chrono::milliseconds pause) {
  FakeReply r = Content(content);
  r.drip = pause;
  return r;
}

FakeReply FakeReply::Raw(int status, const std::string& body, const std::string& contentType) {
  FakeReply r;
  r.status = status;
  r.body = body;
  r.contentType = contentType;
  return r;
}

// The first header matching in arrival order wins. An absent header gives "", the same as a header
// sent empty.
std::string RecordedRequest::Header(const std::string& name) const {
  const std::string wanted = LowerAscii(name);
  for (const auto& [key, value] : headers)
    if (LowerAscii(key) == wanted) return value;
  return {};
}

// With allow_exceptions false, a bad body yields nlohmann's discarded value instead of throwing.
// The last argument leaves comments unaccepted.
nlohmann::ordered_json RecordedRequest::Json() const { return nlohmann::ordered_json::parse(body, nullptr, false, false); }

FakeLLMServer::FakeLLMServer(int port, std::string host) : host_(std::move(host)) {
  server_ = std::make_unique<httplib::Server>();
  server_->Post("/v1/chat/completions", [this](const httplib::Request& req, httplib::Response& res) {
    // Copies the request out of httplib's objects so tests can read it after the connection is
    // gone.
    RecordedRequest request{req.method, req.path, {}, req.body};
    for (const auto& [key, value] : req.headers) request.headers.emplace_back(key, value);
    // NextReply records the request before any waiting, so WaitForRequests already counts a reply
    // that is still held.
    FakeReply reply = NextReply(request);
    WaitBeforeAnswering(reply);
    res.status = reply.status;
    if (reply.truncate) {
      // Declares 64 bytes more than it sends. The provider writes the body once at offset 0 and
      // returns false, which aborts the transfer mid-body.
      res.set_content_provider(reply.body.size() + 64, reply.contentType.c_str(),
                               [body = reply.body](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                 if (offset == 0) sink.write(body.data(), body.size());
                                 return false;  // abort: the connection closes mid-body
                               });
      return;
    }
    if (reply.drip.count() > 0) {
      // Declares the exact length, and httplib calls the provider again with the growing offset.
      // Each call writes one byte, so a 40-byte body takes 40 calls with 39 pauses.
      res.set_content_provider(reply.body.size(), reply.contentType.c_str(),
                               [this, body = reply.body, pause = reply.drip](std::size_t offset, std::size_t,
                                                                             httplib::DataSink& sink) {
                                 // The first byte goes out without a pause. A stop during a later
                                 // pause returns false and ends the transfer.
                                 if (offset > 0 && !WaitBetweenDrops(pause)) return false;
                                 return sink.write(body.data() + offset, 1);
                               });
      return;
    }
    res.set_content(reply.body, reply.contentType.c_str());
  });
  server_->Get("/v1/models", [](const httplib::Request&, httplib::Response& res) {
    res.set_content(R"({"object":"list","data":[{"id":"fake-model","object":"model"}]})", "application/json");
  });
  // bind_to_any_port returns the chosen port, while bind_to_port returns a bool that is mapped to
  // the port or -1. On failure no thread starts and ok() is false.
  if (port == 0) {
    port_ = server_->bind_to_any_port(host_);
  } else {
    port_ = server_->bind_to_port(host_.c_str(), port) ? port : -1;
  }
  if (port_ <= 0) return;
  // listenEnded_ is also set when listen returns at once, so the wait below cannot spin forever.
  thread_ = std::jthread([this] {
    server_->listen_after_bind();
    listenEnded_ = true;
  });
  // Until the loop runs, stop() would do nothing; wait so that Refuse always takes effect.
  while (!server_->is_running() && !listenEnded_) std::this_thread::yield();
}

// Refuse wakes held, delayed and dripping handlers and stops the loop, which lets the join finish.
FakeLLMServer::~FakeLLMServer() {
  Refuse();
  if (thread_.joinable()) thread_.join();
}

void FakeLLMServer::Enqueue(FakeReply reply) {
  std::lock_guard lock(mu_);
  script_.push_back(std::move(reply));
}

void FakeLLMServer::SetResponder(Responder responder) {
  std::lock_guard lock(mu_);
  responder_ = std::move(responder);
}

std::vector<RecordedRequest> FakeLLMServer::requests() const {
  std::lock_guard lock(mu_);
  return requests_;
}

// changed_ is notified for every recorded request. The result is false only if the timeout passed
// with fewer than n requests.
bool FakeLLMServer::WaitForRequests(std::size_t n, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mu_);
  return changed_.wait_for(lock, timeout, [&] { return requests_.size() >= n; });
}

// released_ is never reset, so held replies that arrive later pass straight through.
void FakeLLMServer::ReleaseHeld() {
  std::lock_guard lock(mu_);
  released_ = true;
  changed_.notify_all();
}

void FakeLLMServer::Refuse() {
  {
    std::lock_guard lock(mu_);
    // Setting the flag under the lock means no waiter can check it and then miss the notify.
    stopping_ = true;
    changed_.notify_all();
  }
  if (server_) server_->stop();
}

// The responder is copied under the lock and called outside it, so a slow responder blocks nobody
// else.
FakeReply FakeLLMServer::NextReply(const RecordedRequest& request) {
  Responder responder;
  {
    std::lock_guard lock(mu_);
    requests_.push_back(request);
    changed_.notify_all();
    if (!script_.empty()) {
      FakeReply reply = std::move(script_.front());
      script_.pop_front();
      return reply;
    }
    responder = responder_;
  }
  return responder ? responder(request) : FakeReply::Content(kDefaultContent);
}

// The hold is waited first, then the delay counts from the release. Stopping ends either wait at
// once.
void FakeLLMServer::WaitBeforeAnswering(const FakeReply& reply) {
  std::unique_lock lock(mu_);
  if (reply.hold) changed_.wait(lock, [&] { return released_ || stopping_; });
  if (reply.delay.count() > 0) changed_.wait_for(lock, reply.delay, [&] { return stopping_; });
}

bool FakeLLMServer::WaitBetweenDrops(std::chrono::milliseconds pause) {
  std::unique_lock lock(mu_);
  // wait_for returns true when stopping_ turned true, so the result is inverted: true means keep
  // dripping.
  return !changed_.wait_for(lock, pause, [&] { return stopping_; });
}

}  // namespace chorwell::testing
