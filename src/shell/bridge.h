// The manager bridge: a loopback HTTP server through which the manager page talks to
// App.
//
// It serves the embedded manager page, the avatar tree under "/avarta/", the runtime
// script "/bridge/runtime.js" (App.<Method>(...) as Promises, onEvent(name, cb)),
// POST /bridge/call/<Method> (JSON array in; {"result": ...} or {"error": "text"} out),
// GET /bridge/events (server-sent window events) and the answers of dialogs asked in the
// page. Every /bridge/ request must carry the per-process token (header X-Bridge-Token,
// or ?token= for the event stream); a Host other than the loopback address and port, or
// a foreign Origin, is refused with 403. The token is never logged.
//
// Thread-safety: Emit and the dialogs may be called from any thread; Emit never blocks
// (each page connection has its own bounded queue). Start/Stop from one thread.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/events.h"
#include "core/file_dialogs.h"

namespace chorwell {

class BindingTable;

// The answer to POST /bridge/call/<method> with that body (a JSON array of the arguments;
// empty means none): {"result": ...} or {"error": "text"}, with status 200, or 404 for a
// method the table does not have; status 400 when the body is not a JSON array.
struct BridgeAnswer {
  int status = 200;
  std::string body;
};
BridgeAnswer AnswerBridgeCall(const BindingTable& table, const std::string& method, std::string_view body);

class Bridge final : public EventEmitter {
 public:
  // token: empty for a fresh random one (32 bytes, hex).
  explicit Bridge(const BindingTable& table, std::string token = "");
  ~Bridge() override;
  Bridge(const Bridge&) = delete;
  Bridge& operator=(const Bridge&) = delete;

  // Listens on 127.0.0.1 with an ephemeral port and serves in the background.
  Status Start();
  // Ends the event streams, answers pending dialogs as cancelled, stops serving.
  void Stop();

  int port() const;
  const std::string& token() const;
  // The address the window or browser opens: http://127.0.0.1:<port>/#token=<token>.
  std::string ManagerUrl() const;

  void Emit(std::string_view event, const std::optional<std::string>& text) override;

  // File dialogs asked in the page (browser mode): the call waits for the page's answer.
  FileDialogs& pageDialogs();

 private:
  class Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace chorwell
