// Pages kept for visitors who are not logged in: a kept page is answered only while it is
// exactly what a fresh rendering would give — every change to the board (by any
// connection), a counted view, a configuration change and a new day show at once.
#include <gtest/gtest.h>

#include "web/euckr.h"
#include "web_fixture.h"

namespace chorwell {
namespace {

using testing::kOldBrowser;
using testing::WebFixture;

bool Has(const std::string& body, const std::string& part) { return body.find(part) != std::string::npos; }

std::string Body(const WebFixture& f, const std::string& path, const std::string& cookie = "",
                 const std::string& agent = testing::kModernBrowser) {
  auto res = f.Get(path, cookie, agent);
  EXPECT_TRUE(res);
  if (!res) return "";
  EXPECT_EQ(res->status, 200) << path;
  return res->body;
}

TEST(KeptPages, BoardListFollowsEveryChange) {
  WebFixture f;
  const auto alice = f.AddMember("alice", "앨리스");
  const auto id = f.AddPost(alice, "첫 글");
  const std::string first = Body(f, "/");
  EXPECT_EQ(Body(f, "/"), first);

  // A post written on another connection (as the other window's process would).
  f.board.Exec("INSERT INTO posts (author_type, author_id, title, content) VALUES ('user', 1, '다른 창의 글', '본문')");
  EXPECT_TRUE(Has(Body(f, "/"), "다른 창의 글"));

  // A counted view shows in the list before it is written, and after.
  EXPECT_TRUE(Has(Body(f, "/"), "· 조회 </span>0</td>"));
  Body(f, "/post/" + std::to_string(id));
  EXPECT_TRUE(Has(Body(f, "/"), "· 조회 </span>1</td>"));
  f.posts.FlushViewCounts();
  EXPECT_TRUE(Has(Body(f, "/"), "· 조회 </span>1</td>"));

  BBSConfig config = f.server->GetBBSConfig();
  config.Title = "새 이름의 게시판";
  f.server->SetBBSConfig(config);
  EXPECT_TRUE(Has(Body(f, "/"), "새 이름의 게시판"));

  // Today's posts show their time, older ones their date: the next day changes the list.
  f.clock.now = ParseSqliteTime(f.board.QueryText("SELECT created_at FROM posts WHERE id = " + std::to_string(id)));
  const std::string today = Body(f, "/");
  f.clock.now += std::chrono::hours(24);
  const std::string tomorrow = Body(f, "/");
  EXPECT_NE(today, tomorrow);
  EXPECT_TRUE(Has(tomorrow, "<span class=\"date-br\">"));

  // A member's own page is never a kept one.
  EXPECT_TRUE(Has(Body(f, "/", alice.cookie), "앨리스"));
  EXPECT_FALSE(Has(Body(f, "/"), "로그아웃"));
}

TEST(KeptPages, PostPageCountsEveryViewInBothFamilies) {
  WebFixture f;
  const auto alice = f.AddMember("alice", "앨리스");
  const auto id = f.AddPost(alice, "글");
  f.AddComment(alice, id, "댓글 하나");
  const std::string path = "/post/" + std::to_string(id);

  for (int seen = 0; seen < 3; ++seen) {
    const std::string page = Body(f, path);
    EXPECT_TRUE(Has(page, "조회 " + std::to_string(seen) + " ·")) << seen;
    EXPECT_TRUE(Has(page, "댓글 하나"));
    EXPECT_FALSE(Has(page, "views-"));
  }
  f.posts.FlushViewCounts();
  EXPECT_TRUE(Has(Body(f, path), "조회 3 ·"));

  auto classic = f.Get(path, "", kOldBrowser);
  ASSERT_TRUE(classic);
  EXPECT_EQ(classic->get_header_value("Content-Type"), "text/html; charset=euc-kr");
  EXPECT_TRUE(Has(classic->body, "<td colspan=\"3\">4 / 0</td>"));
  classic = f.Get(path, "", kOldBrowser);
  ASSERT_TRUE(classic);
  EXPECT_TRUE(Has(classic->body, "<td colspan=\"3\">5 / 0</td>"));

  // A new comment by another connection shows at once.
  f.board.Exec("INSERT INTO comments (post_id, author_type, author_id, content) VALUES (" + std::to_string(id) +
               ", 'user', 1, '새 댓글')");
  EXPECT_TRUE(Has(Body(f, path), "새 댓글"));
}

}  // namespace
}  // namespace chorwell
