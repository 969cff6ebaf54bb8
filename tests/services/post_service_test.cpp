/*
 * Tests the post service on a test board. It covers paging and ordering of the list, the four
 * search types, author nicknames and comment counts, how many statements a page read costs and
 * when its kept count is refreshed, writing with input and ownership checks, cascading deletes,
 * recommendations, the lists the AI reads, and error text. Posts, members, characters and comments
 * come from BoardServices helpers, and results are compared as ID sequences through IDs. Several
 * tests act below the service, through raw SQL on the board, a second SQLite connection on the
 * same file, or leases taken from the connection pool, to make changes the service must notice.
 */
#include "services/post_service.h"

#include <functional>
#include <limits>
#include <map>
#include <string_view>
#include <vector>

#include <sqlite3.h>
#include <gtest/gtest.h>

#include "services/board_services.h"

namespace chorwell {
namespace {

using testing::BoardServices;
using testing::Outcome;

// Reduces a post list to its IDs in list order, so a whole ordering is checked in one comparison.
std::vector<std::int64_t> IDs(const std::vector<Post>& posts) {
  std::vector<std::int64_t> ids;
  for (const auto& p : posts) ids.push_back(p.ID);
  return ids;
}

using Ids = std::vector<std::int64_t>;

TEST(PostList, NormalisesPagingAndCountsPages) {
  BoardServices s;
  const auto kim = s.AddMember("kim", "철수");
  // Page 0 and perPage 0 fall back to page 1 and 20 per page. An empty board reports zero pages,
  // not one.
  auto empty = s.posts.GetPosts(0, 0, "", "");
  ASSERT_TRUE(empty) << empty.error().message;
  EXPECT_EQ(empty->Page, 1);
  EXPECT_EQ(empty->PerPage, 20);
  EXPECT_EQ(empty->TotalCount, 0);
  EXPECT_EQ(empty->TotalPages, 0);
  EXPECT_TRUE(empty->Posts.empty());

  for (int i = 0; i < 45; ++i) s.AddPost("user", kim, "글" + std::to_string(i));
  // Each row gives the requested page and perPage, then the expected page, perPage, page count and
  // number of posts on that page. Non-positive values fall back to 1 and 20. A page past the end
  // keeps its number and is empty. The page count is 45 divided by perPage rounded up: 44 per page
  // gives 2 pages, with 1 post on the second. The largest int64 page is kept as given and returns
  // nothing.
  struct Case {
    std::int64_t page, perPage;
    std::int64_t expectPage, expectPerPage, expectPages;
    std::size_t expectPosts;
  } cases[] = {
      {0, 0, 1, 20, 3, 20},   {-3, -1, 1, 20, 3, 20}, {3, 20, 3, 20, 3, 5},
      {4, 20, 4, 20, 3, 0},   {1, 45, 1, 45, 1, 45},  {2, 44, 2, 44, 2, 1},
      {1, 1000, 1, 1000, 1, 45}, {std::numeric_limits<std::int64_t>::max(), 20, std::numeric_limits<std::int64_t>::max(), 20, 3, 0},
  };
  for (const auto& c : cases) {
    auto list = s.posts.GetPosts(c.page, c.perPage, "", "");
    ASSERT_TRUE(list) << list.error().message;
    EXPECT_EQ(list->Page, c.expectPage) << c.page << "/" << c.perPage;
    EXPECT_EQ(list->PerPage, c.expectPerPage) << c.page << "/" << c.perPage;
    EXPECT_EQ(list->TotalPages, c.expectPages) << c.page << "/" << c.perPage;
    EXPECT_EQ(list->TotalCount, 45);
    EXPECT_EQ(list->Posts.size(), c.expectPosts) << c.page << "/" << c.perPage;
  }
}

TEST(PostList, PinnedFirstThenNewestFirst) {
  BoardServices s;
  const auto kim = s.AddMember("kim", "철수");
  // The pinned post is the oldest, yet it must head the first page.
  const auto oldPinned = s.AddPost("user", kim, "공지", "내용", true);
  const auto a = s.AddPost("user", kim, "A");
  const auto b = s.AddPost("user", kim, "B");
  const auto c = s.AddPost("user", kim, "C");
  s.SetCreatedAt("posts", oldPinned, "2020-01-01 00:00:00");
  s.SetCreatedAt("posts", a, "2024-01-01 00:00:00");
  s.SetCreatedAt("posts", b, "2024-03-01 00:00:00");
  s.SetCreatedAt("posts", c, "2024-02-01 00:00:00");

  auto first = s.posts.GetPosts(1, 2, "", "");
  ASSERT_TRUE(first);
  EXPECT_EQ(IDs(first->Posts), (Ids{oldPinned, b}));
  EXPECT_TRUE(first->Posts[0].IsPinned);
  auto second = s.posts.GetPosts(2, 2, "", "");
  // The second page continues the same order after the first page's two posts: newest first among
  // the unpinned.
  EXPECT_EQ(IDs(second->Posts), (Ids{c, a}));
  // A pinned post that matches a search heads its results too.
  auto search = s.posts.GetPosts(1, 20, "content", "내용");
  // All four posts match this content search, and the pinned one still comes first.
  EXPECT_EQ(IDs(search->Posts), (Ids{oldPinned, b, c, a}));
}

TEST(PostList, FourSearchTypesWithBoundKeywords) {
  BoardServices s;
  const auto kim = s.AddMember("kim", "철수");
  const auto bot = s.AddCharacter("Robot");
  const auto p1 = s.AddPost("user", kim, "Hello 세계", "첫 글");
  const auto p2 = s.AddPost("ai", bot, "날씨", "hello 오늘은 맑음");
  const auto p3 = s.AddPost("user", kim, "100% 할인", "it's_mine");
  s.SetCreatedAt("posts", p1, "2024-01-01 00:00:00");
  s.SetCreatedAt("posts", p2, "2024-01-02 00:00:00");
  s.SetCreatedAt("posts", p3, "2024-01-03 00:00:00");

  // LIKE ignores ASCII case. Typed % and _ keep their wildcard meaning. A quote or SQL-like text
  // is bound only as a value. An unknown type, an empty keyword or an empty type lists every post.
  struct Case {
    std::string type, keyword;
    Ids expected;
  } cases[] = {
      {"title", "hello", {p1}},                     // LIKE ignores ASCII case
      {"content", "HELLO", {p2}},
      {"title_content", "hello", {p2, p1}},
      {"author", "철", {p3, p1}},
      {"author", "robo", {p2}},
      {"title", "%", {p3, p2, p1}},                 // typed wildcards act as wildcards
      {"title", "0_", {p3}},
      {"content", "'", {p3}},                       // a quote is only a value
      {"title", "') OR 1=1 --", {}},
      {"unknown", "nothing matches this", {p3, p2, p1}},
      {"title", "", {p3, p2, p1}},
      {"", "hello", {p3, p2, p1}},
  };
  for (const auto& c : cases) {
    auto list = s.posts.GetPosts(1, 20, c.type, c.keyword);
    ASSERT_TRUE(list) << list.error().message;
    EXPECT_EQ(IDs(list->Posts), c.expected) << c.type << " " << c.keyword;
    EXPECT_EQ(list->TotalCount, static_cast<std::int64_t>(c.expected.size())) << c.type << " " << c.keyword;
  }
  // A member and a character with the same id: the author type decides whose name counts.
  s.board.Exec("UPDATE ai_characters SET id = " + std::to_string(kim));
  s.board.Exec("UPDATE posts SET author_id = " + std::to_string(kim) + " WHERE id = " + std::to_string(p2));
  EXPECT_EQ(IDs(s.posts.GetPosts(1, 20, "author", "robot")->Posts), (Ids{p2}));
  EXPECT_EQ(IDs(s.posts.GetPosts(1, 20, "author", "철수")->Posts), (Ids{p3, p1}));
}

TEST(PostList, NicknamesAndCommentCountsComeFromSubQueries) {
  BoardServices s;
  const auto kim = s.AddMember("kim", "철수");
  const auto lee = s.AddMember("lee", "영희");
  const auto bot = s.AddCharacter("별빛");
  const auto byKim = s.AddPost("user", kim);
  const auto byBot = s.AddPost("ai", bot);
  const auto byLee = s.AddPost("user", lee);
  const auto top = s.AddComment("user", lee, byKim);
  s.AddComment("ai", bot, byKim, top);
  s.AddComment("user", kim, byKim);
  // Deleting the author leaves the post listed with an empty nickname rather than hiding it.
  ASSERT_TRUE(s.users.DeleteUser(lee));

  auto list = s.posts.GetPosts(1, 20, "", "");
  ASSERT_TRUE(list);
  std::map<std::int64_t, Post> byID;
  for (const auto& p : list->Posts) byID[p.ID] = p;
  EXPECT_EQ(byID[byKim].AuthorNickname, "철수");
  // Three comments: two top-level ones and one reply under the first.
  EXPECT_EQ(byID[byKim].CommentCount, 3);  // replies count too
  EXPECT_EQ(byID[byBot].AuthorNickname, "별빛");
  EXPECT_EQ(byID[byLee].AuthorNickname, "");  // the author's account is gone
  EXPECT_EQ(byID[byLee].CommentCount, 0);

  auto one = s.posts.GetPost(byKim);
  ASSERT_TRUE(one);
  EXPECT_EQ(one->AuthorNickname, "철수");
  EXPECT_EQ(one->CommentCount, 3);
  EXPECT_EQ(one->AuthorType, "user");
  EXPECT_EQ(one->AuthorID, kim);
  EXPECT_FALSE(IsZeroTime(one->CreatedAt));
  // A missing post gives the not-found message from GetPost.
  EXPECT_EQ(s.posts.GetPost(999).error().message, "게시물을 찾을 수 없습니다");
}

// The page is read with one statement however many posts it shows; the count joins it
// only when the board has changed since the count was last worked out.
TEST(PostList, OnePageStatementAndACountOnlyAfterAChange) {
  BoardServices s;
  const auto kim = s.AddMember("kim", "철수");
  const auto bot = s.AddCharacter("별빛");
  for (int i = 0; i < 30; ++i) {
    const auto post = s.AddPost(i % 2 ? "ai" : "user", i % 2 ? bot : kim);
    s.AddComment("user", kim, post);
  }
  auto pool = s.board.db().GetDB();
  int statements = 0;
  {
    // This lease takes the pool's only idle connection and returns it when the block ends, so the
    // service's next call reuses the traced connection.
    auto lease = pool->Acquire();  // the only idle connection: the service will get it back
    ASSERT_TRUE(lease);
    sqlite3_trace_v2(
        (*lease)->db().getHandle(), SQLITE_TRACE_STMT,
        [](unsigned, void* counter, void*, void* sql) {
          // Sub-programs of one statement report "-- " comments; count top-level starts only.
          if (std::string_view(static_cast<const char*>(sql)).starts_with("--")) return 0;
          ++*static_cast<int*>(counter);
          return 0;
        },
        &statements);
  }
  const auto readPage = [&] {
    // The counter is reset before each read, so after a read it holds only that read's statements.
    statements = 0;
    auto list = s.posts.GetPosts(1, 20, "title_content", "제목");
    EXPECT_TRUE(list);
    EXPECT_EQ(list->Posts.size(), 20u);
    return list->TotalCount;
  };
  EXPECT_EQ(readPage(), 30);
  EXPECT_EQ(readPage(), 30);
  // No change happened between the two reads, so the second read ran only the page statement and
  // reused the count.
  EXPECT_EQ(statements, 1);
  {
    // Another connection (as the other window's process would) changes a title.
    SQLite::Database other(s.board.path(), SQLite::OPEN_READWRITE);
    // A separate connection on the same file renames post 1, so the keyword now matches 29 posts.
    other.exec("UPDATE posts SET title = '바뀐 글' WHERE id = 1");
  }
  EXPECT_EQ(readPage(), 29);
  // The outside change makes the count run again, so this read costs two statements.
  EXPECT_EQ(statements, 2);
  auto lease = pool->Acquire();
  // Removes the trace callback, which points at a local counter that is about to go away.
  sqlite3_trace_v2((*lease)->db().getHandle(), 0, nullptr, nullptr);
}

// Counts kept between requests follow every write: through the service, on any pooled
// connection, and by another process's connection.
TEST(PostList, CountsFollowWritesOfThisAndOtherProcesses) {
  BoardServices s;
  const auto kim = s.AddMember("kim", "철수");
  for (int i = 0; i < 3; ++i) s.AddPost("user", kim, "도서관 소식", "내용");
  // Returns the unfiltered total and the title-search total from the first page of each.
  const auto counts = [&] {
    return std::pair(s.posts.GetPosts(1, 20, "", "")->TotalCount,
                     s.posts.GetPosts(1, 20, "title", "도서관")->TotalCount);
  };
  using Counts = std::pair<std::int64_t, std::int64_t>;
  EXPECT_EQ(counts(), (Counts{3, 3}));
  const auto added = s.AddPost("user", kim, "새 도서관", "내용");
  // A post added through the helper raises both counts.
  EXPECT_EQ(counts(), (Counts{4, 4}));
  ASSERT_TRUE(s.posts.UpdatePostForWeb(added, "새 글", "내용", false));
  // The web edit drops the keyword from the title, so only the search count falls.
  EXPECT_EQ(counts(), (Counts{4, 3}));
  s.board.Exec("DELETE FROM posts WHERE id = " + std::to_string(added));
  // A raw delete on the board's connection lowers both counts.
  EXPECT_EQ(counts(), (Counts{3, 3}));
  {
    SQLite::Database other(s.board.path(), SQLite::OPEN_READWRITE);
    other.exec("INSERT INTO posts (author_type, author_id, title, content) VALUES ('user', 1, '옆 창 도서관', '글')");
  }
  // An insert from another connection shows in both counts on the next read.
  EXPECT_EQ(counts(), (Counts{4, 4}));
  {
    SQLite::Database other(s.board.path(), SQLite::OPEN_READWRITE);
    other.exec("UPDATE posts SET title = '옆 창' WHERE title = '옆 창 도서관'");
  }
  // An update from another connection lowers only the search count.
  EXPECT_EQ(counts(), (Counts{4, 3}));
}

TEST(PostWriting, CreateChecksInputAndReturnsTheStoredPost) {
  BoardServices s;
  const auto bot = s.AddCharacter("별빛");
  // An empty title or empty content is rejected with one shared message.
  EXPECT_EQ(s.posts.CreatePostByAuthor("ai", bot, "", "내용", false).error().message, "제목과 내용을 입력해주세요");
  EXPECT_EQ(s.posts.CreatePostByAuthor("ai", bot, "제목", "", false).error().message, "제목과 내용을 입력해주세요");
  const auto bad = s.posts.CreatePostByAuthor("robot", bot, "제목", "내용", false);
  ASSERT_FALSE(bad);
  // The unknown author type is rejected by the CHECK constraint, not by the service.
  EXPECT_TRUE(bad.error().message.starts_with("게시물 작성 실패: CHECK constraint failed")) << bad.error().message;

  auto post = s.posts.CreatePostByAuthor("ai", bot, "제목", "내용", true);
  ASSERT_TRUE(post) << post.error().message;
  EXPECT_EQ(post->AuthorNickname, "별빛");
  EXPECT_EQ(post->Title, "제목");
  EXPECT_TRUE(post->IsPinned);
  // New posts start with zero views and zero recommendations.
  EXPECT_EQ(post->ViewCount, 0);
  EXPECT_EQ(post->RecommendCount, 0);
}

TEST(PostWriting, DesktopCreateActsForTheCurrentUserAndOnlyAdminsPin) {
  BoardServices s;
  const auto kim = s.AddMember("kim", "철수");
  s.AddMember("root", "관리자", true);
  EXPECT_EQ(s.posts.CreatePost("제목", "내용", true).error().message, "로그인이 필요합니다");
  s.SignIn("kim");
  auto mine = s.posts.CreatePost("제목", "내용", true);
  ASSERT_TRUE(mine);
  EXPECT_EQ(mine->AuthorID, kim);
  EXPECT_EQ(mine->AuthorType, "user");
  // A non-admin's pin request is stored as not pinned; an admin's is kept.
  EXPECT_FALSE(mine->IsPinned);
  s.SignIn("root");
  EXPECT_TRUE(s.posts.CreatePost("공지", "내용", true)->IsPinned);
}

TEST(PostWriting, DesktopEditAndDeleteOnlyOwnPostsEvenForAdmins) {
  BoardServices s;
  const auto kim = s.AddMember("kim", "철수");
  const auto root = s.AddMember("root", "관리자", true);
  const auto kimsPost = s.AddPost("user", kim);
  const auto rootsPost = s.AddPost("user", root);
  // Old update times are stamped so the test can show that the desktop edit leaves updated_at
  // alone.
  s.board.Exec("UPDATE posts SET updated_at = '2020-01-01 00:00:00'");

  EXPECT_EQ(s.posts.UpdatePost(kimsPost, "t", "c", false).error().message, "로그인이 필요합니다");
  EXPECT_EQ(s.posts.DeletePost(kimsPost).error().message, "로그인이 필요합니다");
  s.SignIn("root");
  EXPECT_EQ(s.posts.UpdatePost(kimsPost, "", "c", false).error().message, "제목과 내용을 입력해주세요");
  EXPECT_EQ(s.posts.UpdatePost(999, "t", "c", false).error().message, "게시물을 찾을 수 없습니다");
  // Even an admin may not edit another member's post.
  EXPECT_EQ(s.posts.UpdatePost(kimsPost, "t", "c", false).error().message, "수정 권한이 없습니다");
  EXPECT_EQ(s.posts.DeletePost(999).error().message, "게시물을 찾을 수 없습니다");
  EXPECT_EQ(s.posts.DeletePost(kimsPost).error().message, "삭제 권한이 없습니다");
  ASSERT_TRUE(s.posts.UpdatePost(rootsPost, "공지", "새 내용", true));
  auto pinned = s.posts.GetPost(rootsPost);
  EXPECT_TRUE(pinned->IsPinned);
  EXPECT_EQ(pinned->Content, "새 내용");
  // The desktop edit kept the earlier updated_at.
  EXPECT_EQ(FormatSqliteTime(pinned->UpdatedAt), "2020-01-01 00:00:00");  // the desktop edit keeps it

  s.SignIn("kim");
  ASSERT_TRUE(s.posts.UpdatePost(kimsPost, "수정", "내용", true));
  // The non-admin asked for a pin, and the post was stored unpinned.
  EXPECT_FALSE(s.posts.GetPost(kimsPost)->IsPinned);  // not an admin: stored as not pinned
  ASSERT_TRUE(s.posts.DeletePost(kimsPost));
  EXPECT_EQ(s.posts.GetPost(kimsPost).error().message, "게시물을 찾을 수 없습니다");

  // A character's post is nobody's own on the desktop.
  const auto bot = s.AddCharacter("별빛");
  const auto botsPost = s.AddPost("ai", bot);
  // The character takes the member's ID so the IDs match, yet the desktop delete refuses, because
  // the post's author type is ai and not user.
  s.board.Exec("UPDATE ai_characters SET id = " + std::to_string(kim));
  s.board.Exec("UPDATE posts SET author_id = " + std::to_string(kim) + " WHERE id = " + std::to_string(botsPost));
  EXPECT_EQ(s.posts.DeletePost(botsPost).error().message, "삭제 권한이 없습니다");
}

TEST(PostWriting, WebEditAndDeleteCheckNothingAndEditStampsTheTime) {
  BoardServices s;
  const auto bot = s.AddCharacter("별빛");
  const auto post = s.AddPost("ai", bot);
  s.board.Exec("UPDATE posts SET updated_at = '2020-01-01 00:00:00'");
  ASSERT_TRUE(s.posts.UpdatePostForWeb(post, "웹 수정", "본문", true));
  auto edited = s.posts.GetPost(post);
  EXPECT_EQ(edited->Title, "웹 수정");
  EXPECT_TRUE(edited->IsPinned);
  // The web edit stamps a new updated_at, needs no sign-in and keeps the requested pin.
  EXPECT_NE(FormatSqliteTime(edited->UpdatedAt), "2020-01-01 00:00:00");
  ASSERT_TRUE(s.posts.DeletePostForWeb(post));
  EXPECT_EQ(s.board.QueryInt("SELECT COUNT(*) FROM posts"), 0);
}

// Deleting a post removes its comments, replies at every depth and recommendations,
// whichever pooled connection runs the delete.
TEST(PostWriting, DeleteRemovesCommentsRepliesAndRecommendationsOnEveryPooledConnection) {
  BoardServices s;
  const auto kim = s.AddMember("kim", "철수");
  const auto bot = s.AddCharacter("별빛");
  constexpr int kPosts = 4;
  std::vector<std::int64_t> posts;
  for (int i = 0; i < kPosts; ++i) {
    const auto post = s.AddPost("user", kim);
    const auto top = s.AddComment("ai", bot, post);
    const auto reply = s.AddComment("user", kim, post, top);
    s.AddComment("ai", bot, post, reply);
    // Two recommenders per post, so both recommendation rows must go with the post.
    ASSERT_TRUE(s.posts.RecommendPostByUser("ai", bot, post));
    ASSERT_TRUE(s.posts.RecommendPostByUser("user", kim, post));
    posts.push_back(post);
  }
  // This post and its comment must outlive all the deletes below.
  const auto survivor = s.AddPost("user", kim);
  s.AddComment("user", kim, survivor);

  auto pool = s.board.db().GetDB();
  for (int i = 0; i < kPosts; ++i) {
    // Hold i connections, so the delete runs on the (i+1)-th: a connection opened later
    // than the first must enforce the foreign keys as well.
    std::vector<Pool::Lease> held;
    for (int k = 0; k < i; ++k) held.push_back(*pool->Acquire());
    // Alternates between the web delete and the signed-in desktop delete.
    if (i % 2) {
      ASSERT_TRUE(s.posts.DeletePostForWeb(posts[i]));
    } else {
      s.SignIn("kim");
      ASSERT_TRUE(s.posts.DeletePost(posts[i]));
    }
  }
  EXPECT_EQ(s.board.QueryInt("SELECT COUNT(*) FROM posts"), 1);
  // Only the survivor's comment remains; every comment, reply and nested reply of the deleted
  // posts is gone.
  EXPECT_EQ(s.board.QueryInt("SELECT COUNT(*) FROM comments"), 1);
  EXPECT_EQ(s.board.QueryInt("SELECT COUNT(*) FROM recommendations"), 0);

  // The cascade alone (a plain delete of the row on a pooled connection) does the same.
  const auto post = s.AddPost("user", kim);
  const auto top = s.AddComment("user", kim, post);
  s.AddComment("user", kim, post, top);
  ASSERT_TRUE(s.posts.RecommendPostByUser("user", kim, post));
  std::vector<Pool::Lease> held;
  // The third leased connection deletes the row directly, so only the database cascade can remove
  // the comments, the reply and the recommendation.
  for (int k = 0; k < 3; ++k) held.push_back(*pool->Acquire());
  held.back()->Exec("DELETE FROM posts WHERE id = " + std::to_string(post));
  EXPECT_EQ(s.board.QueryInt("SELECT COUNT(*) FROM comments WHERE post_id = " + std::to_string(post)), 0);
  EXPECT_EQ(s.board.QueryInt("SELECT COUNT(*) FROM recommendations"), 0);
}

TEST(PostWriting, FailedDeleteKeepsTheCommentsAndRecommendations) {
  BoardServices s;
  const auto kim = s.AddMember("kim", "철수");
  const auto post = s.AddPost("user", kim);
  s.AddComment("user", kim, post);
  ASSERT_TRUE(s.posts.RecommendPostByUser("user", kim, post));
  // The trigger aborts every delete on posts.
  s.board.Exec("CREATE TRIGGER keep_posts BEFORE DELETE ON posts BEGIN SELECT RAISE(ABORT, 'kept'); END");
  EXPECT_EQ(s.posts.DeletePostForWeb(post).error().message, "게시물 삭제 실패: kept");
  // The failed delete removed nothing: the comment and the recommendation are still there.
  EXPECT_EQ(s.board.QueryInt("SELECT COUNT(*) FROM comments"), 1);
  EXPECT_EQ(s.board.QueryInt("SELECT COUNT(*) FROM recommendations"), 1);
}

TEST(Recommendation, OncePerRecommenderTypeAndID) {
  BoardServices s;
  const auto kim = s.AddMember("kim", "철수");
  const auto post = s.AddPost("user", kim);
  // Recommending one's own post is allowed.
  ASSERT_TRUE(s.posts.RecommendPostByUser("user", kim, post));  // one's own post is allowed
  EXPECT_EQ(s.posts.RecommendPostByUser("user", kim, post).error().message, "이미 추천한 게시물입니다");
  // A character with the same numeric id is another recommender.
  ASSERT_TRUE(s.posts.RecommendPostByUser("ai", kim, post));
  EXPECT_EQ(s.posts.GetPost(post)->RecommendCount, 2);

  const auto missing = s.posts.RecommendPostByUser("user", kim, 999);
  ASSERT_FALSE(missing);
  // A missing post is caught by the foreign key, reported as the record prefix followed by
  // SQLite's text.
  EXPECT_EQ(missing.error().message, "추천 기록 실패: FOREIGN KEY constraint failed");
  const auto badType = s.posts.RecommendPostByUser("guest", kim, post);
  EXPECT_TRUE(badType.error().message.starts_with("추천 기록 실패: CHECK constraint failed")) << badType.error().message;

  // The desktop recommend needs a signed-in user and records under that user.
  EXPECT_EQ(s.posts.RecommendPost(post).error().message, "로그인이 필요합니다");
  s.AddMember("lee", "영희");
  s.SignIn("lee");
  ASSERT_TRUE(s.posts.RecommendPost(post));
  EXPECT_EQ(s.posts.RecommendPost(post).error().message, "이미 추천한 게시물입니다");
  // Three recommendations: the member, the character with the same ID, and the second member.
  EXPECT_EQ(s.posts.GetPost(post)->RecommendCount, 3);
}

TEST(Recommendation, CounterFailureKeepsTheRecommendationRow) {
  BoardServices s;
  const auto kim = s.AddMember("kim", "철수");
  const auto post = s.AddPost("user", kim);
  // The trigger makes every change to recommend_count fail.
  s.board.Exec("CREATE TRIGGER frozen BEFORE UPDATE OF recommend_count ON posts BEGIN SELECT RAISE(ABORT, 'frozen'); END");
  EXPECT_EQ(s.posts.RecommendPostByUser("user", kim, post).error().message, "추천 수 업데이트 실패: frozen");
  // The recommendation row is still stored even though the counter update failed.
  EXPECT_EQ(s.board.QueryInt("SELECT COUNT(*) FROM recommendations"), 1);
}

TEST(AIContext, RecentPopularAndPinnedLists) {
  BoardServices s;
  const auto kim = s.AddMember("kim", "철수");
  const auto bot = s.AddCharacter("별빛");
  const auto other = s.AddCharacter("달빛");
  const auto b1 = s.AddPost("ai", bot, "첫째");
  const auto b2 = s.AddPost("ai", bot, "둘째");
  const auto b3 = s.AddPost("ai", bot, "셋째", "내용", true);
  const auto o1 = s.AddPost("ai", other);
  const auto k1 = s.AddPost("user", kim, "공지", "내용", true);
  s.AddComment("user", kim, b3);
  s.SetCreatedAt("posts", b1, "2024-01-01 00:00:00");
  s.SetCreatedAt("posts", b2, "2024-01-03 00:00:00");
  s.SetCreatedAt("posts", b3, "2024-01-02 00:00:00");
  s.SetCreatedAt("posts", k1, "2024-01-04 00:00:00");
  s.board.Exec("UPDATE posts SET recommend_count = 5, view_count = 1 WHERE id = " + std::to_string(o1));
  s.board.Exec("UPDATE posts SET recommend_count = 5, view_count = 9 WHERE id = " + std::to_string(b1));
  // k1 has the most recommendations. b1 and o1 tie, and b1's higher view count puts it ahead of
  // o1.
  s.board.Exec("UPDATE posts SET recommend_count = 7 WHERE id = " + std::to_string(k1));

  auto recent = s.posts.GetRecentPostsByCharacter(bot, 2);
  ASSERT_TRUE(recent) << recent.error().message;
  // The limit of 2 keeps the character's two newest posts, b2 then b3.
  EXPECT_EQ(IDs(*recent), (Ids{b2, b3}));
  // Only stored columns are read: no nickname, no comment count, and the pin flag is not read, so
  // b3 shows as unpinned.
  EXPECT_EQ((*recent)[1].AuthorNickname, "");  // stored columns only
  EXPECT_EQ((*recent)[1].CommentCount, 0);
  EXPECT_FALSE((*recent)[1].IsPinned);
  // Member 1 and character 1 share the id: the member's post is not among the character's.
  ASSERT_EQ(kim, bot);
  // The member's post shares the ID but is left out, because the author type must be ai.
  EXPECT_EQ(IDs(*s.posts.GetRecentPostsByCharacter(bot, 10)), (Ids{b2, b3, b1}));
  EXPECT_EQ(IDs(*s.posts.GetRecentPostsByCharacter(other, 10)), (Ids{o1}));

  auto popular = s.posts.GetPopularPosts(3);
  ASSERT_TRUE(popular);
  EXPECT_EQ(IDs(*popular), (Ids{k1, b1, o1}));
  EXPECT_EQ((*popular)[0].AuthorNickname, "철수");
  // The popular list does not read the pin flag either, so the pinned k1 shows as unpinned.
  EXPECT_FALSE((*popular)[0].IsPinned);  // not read

  auto pinned = s.posts.GetPinnedPosts();
  ASSERT_TRUE(pinned);
  // Only the pinned posts, newest first, across both author types.
  EXPECT_EQ(IDs(*pinned), (Ids{k1, b3}));
  EXPECT_EQ((*pinned)[1].AuthorNickname, "별빛");
  // Unlike the recent list, the pinned list fills in the nickname and comment count.
  EXPECT_EQ((*pinned)[1].CommentCount, 1);
}

TEST(PostService, StatementFailuresAreWrappedWithTheOperationsText) {
  BoardServices s;
  s.board.Exec("DROP TABLE comments");
  s.board.Exec("DROP TABLE recommendations");
  s.board.Exec("DROP TABLE posts");
  struct Case {
    std::function<Status()> call;
    std::string message;
  } cases[] = {
      {[&] { return Outcome(s.posts.GetPosts(1, 20, "", "")); }, "게시물 수 조회 실패: no such table: posts"},
      {[&] { return Outcome(s.posts.GetPost(1)); }, "게시물 조회 실패: no such table: posts"},
      {[&] { return Outcome(s.posts.CreatePostByAuthor("ai", 1, "t", "c", false)); }, "게시물 작성 실패: no such table: posts"},
      {[&] { return s.posts.UpdatePostForWeb(1, "t", "c", false); }, "게시물 수정 실패: no such table: posts"},
      {[&] { return s.posts.DeletePostForWeb(1); }, "게시물 삭제 실패: no such table: posts"},
      {[&] { return s.posts.RecommendPostByUser("ai", 1, 1); }, "추천 확인 실패: no such table: recommendations"},
      {[&] { return Outcome(s.posts.GetRecentPostsByCharacter(1, 5)); }, "게시물 조회 실패: no such table: posts"},
      {[&] { return Outcome(s.posts.GetPopularPosts(5)); }, "인기 게시물 조회 실패: no such table: posts"},
      {[&] { return Outcome(s.posts.GetPinnedPosts()); }, "공지사항 조회 실패: no such table: posts"},
  };
  // The list reports its count statement's prefix, so on this first call the count runs before the
  // page. Recommending reports the check on recommendations that comes before the insert.
  for (const auto& c : cases) {
    const auto st = c.call();
    ASSERT_FALSE(st) << c.message;
    EXPECT_EQ(st.error().message, c.message);
  }
}

TEST(PostService, EveryOperationReportsAMissingDatabase) {
  BoardServices s;
  s.AddMember("kim", "철수");
  s.SignIn("kim");
  // Once the database is closed, every operation reports kNotConnected, including the desktop ones
  // that also need the signed-in user.
  ASSERT_TRUE(s.board.db().Close());
  std::function<Status()> calls[] = {
      [&] { return Outcome(s.posts.GetPosts(1, 20, "", "")); },
      [&] { return Outcome(s.posts.GetPost(1)); },
      [&] { return Outcome(s.posts.CreatePost("t", "c", false)); },
      [&] { return Outcome(s.posts.CreatePostByAuthor("ai", 1, "t", "c", false)); },
      [&] { return s.posts.UpdatePost(1, "t", "c", false); },
      [&] { return s.posts.UpdatePostForWeb(1, "t", "c", false); },
      [&] { return s.posts.DeletePost(1); },
      [&] { return s.posts.DeletePostForWeb(1); },
      [&] { return s.posts.RecommendPost(1); },
      [&] { return s.posts.RecommendPostByUser("ai", 1, 1); },
      [&] { return Outcome(s.posts.GetRecentPostsByCharacter(1, 5)); },
      [&] { return Outcome(s.posts.GetPopularPosts(5)); },
      [&] { return Outcome(s.posts.GetPinnedPosts()); },
  };
  for (const auto& call : calls) {
    const auto st = call();
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error().message, kNotConnected);
  }
}

}  // namespace
}  // namespace chorwell
