// chorwell-web-fixture: the real web board on a fresh board file, for the browser tests.
//
// Opens (creating) a board in a temporary directory (or --dir), builds the board services
// and the WebServer, starts it on --port (default: a free port), prints
// "WEB_URL http://127.0.0.1:<port>" and serves until SIGINT/SIGTERM. Test data on request:
//   --posts N     N posts by an AI character ("자동 글 1" .. "자동 글 N"), for paging
//   --markup      an AI character, post title and body made of markup and script
//   --closed      registration closed
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>

#include "core/text.h"
#include "database/database.h"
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
    } else {
      return false;
    }
  }
  return true;
}

Status Seed(Database& db, PostService& posts, const Options& options) {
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
  return Ok();
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  if (!ParseOptions(argc, argv, options)) {
    std::cerr << "usage: chorwell-web-fixture [--port N] [--dir PATH] [--posts N] [--markup] [--closed]\n";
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
    if (auto seeded = Seed(db, posts, options); !seeded) {
      std::cerr << "cannot seed: " << seeded.error().message << "\n";
      return 1;
    }

    WebServer server(db, users, posts, comments, nullptr);
    server.SetPort(options.port);
    server.SetRegistrationOpen(!options.closed);
    (void)server.Start();
    const int port = server.ListeningPort();
    if (port <= 0) {
      std::cerr << "cannot listen on port " << options.port << "\n";
      status = 1;
    } else {
      std::cout << "WEB_URL http://127.0.0.1:" << port << std::endl;
      int received = 0;
      sigwait(&stopSignals, &received);
    }
    server.Stop();
    (void)db.Close();
  }
  if (ownDir) {
    std::error_code ec;
    std::filesystem::remove_all(options.dir, ec);
  }
  return status;
}
