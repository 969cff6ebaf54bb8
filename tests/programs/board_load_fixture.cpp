// chorwell-board-load: the program's own composition (App) on a program directory, with
// its web board serving on a free port and the AI activity running on a compressed clock
// against a given model server, for the tests that kill the process while it writes.
//
// Usage: chorwell-board-load --dir DIR --llm-port PORT
// Start-up is the program's (board file from last_db.txt or default.db, schema, migration,
// stored configuration). On a board without them it adds the member "writer" (password
// "writer-pass") and three AI characters ready to write. It then points the language-model
// client at 127.0.0.1:PORT, starts the web board on a free port and the AI activity, whose
// waits last a hundred-thousandth of their real length (a post every few milliseconds
// instead of every few minutes), and prints "READY <web port>". Log lines go to standard
// output as in the program. SIGTERM or SIGINT shuts it down as the program does.
#include <signal.h>

#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <mutex>
#include <string>

#include "ai/activity_manager.h"
#include "app/app.h"
#include "core/text.h"
#include "database/database.h"

namespace {

using namespace chorwell;

constexpr long kTimeCompression = 100000;

// Waits a hundred-thousandth of each delay; a stop ends a wait at once.
class CompressedWaiter final : public ActivityWaiter {
 public:
  bool Wait(ActivityLoop, std::chrono::nanoseconds delay, std::stop_token stop) override {
    std::unique_lock lock(mu_);
    return !changed_.wait_for(lock, stop, delay / kTimeCompression, [] { return false; }) &&
           !stop.stop_requested();
  }
  void Pause(std::chrono::nanoseconds delay) override {
    std::unique_lock lock(mu_);
    changed_.wait_for(lock, delay / kTimeCompression, [] { return false; });
  }

 private:
  std::mutex mu_;
  std::condition_variable_any changed_;
};

Status SeedWhenEmpty(App& app) {
  return WithConnection(app.db(), [&](Connection& c) -> Status {
    if (c.db().execAndGet("SELECT COUNT(*) FROM users").getInt64() == 0) {
      if (auto created = app.CreateUser("writer", "writer-pass", "작성자"); !created) return created;
    }
    if (c.db().execAndGet("SELECT COUNT(*) FROM ai_characters").getInt64() == 0) {
      c.Exec("INSERT INTO ai_characters (nickname, gender, age, birthdate, region, hobby, job_category, mbti, "
             "aggression_level, formality_level, roleplay_level, assigned_model_index, is_active, backstory) VALUES "
             "('바다', '여성', 31, '1994-03-07', '부산', '수영', '교사', 'ENFP', 2, 8, 4, 1, 1, '바닷가에서 자랐다'), "
             "('산들', '남성', 45, '1980-01-15', '강원', '등산', '개발', 'ISTJ', 5, 5, 5, 1, 1, '산을 좋아한다'), "
             "('하늘', '여성', 22, '2003-11-11', '대구', '그림', '학생', 'INFP', 1, 3, 6, 1, 1, '그림을 그린다')");
    }
    return Ok();
  });
}

int Run(const std::filesystem::path& dir, const std::string& llmPort) {
  // Signals for an orderly stop are taken by sigwait below, on this thread only.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGTERM);
  sigaddset(&stopSignals, SIGINT);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

  App app("main", dir);
  app.startup(nullptr);
  if (!app.IsDatabaseConnected()) {
    std::cerr << "board file could not be opened\n";
    return 1;
  }
  if (auto seeded = SeedWhenEmpty(app); !seeded) {
    std::cerr << "seeding failed: " << seeded.error().message << "\n";
    return 1;
  }
  app.SaveLLMConfig("127.0.0.1", llmPort, "stand-in", "", "", 5, 10, 0, 0.8, 30);
  app.SetLogPrompts(false);
  if (auto started = app.StartWebServer("0", true, false, "", ""); !started) {
    std::cerr << "web board did not start: " << started.error().message << "\n";
    return 1;
  }

  CompressedWaiter waiter;
  ActivityManager activity(*app.characterService(), *app.postService(), *app.commentService(), *app.llmService(),
                           ActivityOptions{.waiter = &waiter, .randomSource = {}});
  (void)activity.Start();
  std::cout << "READY " << app.webServer()->ListeningPort() << std::endl;

  int signal = 0;
  sigwait(&stopSignals, &signal);
  activity.Stop();
  app.shutdown();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::filesystem::path dir;
  std::string llmPort;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string arg = argv[i];
    if (arg == "--dir") dir = argv[i + 1];
    if (arg == "--llm-port") llmPort = argv[i + 1];
  }
  if (dir.empty() || llmPort.empty()) {
    std::cerr << "usage: chorwell-board-load --dir DIR --llm-port PORT\n";
    return 2;
  }
  return Run(dir, llmPort);
}
