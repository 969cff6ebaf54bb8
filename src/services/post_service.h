// PostService: the board's posts.
//
// Listing by page with search, reading one post, writing, editing, deleting and pinning
// (desktop forms acting for the current user of UserService and checking ownership,
// "ForWeb" forms that leave the checks to the web pages, "ByAuthor"/"ByUser" forms that
// take the actor), recommendations once per (type, id, post), the lists the AI activity
// reads as context, and view counting: views are counted in memory (ViewCountBuffer) and
// written in batches by a background flusher every 10 seconds, so reading a page never
// waits for a write. Every view is written to the board file it was counted on.
//
// Owns: the view buffer, the cache of list counts (post_listing.h) and the flusher thread.
// Holds references to the one Database handle and to UserService.
// Thread-safety: every operation may run on any thread at once; the view buffer and the
// count cache are the shared state, each with its own lock. Flushes are serialised with one another, so when
// FlushViewCounts returns, every view counted before the call has been written.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/error.h"
#include "database/database.h"
#include "models/records.h"
#include "services/post_listing.h"
#include "services/user_service.h"
#include "services/view_buffer.h"

namespace chorwell {

inline constexpr std::chrono::seconds kViewFlushInterval{10};

class PostService {
 public:
  PostService(Database& db, UserService& users);
  // Stops the flusher, which writes the pending views once more.
  ~PostService();
  PostService(const PostService&) = delete;
  PostService& operator=(const PostService&) = delete;

  // Starts the background flusher: on every tick of ticker (an IntervalTicker of
  // kViewFlushInterval when none is given) it writes the pending views; when stopped it
  // writes them once more and ends. Does nothing while a flusher is already running.
  void StartViewCountFlusher(std::shared_ptr<FlushTicker> ticker = nullptr);
  // Ends the flusher (after its final flush); does nothing when none is running.
  void StopViewCountFlusher();
  // Writes every pending view to the board it was counted on, one transaction per
  // board. A board switch calls this before it replaces the connection, so the old file
  // receives its views while it is still open and no reference to it is kept.
  void FlushViewCounts();
  // Counts one view of the post on the current board: one map increment, no database
  // work. Without an open board the view is not counted.
  void IncrementViewCount(std::int64_t postID);
  // Views of the post on the current board not yet written (0 without a board).
  std::int64_t PendingViewCount(std::int64_t postID) const;
  // Changes whenever a view is counted or the pending views are written (see
  // ViewCountBuffer::Changes): pages showing view counts compare two readings.
  std::uint64_t ViewCountChanges() const { return viewBuffer_.Changes(); }

  // One page; search type "title", "content", "title_content" or "author" filters by
  // the keyword, anything else lists all. Page and per page of 0 or less become 1 and 20.
  Result<PostList> GetPosts(std::int64_t page, std::int64_t perPage, const std::string& searchType,
                            const std::string& keyword);
  // pendingAdded, when given, receives the pending views included in ViewCount.
  Result<Post> GetPost(std::int64_t id, std::int64_t* pendingAdded = nullptr);

  Result<Post> CreatePost(const std::string& title, const std::string& content, bool pinned);
  Result<Post> CreatePostByAuthor(const std::string& authorType, std::int64_t authorID, const std::string& title,
                                  const std::string& content, bool pinned);
  Status UpdatePost(std::int64_t id, const std::string& title, const std::string& content, bool pinned);
  Status UpdatePostForWeb(std::int64_t id, const std::string& title, const std::string& content, bool pinned);
  Status DeletePost(std::int64_t id);
  Status DeletePostForWeb(std::int64_t id);

  Status RecommendPost(std::int64_t postID);
  Status RecommendPostByUser(const std::string& userType, std::int64_t userID, std::int64_t postID);

  // Context for the AI: a character's latest posts (stored columns only), the most
  // recommended posts (with nickname), and every pinned post (nickname, comment count).
  Result<std::vector<Post>> GetRecentPostsByCharacter(std::int64_t characterID, std::int64_t limit);
  Result<std::vector<Post>> GetPopularPosts(std::int64_t limit);
  Result<std::vector<Post>> GetPinnedPosts();

 private:
  Status checkOwnPost(std::int64_t id, const User& current, const char* deniedMessage);
  Status deletePostRows(std::int64_t id);
  // Whether the board has the search index (asked once per board).
  bool searchIndexOf(const std::shared_ptr<Pool>& board, Connection& c);

  Database& db_;
  UserService& users_;
  ViewCountBuffer viewBuffer_;
  PostCountCache listCache_;
  std::mutex flushMu_;    // one flush at a time; held across the flush's database work
  std::mutex flusherMu_;  // guards starting and stopping flusher_
  std::jthread flusher_;  // declared last: stopped and joined before the rest goes away
};

}  // namespace chorwell
