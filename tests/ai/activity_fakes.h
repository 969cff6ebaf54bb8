// Test doubles for the AI activity: a scripted language model that records its calls, a
// waiter that plays a compressed clock shared by the four loops, a notifier and a window that
// count what they are told, and a board with the services and a quick way to add
// characters. The model, waiter, notifier and window are safe to use from the activity
// threads and the test thread at once.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "ai/activities.h"
#include "ai/activity_manager.h"
#include "ai/activity_model.h"
#include "ai/activity_timing.h"
#include "core/events.h"
#include "services/character_service.h"
#include "services/board_services.h"

namespace chorwell::testing {

// Answers every generation with a numbered default text unless a test installs its own
// answer; records each call.
class FakeModel final : public ActivityModel {
 public:
  struct Call {
    std::string kind;  // post, comment, reply, nickname, backstory, summary
    std::int64_t characterID = 0;
    std::string nickname;
    std::vector<std::string> avoid;        // nickname calls
    std::size_t existing = 0;              // comment calls: existing comments passed
    std::size_t posts = 0, comments = 0;   // summary calls
    std::string backstory;                 // the character's backstory as passed
  };

  std::function<Result<PostContent>(const AICharacter&)> post = [this](const AICharacter&) {
    return Result<PostContent>(PostContent{"제목" + next(), "본문"});
  };
  std::function<Result<CommentContent>(const AICharacter&, const Post&)> comment =
      [this](const AICharacter&, const Post&) { return Result<CommentContent>(CommentContent{"댓글" + next()}); };
  std::function<Result<std::string>(const AICharacter&, const Comment&)> reply =
      [this](const AICharacter&, const Comment&) { return Result<std::string>("답글" + next()); };
  std::function<Result<std::string>(const AICharacter&, const std::vector<std::string>&)> nickname =
      [this](const AICharacter&, const std::vector<std::string>&) { return Result<std::string>("새이름" + next()); };
  std::function<Result<std::string>(const AICharacter&)> backstory = [](const AICharacter& c) {
    return Result<std::string>(c.Nickname + "의 서사");
  };
  std::function<Result<std::string>(const AICharacter&)> summary = [](const AICharacter& c) {
    return Result<std::string>(c.Nickname + "의 요약");
  };
  JobKeywords keywords;

  Result<PostContent> GeneratePostContent(const AICharacter& c, const std::vector<Post>&,
                                            const std::vector<Post>&) override {
    record({"post", c.ID, c.Nickname, {}, 0, 0, 0, c.Backstory});
    return post(c);
  }
  Result<CommentContent> GenerateCommentContent(const AICharacter& c, const Post& p,
                                                  const std::vector<Comment>& existing,
                                                  const std::vector<Post>&) override {
    record({"comment", c.ID, c.Nickname, {}, existing.size(), 0, 0, c.Backstory});
    return comment(c, p);
  }
  Result<std::string> GenerateReplyContent(const AICharacter& c, const Post&, const Comment& answered,
                                           const std::vector<Post>&) override {
    record({"reply", c.ID, c.Nickname, {}, 0, 0, 0, c.Backstory});
    return reply(c, answered);
  }
  Result<std::string> GenerateNickname(const AICharacter& c, const std::vector<std::string>& avoid) override {
    record({"nickname", c.ID, c.Nickname, avoid, 0, 0, 0, c.Backstory});
    return nickname(c, avoid);
  }
  Result<std::string> GenerateBackstory(const AICharacter& c) override {
    record({"backstory", c.ID, c.Nickname, {}, 0, 0, 0, c.Backstory});
    return backstory(c);
  }
  Result<std::string> GenerateActivitySummary(const AICharacter& c, const std::vector<Post>& posts,
                                              const std::vector<Comment>& comments) override {
    record({"summary", c.ID, c.Nickname, {}, 0, posts.size(), comments.size(), c.Backstory});
    return summary(c);
  }
  JobKeywords GetJobKeywordsMap() override { return keywords; }

  std::vector<Call> calls() const {
    std::lock_guard lock(mu_);
    return calls_;
  }
  std::vector<std::string> kinds() const {
    std::vector<std::string> out;
    for (const Call& c : calls()) out.push_back(c.kind);
    return out;
  }

 private:
  void record(Call call) {
    std::lock_guard lock(mu_);
    calls_.push_back(std::move(call));
  }
  std::string next() {
    std::lock_guard lock(mu_);
    return std::to_string(++counter_);
  }

  mutable std::mutex mu_;
  std::vector<Call> calls_;
  int counter_ = 0;
};

// A compressed clock shared by the four loops (a discrete-event simulation): while an
// activity runs, virtual time stands still; when all four loops wait, the one due first
// (ties by loop order) moves the clock to its wake-up time and goes on, provided that time
// lies within the horizon. When the earliest wake-up lies beyond it, all four are parked
// until stopped or until Extend moves the horizon. So activities run one at a time, in
// the order their delays give, and hours of activity take moments.
class VirtualTimeWaiter final : public ActivityWaiter {
 public:
  struct Waited {
    ActivityLoop loop;
    std::chrono::nanoseconds delay;
    std::thread::id thread;
  };

  explicit VirtualTimeWaiter(std::chrono::nanoseconds horizon = {}) : horizon_(horizon) {}

  bool Wait(ActivityLoop loop, std::chrono::nanoseconds delay, std::stop_token stop) override {
    std::unique_lock lock(mu_);
    waits_.push_back({loop, delay, std::this_thread::get_id()});
    waiting_[loop] = now_ + delay;
    changed_.notify_all();
    const bool due = changed_.wait(lock, stop, [&] { return allWaiting() && earliest() == loop && !parked(); });
    if (!due || stop.stop_requested()) {
      waiting_.erase(loop);
      ++ended_;
      changed_.notify_all();
      return false;
    }
    now_ = waiting_[loop];
    waiting_.erase(loop);
    changed_.notify_all();
    return true;
  }

  void Pause(std::chrono::nanoseconds delay) override {
    std::lock_guard lock(mu_);
    pauses_.push_back(delay);
  }

  // Moves the horizon and lets parked loops go on.
  void Extend(std::chrono::nanoseconds horizon) {
    std::lock_guard lock(mu_);
    horizon_ = horizon;
    changed_.notify_all();
  }

  // Blocks until all four loops wait beyond the horizon; false if that does not happen
  // within the guard time (a hung loop fails the test instead of hanging it).
  bool WaitUntilAllParked(std::chrono::seconds guard = std::chrono::seconds(120)) {
    std::unique_lock lock(mu_);
    return changed_.wait_for(lock, guard, [&] { return allWaiting() && parked(); });
  }

  std::chrono::nanoseconds now() const {
    std::lock_guard lock(mu_);
    return now_;
  }
  std::vector<Waited> waits() const {
    std::lock_guard lock(mu_);
    return waits_;
  }
  std::vector<std::chrono::nanoseconds> waitsOf(ActivityLoop loop) const {
    std::vector<std::chrono::nanoseconds> out;
    for (const Waited& w : waits())
      if (w.loop == loop) out.push_back(w.delay);
    return out;
  }
  std::vector<std::chrono::nanoseconds> pauses() const {
    std::lock_guard lock(mu_);
    return pauses_;
  }
  // Waits that ended because of the stop signal.
  int ended() const {
    std::lock_guard lock(mu_);
    return ended_;
  }

 private:
  bool allWaiting() const { return waiting_.size() == std::size(kActivityLoops); }
  // The loop due first; ties go to the earlier loop.
  ActivityLoop earliest() const {
    auto first = waiting_.begin();
    for (auto it = waiting_.begin(); it != waiting_.end(); ++it)
      if (it->second < first->second) first = it;
    return first->first;
  }
  bool parked() const { return waiting_.at(earliest()) > horizon_; }

  mutable std::mutex mu_;
  std::condition_variable_any changed_;
  std::chrono::nanoseconds horizon_;
  std::chrono::nanoseconds now_{0};
  std::map<ActivityLoop, std::chrono::nanoseconds> waiting_;  // loop -> virtual wake-up time
  std::vector<Waited> waits_;
  std::vector<std::chrono::nanoseconds> pauses_;
  int ended_ = 0;
};

class CountingNotifier final : public ActivityNotifier {
 public:
  void NewPost() override { ++posts; }
  void NewComment() override { ++comments; }
  std::atomic<int> posts{0};
  std::atomic<int> comments{0};
};

// Records window events from any thread.
class EventLog final : public EventEmitter {
 public:
  void Emit(std::string_view event, const std::optional<std::string>&) override {
    std::lock_guard lock(mu_);
    events_.emplace_back(event);
  }
  int Count(const std::string& event) const {
    std::lock_guard lock(mu_);
    return static_cast<int>(std::count(events_.begin(), events_.end(), event));
  }

 private:
  mutable std::mutex mu_;
  std::vector<std::string> events_;
};

// Plays back scripted draws (then 0 for both kinds). Single-threaded use.
class ScriptedDraws final : public Random {
 public:
  ScriptedDraws(std::deque<std::int64_t> ints = {}, std::deque<double> doubles = {})
      : ints_(std::move(ints)), doubles_(std::move(doubles)) {}
  std::int64_t Int(std::int64_t n) override {
    if (ints_.empty()) return 0;
    const std::int64_t v = ints_.front();
    ints_.pop_front();
    EXPECT_TRUE(v >= 0 && v < n) << "scripted draw " << v << " outside [0, " << n << ")";
    return v;
  }
  double Double() override {
    if (doubles_.empty()) return 0;
    const double v = doubles_.front();
    doubles_.pop_front();
    return v;
  }

 private:
  std::deque<std::int64_t> ints_;
  std::deque<double> doubles_;
};

// Fresh clock-free generators for the loops: seeded 1, 2, 3, ... in the order asked.
inline RandomSource SeededSources(std::uint64_t firstSeed = 1) {
  auto seed = std::make_shared<std::atomic<std::uint64_t>>(firstSeed);
  return [seed] { return std::make_unique<DefaultRandom>(seed->fetch_add(1)); };
}

// A character row to insert: a nickname and fitting defaults, changed fluently.
struct CharacterSpec {
  explicit CharacterSpec(std::string name) : nickname(std::move(name)) {}
  CharacterSpec& Job(std::string v) { job = std::move(v); return *this; }
  CharacterSpec& Hobby(std::string v) { hobby = std::move(v); return *this; }
  CharacterSpec& MBTI(std::string v) { mbti = std::move(v); return *this; }
  CharacterSpec& Backstory(std::string v) { backstory = std::move(v); return *this; }
  CharacterSpec& Counts(int p, int c) { posts = p; comments = c; return *this; }
  CharacterSpec& Summary(std::string v) { summary = std::move(v); return *this; }
  CharacterSpec& Inactive() { active = false; return *this; }

  std::string nickname;
  std::string job = "교사";
  std::string hobby = "등산";
  std::string mbti = "ISTJ";
  std::string backstory = "살아온 이야기";
  int posts = 0;
  int comments = 0;
  std::string summary;
  bool active = true;
};

// The board services plus the character store.
struct ActivityBoard : BoardServices {
  CharacterService characters{board.db()};

  std::int64_t AddAI(const CharacterSpec& s) {
    board.Exec(
        "INSERT INTO ai_characters (nickname, gender, age, birthdate, region, hobby, job_category, mbti, "
        "aggression_level, formality_level, roleplay_level, persona_summary, assigned_model_index, post_count, "
        "comment_count, is_active, avatar_image, backstory) VALUES ('" +
        s.nickname + "', '여성', 31, '1994-03-07', '부산광역시', '" + s.hobby + "', '" + s.job + "', '" + s.mbti +
        "', 2, 8, 4, '" + s.summary + "', 1, " + std::to_string(s.posts) + ", " + std::to_string(s.comments) +
        ", " + (s.active ? "1" : "0") + ", 'female_0004.png', '" + s.backstory + "')");
    return board.QueryInt("SELECT MAX(id) FROM ai_characters");
  }

  std::string Nickname(std::int64_t id) {
    return board.QueryText("SELECT nickname FROM ai_characters WHERE id = " + std::to_string(id));
  }
  std::string Backstory(std::int64_t id) {
    return board.QueryText("SELECT backstory FROM ai_characters WHERE id = " + std::to_string(id));
  }
  std::string Summary(std::int64_t id) {
    return board.QueryText("SELECT COALESCE(persona_summary, '') FROM ai_characters WHERE id = " +
                           std::to_string(id));
  }
};

}  // namespace chorwell::testing
