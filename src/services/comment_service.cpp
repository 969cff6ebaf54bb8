/*
 * Reads, creates, edits and deletes rows of the comments table, each read joined with its author's
 * nickname, and arranges a post's comments into reply trees. Each operation leases a connection
 * through WithConnection and runs its statements through UsedStatement, mostly inside Attempt,
 * which yields a Result of the step's value. Creation checks that the post exists, and for a reply
 * that the parent exists under the same post, then inserts and reads the new row back by rowid.
 * CreateComment, UpdateComment and DeleteComment require a current user from UserService; the last
 * two also check ownership. The ForWeb variants and CreateCommentByAuthor skip these checks.
 * GetComments returns a tree; the other lists are flat.
 */
#include "services/comment_service.h"

#include <unordered_map>

#include "services/sql_rows.h"

namespace chorwell {
namespace {

using sqlrows::Attempt;
using sqlrows::UsedStatement;

// The seven comment columns followed by the author's nickname (members for "user",
// characters for any other type).
#define CHORWELL_COMMENT_COLUMNS                                                       \
  "SELECT c.id, c.post_id, c.parent_id, c.author_type, c.author_id, c.content, c.created_at, "
// The subquery is chosen per row by author_type: 'user' looks in users, any other type in
// ai_characters. An author id with no matching row gives NULL.
#define CHORWELL_COMMENT_NICKNAME                                                      \
  "CASE WHEN c.author_type = 'user' "                                                  \
  "THEN (SELECT u.nickname FROM users u WHERE u.id = c.author_id) "                    \
  "ELSE (SELECT a.nickname FROM ai_characters a WHERE a.id = c.author_id) END"

// The macros join at compile time. Both strings end with " FROM comments c ", so callers append
// WHERE or JOIN directly.
constexpr const char* kCommentWithNickname = CHORWELL_COMMENT_COLUMNS CHORWELL_COMMENT_NICKNAME " FROM comments c ";
// Used for lists already limited to author_type 'ai', so the CASE is not needed.
constexpr const char* kCommentWithCharacterNickname =
    CHORWELL_COMMENT_COLUMNS "(SELECT a.nickname FROM ai_characters a WHERE a.id = c.author_id) FROM comments c ";

#undef CHORWELL_COMMENT_COLUMNS
#undef CHORWELL_COMMENT_NICKNAME

// Reads by position in the select order above, with column 7 as the nickname. A NULL parent_id
// leaves ParentID empty, which marks a top-level comment.
Comment ReadComment(SQLite::Statement& q) {
  Comment c;
  c.ID = q.getColumn(0).getInt64();
  c.PostID = q.getColumn(1).getInt64();
  if (!q.getColumn(2).isNull()) c.ParentID = q.getColumn(2).getInt64();
  c.AuthorType = sqlrows::Text(q.getColumn(3));
  c.AuthorID = q.getColumn(4).getInt64();
  c.Content = sqlrows::Text(q.getColumn(5));
  c.CreatedAt = sqlrows::Time(q.getColumn(6));
  c.AuthorNickname = sqlrows::Text(q.getColumn(7));
  return c;
}

std::vector<Comment> ReadComments(SQLite::Statement& q) {
  std::vector<Comment> comments;
  sqlrows::ForEachReadableRow(q, ReadComment, [&](Comment c) { comments.push_back(std::move(c)); });
  return comments;
}

std::optional<Comment> ReadOneComment(Connection& c, std::int64_t id) {
  // Built once. A missing id gives nullopt, which callers turn into their own error.
  static const std::string sql = std::string(kCommentWithNickname) + "WHERE c.id = ?";
  UsedStatement q(c, sql);
  q->bind(1, id);
  if (!q->executeStep()) return std::nullopt;
  return ReadComment(*q);
}

// Returns 0 when the query yields no row, so a missing row and a count of zero look the same.
template <class... Params>
std::int64_t Count(Connection& c, const char* sql, const Params&... params) {
  UsedStatement q(c, sql);
  // The comma fold runs left to right, so index takes 1, 2, 3, and so on, binding parameters in
  // argument order.
  int index = 0;
  (q->bind(++index, params), ...);
  return q->executeStep() ? q->getColumn(0).getInt64() : 0;
}

template <class... Params>
void Execute(Connection& c, const char* sql, const Params&... params) {
  UsedStatement q(c, sql);
  int index = 0;
  (q->bind(++index, params), ...);
  q->exec();
}

// One flat list: the statement's parameters bound in order, rows read with nickname.
template <class... Params>
Result<std::vector<Comment>> ReadList(Database& db, const std::string& sql, const Params&... params) {
  return WithConnection(db, [&](Connection& c) -> Result<std::vector<Comment>> {
    return Attempt("댓글 조회 실패", [&] {
      UsedStatement q(c, sql);
      int index = 0;
      (q->bind(++index, params), ...);
      return ReadComments(*q);
    });
  });
}

}  // namespace

// Comments whose parent is not in the list are dropped, as are comments in a parent cycle;
// siblings keep list order. For example, [1; 2 under 1; 3 under 2; 4 under 99] gives [1 {2 {3}}],
// and 4 is lost.
std::vector<Comment> BuildReplyTree(std::vector<Comment> comments) {
  const std::size_t n = comments.size();
  std::unordered_map<std::int64_t, std::size_t> indexByID;
  indexByID.reserve(n);
  // With duplicate ids, the later index wins, so replies attach to the last copy.
  for (std::size_t i = 0; i < n; ++i) indexByID[comments[i].ID] = i;

  // One pass in list order: each comment joins the top level or its parent's replies.
  std::vector<std::size_t> topLevel;
  std::vector<std::vector<std::size_t>> replies(n);
  for (std::size_t i = 0; i < n; ++i) {
    // Cleared so that input which already carries replies is not nested twice.
    comments[i].Replies.clear();
    if (!comments[i].ParentID) {
      topLevel.push_back(i);
    } else if (const auto parent = indexByID.find(*comments[i].ParentID); parent != indexByID.end()) {
      replies[parent->second].push_back(i);
    }
  }

  // Breadth-first from the top level: parents come before their replies, and comments
  // in a parent cycle are never reached.
  std::vector<std::size_t> reached = topLevel;
  // reached grows while it is scanned, so an index is used instead of iterators, which push_back
  // could invalidate.
  for (std::size_t k = 0; k < reached.size(); ++k) {
    for (const std::size_t child : replies[reached[k]]) reached.push_back(child);
  }
  // Backwards, every reply is complete before it moves into its parent.
  for (auto it = reached.rbegin(); it != reached.rend(); ++it) {
    // In reached, a child always comes after its parent, so walking backwards fills each child's
    // replies before the child moves. For [1, 2, 3], node 3 is handled first, then 2 takes 3, then
    // 1 takes 2 with 3 already inside.
    Comment& parent = comments[*it];
    parent.Replies.reserve(replies[*it].size());
    for (const std::size_t child : replies[*it]) parent.Replies.push_back(std::move(comments[child]));
  }

  std::vector<Comment> tree;
  tree.reserve(topLevel.size());
  // Comments that were never reached stay in comments and are discarded with it.
  for (const std::size_t i : topLevel) tree.push_back(std::move(comments[i]));
  return tree;
}

CommentService::CommentService(Database& db, UserService& users) : db_(db), users_(users) {}

Result<std::vector<Comment>> CommentService::GetComments(std::int64_t postID) {
  static const std::string sql =
      std::string(kCommentWithNickname) + "WHERE c.post_id = ? ORDER BY c.created_at ASC, c.id ASC";
  auto comments = ReadList(db_, sql, postID);
  if (!comments) return comments;
  return BuildReplyTree(std::move(*comments));
}

Result<Comment> CommentService::GetComment(std::int64_t id) {
  return WithConnection(db_, [&](Connection& c) -> Result<Comment> {
    auto comment = ReadOneComment(c, id);
    if (!comment) return Fail(kNoCommentRow);
    return std::move(*comment);
  });
}

Result<Comment> CommentService::CreateComment(std::int64_t postID, const std::string& content,
                                              std::optional<std::int64_t> parentID) {
  const auto current = users_.GetCurrentUser();
  // With no user signed in, the call fails before any database work; otherwise the author is the
  // current user, with type kAuthorUser.
  if (!current) return Fail("로그인이 필요합니다");
  return CreateCommentByAuthor(kAuthorUser, current->ID, postID, content, parentID);
}

Result<Comment> CommentService::CreateCommentByAuthor(const std::string& authorType, std::int64_t authorID,
                                                      std::int64_t postID, const std::string& content,
                                                      std::optional<std::int64_t> parentID) {
  // Only empty content is refused; whitespace-only text passes.
  if (content.empty()) return Fail("댓글 내용을 입력해주세요");
  return WithConnection(db_, [&](Connection& c) -> Result<Comment> {
    // The empty label means a failed count and a missing post give the same not-found message.
    auto posts = Attempt("", [&] { return Count(c, "SELECT COUNT(*) FROM posts WHERE id = ?", postID); });
    if (!posts || *posts == 0) return Fail("게시물을 찾을 수 없습니다");
    if (parentID) {
      auto parents = Attempt("", [&] {
        // The parent must belong to the same post, so a reply pointing at another post's comment
        // is refused.
        return Count(c, "SELECT COUNT(*) FROM comments WHERE id = ? AND post_id = ?", *parentID, postID);
      });
      if (!parents || *parents == 0) return Fail("부모 댓글을 찾을 수 없습니다");
    }
    auto id = Attempt("댓글 작성 실패", [&] {
      // Two insert forms, so that a top-level comment never binds parent_id.
      if (parentID) {
        Execute(c, "INSERT INTO comments (post_id, parent_id, author_type, author_id, content) VALUES (?, ?, ?, ?, ?)",
                postID, *parentID, authorType, authorID, content);
      } else {
        Execute(c, "INSERT INTO comments (post_id, author_type, author_id, content) VALUES (?, ?, ?, ?)", postID,
                authorType, authorID, content);
      }
      // SQLite keeps the last rowid per connection, and it is read on the same connection right
      // after the insert, so it is this insert's id.
      return c.db().getLastInsertRowid();
    });
    if (!id) return Fail(id.error());
    auto created = Attempt("댓글 조회 실패", [&] { return ReadOneComment(c, *id); });
    if (!created) return Fail(created.error());
    // A row missing after the insert is wrapped with the read message.
    if (!*created) return FailWrap("댓글 조회 실패", Error(kNoCommentRow));
    return std::move(**created);
  });
}

Status CommentService::checkOwnComment(std::int64_t id, const User& current, const char* deniedMessage) {
  return WithConnection(db_, [&](Connection& c) -> Status {
    std::optional<std::pair<std::string, std::int64_t>> author;
    // The empty catch makes a database error report as "not found".
    try {
      UsedStatement q(c, "SELECT author_type, author_id FROM comments WHERE id = ?");
      q->bind(1, id);
      if (q->executeStep()) author.emplace(sqlrows::Text(q->getColumn(0)), q->getColumn(1).getInt64());
    } catch (const std::exception&) {
    }
    if (!author) return Fail("댓글을 찾을 수 없습니다");
    // Only author_type user with a matching id passes, so a comment written by a character is
    // refused for every user.
    if (author->first != kAuthorUser || author->second != current.ID) return Fail(deniedMessage);
    return Ok();
  });
}

Status CommentService::UpdateComment(std::int64_t id, const std::string& content) {
  const auto current = users_.GetCurrentUser();
  if (!current) return Fail("로그인이 필요합니다");
  if (content.empty()) return Fail("댓글 내용을 입력해주세요");
  // Checks run in order: sign-in, content, ownership, then the update. UpdateCommentForWeb does
  // none of them itself.
  if (auto own = checkOwnComment(id, *current, "수정 권한이 없습니다"); !own) return own;
  return UpdateCommentForWeb(id, content);
}

Status CommentService::UpdateCommentForWeb(std::int64_t id, const std::string& content) {
  return WithConnection(db_, [&](Connection& c) -> Status {
    // Updating a missing id changes zero rows and still succeeds.
    return Attempt("댓글 수정 실패", [&] { Execute(c, "UPDATE comments SET content = ? WHERE id = ?", content, id); });
  });
}

Status CommentService::DeleteComment(std::int64_t id) {
  const auto current = users_.GetCurrentUser();
  if (!current) return Fail("로그인이 필요합니다");
  if (auto own = checkOwnComment(id, *current, "삭제 권한이 없습니다"); !own) return own;
  return DeleteCommentForWeb(id);
}

Status CommentService::DeleteCommentForWeb(std::int64_t id) {
  return WithConnection(db_, [&](Connection& c) -> Status {
    // As with the update, a missing id is not an error.
    return Attempt("댓글 삭제 실패", [&] { Execute(c, "DELETE FROM comments WHERE id = ?", id); });
  });
}

Result<std::vector<Comment>> CommentService::GetRecentCommentsByPost(std::int64_t postID, std::int64_t limit) {
  static const std::string sql =
      std::string(kCommentWithNickname) + "WHERE c.post_id = ? ORDER BY c.created_at DESC, c.id DESC LIMIT ?";
  // Newest first, with the limit bound as the second parameter. SQLite treats a negative LIMIT as
  // no limit.
  return ReadList(db_, sql, postID, limit);
}

Result<std::vector<Comment>> CommentService::GetRecentCommentsByCharacter(std::int64_t characterID,
                                                                          std::int64_t limit) {
  static const std::string sql = std::string(kCommentWithCharacterNickname) +
                                 "WHERE c.author_type = 'ai' AND c.author_id = ? "
                                 "ORDER BY c.created_at DESC, c.id DESC LIMIT ?";
  // 'ai' is the author type for characters, matching the character-nickname subquery.
  return ReadList(db_, sql, characterID, limit);
}

Result<std::vector<Comment>> CommentService::GetCommentsOnCharacterPosts(std::int64_t characterID,
                                                                         std::int64_t limit) {
  // The three rules: under the character's own post; not written by the character; no
  // direct reply of the character beneath it.
  static const std::string sql = std::string(kCommentWithNickname) +
                                 "JOIN posts p ON p.id = c.post_id "
                                 "WHERE p.author_type = 'ai' AND p.author_id = ?1 "
                                 "AND NOT (c.author_type = 'ai' AND c.author_id = ?1) "
                                 "AND NOT EXISTS (SELECT 1 FROM comments r WHERE r.parent_id = c.id "
                                 "AND r.author_type = 'ai' AND r.author_id = ?1) "
                                 "ORDER BY c.created_at DESC, c.id DESC LIMIT ?2";
  // ?1 appears three times and ?2 once, so binding two values in order is enough. For example, a
  // member's comment on the character's post is listed until the character replies to it directly.
  return ReadList(db_, sql, characterID, limit);
}

}  // namespace chorwell
