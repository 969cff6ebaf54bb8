// The manager and the character manager are two processes on one board file: both write
// at once through their bridges (and the manager's web board counts page views), and no
// write is lost and no error reaches the person using either window.
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <httplib.h>

#include <nlohmann/json.hpp>

#include "database/database.h"
#include "support/process.h"
#include "support/temp_dir.h"

namespace chorwell {
namespace {

using nlohmann::json;
using testing::ChildProcess;
using testing::TempDir;

// A port that was free a moment ago.
int FreePort() {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  int port = 0;
  if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
      getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0) {
    port = ntohs(addr.sin_port);
  }
  close(fd);
  return port;
}

// One window of the program in browser mode, called through its bridge as its page does.
class Window {
 public:
  Window(const TempDir& dir, const std::string& mode)
      : child_(testing::ProgramPath(), {"-shell", "browser", "-dir", (dir / "boards").string(), "-mode", mode},
               dir / (mode + "-stderr.txt")) {
    if (!child_.ReadUntil("manager: http://127.0.0.1:") || !child_.ReadUntil("\n")) return;
    const std::string& out = child_.output();
    const auto at = out.rfind("manager: http://127.0.0.1:") + std::string("manager: http://127.0.0.1:").size();
    port_ = std::stoi(out.substr(at));
    const auto token = out.find("#token=", at) + std::string("#token=").size();
    token_ = out.substr(token, out.find('\n', token) - token);
    // The log is read all along, as a terminal would: a full pipe would stall every thread
    // of the program that logs.
    drain_ = std::jthread([this] { child_.ReadUntil("\x01 never printed"); });
  }

  // A window left open (a failed test) is killed, so that the reader of its log ends.
  ~Window() {
    if (!drain_.joinable()) return;
    child_.Signal(SIGKILL);
    drain_.join();
  }
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;

  bool ok() const { return port_ > 0 && !token_.empty(); }

  // Calls a bound method; its result, or the error text the page would show.
  struct Answer {
    json result;
    std::string error;
  };
  Answer Call(const std::string& method, const json& args) const {
    httplib::Client bridge("127.0.0.1", port_);
    bridge.set_read_timeout(60);
    auto res = bridge.Post("/bridge/call/" + method, httplib::Headers{{"X-Bridge-Token", token_}}, args.dump(),
                           "application/json");
    if (!res) return {nullptr, method + ": no answer"};
    const json body = json::parse(res->body, nullptr, false);
    if (!body.is_object()) return {nullptr, method + ": status " + std::to_string(res->status)};
    if (body.contains("error")) return {nullptr, method + ": " + body["error"].dump()};
    return {body.value("result", json()), ""};
  }

  // Everything the program printed (complete once Close returned).
  const std::string& output() const { return child_.output(); }

  // SIGTERM: the program shuts down as when its window closes; its exit status.
  int Close() {
    child_.Signal(SIGTERM);
    if (drain_.joinable()) drain_.join();  // the output ends with the process
    return child_.Wait();
  }

 private:
  ChildProcess child_;
  int port_ = 0;
  std::string token_;
  std::jthread drain_;  // last member: joined before the process is reaped
};

// Errors seen by any of the writers.
class Errors {
 public:
  void Add(const std::string& error) {
    std::lock_guard lock(mu_);
    if (errors_.size() < 20) errors_.push_back(error);
  }
  std::vector<std::string> all() {
    std::lock_guard lock(mu_);
    return errors_;
  }

 private:
  std::mutex mu_;
  std::vector<std::string> errors_;
};

TEST(TwoProcesses, ManagerAndCharacterManagerWriteOneBoardAtOnce) {
  // No desktop browser is opened for the manager addresses.
  unsetenv("DISPLAY");
  unsetenv("WAYLAND_DISPLAY");
  TempDir dir;
  Window manager(dir, "main");
  ASSERT_TRUE(manager.ok());
  ASSERT_EQ(manager.Call("CreateUser", {"member", "pw1234", "회원"}).error, "");
  ASSERT_EQ(manager.Call("Login", {"member", "pw1234"}).error, "");
  const int webPort = FreePort();
  ASSERT_EQ(manager.Call("StartWebServer", {std::to_string(webPort), true, false, "", ""}).error, "");
  const auto generated = manager.Call("GenerateCharacters", {6});
  ASSERT_EQ(generated.error, "");
  std::vector<json> cast(generated.result.begin(), generated.result.end());
  ASSERT_EQ(cast.size(), 6u);
  const auto first = manager.Call("CreatePost", {"첫 글", "모두 여기에 댓글을", false});
  ASSERT_EQ(first.error, "");
  const std::int64_t firstPost = first.result["id"];

  constexpr int kRounds = 150;
  Errors errors;
  std::set<std::string> posts, comments;  // acknowledged by the manager
  std::map<std::int64_t, std::string> summaries;  // character id -> last acknowledged summary
  std::map<std::int64_t, bool> active;            // character id -> last acknowledged state
  std::set<std::int64_t> born;                    // characters generated while the others wrote
  int views = 0;                                  // page views answered
  std::optional<Window> characters;
  {
    std::vector<std::jthread> writers;
    // The manager's person writes posts and comments.
    writers.emplace_back([&] {
      for (int i = 0; i < kRounds; ++i) {
        const std::string title = "동시 글 " + std::to_string(i);
        const auto post = manager.Call("CreatePost", {title, "본문 " + std::to_string(i), false});
        if (!post.error.empty()) {
          errors.Add(post.error);
          continue;
        }
        posts.insert(title);
        for (const std::int64_t on : {post.result["id"].get<std::int64_t>(), firstPost}) {
          const std::string text = "동시 댓글 " + std::to_string(i) + "-" + std::to_string(on);
          const auto comment = manager.Call("CreateComment", {on, text, nullptr});
          if (comment.error.empty()) {
            comments.insert(text);
          } else {
            errors.Add(comment.error);
          }
        }
      }
    });
    // Browsers read the first post on the manager's web board, each view counted.
    writers.emplace_back([&] {
      httplib::Client web("127.0.0.1", webPort);
      for (int i = 0; i < 2 * kRounds; ++i) {
        auto page = web.Get("/post/" + std::to_string(firstPost));
        if (page && page->status == 200) {
          ++views;
        } else {
          errors.Add("view: " + (page ? std::to_string(page->status) : std::string("no answer")));
        }
      }
    });
    // The character manager opens the board while the manager writes; its person edits
    // characters, switches them on and off, and generates more.
    characters.emplace(dir, "char_manager");
    if (!characters->ok()) errors.Add("the character manager did not start");
    writers.emplace_back([&] {
      if (!characters->ok()) return;
      for (int i = 0; i < kRounds; ++i) {
        json character = cast[static_cast<std::size_t>(i) % cast.size()];
        const std::int64_t id = character["id"];
        character["persona_summary"] = "요약 " + std::to_string(i);
        if (const auto saved = characters->Call("UpdateCharacter", json::array({character})); saved.error.empty()) {
          summaries[id] = character["persona_summary"];
        } else {
          errors.Add(saved.error);
        }
        const bool on = i % 2 == 0;
        const auto set = characters->Call("BatchSetCharacterActive", json::array({json::array({id}), on}));
        if (set.error.empty()) {
          active[id] = on;
        } else {
          errors.Add(set.error);
        }
        if (i % 10 == 0) {
          const auto more = characters->Call("GenerateCharacters", {3});
          if (!more.error.empty()) errors.Add(more.error);
          for (const json& c : more.result) born.insert(c["id"].get<std::int64_t>());
        }
      }
    });
  }
  EXPECT_EQ(manager.Close(), 0);  // flushes the counted views on the way out
  EXPECT_EQ(characters->Close(), 0);

  for (const std::string& error : errors.all()) ADD_FAILURE() << error;
  // Nor did either program meet a locked board behind the scenes (view flushes, log lines).
  EXPECT_EQ(manager.output().find("locked"), std::string::npos) << manager.output();
  EXPECT_EQ(characters->output().find("locked"), std::string::npos) << characters->output();

  Database db;
  db.SetDBPath((dir / "boards" / "default.db").string());
  ASSERT_TRUE(db.Connect());
  // The first column of the first row, with the texts bound in order.
  auto count = [&](const std::string& sql, std::vector<std::string> bound = {}) {
    return WithConnection(db, [&](Connection& c) -> Result<std::int64_t> {
             SQLite::Statement q(c.db(), sql);
             for (std::size_t i = 0; i < bound.size(); ++i) q.bind(static_cast<int>(i + 1), bound[i]);
             if (!q.executeStep()) return std::int64_t{-1};
             return q.getColumn(0).getInt64();
           })
        .value_or(-1);
  };
  EXPECT_EQ(posts.size(), static_cast<std::size_t>(kRounds));
  for (const std::string& title : posts) EXPECT_EQ(count("SELECT COUNT(*) FROM posts WHERE title = ?", {title}), 1);
  EXPECT_EQ(comments.size(), static_cast<std::size_t>(2 * kRounds));
  for (const std::string& text : comments)
    EXPECT_EQ(count("SELECT COUNT(*) FROM comments WHERE content = ?", {text}), 1) << text;
  EXPECT_EQ(summaries.size(), cast.size());
  for (const auto& [id, summary] : summaries) {
    const std::string row = " FROM ai_characters WHERE id = " + std::to_string(id);
    EXPECT_EQ(count("SELECT COUNT(*)" + row + " AND persona_summary = ?", {summary}), 1) << id;
    EXPECT_EQ(count("SELECT is_active" + row), active[id] ? 1 : 0) << id;
  }
  EXPECT_EQ(born.size(), static_cast<std::size_t>(3 * ((kRounds + 9) / 10)));
  for (const std::int64_t id : born)
    EXPECT_EQ(count("SELECT COUNT(*) FROM ai_characters WHERE id = " + std::to_string(id)), 1);
  EXPECT_EQ(views, 2 * kRounds);
  EXPECT_EQ(count("SELECT view_count FROM posts WHERE id = " + std::to_string(firstPost)), views);
}

}  // namespace
}  // namespace chorwell
