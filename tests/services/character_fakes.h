// Test doubles for the character service: a random source that plays back a script of
// draws and records each range asked for, file dialogs that answer from a script and
// record what they were asked, a window that records its events, and a fixed clock.
// Single-threaded test use only.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "core/events.h"
#include "core/file_dialogs.h"
#include "core/random.h"
#include "core/time.h"

namespace chorwell::testing {

// Plays back the scripted draws in order, then answers 0. Every range asked for is
// recorded; a scripted draw outside its range fails the test.
class ScriptedRandom final : public Random {
 public:
  ScriptedRandom() = default;
  explicit ScriptedRandom(std::vector<std::int64_t> script) : script_(script.begin(), script.end()) {}

  std::int64_t Int(std::int64_t n) override {
    ranges.push_back(n);
    if (script_.empty()) return 0;
    const std::int64_t v = script_.front();
    script_.pop_front();
    EXPECT_TRUE(v >= 0 && v < n) << "scripted draw " << v << " outside [0, " << n << ")";
    return v;
  }
  double Double() override { return 0.0; }

  std::vector<std::int64_t> ranges;

 private:
  std::deque<std::int64_t> script_;
};

class ScriptedDialogs final : public FileDialogs {
 public:
  struct Call {
    std::string kind;  // "open" or "save"
    std::string title;
    std::string proposedName;
    std::vector<FileFilter> filters;
  };

  // The next answer of either dialog.
  Result<std::string> answer = std::string();
  std::vector<Call> calls;

  Result<std::string> OpenFile(const std::string& title, const std::vector<FileFilter>& filters) override {
    calls.push_back({"open", title, "", filters});
    return answer;
  }
  Result<std::string> SaveFile(const std::string& title, const std::string& proposedName,
                               const std::vector<FileFilter>& filters) override {
    calls.push_back({"save", title, proposedName, filters});
    return answer;
  }
};

class RecordingWindow final : public EventEmitter {
 public:
  void Emit(std::string_view event, const std::optional<std::string>& text) override {
    events.emplace_back(std::string(event), text.value_or(""));
  }
  std::vector<std::pair<std::string, std::string>> events;
};

class FixedClock final : public Clock {
 public:
  explicit FixedClock(TimePoint t) : now(t) {}
  TimePoint Now() const override { return now; }
  TimePoint now;
};

}  // namespace chorwell::testing
