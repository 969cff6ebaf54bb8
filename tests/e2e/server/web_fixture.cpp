// chorwell-web-fixture: the real web board on a fresh board file, for the browser tests.
//
// Opens (creating) a board in a temporary directory (or --dir), builds the board services,
// an LLM client (its prompt logging set from the board's log_prompts setting, as the
// program does at start-up) and the WebServer, starts it on --port (default: a free port), prints
// "WEB_URL http://127.0.0.1:<port>" and serves until SIGINT/SIGTERM. Every log line goes to
// standard output and to the web board's live-log consoles, as in the program. Test data on
// request:
//   --posts N     N posts by an AI character ("자동 글 1" .. "자동 글 N"), for paging
//   --markup      an AI character, post title and body made of markup and script
//   --closed      registration closed
//   --admin       an administrator "admin" (password "admin-pass", nickname "운영자")
//   --characters  four more AI characters with pictures, backstories and activity counters
//   --character TEXT  (repeatable) an AI character whose nickname, region, hobby, job,
//                 backstory and persona summary are all TEXT, with a post titled TEXT
// Commands on standard input, one per line:
//   log TEXT      logs TEXT through the program's logger
//   burst N [L]   logs N numbered lines ("[BURST L] 줄 i / N") as fast as it can, then
//                 prints "BURST_DONE N"
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <SQLiteCpp/SQLiteCpp.h>

#include "core/logger.h"
#include "core/text.h"
#include "database/database.h"
#include "database/settings.h"
#include "llm/llm_service.h"
#include "services/comment_service.h"
#include "services/post_service.h"
#include "services/user_service.h"
#include "web/web_server.h"

namespace {

using namespace chorwell;

struct Options {
  std::string port = "0";
  std::filesystem::path dir;
  std::int64_t posts = 0;
  bool markup = false;
  bool closed = false;
  bool admin = false;
  bool characters = false;
  std::vector<std::string> textCharacters;
};

bool ParseOptions(int argc, char** argv, Options& out) {
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const bool hasValue = i + 1 < argc;
    if (arg == "--port" && hasValue) {
      out.port = argv[++i];
    } else if (arg == "--dir" && hasValue) {
      out.dir = argv[++i];
    } else if (arg == "--posts" && hasValue) {
      if (!text::ParseInt(argv[++i], out.posts) || out.posts < 0) return false;
    } else if (arg == "--markup") {
      out.markup = true;
    } else if (arg == "--closed") {
      out.closed = true;
    } else if (arg == "--admin") {
      out.admin = true;
    } else if (arg == "--characters") {
      out.characters = true;
    } else if (arg == "--character" && hasValue) {
      out.textCharacters.push_back(argv[++i]);
    } else {
      return false;
    }
  }
  return true;
}

Status Seed(Database& db, UserService& users, PostService& posts, const Options& options) {
  auto characterID = WithConnection(db, [](Connection& c) -> Result<std::int64_t> {
    c.Exec("INSERT INTO ai_characters (nickname, gender, age, hobby, job_category, mbti, aggression_level, "
           "formality_level, roleplay_level) VALUES ('자동작가', '여성', 29, '독서', '작가', 'INFP', 2, 5, 5)");
    return c.db().getLastInsertRowid();
  });
  if (!characterID) return Fail(characterID.error());
  for (std::int64_t i = 1; i <= options.posts; ++i) {
    auto post = posts.CreatePostByAuthor(kAuthorAI, *characterID, "자동 글 " + std::to_string(i),
                                         "자동으로 쓴 글 " + std::to_string(i) + "번입니다.", false);
    if (!post) return Fail(post.error());
  }
  if (options.markup) {
    auto markupID = WithConnection(db, [](Connection& c) -> Result<std::int64_t> {
      c.Exec("INSERT INTO ai_characters (nickname, gender, age, hobby, job_category, mbti, aggression_level, "
             "formality_level, roleplay_level) VALUES ('<img src=x onerror=\"window.__xss=1\">', '남성', 31, "
             "'해킹', '보안', 'INTP', 9, 1, 5)");
      return c.db().getLastInsertRowid();
    });
    if (!markupID) return Fail(markupID.error());
    auto post = posts.CreatePostByAuthor(kAuthorAI, *markupID, "<script>window.__xss=2</script><b>굵은 제목</b>",
                                         "<img src=x onerror=\"window.__xss=3\">\n<script>window.__xss=4</script>"
                                         "<a href=\"javascript:window.__xss=5\">링크</a>",
                                         false);
    if (!post) return Fail(post.error());
  }
  if (options.characters) {
    auto seeded = WithConnection(db, [](Connection& c) -> Status {
      c.Exec("INSERT INTO ai_characters (nickname, gender, age, birthdate, region, hobby, job_category, mbti, "
             "aggression_level, formality_level, roleplay_level, avatar_image, backstory, persona_summary, "
             "post_count, comment_count, assigned_model_index) VALUES "
             "('민지봇', '여성', 27, '1998-04-02', '부산', '요가', '간호사', 'ENFJ', 3, 8, 5, 'female_0003.png', "
             "'부산에서 자란 간호사.', '밤 근무 이야기를 자주 한다', 12, 40, 2), "
             "('바다사나이', '남성', 45, '1980-01-15', '제주', '낚시', '어부', 'ISTP', 6, 3, 5, 'male_0002.png', "
             "'', '', 3, 7, 3), "
             "('코딩고수', '남성', 33, '1992-07-30', '서울', '게임', '개발자', 'INTJ', 9, 6, 5, 'male_0010.png', "
             "'밤새 코드를 쓰는 개발자.', '', 25, 2, 1), "
             "('하늘', '여성', 19, '2006-11-11', '대구', '그림', '학생', 'INFP', 1, 4, 5, NULL, '', '', 0, 15, 2)");
      return Ok();
    });
    if (!seeded) return seeded;
  }
  for (const std::string& textValue : options.textCharacters) {
    auto id = WithConnection(db, [&textValue](Connection& c) -> Result<std::int64_t> {
      SQLite::Statement insert(c.db(),
                               "INSERT INTO ai_characters (nickname, gender, age, region, hobby, job_category, mbti, "
                               "aggression_level, formality_level, roleplay_level, backstory, persona_summary) "
                               "VALUES (?1, '여성', 30, ?1, ?1, ?1, 'ENTP', 3, 5, 5, ?1, ?1)");
      insert.bind(1, textValue);
      insert.exec();
      return c.db().getLastInsertRowid();
    });
    if (!id) return Fail(id.error());
    auto post = posts.CreatePostByAuthor(kAuthorAI, *id, textValue, textValue, false);
    if (!post) return Fail(post.error());
  }
  if (options.admin) {
    if (auto created = users.CreateUser("admin", "admin-pass", "운영자"); !created) return created;
    auto promoted = WithConnection(db, [](Connection& c) -> Status {
      c.Exec("UPDATE users SET is_admin = 1 WHERE username = 'admin'");
      return Ok();
    });
    if (!promoted) return promoted;
  }
  return Ok();
}

// Every log line to standard output and to the web board's consoles, as the program's
// log writer does.
class FixtureLogWriter final : public LogWriter {
 public:
  explicit FixtureLogWriter(WebServer& server) : server_(server) {}
  void Write(std::string_view line) override {
    ConsoleWrite(line);
    server_.BroadcastLog(line);
  }

 private:
  WebServer& server_;
};

// Reads the commands on standard input until it ends or the stop is requested.
void ServeCommands(std::stop_token stop) {
  std::string pending;
  while (!stop.stop_requested()) {
    pollfd in{STDIN_FILENO, POLLIN, 0};
    if (poll(&in, 1, 100) <= 0) continue;
    char buf[4096];
    const ssize_t n = read(STDIN_FILENO, buf, sizeof(buf));
    if (n <= 0) return;
    pending.append(buf, static_cast<std::size_t>(n));
    for (std::size_t end = pending.find('\n'); end != std::string::npos; end = pending.find('\n')) {
      const std::string line = pending.substr(0, end);
      pending.erase(0, end + 1);
      std::int64_t count = 0;
      if (line.starts_with("log ")) {
        Log("{}", line.substr(4));
      } else if (line.starts_with("burst ")) {
        const std::string rest = line.substr(6);
        const std::size_t space = rest.find(' ');
        const std::string label = space == std::string::npos ? "" : " " + rest.substr(space + 1);
        if (!text::ParseInt(rest.substr(0, space), count)) continue;
        for (std::int64_t i = 1; i <= count; ++i) Log("[BURST{}] 줄 {} / {}", label, i, count);
        ConsoleWrite("BURST_DONE " + std::to_string(count) + "\n");
      }
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  if (!ParseOptions(argc, argv, options)) {
    std::cerr << "usage: chorwell-web-fixture [--port N] [--dir PATH] [--posts N] [--markup] [--closed] [--admin] "
                 "[--characters] [--character TEXT]...\n";
    return 2;
  }
  bool ownDir = false;
  if (options.dir.empty()) {
    std::string pattern = (std::filesystem::temp_directory_path() / "chorwell-web-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) {
      std::perror("mkdtemp");
      return 1;
    }
    options.dir = pattern;
    ownDir = true;
  }

  // Block the stop signals before any thread starts, so only sigwait receives them.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

  int status = 0;
  {
    // A board that exists already (a restart with --dir) keeps its data and is not seeded again.
    const bool fresh = !std::filesystem::exists(options.dir / "board.db");
    Database db;
    db.SetDBPath((options.dir / "board.db").string());
    if (auto connected = db.Connect(); !connected) {
      std::cerr << "cannot open board: " << connected.error().message << "\n";
      return 1;
    }
    if (auto schema = db.ExecuteSchema(SchemaScript()); !schema) {
      std::cerr << "cannot create schema: " << schema.error().message << "\n";
      return 1;
    }
    UserService users(db);
    PostService posts(db, users);
    CommentService comments(db, users);
    posts.StartViewCountFlusher();
    if (auto seeded = fresh ? Seed(db, users, posts, options) : Status(); !seeded) {
      std::cerr << "cannot seed: " << seeded.error().message << "\n";
      return 1;
    }

    LLMService llm;
    auto logPrompts = WithConnection(db, [](Connection& c) { return ReadSetting(c, "log_prompts"); });
    if (logPrompts && *logPrompts) llm.SetLogPrompts(**logPrompts == "true");

    WebServer server(db, users, posts, comments, &llm);
    SetLogWriter(std::make_shared<FixtureLogWriter>(server));
    server.SetPort(options.port);
    server.SetRegistrationOpen(!options.closed);
    (void)server.Start();
    const int port = server.ListeningPort();
    if (port <= 0) {
      std::cerr << "cannot listen on port " << options.port << "\n";
      status = 1;
    } else {
      std::cout << "WEB_URL http://127.0.0.1:" << port << std::endl;
      std::jthread commands(ServeCommands);
      int received = 0;
      sigwait(&stopSignals, &received);
    }
    server.Stop();
    SetLogWriter(nullptr);
    (void)db.Close();
  }
  if (ownDir) {
    std::error_code ec;
    std::filesystem::remove_all(options.dir, ec);
  }
  return status;
}
