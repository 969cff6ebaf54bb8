// Helpers shared by the LLM tests: a scripted random source, a fixed clock, a fixed
// character, scripted file dialogs and a service wired to the stand-in server.
#pragma once

#include <ctime>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/file_dialogs.h"
#include "core/random.h"
#include "core/time.h"
#include "llm/llm_service.h"
#include "models/records.h"
#include "support/fake_llm_server.h"

namespace chorwell::testing {

// Returns the scripted draws in order; Int 0 and Double 0.99 (no boost, no required
// topic) once the script is used up.
class ScriptedRandom final : public Random {
 public:
  ScriptedRandom(std::vector<std::int64_t> ints = {}, std::vector<double> doubles = {})
      : ints_(ints.begin(), ints.end()), doubles_(doubles.begin(), doubles.end()) {}
  std::int64_t Int(std::int64_t n) override {
    std::lock_guard lock(mu_);
    if (ints_.empty()) return 0;
    const std::int64_t v = ints_.front();
    ints_.pop_front();
    return v % n;
  }
  double Double() override {
    std::lock_guard lock(mu_);
    if (doubles_.empty()) return 0.99;
    const double v = doubles_.front();
    doubles_.pop_front();
    return v;
  }
  void PushDoubles(std::initializer_list<double> values) {
    std::lock_guard lock(mu_);
    doubles_.insert(doubles_.end(), values);
  }

 private:
  std::mutex mu_;
  std::deque<std::int64_t> ints_;
  std::deque<double> doubles_;
};

class FixedClock final : public Clock {
 public:
  explicit FixedClock(TimePoint t) : t_(t) {}
  TimePoint Now() const override { return t_; }

 private:
  TimePoint t_;
};

// The point in time at which the computer's local clock shows the given time.
inline TimePoint LocalTimePoint(int year, int month, int day, int hour, int minute) {
  std::tm tm{};
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_hour = hour;
  tm.tm_min = minute;
  tm.tm_isdst = -1;
  return std::chrono::system_clock::from_time_t(std::mktime(&tm)) + std::chrono::nanoseconds(123456789);
}

inline AICharacter TestCharacter() {
  AICharacter c;
  c.ID = 7;
  c.Nickname = "달빛산책";
  c.Gender = "여성";
  c.Age = 29;
  c.Birthdate = "1996-03-14";
  c.Region = "부산";
  c.Hobby = "독서";
  c.JobCategory = "디자인";
  c.MBTI = "INFP";
  c.AggressionLevel = 3;
  c.FormalityLevel = 7;
  c.AssignedModelIndex = 2;
  c.Backstory = "바닷가 마을에서 자랐다.";
  return c;
}

inline Post MakePost(std::string title, std::string author, std::string content = "") {
  Post p;
  p.Title = std::move(title);
  p.AuthorNickname = std::move(author);
  p.Content = std::move(content);
  return p;
}

inline Comment MakeComment(std::string author, std::string content) {
  Comment c;
  c.AuthorNickname = std::move(author);
  c.Content = std::move(content);
  return c;
}

// File dialogs that answer with scripted results and remember what they were asked.
class ScriptedDialogs final : public FileDialogs {
 public:
  Result<std::string> answer = std::string();
  std::string title, proposedName;
  std::vector<FileFilter> filters;
  int calls = 0;

  Result<std::string> OpenFile(const std::string& t, const std::vector<FileFilter>& f) override {
    ++calls;
    title = t;
    proposedName.clear();
    filters = f;
    return answer;
  }
  Result<std::string> SaveFile(const std::string& t, const std::string& name,
                               const std::vector<FileFilter>& f) override {
    ++calls;
    title = t;
    proposedName = name;
    filters = f;
    return answer;
  }
};

// The configuration that points a service at the stand-in server.
inline LLMConfig ConfigFor(const FakeLLMServer& server) {
  LLMConfig c;
  c.Host = server.host();
  c.Port = server.portText();
  c.Model1 = "model-a";
  c.Model3 = "model-c";
  c.MaxTokens = 0;
  c.Temperature = 0;
  c.Timeout = 0;
  return c;
}

// The user message of a recorded chat request.
inline std::string UserPrompt(const RecordedRequest& r) {
  const auto body = r.Json();
  return body["messages"].back()["content"].get<std::string>();
}

}  // namespace chorwell::testing
