// Test helpers for the board services: a temporary board with the three services built
// on it, quick ways to add members, characters, posts and comments, and a ticker that
// lets a test drive the view-count flusher one flush at a time without sleeping.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "services/comment_service.h"
#include "services/post_service.h"
#include "services/user_service.h"
#include "support/board.h"

namespace chorwell::testing {

inline constexpr const char* kPassword = "pw1234";

// Only the success or the error of a result, so tables of calls can hold any result type.
template <class T>
Status Outcome(const Result<T>& result) {
  if (result) return Ok();
  return std::unexpected(result.error());
}

struct BoardServices {
  TestBoard board;
  UserService users{board.db()};
  PostService posts{board.db(), users};
  CommentService comments{board.db(), users};

  // A member with password kPassword; returns the id.
  std::int64_t AddMember(const std::string& username, const std::string& nickname, bool admin = false) {
    auto created = users.CreateUser(username, kPassword, nickname);
    EXPECT_TRUE(created) << created.error().message;
    const std::int64_t id = board.QueryInt("SELECT MAX(id) FROM users");
    if (admin) board.Exec("UPDATE users SET is_admin = 1 WHERE id = " + std::to_string(id));
    return id;
  }

  std::int64_t AddCharacter(const std::string& nickname) {
    board.Exec("INSERT INTO ai_characters (nickname, gender, age, job_category, mbti) VALUES ('" + nickname +
               "', '여성', 30, '개발', 'INTP')");
    return board.QueryInt("SELECT MAX(id) FROM ai_characters");
  }

  void SignIn(const std::string& username) {
    auto user = users.Login(username, kPassword);
    ASSERT_TRUE(user) << user.error().message;
  }

  std::int64_t AddPost(const std::string& type, std::int64_t author, const std::string& title = "제목",
                       const std::string& content = "내용", bool pinned = false) {
    auto post = posts.CreatePostByAuthor(type, author, title, content, pinned);
    EXPECT_TRUE(post) << post.error().message;
    return post ? post->ID : 0;
  }

  std::int64_t AddComment(const std::string& type, std::int64_t author, std::int64_t post,
                          std::optional<std::int64_t> parent = std::nullopt, const std::string& content = "댓글") {
    auto comment = comments.CreateCommentByAuthor(type, author, post, content, parent);
    EXPECT_TRUE(comment) << comment.error().message;
    return comment ? comment->ID : 0;
  }

  // Sets a row's created_at, so tests fix an order that one-second timestamps cannot.
  void SetCreatedAt(const std::string& table, std::int64_t id, const std::string& when) {
    board.Exec("UPDATE " + table + " SET created_at = '" + when + "' WHERE id = " + std::to_string(id));
  }

  std::int64_t StoredViews(std::int64_t post) {
    return board.QueryInt("SELECT view_count FROM posts WHERE id = " + std::to_string(post));
  }
};

// A ticker the test drives: TickAndWait delivers one tick and returns once the flusher has
// finished the flush it caused and is waiting again.
class ManualTicker final : public FlushTicker {
 public:
  bool WaitForTick(std::stop_token stop) override {
    std::unique_lock lock(mu_);
    ++waits_;
    waiting_ = true;
    changed_.notify_all();
    const bool ticked = changed_.wait(lock, stop, [&] { return ticks_ > 0; });
    waiting_ = false;
    if (!ticked) return false;
    --ticks_;
    return true;
  }

  void TickAndWait() {
    std::unique_lock lock(mu_);
    changed_.wait(lock, [&] { return waiting_; });
    const std::int64_t before = waits_;
    ++ticks_;
    changed_.notify_all();
    changed_.wait(lock, [&] { return waits_ > before; });
  }

 private:
  std::mutex mu_;
  std::condition_variable_any changed_;
  std::int64_t waits_ = 0;
  std::int64_t ticks_ = 0;
  bool waiting_ = false;
};

}  // namespace chorwell::testing
