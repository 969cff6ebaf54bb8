// The process-wide logger and the console channel.
//
// Log() writes one complete line "YYYY/MM/DD HH:MM:SS <message>\n" (local time) in one
// call to the installed LogWriter; the default writer is standard output. The program
// installs its fan-out writer at start-up (SetLogWriter). Console() prints a line to
// standard output only, bypassing the fan-out (start-up tracing, persistence warnings).
// Both are safe from any thread: the logger serialises its writes, so a writer sees one
// line at a time. A writer must not block for long and must not log itself.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include <fmt/format.h>

namespace chorwell {

class LogWriter {
 public:
  virtual ~LogWriter() = default;
  // Receives one whole line, prefix and trailing newline included.
  virtual void Write(std::string_view line) = 0;
};

// Replaces the logger's output; nullptr restores standard output.
void SetLogWriter(std::shared_ptr<LogWriter> writer);

// Logs one message (the date prefix and newline are added).
void LogLine(std::string_view message);

template <class... Args>
void Log(fmt::format_string<Args...> format, Args&&... args) {
  LogLine(fmt::format(format, std::forward<Args>(args)...));
}

// Writes text to standard output as it is (no prefix, no added newline).
void ConsoleWrite(std::string_view text);

template <class... Args>
void Console(fmt::format_string<Args...> format, Args&&... args) {
  ConsoleWrite(fmt::format(format, std::forward<Args>(args)...));
}

// Writes text to standard error as it is.
void ConsoleError(std::string_view text);

}  // namespace chorwell
