/*
 * Reads and writes the posts of whichever board is open, each call leasing a connection through
 * WithBoard or WithConnection and turning library exceptions into error results. GetPosts gets its
 * statements from ChooseListQuery, keeps counts in listCache_ for as long as the board's data
 * version stays the same, and uses ReadInListOrder to choose between the two indexed page
 * statements. Views are not written one by one: IncrementViewCount adds them to viewBuffer_, per
 * board. A background thread started by StartViewCountFlusher writes them on each tick and once
 * more when it stops, and every read adds the still-buffered views so counts look current. Desktop
 * edits and deletes check ownership through checkOwnPost, while the ForWeb variants skip every
 * check.
 */
#include "services/post_service.h"

#include <array>
#include <limits>
#include <optional>

#include <SQLiteCpp/Transaction.h>

#include "services/post_listing.h"
#include "services/sql_rows.h"

namespace chorwell {
namespace {

using sqlrows::Attempt;
using sqlrows::UsedStatement;

// The author's nickname by sub-query: members for "user", characters for any other type.
#define CHORWELL_POST_NICKNAME                                                         \
  "CASE WHEN p.author_type = 'user' "                                                  \
  "THEN (SELECT u.nickname FROM users u WHERE u.id = p.author_id) "                    \
  "ELSE (SELECT a.nickname FROM ai_characters a WHERE a.id = p.author_id) END"

// The nine stored columns, in the order ReadPost reads them by position (0-8); every layout below
// only appends after them.
#define CHORWELL_POST_CORE                                                             \
  "SELECT p.id, p.author_type, p.author_id, p.title, p.content, p.view_count, "        \
  "p.recommend_count, p.created_at, p.updated_at"

// Column layouts, read by ReadPost: the stored columns (0-8), then the nickname (9),
// then the pinned flag (10) and the comment count (11).
constexpr const char* kFullPost = CHORWELL_POST_CORE ", " CHORWELL_POST_NICKNAME
                                  ", p.is_pinned, (SELECT COUNT(*) FROM comments c WHERE c.post_id = p.id) "
                                  "FROM posts p ";
// Ten columns, so ReadPost fills the nickname but leaves IsPinned and CommentCount at their
// defaults.
constexpr const char* kPostWithNickname = CHORWELL_POST_CORE ", " CHORWELL_POST_NICKNAME " FROM posts p ";
// Nine columns: no nickname, pin flag or comment count is read.
constexpr const char* kStoredPost = CHORWELL_POST_CORE " FROM posts p ";

#undef CHORWELL_POST_CORE
#undef CHORWELL_POST_NICKNAME

// Reads strictly by position, so the column count tells it which optional parts exist: more than 9
// columns adds the nickname, more than 11 adds the pinned flag and comment count.
Post ReadPost(SQLite::Statement& q) {
  Post p;
  p.ID = q.getColumn(0).getInt64();
  p.AuthorType = sqlrows::Text(q.getColumn(1));
  p.AuthorID = q.getColumn(2).getInt64();
  p.Title = sqlrows::Text(q.getColumn(3));
  p.Content = sqlrows::Text(q.getColumn(4));
  p.ViewCount = q.getColumn(5).getInt64();
  p.RecommendCount = q.getColumn(6).getInt64();
  p.CreatedAt = sqlrows::Time(q.getColumn(7));
  p.UpdatedAt = sqlrows::Time(q.getColumn(8));
  const int columns = q.getColumnCount();
  if (columns > 9) p.AuthorNickname = sqlrows::Text(q.getColumn(9));
  if (columns > 11) {
    p.IsPinned = q.getColumn(10).getInt64() != 0;
    p.CommentCount = q.getColumn(11).getInt64();
  }
  return p;
}

// Runs f(board, connection) on a leased connection of the current board; library
// exceptions become errors carrying their text.
template <class F>
auto WithBoard(const Database& db, F&& f)
    -> decltype(f(std::declval<const std::shared_ptr<Pool>&>(), std::declval<Connection&>())) {
  auto board = db.GetDB();
  if (!board) return std::unexpected(Error(kNotConnected));
  auto lease = board->Acquire();
  if (!lease) return std::unexpected(lease.error());
  try {
    return f(board, **lease);
  } catch (const std::exception& e) {
    return std::unexpected(Error(e.what()));
  }
}

// The post with nickname and comment count, or nullopt when there is none.
std::optional<Post> ReadFullPost(Connection& c, std::int64_t id) {
  // Built once, on the first call; C++ makes the static initialisation safe when threads race to
  // it.
  static const std::string sql = std::string(kFullPost) + "WHERE p.id = ?";
  UsedStatement q(c, sql);
  q->bind(1, id);
  if (!q->executeStep()) return std::nullopt;
  return ReadPost(*q);
}

// Keeps a failed query (the Attempt error) apart from a missing row (the not-found message). It
// then adds the views still buffered for this board: stored 10 plus 3 pending gives ViewCount 13
// and *pendingAdded 3.
Result<Post> ReadPostWithPendingViews(Connection& c, const Pool* board, const ViewCountBuffer& views,
                                      std::int64_t id, std::int64_t* pendingAdded = nullptr) {
  auto post = Attempt("게시물 조회 실패", [&] { return ReadFullPost(c, id); });
  if (!post) return Fail(post.error());
  if (!*post) return Fail("게시물을 찾을 수 없습니다");
  const std::int64_t pending = views.Pending(board, id);
  (*post)->ViewCount += pending;
  if (pendingAdded) *pendingAdded = pending;
  return std::move(**post);
}

struct Author {
  std::string type;
  std::int64_t id = 0;
};

// nullopt when no post has this id; query errors propagate as exceptions to the caller.
std::optional<Author> ReadAuthor(Connection& c, std::int64_t postID) {
  UsedStatement q(c, "SELECT author_type, author_id FROM posts WHERE id = ?");
  q->bind(1, postID);
  if (!q->executeStep()) return std::nullopt;
  return Author{sqlrows::Text(q->getColumn(0)), q->getColumn(1).getInt64()};
}

// Collects, in statement order, the rows that sqlrows::ForEachReadableRow hands to ReadPost.
std::vector<Post> ReadPosts(SQLite::Statement& q) {
  std::vector<Post> posts;
  sqlrows::ForEachReadableRow(q, ReadPost, [&](Post p) { posts.push_back(std::move(p)); });
  return posts;
}

// (page - 1) * perPage, saturating instead of overflowing for absurd page numbers.
std::int64_t PageOffset(std::int64_t page, std::int64_t perPage) {
  std::int64_t offset = 0;
  // Page 3 with 20 per page gives 40. If the product overflows, the result is INT64_MAX, which is
  // at least any TotalCount, so GetPosts returns an empty page instead of binding a wrapped
  // negative offset.
  if (__builtin_mul_overflow(page - 1, perPage, &offset)) return std::numeric_limits<std::int64_t>::max();
  return offset;
}

}  // namespace

PostService::PostService(Database& db, UserService& users) : db_(db), users_(users) {}

// Stopping here joins the thread before the members it uses are destroyed, so its final flush
// still sees a live viewBuffer_.
PostService::~PostService() { StopViewCountFlusher(); }

// --- View counts ---

void PostService::StartViewCountFlusher(std::shared_ptr<FlushTicker> ticker) {
  std::lock_guard lock(flusherMu_);
  // A second start while a flusher runs is ignored, and the ticker passed with it is dropped.
  if (flusher_.joinable()) return;
  if (!ticker) ticker = std::make_shared<IntervalTicker>(kViewFlushInterval);
  // Flushes on every tick until WaitForTick returns false, then flushes one last time so buffered
  // views are written before the thread ends.
  flusher_ = std::jthread([this, ticker = std::move(ticker)](std::stop_token stop) {
    while (ticker->WaitForTick(stop)) FlushViewCounts();
    FlushViewCounts();  // the final flush on the way out
  });
}

void PostService::StopViewCountFlusher() {
  std::lock_guard lock(flusherMu_);
  if (!flusher_.joinable()) return;
  // join waits for that last flush; resetting flusher_ afterwards lets a later
  // StartViewCountFlusher run a new thread.
  flusher_.request_stop();
  flusher_.join();
  flusher_ = std::jthread();
}

void PostService::FlushViewCounts() {
  // flushMu_ makes the timer's flushes and any other caller's flushes write one after another,
  // never at once.
  std::lock_guard serialise(flushMu_);
  // Taken under the buffer lock, written without it: views counted meanwhile go into
  // new batches for the next flush.
  for (const PendingViews& pending : viewBuffer_.TakeAll()) WriteViewCounts(pending);
}

void PostService::IncrementViewCount(std::int64_t postID) {
  const auto board = db_.GetDB();
  if (!board) return;  // no board is open, so there is no file the view could go to
  // Keyed by board, so views counted before a board switch are not credited to the same id on
  // another board.
  viewBuffer_.Add(board, postID);
}

std::int64_t PostService::PendingViewCount(std::int64_t postID) const {
  const auto board = db_.GetDB();
  return board ? viewBuffer_.Pending(board.get(), postID) : 0;
}

// --- Reading ---

bool PostService::searchIndexOf(const std::shared_ptr<Pool>& board, Connection& c) {
  // The per-board answer from listCache_ is used when known; checking the schema happens at most
  // once per board.
  if (const auto known = listCache_.SearchIndex(board)) return *known;
  bool present = false;
  try {
    UsedStatement q(c, "SELECT COUNT(*) FROM sqlite_master WHERE type = 'table' AND name = 'posts_search'");
    present = q->executeStep() && q->getColumn(0).getInt64() > 0;
  } catch (const std::exception&) {
    return false;  // asked again next time
  }
  // Only a check that succeeded is recorded, so a failing check is retried on the next list read.
  listCache_.SetSearchIndex(board, present);
  return present;
}

Result<PostList> PostService::GetPosts(std::int64_t page, std::int64_t perPage, const std::string& searchType,
                                       const std::string& keyword) {
  return WithBoard(db_, [&](const std::shared_ptr<Pool>& board, Connection& c) -> Result<PostList> {
    std::string trigrams;
    // The trigram index is used only if the board has the posts_search table.
    const ListQuery query = ChooseListQuery(searchType, keyword, searchIndexOf(board, c), &trigrams);
    // Keyword "abc" gives "%abc%"; any "%" or "_" the user typed stays a wildcard.
    const std::string pattern = "%" + keyword + "%";
    const auto bindFilter = [&](SQLite::Statement& q) {
      // Binds only the parameters that the chosen statement contains: ?1 for any filter and ?2
      // only for indexed statements.
      if (query.filter != 0) q.bind(1, pattern);
      if (query.usesIndex) q.bind(2, trigrams);
    };

    // Counts are worked out once per change of the board (by any process).
    const auto version = board->DataVersion();
    const auto countOf = [&](const ListQuery& q, const std::string& kw, const auto& bind) -> Result<std::int64_t> {
      if (version) {
        if (const auto cached = listCache_.Find(board, *version, q.filter, kw)) return *cached;
      }
      auto counted = Attempt("게시물 수 조회 실패", [&] {
        UsedStatement stmt(c, *q.countSql);
        bind(*stmt);
        return stmt->executeStep() ? stmt->getColumn(0).getInt64() : std::int64_t{0};
      });
      // Only counts that succeeded are stored, under the version read before counting.
      if (counted && version) listCache_.Store(board, *version, q.filter, kw, *counted);
      return counted;
    };
    auto total = countOf(query, keyword, bindFilter);
    if (!total) return Fail(total.error());

    PostList list;
    list.TotalCount = *total;
    list.PerPage = perPage <= 0 ? 20 : perPage;
    list.Page = page <= 0 ? 1 : page;
    // Rounds up: 45 matches at 20 per page give 2 + 1 = 3 pages; 0 matches give 0 pages.
    list.TotalPages = list.TotalCount / list.PerPage + (list.TotalCount % list.PerPage != 0 ? 1 : 0);
    const std::int64_t offset = PageOffset(list.Page, list.PerPage);
    // TotalCount and TotalPages are still returned, with Posts empty.
    if (offset >= list.TotalCount) return list;  // past the last match: nothing to read

    const std::string* pageSql = query.pageSql;
    if (query.usesIndex) {
      // The board's total post count (filter 0, empty keyword), counted and cached by the same
      // countOf. If it fails, the candidate lookup statement stays in use.
      const ListQuery everything = ChooseListQuery("", "", false, nullptr);
      auto posts = countOf(everything, "", [](SQLite::Statement&) {});
      // For example, offset 0, 20 per page, 1000 matches of 10000 posts: share 0.1, about 200
      // entries, below 30 × 1000, so the page is read in list order.
      if (posts && ReadInListOrder(offset, list.PerPage, list.TotalCount, *posts)) pageSql = query.pageInOrderSql;
    }
    auto posts = Attempt("게시물 조회 실패", [&] {
      UsedStatement q(c, *pageSql);
      bindFilter(*q);
      q->bind(3, list.PerPage);
      q->bind(4, offset);
      return ReadPosts(*q);
    });
    if (!posts) return Fail(posts.error());
    list.Posts = std::move(*posts);
    // Shows buffered views on each listed post, as GetPost does for one.
    viewBuffer_.AddPendingTo(board.get(), list.Posts);
    return list;
  });
}

Result<Post> PostService::GetPost(std::int64_t id, std::int64_t* pendingAdded) {
  return WithBoard(db_, [&](const std::shared_ptr<Pool>& board, Connection& c) {
    return ReadPostWithPendingViews(c, board.get(), viewBuffer_, id, pendingAdded);
  });
}

// --- Writing ---

Result<Post> PostService::CreatePost(const std::string& title, const std::string& content, bool pinned) {
  const auto current = users_.GetCurrentUser();
  if (!current) return Fail("로그인이 필요합니다");
  // The pin request is kept only for administrators; anyone else creates an unpinned post.
  return CreatePostByAuthor(kAuthorUser, current->ID, title, content, pinned && current->IsAdmin);
}

Result<Post> PostService::CreatePostByAuthor(const std::string& authorType, std::int64_t authorID,
                                             const std::string& title, const std::string& content, bool pinned) {
  // Rejected before any database access; the ByAuthor entry point applies this check for the AI as
  // well.
  if (title.empty() || content.empty()) return Fail("제목과 내용을 입력해주세요");
  return WithBoard(db_, [&](const std::shared_ptr<Pool>& board, Connection& c) -> Result<Post> {
    auto id = Attempt("게시물 작성 실패", [&] {
      UsedStatement q(c, "INSERT INTO posts (author_type, author_id, title, content, is_pinned) VALUES (?, ?, ?, ?, ?)");
      q->bind(1, authorType);
      q->bind(2, authorID);
      q->bind(3, title);
      q->bind(4, content);
      q->bind(5, pinned ? 1 : 0);
      q->exec();
      // The new row's id, read on the same connection right after the insert; the post is then
      // read back so it carries its nickname and the database's defaults.
      return c.db().getLastInsertRowid();
    });
    if (!id) return Fail(id.error());
    return ReadPostWithPendingViews(c, board.get(), viewBuffer_, *id);
  });
}

Status PostService::checkOwnPost(std::int64_t id, const User& current, const char* deniedMessage) {
  return WithConnection(db_, [&](Connection& c) -> Status {
    std::optional<Author> author;
    try {
      author = ReadAuthor(c, id);
    } catch (const std::exception&) {
    }
    // Any error while reading the author is reported as not found.
    if (!author) return Fail("게시물을 찾을 수 없습니다");
    // Only a post stored as a member's ("user") with the current user's id passes; posts by
    // characters never do.
    if (author->type != kAuthorUser || author->id != current.ID) return Fail(deniedMessage);
    return Ok();
  });
}

Status PostService::UpdatePost(std::int64_t id, const std::string& title, const std::string& content, bool pinned) {
  const auto current = users_.GetCurrentUser();
  if (!current) return Fail("로그인이 필요합니다");
  if (title.empty() || content.empty()) return Fail("제목과 내용을 입력해주세요");
  // Ownership is checked first, and its failure is returned unchanged.
  if (auto own = checkOwnPost(id, *current, "수정 권한이 없습니다"); !own) return own;
  return WithConnection(db_, [&](Connection& c) -> Status {
    return Attempt("게시물 수정 실패", [&] {
      UsedStatement q(c, "UPDATE posts SET title = ?, content = ?, is_pinned = ? WHERE id = ?");
      q->bind(1, title);
      q->bind(2, content);
      // A non-administrator's update always stores 0, whatever the request.
      q->bind(3, pinned && current->IsAdmin ? 1 : 0);
      q->bind(4, id);
      q->exec();
    });
  });
}

Status PostService::UpdatePostForWeb(std::int64_t id, const std::string& title, const std::string& content,
                                     bool pinned) {
  // No login, ownership or empty-field check; the pin flag is stored as given, and updated_at is
  // set to the current time.
  return WithConnection(db_, [&](Connection& c) -> Status {
    return Attempt("게시물 수정 실패", [&] {
      UsedStatement q(c,
                      "UPDATE posts SET title = ?, content = ?, is_pinned = ?, updated_at = CURRENT_TIMESTAMP "
                      "WHERE id = ?");
      q->bind(1, title);
      q->bind(2, content);
      q->bind(3, pinned ? 1 : 0);
      q->bind(4, id);
      q->exec();
    });
  });
}

Status PostService::deletePostRows(std::int64_t id) {
  return WithConnection(db_, [&](Connection& c) -> Status {
    // One transaction: a post whose own delete fails keeps its comments and
    // recommendations instead of losing them.
    return Attempt("게시물 삭제 실패", [&] {
      // If commit is not reached, the transaction's destructor rolls back, so the comment and
      // recommendation deletes are undone along with the failed post delete.
      SQLite::Transaction tx(c.db());
      for (const char* sql : {"DELETE FROM comments WHERE post_id = ?", "DELETE FROM recommendations WHERE post_id = ?"}) {
        try {
          UsedStatement q(c, sql);
          q->bind(1, id);
          q->exec();
        } catch (const std::exception&) {
          // Ignored: the post's own delete removes what is left through the cascade.
        }
      }
      UsedStatement q(c, "DELETE FROM posts WHERE id = ?");
      q->bind(1, id);
      q->exec();
      tx.commit();
    });
  });
}

Status PostService::DeletePost(std::int64_t id) {
  const auto current = users_.GetCurrentUser();
  if (!current) return Fail("로그인이 필요합니다");
  if (auto own = checkOwnPost(id, *current, "삭제 권한이 없습니다"); !own) return own;
  return deletePostRows(id);
}

// No login or ownership check.
Status PostService::DeletePostForWeb(std::int64_t id) { return deletePostRows(id); }

// --- Recommendations ---

Status PostService::RecommendPost(std::int64_t postID) {
  const auto current = users_.GetCurrentUser();
  if (!current) return Fail("로그인이 필요합니다");
  return RecommendPostByUser(kAuthorUser, current->ID, postID);
}

Status PostService::RecommendPostByUser(const std::string& userType, std::int64_t userID, std::int64_t postID) {
  return WithConnection(db_, [&](Connection& c) -> Status {
    // Counts this voter's rows for the post; any existing row makes the call fail with the
    // already-recommended message.
    auto already = Attempt("추천 확인 실패", [&] {
      UsedStatement q(c, "SELECT COUNT(*) FROM recommendations WHERE post_id = ? AND user_type = ? AND user_id = ?");
      q->bind(1, postID);
      q->bind(2, userType);
      q->bind(3, userID);
      return q->executeStep() ? q->getColumn(0).getInt64() : std::int64_t{0};
    });
    if (!already) return Fail(already.error());
    if (*already > 0) return Fail("이미 추천한 게시물입니다");

    auto recorded = Attempt("추천 기록 실패", [&] {
      UsedStatement q(c, "INSERT INTO recommendations (post_id, user_type, user_id) VALUES (?, ?, ?)");
      q->bind(1, postID);
      q->bind(2, userType);
      q->bind(3, userID);
      q->exec();
    });
    if (!recorded) return recorded;

    // The counter is raised only after the recommendation row is recorded.
    return Attempt("추천 수 업데이트 실패", [&] {
      UsedStatement q(c, "UPDATE posts SET recommend_count = recommend_count + 1 WHERE id = ?");
      q->bind(1, postID);
      q->exec();
    });
  });
}

// --- Context lists for the AI ---

Result<std::vector<Post>> PostService::GetRecentPostsByCharacter(std::int64_t characterID, std::int64_t limit) {
  return WithConnection(db_, [&](Connection& c) -> Result<std::vector<Post>> {
    return Attempt("게시물 조회 실패", [&] {
      // Characters' posts only, newest first with ties broken by id, without nickname, pin flag or
      // comment count.
      static const std::string sql = std::string(kStoredPost) +
                                     "WHERE p.author_type = 'ai' AND p.author_id = ? "
                                     "ORDER BY p.created_at DESC, p.id DESC LIMIT ?";
      UsedStatement q(c, sql);
      q->bind(1, characterID);
      q->bind(2, limit);
      return ReadPosts(*q);
    });
  });
}

Result<std::vector<Post>> PostService::GetPopularPosts(std::int64_t limit) {
  return WithConnection(db_, [&](Connection& c) -> Result<std::vector<Post>> {
    return Attempt("인기 게시물 조회 실패", [&] {
      static const std::string sql =
          std::string(kPostWithNickname) + "ORDER BY p.recommend_count DESC, p.view_count DESC LIMIT ?";
      UsedStatement q(c, sql);
      q->bind(1, limit);
      return ReadPosts(*q);
    });
  });
}

Result<std::vector<Post>> PostService::GetPinnedPosts() {
  return WithConnection(db_, [&](Connection& c) -> Result<std::vector<Post>> {
    return Attempt("공지사항 조회 실패", [&] {
      static const std::string sql =
          std::string(kFullPost) + "WHERE p.is_pinned = 1 ORDER BY p.created_at DESC, p.id DESC";
      UsedStatement q(c, sql);
      return ReadPosts(*q);
    });
  });
}

}  // namespace chorwell
