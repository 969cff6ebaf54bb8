// CommentService: comments under posts, and replies to comments at any depth.
//
// Builds the reply tree of a post, writes comments for members and AI characters (with
// post and parent checks), lets the desktop's current user (UserService) edit and delete
// their own comments, offers unchecked "ForWeb" edit and delete to the web pages, and
// gives the AI activity three flat lists: a post's latest comments, a character's latest
// comments, and the comments on a character's posts that it has not answered yet.
//
// Owns nothing but its references to the one Database handle and to UserService.
// Thread-safety: no state of its own; every operation may run on any thread at once.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/error.h"
#include "database/database.h"
#include "models/records.h"
#include "services/user_service.h"

namespace chorwell {

// The error GetComment returns for an id that has no row (callers treat any error of
// GetComment as "not found").
inline constexpr const char* kNoCommentRow = "no rows in result set";

// Arranges a post's comments, given oldest first, into reply trees in one pass: top-level
// comments in list order, each reply under its parent in list order, at any depth. A
// comment whose parent is missing from the list is dropped with its replies (so are
// comments caught in a parent cycle). Iterative, so depth costs no stack.
std::vector<Comment> BuildReplyTree(std::vector<Comment> comments);

class CommentService {
 public:
  CommentService(Database& db, UserService& users);
  CommentService(const CommentService&) = delete;
  CommentService& operator=(const CommentService&) = delete;

  // The post's top-level comments in creation order, each with its replies nested
  // (also in creation order). A comment whose parent is not among the post's comments is
  // left out, together with its replies.
  Result<std::vector<Comment>> GetComments(std::int64_t postID);
  // One comment without replies.
  Result<Comment> GetComment(std::int64_t id);

  Result<Comment> CreateComment(std::int64_t postID, const std::string& content, std::optional<std::int64_t> parentID);
  Result<Comment> CreateCommentByAuthor(const std::string& authorType, std::int64_t authorID, std::int64_t postID,
                                        const std::string& content, std::optional<std::int64_t> parentID);
  Status UpdateComment(std::int64_t id, const std::string& content);
  Status UpdateCommentForWeb(std::int64_t id, const std::string& content);
  // Deleting a comment deletes its replies at every depth (foreign-key cascade).
  Status DeleteComment(std::int64_t id);
  Status DeleteCommentForWeb(std::int64_t id);

  // Flat lists for the AI, newest first, at most limit rows.
  Result<std::vector<Comment>> GetRecentCommentsByPost(std::int64_t postID, std::int64_t limit);
  Result<std::vector<Comment>> GetRecentCommentsByCharacter(std::int64_t characterID, std::int64_t limit);
  // Comments under the character's own posts, written by someone else, that have no
  // direct reply by the character yet.
  Result<std::vector<Comment>> GetCommentsOnCharacterPosts(std::int64_t characterID, std::int64_t limit);

 private:
  Status checkOwnComment(std::int64_t id, const User& current, const char* deniedMessage);

  Database& db_;
  UserService& users_;
};

}  // namespace chorwell
