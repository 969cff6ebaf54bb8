/*
 * Sends every log record through one spdlog logger whose single sink formats the line and hands it
 * to a LogWriter that can be swapped, with standard output as the default. SetLogWriter replaces
 * the writer under the sink's own mutex while records keep flowing. Each record copies the writer
 * pointer before writing, so a writer that has been replaced stays alive until its line is done.
 * ConsoleWrite and ConsoleError share one mutex, and the default writer also goes through
 * ConsoleWrite, so console text and default log lines never interleave within a call.
 */
#include "core/logger.h"

#include <cstdio>
#include <mutex>

#include <spdlog/details/null_mutex.h>
#include <spdlog/pattern_formatter.h>
#include <spdlog/sinks/base_sink.h>
#include <spdlog/spdlog.h>

namespace chorwell {
namespace {

class StdoutWriter final : public LogWriter {
 public:
  void Write(std::string_view line) override { ConsoleWrite(line); }
};

// Formats each record as one line and hands it to the installed writer. base_sink's
// mutex serialises records, so the writer is called for one line at a time.
class FanOutSink final : public spdlog::sinks::base_sink<std::mutex> {
 public:
  FanOutSink() {
    set_formatter(std::make_unique<spdlog::pattern_formatter>("%Y/%m/%d %H:%M:%S %v",
                                                              spdlog::pattern_time_type::local, "\n"));
  }

  void SetWriter(std::shared_ptr<LogWriter> writer) {
    std::lock_guard lock(writerMu_);
    // A null writer falls back to a new StdoutWriter, so writer_ is never null and sink_it_ can
    // call it without a check.
    writer_ = writer ? std::move(writer) : std::make_shared<StdoutWriter>();
  }

 protected:
  void sink_it_(const spdlog::details::log_msg& msg) override {
    spdlog::memory_buf_t buf;
    formatter_->format(msg, buf);
    // The writer is copied under writerMu_ and called outside it, so SetWriter never waits on a
    // slow Write, and the old writer outlives the line it is writing.
    std::shared_ptr<LogWriter> writer;
    {
      std::lock_guard lock(writerMu_);
      writer = writer_;
    }
    try {
      writer->Write(std::string_view(buf.data(), buf.size()));
    } catch (...) {
      // A failing output never fails the logger.
    }
  }
  void flush_() override {}

 private:
  std::mutex writerMu_;
  std::shared_ptr<LogWriter> writer_ = std::make_shared<StdoutWriter>();
};

struct LoggerState {
  std::shared_ptr<FanOutSink> sink = std::make_shared<FanOutSink>();
  std::shared_ptr<spdlog::logger> logger = std::make_shared<spdlog::logger>("chorwell", sink);
  // Trace lets every level through the logger; LogLine itself only logs at info level.
  LoggerState() { logger->set_level(spdlog::level::trace); }
};

LoggerState& State() {
  // A function-local static is built on first use, and its initialisation is thread-safe under
  // C++11 rules.
  static LoggerState state;
  return state;
}

std::mutex& ConsoleMutex() {
  static std::mutex mu;
  return mu;
}

}  // namespace

void SetLogWriter(std::shared_ptr<LogWriter> writer) { State().sink->SetWriter(std::move(writer)); }

void LogLine(std::string_view message) { State().logger->info("{}", message); }

void ConsoleWrite(std::string_view text) {
  std::lock_guard lock(ConsoleMutex());
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
}

void ConsoleError(std::string_view text) {
  std::lock_guard lock(ConsoleMutex());
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
}

}  // namespace chorwell
