// WindowLogWriter: the output of the process-wide logger once the program has started.
//
// Each line goes to standard output, to the manager window (event "log-event") when a
// window exists, and to the web board's live-log stream once the web server exists. A
// failing target never fails the logger. The logger calls Write for one line at a time;
// SetBroadcaster may run concurrently with Write (the pointer is atomic).
#pragma once

#include <atomic>
#include <string_view>

#include "core/events.h"
#include "core/logger.h"

namespace chorwell {

class WindowLogWriter final : public LogWriter {
 public:
  explicit WindowLogWriter(EventEmitter* window) : window_(window) {}

  void SetBroadcaster(LogBroadcaster* web) { web_.store(web); }
  void Write(std::string_view line) override;

 private:
  EventEmitter* window_;
  std::atomic<LogBroadcaster*> web_{nullptr};
};

}  // namespace chorwell
