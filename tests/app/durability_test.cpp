// The board survives the process being killed while it writes: the program's composition
// runs its web board and its AI activity (against the stand-in model server), a member
// writes posts and comments over HTTP, and the process is killed with SIGKILL after a
// number of answered writes. On every restart the file is whole and holds every write that
// was answered with success.
#include <signal.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <httplib.h>

#include <nlohmann/json.hpp>

#include "database/database.h"
#include "support/canned_replies.h"
#include "support/fake_llm_server.h"
#include "support/process.h"
#include "support/temp_dir.h"

namespace chorwell {
namespace {

using testing::ChildProcess;
using testing::FakeLLMServer;
using testing::FakeReply;
using testing::RecordedRequest;
using testing::TempDir;

std::string UserPrompt(const RecordedRequest& request) {
  const auto body = request.Json();
  if (!body.is_object() || !body.contains("messages") || body["messages"].size() < 2) return {};
  return body["messages"][1].value("content", "");
}

// The stand-in model: at once, every post with its own title, every other request with a
// canned text of its kind.
class NumberedModel {
 public:
  explicit NumberedModel(FakeLLMServer& server) {
    server.SetResponder([this](const RecordedRequest& request) {
      const std::string prompt = UserPrompt(request);
      if (testing::ClassifyPrompt(prompt) == testing::PromptKind::kPost) {
        const std::string title = "AI 글 " + std::to_string(++posts_);
        return FakeReply::Content(nlohmann::json{{"title", title}, {"content", title + "의 본문입니다"}}.dump());
      }
      return FakeReply::Content(canned_.Answer(prompt));
    });
  }

 private:
  std::atomic<int> posts_{0};
  testing::CannedResponder canned_{7u};
};

// Writes acknowledged with success, gathered from the web clients.
class Acknowledged {
 public:
  void Add(std::set<std::string>& into, const std::string& text) {
    std::lock_guard lock(mu_);
    into.insert(text);
    ++count_;
    changed_.notify_all();
  }
  // Blocks until n writes were answered in all; false when a writer gave up, or after the
  // guard time (a hung board).
  bool WaitFor(std::size_t n) {
    std::unique_lock lock(mu_);
    return changed_.wait_for(lock, std::chrono::seconds(120), [&] { return count_ >= n || abandoned_; }) &&
           count_ >= n;
  }
  void Abandon() {
    std::lock_guard lock(mu_);
    abandoned_ = true;
    changed_.notify_all();
  }
  std::size_t count() {
    std::lock_guard lock(mu_);
    return count_;
  }
  std::set<std::string> posts, comments;  // titles and comment texts; read once the writers ended

 private:
  std::mutex mu_;
  std::condition_variable changed_;
  std::size_t count_ = 0;
  bool abandoned_ = false;
};

// Why a writer stopped before it was told to: the request and what came back.
std::string Refusal(const std::string& what, const httplib::Result& res) {
  if (!res) return what + ": " + httplib::to_string(res.error());
  return what + ": status " + std::to_string(res->status) + " " + res->body.substr(0, 300);
}

// A member's browser: logs in, then writes a post and comments on it, over and over,
// until told to stop or the board stops answering as it should; returns why it stopped
// early ("" when told to stop).
std::string WriteAsMember(int port, const std::string& tag, Acknowledged& acked, const std::atomic<bool>& stop) {
  httplib::Client web("127.0.0.1", port);
  web.set_connection_timeout(5);
  web.set_read_timeout(30);
  auto login = web.Post("/login", httplib::Params{{"username", "writer"}, {"password", "writer-pass"}});
  if (!login || login->status != 302) return Refusal("login", login);
  const std::string setCookie = login->get_header_value("Set-Cookie");
  const httplib::Headers session{{"Cookie", setCookie.substr(0, setCookie.find(';'))}};
  for (int i = 0; !stop; ++i) {
    const std::string title = "웹 글 " + tag + "-" + std::to_string(i);
    auto written = web.Post("/write", session, httplib::Params{{"title", title}, {"content", "본문"}});
    if (!written || written->status != 302) return stop ? "" : Refusal(title, written);
    acked.Add(acked.posts, title);
    const std::string postPath = written->get_header_value("Location");
    for (int j = 0; j < 3 && !stop; ++j) {
      const std::string comment = "웹 댓글 " + tag + "-" + std::to_string(i) + "-" + std::to_string(j);
      auto commented = web.Post(postPath, session, httplib::Params{{"content", comment}});
      if (!commented || commented->status != 303) return stop ? "" : Refusal(comment, commented);
      acked.Add(acked.comments, comment);
    }
  }
  return "";
}

// What an opened board file says about the writes: integrity, and the acknowledged posts
// and comments that are missing.
struct BoardCheck {
  std::string integrity;
  std::vector<std::string> missing;
};

BoardCheck CheckBoard(const std::filesystem::path& file, const std::set<std::string>& posts,
                      const std::set<std::string>& comments) {
  BoardCheck check;
  Database db;
  db.SetDBPath(file.string());
  if (!db.Connect()) return {"could not open", {}};
  (void)WithConnection(db, [&](Connection& c) -> Status {
    check.integrity = c.db().execAndGet("PRAGMA integrity_check").getString();
    for (const auto& [texts, sql] : {std::pair{&posts, "SELECT COUNT(*) FROM posts WHERE title = ?"},
                                     std::pair{&comments, "SELECT COUNT(*) FROM comments WHERE content = ?"}}) {
      SQLite::Statement q(c.db(), sql);
      for (const std::string& text : *texts) {
        q.bind(1, text);
        if (!q.executeStep() || q.getColumn(0).getInt64() != 1) check.missing.push_back(text);
        q.reset();
      }
    }
    return Ok();
  });
  (void)db.Close();
  return check;
}

// The titles of the AI posts the program had logged as stored ("AI 게시물 작성: [nick] title").
std::set<std::string> LoggedAIPosts(const std::string& output) {
  std::set<std::string> titles;
  const std::string marker = "AI 게시물 작성: [";
  for (std::size_t at = output.find(marker); at != std::string::npos; at = output.find(marker, at + 1)) {
    const auto close = output.find("] ", at + marker.size());
    const auto end = output.find('\n', at);
    if (close == std::string::npos || end == std::string::npos || close > end) continue;
    titles.insert(output.substr(close + 2, end - close - 2));
  }
  return titles;
}

TEST(Durability, AnsweredWritesSurviveSigkillWhileTheBoardIsWritten) {
  TempDir dir;
  FakeLLMServer server;
  ASSERT_TRUE(server.ok());
  NumberedModel model(server);
  const auto boardFile = dir / "default.db";
  const std::string program = std::string(CHORWELL_BINARY_DIR) + "/chorwell-board-load";

  std::set<std::string> webPosts, webComments, aiPosts;
  for (int round = 1; round <= 5; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    ChildProcess child(program, {"--dir", dir.path().string(), "--llm-port", server.portText()},
                       dir / ("stderr-" + std::to_string(round) + ".txt"));
    ASSERT_TRUE(child.ReadUntil("READY ")) << child.output();
    ASSERT_TRUE(child.ReadUntil("\n"));
    const std::string& out = child.output();
    const int port = std::stoi(out.substr(out.rfind("READY ") + 6));

    if (round > 1) {
      // Restarted: the file is whole and nothing answered before the kill is lost.
      std::set<std::string> posts = webPosts;
      posts.insert(aiPosts.begin(), aiPosts.end());
      const BoardCheck check = CheckBoard(boardFile, posts, webComments);
      EXPECT_EQ(check.integrity, "ok");
      EXPECT_TRUE(check.missing.empty()) << check.missing.size() << " missing, first: " << check.missing.front();
    }

    // Two members' browsers write while the AI activity writes; the kill comes after a
    // number of answered web writes and model replies that grows with the round.
    const std::size_t requestsBefore = server.requests().size();
    Acknowledged acked;
    std::atomic<bool> stop{false};
    // The program's log is read all along, as a terminal would: a full pipe would stall
    // every thread of the program that logs.
    std::jthread drain([&] { child.ReadUntil("\x01 never printed"); });
    std::string stopped[2];
    std::vector<std::jthread> writers;
    for (int w = 0; w < 2; ++w) {
      writers.emplace_back([&, w] {
        stopped[w] = WriteAsMember(port, std::to_string(round) + "ab"[w], acked, stop);
        if (!stopped[w].empty()) acked.Abandon();
      });
    }
    const bool written = acked.WaitFor(40 + 20 * round);
    const bool modelled = written && server.WaitForRequests(requestsBefore + 10 + 5 * round, std::chrono::seconds(120));
    child.Signal(SIGKILL);
    drain.join();  // the output ends with the process
    EXPECT_EQ(child.Wait(), 128 + SIGKILL);
    stop = true;
    writers.clear();
    ASSERT_TRUE(written) << acked.count() << " writes answered; writers stopped: [" << stopped[0] << "] [" << stopped[1]
                         << "]\n" << child.output().substr(child.output().size() > 4000 ? child.output().size() - 4000 : 0);
    ASSERT_TRUE(modelled) << server.requests().size() - requestsBefore << " model requests\n"
                          << child.output().substr(child.output().size() > 4000 ? child.output().size() - 4000 : 0);

    EXPECT_EQ(child.output().find("locked"), std::string::npos) << child.output();
    webPosts.insert(acked.posts.begin(), acked.posts.end());
    webComments.insert(acked.comments.begin(), acked.comments.end());
    const std::set<std::string> logged = LoggedAIPosts(child.output());
    aiPosts.insert(logged.begin(), logged.end());
  }
  EXPECT_FALSE(aiPosts.empty());

  std::set<std::string> posts = webPosts;
  posts.insert(aiPosts.begin(), aiPosts.end());
  const BoardCheck check = CheckBoard(boardFile, posts, webComments);
  EXPECT_EQ(check.integrity, "ok");
  EXPECT_TRUE(check.missing.empty()) << check.missing.size() << " missing, first: " << check.missing.front();
}

}  // namespace
}  // namespace chorwell
