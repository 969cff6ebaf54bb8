/*
 * Writes each line to the console, the window and the web stream in turn, swallowing every
 * exception so no target blocks the others.
 */
#include "app/window_log_writer.h"

#include <string>

namespace chorwell {

void WindowLogWriter::Write(std::string_view line) {
  try {
    ConsoleWrite(line);
  } catch (...) {
  }
  if (window_) {
    try {
      window_->Emit("log-event", std::string(line));
    } catch (...) {
    }
  }
  if (auto* web = web_.load()) {
    try {
      web->BroadcastLog(line);
    } catch (...) {
    }
  }
}

}  // namespace chorwell
