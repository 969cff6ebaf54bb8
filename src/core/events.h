// Window events: the channel from the program to the manager page.
//
// EventEmitter is implemented by the desktop shell; services and App emit through it.
// Events: "log-event" (a log line), "newPost", "newComment", "configUpdated" (no text),
// "debug_log" (a text). Implementations must be safe to call from any thread and must
// not block on a slow page.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace chorwell {

class EventEmitter {
 public:
  virtual ~EventEmitter() = default;
  virtual void Emit(std::string_view event, const std::optional<std::string>& text) = 0;
};

}  // namespace chorwell

namespace chorwell {

// Receives every log line for the web board's live-log stream. Must never block and
// never log.
class LogBroadcaster {
 public:
  virtual ~LogBroadcaster() = default;
  virtual void BroadcastLog(std::string_view line) = 0;
};

}  // namespace chorwell
