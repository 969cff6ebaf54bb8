// The desktop API for board content and accounts: forwarding methods and the three
// direct character methods of the character manager's table.
#include <SQLiteCpp/Statement.h>

#include "app/app.h"
#include "services/character_service.h"

namespace chorwell {

// Account methods forward to userService_ unchanged, so results and errors are the service's own.
Status App::CreateUser(const std::string& username, const std::string& password, const std::string& nickname) {
  return userService_->CreateUser(username, password, nickname);
}
Result<User> App::Login(const std::string& username, const std::string& password) {
  return userService_->Login(username, password);
}
void App::Logout() { userService_->Logout(); }
std::optional<User> App::GetCurrentUser() { return userService_->GetCurrentUser(); }
bool App::IsLoggedIn() { return userService_->IsLoggedIn(); }
Status App::ChangePassword(const std::string& oldPassword, const std::string& newPassword) {
  return userService_->ChangePassword(oldPassword, newPassword);
}
Status App::ChangeNickname(const std::string& newNickname) { return userService_->ChangeNickname(newNickname); }
Result<std::vector<User>> App::GetAllUsers() { return userService_->GetAllUsers(); }
Status App::SetUserAdmin(std::int64_t userID, bool isAdmin) { return userService_->SetUserAdmin(userID, isAdmin); }

// Character methods forward to characterService_; the statistics and batch methods below work on
// the posts, comments and ai_characters tables directly.
Result<std::vector<AICharacter>> App::GenerateCharacters(int count) { return characterService_->GenerateCharacters(count); }
Result<std::vector<AICharacter>> App::GetAllCharacters() { return characterService_->GetAllCharacters(); }
Status App::UpdateCharacter(const AICharacter& character) { return characterService_->UpdateCharacter(character); }
Status App::DeleteCharacter(std::int64_t id) { return characterService_->DeleteCharacter(id); }

Result<PostList> App::GetPosts(std::int64_t page, std::int64_t perPage) {
  return postService_->GetPosts(page, perPage, "", "");
}
Result<Post> App::GetPost(std::int64_t id) { return postService_->GetPost(id); }
Result<Post> App::CreatePost(const std::string& title, const std::string& content, bool pinned) {
  return postService_->CreatePost(title, content, pinned);
}
Status App::UpdatePost(std::int64_t id, const std::string& title, const std::string& content, bool pinned) {
  return postService_->UpdatePost(id, title, content, pinned);
}
Result<std::vector<Post>> App::GetPinnedPosts() { return postService_->GetPinnedPosts(); }
Status App::DeletePost(std::int64_t id) { return postService_->DeletePost(id); }
Status App::RecommendPost(std::int64_t id) { return postService_->RecommendPost(id); }

Result<std::vector<Comment>> App::GetComments(std::int64_t postID) { return commentService_->GetComments(postID); }
Result<Comment> App::CreateComment(std::int64_t postID, const std::string& content,
                                   std::optional<std::int64_t> parentID) {
  return commentService_->CreateComment(postID, content, parentID);
}
Status App::DeleteComment(std::int64_t id) { return commentService_->DeleteComment(id); }
Status App::UpdateComment(std::int64_t id, const std::string& content) {
  return commentService_->UpdateComment(id, content);
}

namespace {

// Adds the per-author counts of one table into stats; rows that cannot be read are
// skipped and a failed query leaves stats as they were.
void CountByAIAuthor(Connection& conn, const char* sql, std::map<std::int64_t, CharacterStats>& stats, bool posts) {
  try {
    SQLite::Statement q(conn.db(), sql);
    while (q.executeStep()) {
      // Rows with a null author id are skipped, so they never create a map entry.
      if (q.getColumn(0).isNull()) continue;
      const std::int64_t id = q.getColumn(0).getInt64();
      // operator[] creates the entry on first sight, so a character seen only in comments keeps
      // its default post count.
      CharacterStats& entry = stats[id];
      entry.CharacterID = id;
      (posts ? entry.PostCount : entry.CommentCount) = q.getColumn(1).getInt64();
    }
  } catch (const std::exception&) {
  }
}

// "?,?,…" with one placeholder per id.
std::string Placeholders(std::size_t n) {
  std::string out;
  // For n = 3 this gives "?,?,?"; n = 0 gives an empty string.
  for (std::size_t i = 0; i < n; ++i) out += i ? ",?" : "?";
  return out;
}

}  // namespace

// Both counts run on one connection, posts first. Comments merge into the same id-keyed map, so
// each character with AI posts or AI comments gets one entry holding both counts, and other
// characters get none.
Result<std::map<std::int64_t, CharacterStats>> App::GetAllCharacterStats() {
  if (!db_.IsConnected()) return Fail(kNotConnected);
  return WithConnection(db_, [](Connection& c) -> Result<std::map<std::int64_t, CharacterStats>> {
    std::map<std::int64_t, CharacterStats> stats;
    CountByAIAuthor(c, "SELECT author_id, COUNT(*) FROM posts WHERE author_type = 'ai' GROUP BY author_id", stats,
                    true);
    CountByAIAuthor(c, "SELECT author_id, COUNT(*) FROM comments WHERE author_type = 'ai' GROUP BY author_id", stats,
                    false);
    return stats;
  });
}

// A single UPDATE covers every listed id, so SQLite applies it to all matching rows or none.
Status App::BatchSetCharacterActive(const std::vector<std::int64_t>& ids, bool active) {
  if (!db_.IsConnected()) return Fail(kNotConnected);
  // An empty selection is refused before any connection is taken, so the SQL never gets an empty
  // IN list.
  if (ids.empty()) return Fail("선택된 캐릭터가 없습니다");
  return WithConnection(db_, [&](Connection& c) -> Status {
    SQLite::Statement q(c.db(), "UPDATE ai_characters SET is_active = ? WHERE id IN (" + Placeholders(ids.size()) + ")");
    // Parameter 1 is is_active and ids start at 2: for ids {7, 9} the SQL ends IN (?,?), with 7
    // bound at 2 and 9 at 3.
    q.bind(1, active ? 1 : 0);
    for (std::size_t i = 0; i < ids.size(); ++i) q.bind(static_cast<int>(i + 2), ids[i]);
    // Ids with no matching row are passed over without error.
    q.exec();
    return Ok();
  });
}

Status App::BatchDeleteCharacters(const std::vector<std::int64_t>& ids) {
  if (!db_.IsConnected()) return Fail(kNotConnected);
  if (ids.empty()) return Fail("선택된 캐릭터가 없습니다");
  return WithConnection(db_, [&](Connection& c) -> Status {
    SQLite::Statement q(c.db(), "DELETE FROM ai_characters WHERE id IN (" + Placeholders(ids.size()) + ")");
    // Without the flag parameter, the ids bind from 1: {7, 9} binds 7 at 1 and 9 at 2.
    for (std::size_t i = 0; i < ids.size(); ++i) q.bind(static_cast<int>(i + 1), ids[i]);
    // Unknown ids delete nothing and still return Ok.
    q.exec();
    return Ok();
  });
}

}  // namespace chorwell
