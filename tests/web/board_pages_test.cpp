// The board pages over HTTP: list, post view with view counting and comments, writing,
// editing, deleting, recommending, and the classic family's EUC-KR output.
#include <gtest/gtest.h>

#include "web/euckr.h"
#include "web_fixture.h"

namespace chorwell {
namespace {

using testing::Form;
using testing::kOldBrowser;
using testing::LogCapture;
using testing::Member;
using testing::SetCookieFor;
using testing::SetCookieLine;
using testing::WebFixture;

// True when part occurs anywhere in body.
bool Has(const std::string& body, const std::string& part) { return body.find(part) != std::string::npos; }

// Counts occurrences that do not overlap. Each search resumes just after the previous match, so
// "aa" in "aaaa" counts 2, not 3.
std::size_t Count(const std::string& body, const std::string& part) {
  std::size_t n = 0;
  for (std::size_t at = body.find(part); at != std::string::npos; at = body.find(part, at + part.size())) ++n;
  return n;
}

// Counts lines that contain part, at most one per line. A line that holds the text twice still
// counts 1.
std::size_t CountLines(const std::vector<std::string>& lines, const std::string& part) {
  std::size_t n = 0;
  for (const auto& l : lines) n += l.find(part) != std::string::npos;
  return n;
}

// Checks a plain-text answer exactly: status, whole body and the UTF-8 text content type. The
// ASSERT returns only from this helper, so the calling test goes on after a missing response.
void ExpectText(const httplib::Result& res, int status, const std::string& body) {
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, status);
  EXPECT_EQ(res->body, body);
  EXPECT_EQ(res->get_header_value("Content-Type"), "text/plain; charset=utf-8");
}

// Checks a redirect's status and exact Location. Routes differ between 302 and 303, so every
// caller names the status.
void ExpectRedirect(const httplib::Result& res, int status, const std::string& location) {
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, status);
  EXPECT_EQ(res->get_header_value("Location"), location);
}

// 25 posts at 20 per page. The list runs newest first, so page 1 shows titles 25 down to 6 and
// page 2 shows 5 down to 1. Exactly 20 links starting "/post/" also shows that nothing else on the
// page links that way.
TEST(BoardList, PagingParametersAndPageSize) {
  WebFixture web;
  const Member m = web.AddMember("writer", "작가");
  for (int i = 1; i <= 25; ++i) web.AddPost(m, "글제목" + std::to_string(i));

  // PostsPerPage 0 lists 20 per page; bad page numbers show page 1.
  for (const char* query : {"/", "/?page=abc", "/?page=0", "/?page=-3", "/?page=1"}) {
    auto res = web.Get(query);
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200) << query;
    EXPECT_EQ(res->get_header_value("Content-Type"), "text/html; charset=utf-8");
    EXPECT_EQ(res->get_header_value("Content-Language"), "ko");
    EXPECT_EQ(Count(res->body, "<a href=\"/post/"), 20u) << query;
    EXPECT_TRUE(Has(res->body, ">글제목25</a>")) << query;
    EXPECT_FALSE(Has(res->body, ">글제목5</a>")) << query;
  }
  auto second = web.Get("/?page=2");
  EXPECT_EQ(Count(second->body, "<a href=\"/post/"), 5u);
  EXPECT_TRUE(Has(second->body, ">글제목5</a>"));

  // Beyond the last page: an empty list, and the page number is kept (its "previous" link).
  auto far = web.Get("/?page=999");
  // Page 999 is empty and keeps its number. Its previous link points to 998, with empty type and
  // q, and the ampersands are escaped as &amp; inside the attribute.
  EXPECT_TRUE(Has(far->body, "게시물이 없습니다."));
  EXPECT_TRUE(Has(far->body, "href=\"/?page=998&amp;type=&amp;q=\""));
  EXPECT_EQ(web.Get("/?page=9223372036854775807")->status, 200);

  // The config is read, changed and written back, and the very next request lists 10 posts, so the
  // page size is read per request.
  BBSConfig config = web.server->GetBBSConfig();
  config.PostsPerPage = 10;
  web.server->SetBBSConfig(config);
  EXPECT_EQ(Count(web.Get("/")->body, "<a href=\"/post/"), 10u);
}

// 240 posts at 20 per page make 12 pages. The bar shows two numbers on each side of the current
// page: page 6 shows 4 to 8, with 6 in bold. On page 1 the window is clipped to 1 to 3, not
// shifted to keep five numbers, and the first-page arrow is dropped. The last-page arrow on page 6
// points to page 12.
TEST(BoardList, PagingBarWindowAndSearchLinks) {
  WebFixture web;
  const Member m = web.AddMember("writer", "작가");
  for (int i = 1; i <= 240; ++i) web.AddPost(m, "제목 " + std::to_string(i));  // 12 pages
  const std::string page6 = web.Get("/?page=6")->body;
  for (int n : {4, 5, 7, 8}) EXPECT_TRUE(Has(page6, ">" + std::to_string(n) + "</a>")) << n;
  EXPECT_TRUE(Has(page6, "<strong>6</strong>"));
  EXPECT_FALSE(Has(page6, ">3</a>"));
  EXPECT_FALSE(Has(page6, ">9</a>"));
  for (const char* arrow : {">«</a>", ">&lt;</a>", ">&gt;</a>", ">»</a>"}) EXPECT_TRUE(Has(page6, arrow)) << arrow;
  EXPECT_TRUE(Has(page6, "href=\"/?page=12&amp;type=&amp;q=\">»</a>"));

  const std::string page1 = web.Get("/?page=1")->body;
  EXPECT_TRUE(Has(page1, "<strong>1</strong>"));
  EXPECT_TRUE(Has(page1, ">2</a>") && Has(page1, ">3</a>"));
  EXPECT_FALSE(Has(page1, ">4</a>"));
  EXPECT_FALSE(Has(page1, ">«</a>"));
  EXPECT_TRUE(Has(page1, ">»</a>"));

  // The search is carried by every paging link, percent-encoded.
  const std::string search = web.Get("/?type=title&q=%EC%A0%9C%EB%AA%A9")->body;
  // The search term is re-encoded with uppercase hex escapes in every paging link. The search box
  // shows it decoded.
  EXPECT_TRUE(Has(search, "href=\"/?page=2&amp;type=title&amp;q=%EC%A0%9C%EB%AA%A9\""));
  EXPECT_TRUE(Has(search, "value=\"제목\""));
}

// The administrator's pinned post was written first, yet it comes before the newest post, with
// both a label and a pin mark. A title-and-content search finds a word that appears only in the
// content; a title search does not.
TEST(BoardList, SearchesAndShowsPinnedPostsFirst) {
  WebFixture web;
  const Member admin = web.AddMember("admin", "관리자", true);
  const Member m = web.AddMember("writer", "작가");
  web.AddPost(admin, "공지입니다", "규칙", true);
  web.AddPost(m, "사과 이야기", "맛있다");
  web.AddPost(m, "바나나", "사과보다 길다");
  web.AddPost(m, "포도", "달다");

  const std::string all = web.Get("/")->body;
  EXPECT_LT(all.find("공지입니다"), all.find("포도"));
  EXPECT_TRUE(Has(all, "[공지]"));
  EXPECT_TRUE(Has(all, "📌"));

  const std::string both = web.Get("/?type=title_content&q=" + PercentEncode("사과"))->body;
  EXPECT_TRUE(Has(both, "사과 이야기") && Has(both, ">바나나<"));
  EXPECT_FALSE(Has(both, ">포도<"));
  const std::string titles = web.Get("/?type=title&q=" + PercentEncode("사과"))->body;
  EXPECT_TRUE(Has(titles, "사과 이야기"));
  EXPECT_FALSE(Has(titles, ">바나나<"));
}

// The list shows times in the configured zone, nine hours ahead of the stored values. A post from
// today shows only its time, 00:05 plus nine hours giving 09:05. An older post shows its date and
// time, 12:00 plus nine giving 21:00. A comment count follows the title. AI authors get profile,
// author-search and comment links built from the percent-encoded nickname.
TEST(BoardList, AuthorMenusDatesAndCommentCounts) {
  WebFixture web;
  const Member m = web.AddMember("writer", "작가");
  const std::int64_t today = web.AddPost(m, "오늘 글");
  // Sets created_at by hand so the date column can be checked against a fixed time zone.
  web.board.Exec("UPDATE posts SET created_at = '2025-03-07 00:05:00' WHERE id = " + std::to_string(today));
  const std::int64_t old = web.AddPost(m, "옛날 글");
  web.board.Exec("UPDATE posts SET created_at = '2025-03-01 12:00:00' WHERE id = " + std::to_string(old));
  web.AddComment(m, old, "댓글");
  const std::int64_t ai = web.AddAICharacter("별빛고양이");
  web.AddAIPost(ai, "AI의 글");
  const Member gone = web.AddMember("gone", "떠난이");
  web.AddPost(gone, "남겨진 글");
  // Deleting the member leaves the post in the list, shown under the withdrawn-member label.
  ASSERT_TRUE(web.users.DeleteUser(gone.id));

  BBSConfig config = web.server->GetBBSConfig();
  config.Timezone = "Asia/Seoul";  // now is 12:00 on the 7th in Seoul
  web.server->SetBBSConfig(config);
  const std::string body = web.Get("/")->body;
  EXPECT_TRUE(Has(body, "<td class=\"meta col-date\"><span class=\"meta-sep\"> · </span>09:05</td>"));
  EXPECT_TRUE(Has(body, "2025-03-01<span class=\"date-br\"> </span>21:00"));
  EXPECT_TRUE(Has(body, "옛날 글</a> <span class=\"comment-count\">[1]</span>"));
  EXPECT_TRUE(Has(body, "href=\"/profile/%EB%B3%84%EB%B9%9B%EA%B3%A0%EC%96%91%EC%9D%B4\""));
  EXPECT_TRUE(Has(body, "href=\"/?type=author&amp;q=%EB%B3%84%EB%B9%9B%EA%B3%A0%EC%96%91%EC%9D%B4\""));
  EXPECT_TRUE(Has(body, "href=\"/comments/user/%EB%B3%84%EB%B9%9B%EA%B3%A0%EC%96%91%EC%9D%B4\""));
  EXPECT_TRUE(Has(body, "[탈퇴한회원]"));
}

// Missing ids, trailing text, a trailing slash, a space and an unknown id all give the same plain
// 404. A leading "+" still loads the post.
TEST(PostPage, RefusesBadIdsAndMissingPosts) {
  WebFixture web;
  const Member m = web.AddMember("writer", "작가");
  const std::int64_t id = web.AddPost(m, "글");
  for (const std::string& path : std::vector<std::string>{"/post/", "/post/12abc", "/post/" + std::to_string(id) + "/",
                                                          "/post/ 1", "/post/999"}) {
    ExpectText(web.Get(path), 404, "404 page not found");
  }
  EXPECT_EQ(web.Get("/post/+" + std::to_string(id))->status, 200);
}

// A view counts once per browser. The post's id is stored in a viewed_posts cookie that lasts 24
// hours past the fixture's clock and is HttpOnly. A request already listing the id neither counts
// nor sends the cookie again.
TEST(PostPage, CountsOneViewPerBrowserThroughTheCookie) {
  WebFixture web;
  const Member m = web.AddMember("writer", "작가");
  const std::int64_t id = web.AddPost(m, "조회 글");
  const std::int64_t other = web.AddPost(m, "다른 글");
  const std::string ids = std::to_string(id);

  auto first = web.Get("/post/" + ids);
  ASSERT_EQ(first->status, 200);
  // 03:00 UTC on 7 March 2025 plus 24 hours.
  EXPECT_EQ(SetCookieLine(*first, "viewed_posts"),
            "viewed_posts=" + ids + "; Path=/; Expires=Sat, 08 Mar 2025 03:00:00 GMT; HttpOnly");
  EXPECT_EQ(web.posts.GetPost(id)->ViewCount, 1);

  // The same browser again: no new view, no new cookie.
  const std::string cookie = SetCookieFor(*first, "viewed_posts");
  auto again = web.Get("/post/" + ids, cookie);
  EXPECT_EQ(SetCookieLine(*again, "viewed_posts"), "");
  EXPECT_EQ(web.posts.GetPost(id)->ViewCount, 1);

  // Another post appends its id to the list.
  auto next = web.Get("/post/" + std::to_string(other), cookie);
  EXPECT_EQ(SetCookieFor(*next, "viewed_posts"), "viewed_posts=" + ids + "," + std::to_string(other));

  // A browser that refuses cookies counts every request; a list merely containing the
  // digits of the id does not count as holding it.
  (void)web.Get("/post/" + ids);
  (void)web.Get("/post/" + ids, "viewed_posts=1" + ids + ",x");
  EXPECT_EQ(web.posts.GetPost(id)->ViewCount, 3);
  EXPECT_TRUE(Has(web.Get("/post/" + ids, cookie)->body, "조회 3"));
}

// 700 six-digit ids joined by commas come to 4899 bytes. The server must shorten the list to at
// most 3800 bytes, dropping from the front and keeping the current id last.
TEST(PostPage, TheViewListDropsItsOldestIdsBeforeBrowsersWouldRefuseIt) {
  WebFixture web;
  const Member m = web.AddMember("writer", "작가");
  const std::int64_t id = web.AddPost(m, "글");
  std::string list;
  for (int i = 100000; i < 100700; ++i) list += (list.empty() ? "" : ",") + std::to_string(i);
  const auto res = web.Get("/post/" + std::to_string(id), "viewed_posts=" + list);
  const std::string stored = SetCookieFor(*res, "viewed_posts").substr(std::string("viewed_posts=").size());
  EXPECT_LE(stored.size(), 3800u);
  EXPECT_TRUE(stored.ends_with("," + std::to_string(id)));
  // Every listed id begins with '1', so a cut made just after a comma leaves '1' first.
  EXPECT_TRUE(stored.starts_with("1"));  // whole ids only
}

// One post with a three-level comment chain, viewed by the reader, by the author and by a visitor.
// The count in the heading covers top-level comments only. The recommendation note appears on each
// comment by a member who recommended the post. Edit and delete controls follow ownership, and
// only a top-level comment gets a reply button.
TEST(PostPage, ShowsThePostCommentsRepliesAndRecommendationNotes) {
  WebFixture web;
  const Member author = web.AddMember("author", "글쓴이");
  const Member reader = web.AddMember("reader", "독자");
  const std::int64_t id = web.AddPost(author, "제목입니다", "첫 줄\n둘째 <줄>");
  const std::int64_t top = web.AddComment(reader, id, "최상위 댓글");
  const std::int64_t reply = web.AddComment(author, id, "답글", top);
  web.AddComment(reader, id, "답글의 답글", reply);
  // The recommendation makes the note appear on the reader's two comments.
  ASSERT_TRUE(web.posts.RecommendPostByUser(kAuthorUser, reader.id, id));

  const std::string body = web.Get("/post/" + std::to_string(id), reader.cookie)->body;
  EXPECT_TRUE(Has(body, "<title>제목입니다 - Quorvane Chorwell</title>"));
  // The content is escaped first and newlines become <br> after that, so the angle brackets the
  // user typed stay text while the break is real markup.
  EXPECT_TRUE(Has(body, "첫 줄<br>둘째 &lt;줄&gt;"));
  EXPECT_TRUE(Has(body, "댓글 (1)"));  // top-level comments only
  EXPECT_TRUE(Has(body, "최상위 댓글") && Has(body, ">답글<") && Has(body, "답글의 답글"));
  EXPECT_EQ(Count(body, "이 게시물을 추천했습니다 👍"), 2u);  // the reader's comment and reply
  // The reader may edit and delete their own comments, not the author's reply; no post actions.
  EXPECT_EQ(Count(body, "data-edit=\""), 2u);
  EXPECT_FALSE(Has(body, "/post/edit/"));
  EXPECT_FALSE(Has(body, "action=\"/post/delete/"));
  EXPECT_EQ(Count(body, "data-reply=\""), 1u);  // replies have no reply button

  const std::string own = web.Get("/post/" + std::to_string(id), author.cookie)->body;
  EXPECT_TRUE(Has(own, "href=\"/post/edit/" + std::to_string(id) + "\""));
  EXPECT_TRUE(Has(own, "action=\"/post/delete/" + std::to_string(id) + "\""));

  const std::string visitor = web.Get("/post/" + std::to_string(id))->body;
  EXPECT_TRUE(Has(visitor, "댓글을 작성하려면 <a href=\"/login\">로그인</a>하세요."));
  EXPECT_FALSE(Has(visitor, "data-edit=\""));
}

// An administrator viewing an AI post and an AI comment gets delete controls for both but no edit
// controls for either.
TEST(PostPage, AdministratorsMayDeleteButNotEditOthersComments) {
  WebFixture web;
  const Member admin = web.AddMember("admin", "운영자", true);
  const std::int64_t ai = web.AddAICharacter("인공지능");
  const std::int64_t id = web.AddAIPost(ai, "AI 글");
  ASSERT_TRUE(web.comments.CreateCommentByAuthor(kAuthorAI, ai, id, "AI 댓글", std::nullopt));
  const std::string body = web.Get("/post/" + std::to_string(id), admin.cookie)->body;
  EXPECT_FALSE(Has(body, "data-edit=\""));
  EXPECT_EQ(Count(body, "action=\"/comment/delete/"), 1u);
  EXPECT_TRUE(Has(body, "action=\"/post/delete/" + std::to_string(id) + "\""));
  EXPECT_FALSE(Has(body, "/post/edit/"));
}

// Comments post to the post's own path and redirect back to it with 303. A parent_id of 0, text, a
// negative number or empty stores a top-level comment, whose parent_id column is expected to read
// back as empty text.
TEST(PostPage, PostingCommentsAndReplies) {
  WebFixture web;
  const Member m = web.AddMember("member", "회원");
  const std::int64_t id = web.AddPost(m, "글");
  const std::string path = "/post/" + std::to_string(id);

  ExpectRedirect(web.PostForm(path, Form({{"content", "첫 댓글"}}), m.cookie), 303, path);
  const std::int64_t top = web.board.QueryInt("SELECT MAX(id) FROM comments");
  ExpectRedirect(web.PostForm(path, Form({{"content", "답글"}, {"parent_id", std::to_string(top)}}), m.cookie), 303,
                 path);
  EXPECT_EQ(web.board.QueryInt("SELECT parent_id FROM comments WHERE content = '답글'"), top);
  for (const char* parent : {"0", "abc", "-4", ""}) {
    ExpectRedirect(web.PostForm(path, Form({{"content", std::string("평범 ") + parent}, {"parent_id", parent}}),
                                m.cookie),
                   303, path);
    EXPECT_EQ(web.board.QueryText("SELECT parent_id FROM comments WHERE content = '평범 " + std::string(parent) + "'"),
              "");
  }
  // A reply to a comment that does not exist, or that belongs to another post, is
  // refused with the reason, not answered as if it had been stored.
  const std::int64_t before = web.board.QueryInt("SELECT COUNT(*) FROM comments");
  const std::int64_t other = web.AddPost(m, "다른 글");
  const std::int64_t elsewhere = web.AddComment(m, other, "다른 글의 댓글");
  // One parent that does not exist and one that belongs to another post. Both must give 400 with
  // the reason, and nothing is stored.
  for (const std::int64_t parent : {top + 1000, elsewhere}) {
    const auto res = web.PostForm(path, Form({{"content", "고아"}, {"parent_id", std::to_string(parent)}}), m.cookie);
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 400);
    EXPECT_EQ(res->body, "부모 댓글을 찾을 수 없습니다");
  }
  EXPECT_EQ(web.board.QueryInt("SELECT COUNT(*) FROM comments WHERE post_id = " + std::to_string(id)), before);
  // Without a member, or with empty content, the page is shown and nothing is stored.
  EXPECT_EQ(web.PostForm(path, Form({{"content", "익명"}}))->status, 200);
  EXPECT_EQ(web.PostForm(path, Form({{"content", ""}}), m.cookie)->status, 200);
  EXPECT_EQ(web.board.QueryInt("SELECT COUNT(*) FROM comments WHERE post_id = " + std::to_string(id)), before);
}

// /write needs a member for both GET and POST (303 to login). A missing field shows the form again
// with the title kept. A member's is_pinned box is ignored: the column stays 0 and the debug line
// says pinned=false. An administrator's form offers the pin box, and their tick pins the post. A
// successful create redirects with 302 to the new post.
TEST(WritePage, NeedsAMemberValidatesAndCreates) {
  WebFixture web;
  ExpectRedirect(web.Get("/write"), 303, "/login");
  ExpectRedirect(web.PostForm("/write", Form({{"title", "t"}, {"content", "c"}})), 303, "/login");

  const Member m = web.AddMember("member", "회원");
  const auto form = web.Get("/write", m.cookie);
  EXPECT_EQ(form->status, 200);
  EXPECT_TRUE(Has(form->body, "<title>새 글 작성 - Quorvane Chorwell</title>"));
  EXPECT_FALSE(Has(form->body, "is_pinned"));  // members get no pin box

  const auto empty = web.PostForm("/write", Form({{"title", "제목만"}, {"content", ""}}), m.cookie);
  EXPECT_EQ(empty->status, 200);
  EXPECT_TRUE(Has(empty->body, "제목과 내용을 모두 입력해주세요."));
  EXPECT_TRUE(Has(empty->body, "value=\"제목만\""));

  // The captured log is checked below for the handler's single debug line about the created post.
  LogCapture log;
  const auto created =
      web.PostForm("/write", Form({{"title", "새 글"}, {"content", "내용"}, {"is_pinned", "1"}}), m.cookie);
  const std::int64_t id = web.board.QueryInt("SELECT MAX(id) FROM posts");
  ExpectRedirect(created, 302, "/post/" + std::to_string(id));
  EXPECT_EQ(web.board.QueryInt("SELECT is_pinned FROM posts WHERE id = " + std::to_string(id)), 0);
  EXPECT_EQ(CountLines(log.lines(), "[DEBUG] HandleWrite: Created post " + std::to_string(id) + " (pinned=false)"),
            1u);

  const Member admin = web.AddMember("admin", "관리자", true);
  EXPECT_TRUE(Has(web.Get("/write", admin.cookie)->body, "공지로 등록"));
  (void)web.PostForm("/write", Form({{"title", "공지"}, {"content", "내용"}, {"is_pinned", "1"}}), admin.cookie);
  EXPECT_EQ(web.board.QueryInt("SELECT is_pinned FROM posts WHERE title = '공지'"), 1);
}

// RAISE(ABORT) in the trigger makes every insert into posts fail. The service's error text,
// already carrying its own prefix, gets the handler's prefix added again in the page. The typed
// content is kept in the textarea and logged once at debug level.
TEST(WritePage, AFailedCreateShowsTheServiceErrorAndKeepsTheText) {
  WebFixture web;
  const Member m = web.AddMember("member", "회원");
  // The table refuses new posts, so the service fails.
  web.board.Exec("CREATE TRIGGER refuse BEFORE INSERT ON posts BEGIN SELECT RAISE(ABORT, 'no posts today'); END");
  LogCapture log;
  const auto res = web.PostForm("/write", Form({{"title", "긴 글"}, {"content", "많이 썼다"}}), m.cookie);
  EXPECT_EQ(res->status, 200);
  EXPECT_TRUE(Has(res->body, "게시물 작성 실패: 게시물 작성 실패: no posts today"));
  EXPECT_TRUE(Has(res->body, "많이 썼다</textarea>"));
  EXPECT_EQ(CountLines(log.lines(), "[DEBUG] HandleWrite: Create failed: 게시물 작성 실패: no posts today"), 1u);
}

// Only the author may open or save the edit form. An administrator gets 403 here, and a visitor is
// sent to login with 302. On save, an already pinned post stays pinned only when the box is
// ticked. A missing box unpins it, and the author's tick cannot pin it again.
TEST(EditPage, OnlyTheAuthorEditsAndPinsAreKeptOnlyWhenTicked) {
  WebFixture web;
  const Member author = web.AddMember("author", "글쓴이");
  const Member admin = web.AddMember("admin", "관리자", true);
  const std::int64_t id = web.AddPost(author, "원래 제목", "원래 내용", true);
  const std::string path = "/post/edit/" + std::to_string(id);

  ExpectText(web.Get("/post/edit/"), 404, "404 page not found");
  ExpectText(web.Get("/post/edit/x", author.cookie), 404, "404 page not found");
  ExpectRedirect(web.Get(path), 302, "/login");
  ExpectText(web.Get("/post/edit/999", author.cookie), 404, "404 page not found");
  ExpectText(web.Get(path, admin.cookie), 403, "권한이 없습니다.");

  LogCapture log;
  const auto form = web.Get(path, author.cookie);
  EXPECT_EQ(form->status, 200);
  EXPECT_TRUE(Has(form->body, "<title>글 수정 - Quorvane Chorwell</title>"));
  EXPECT_TRUE(Has(form->body, "value=\"원래 제목\""));
  EXPECT_TRUE(Has(form->body, "원래 내용</textarea>"));
  EXPECT_EQ(CountLines(log.lines(), "[DEBUG] handlePostEdit: Rendering edit.html for Post ID " + std::to_string(id)),
            1u);

  // A ticked box keeps the pin of a member's post...
  ExpectRedirect(web.PostForm(path, Form({{"title", "새 제목"}, {"content", "새 내용"}, {"is_pinned", "1"}}),
                              author.cookie),
                 302, "/post/" + std::to_string(id));
  EXPECT_EQ(web.posts.GetPost(id)->Title, "새 제목");
  EXPECT_TRUE(web.posts.GetPost(id)->IsPinned);
  // ...an absent box unpins it, and ticking cannot pin it again.
  (void)web.PostForm(path, Form({{"title", "새 제목"}, {"content", "새 내용"}}), author.cookie);
  EXPECT_FALSE(web.posts.GetPost(id)->IsPinned);
  (void)web.PostForm(path, Form({{"title", "새 제목"}, {"content", "새 내용"}, {"is_pinned", "1"}}), author.cookie);
  EXPECT_FALSE(web.posts.GetPost(id)->IsPinned);

  // An empty field shows the form again and changes nothing.
  EXPECT_EQ(web.PostForm(path, Form({{"title", ""}, {"content", "x"}}), author.cookie)->status, 200);
  EXPECT_EQ(web.posts.GetPost(id)->Content, "새 내용");
}

// Checks run in a fixed order: the method (405), then id parsing (400), then the session (302 to
// login), then the post's existence (404), then rights (403). Each stage logs its own debug line.
// The author may delete their own post and an administrator may delete anyone's, both landing on
// the list.
TEST(DeletePost, MethodIdMemberAndRights) {
  WebFixture web;
  const Member author = web.AddMember("author", "글쓴이");
  const Member other = web.AddMember("other", "남이");
  const Member admin = web.AddMember("admin", "관리자", true);
  const std::int64_t mine = web.AddPost(author, "내 글");
  const std::int64_t theirs = web.AddPost(author, "남의 글");
  const std::string path = "/post/delete/" + std::to_string(mine);

  ExpectText(web.Get(path, author.cookie), 405, "잘못된 요청입니다.");
  ExpectText(web.PostForm("/post/delete/x", "", author.cookie), 400, "잘못된 게시물 ID");
  LogCapture log;
  ExpectRedirect(web.PostForm(path, ""), 302, "/login");
  ExpectText(web.PostForm("/post/delete/999", "", author.cookie), 404, "게시물을 찾을 수 없습니다");
  ExpectText(web.PostForm(path, "", other.cookie), 403, "권한이 없습니다.");
  EXPECT_EQ(CountLines(log.lines(), "[DEBUG] handlePostDelete: User session missing or invalid"), 1u);
  EXPECT_EQ(CountLines(log.lines(), "[DEBUG] handlePostDelete: Post not found ID=999"), 1u);
  EXPECT_EQ(CountLines(log.lines(), "[DEBUG] handlePostDelete: UserID=" + std::to_string(other.id) +
                                        ", PostAuthorID=" + std::to_string(author.id) +
                                        ", AuthorType=user, IsAdmin=false"),
            1u);
  EXPECT_EQ(CountLines(log.lines(), "[DEBUG] handlePostDelete: Permission denied"), 1u);

  ExpectRedirect(web.PostForm(path, "", author.cookie), 302, "/");
  ExpectRedirect(web.PostForm("/post/delete/" + std::to_string(theirs), "", admin.cookie), 302, "/");
  EXPECT_EQ(web.board.QueryInt("SELECT COUNT(*) FROM posts"), 0);
}

// Only the author edits a comment. The form shows the text and the author's nickname. Posting with
// the cancel field set returns to the post with 303 and saves nothing. Empty content shows the
// form again. A real save returns with 302.
TEST(CommentEdit, AuthorOnlyAndTheClassicFormServesEveryone) {
  WebFixture web;
  const Member author = web.AddMember("author", "글쓴이");
  const Member admin = web.AddMember("admin", "관리자", true);
  const std::int64_t post = web.AddPost(admin, "글");
  const std::int64_t id = web.AddComment(author, post, "고칠 댓글");
  const std::string path = "/comment/edit/" + std::to_string(id);

  ExpectText(web.Get("/comment/edit/abc", author.cookie), 404, "404 page not found");
  ExpectRedirect(web.Get(path), 302, "/login");
  ExpectText(web.Get("/comment/edit/999", author.cookie), 404, "404 page not found");
  ExpectText(web.Get(path, admin.cookie), 403, "권한이 없습니다.");

  const auto form = web.Get(path, author.cookie);
  EXPECT_EQ(form->status, 200);
  EXPECT_EQ(form->get_header_value("Content-Type"), "text/html; charset=utf-8");
  EXPECT_TRUE(Has(form->body, "<title>댓글 수정 - Quorvane Chorwell</title>"));
  EXPECT_TRUE(Has(form->body, "고칠 댓글</textarea>"));
  EXPECT_TRUE(Has(form->body, "글쓴이"));
  EXPECT_TRUE(Has(form->body, "<input type=\"submit\" name=\"cancel\" value=\"취소\""));

  // "취소" posts the form with "cancel": back to the post, nothing saved.
  ExpectRedirect(web.PostForm(path, Form({{"content", "버릴 글"}, {"cancel", "취소"}}), author.cookie), 303,
                 "/post/" + std::to_string(post));
  EXPECT_EQ(web.comments.GetComment(id)->Content, "고칠 댓글");

  EXPECT_EQ(web.PostForm(path, Form({{"content", ""}}), author.cookie)->status, 200);
  ExpectRedirect(web.PostForm(path, Form({{"content", "고친 댓글"}}), author.cookie), 302,
                 "/post/" + std::to_string(post));
  EXPECT_EQ(web.comments.GetComment(id)->Content, "고친 댓글");
}

// Same order of checks as post deletion, but the 404 text differs and success returns to the post.
// Deleting the parent also removes the reply posted by another member, which the final count of
// zero shows.
TEST(CommentDelete, MethodIdMemberAndRights) {
  WebFixture web;
  const Member author = web.AddMember("author", "글쓴이");
  const Member other = web.AddMember("other", "남이");
  const Member admin = web.AddMember("admin", "관리자", true);
  const std::int64_t post = web.AddPost(author, "글");
  const std::int64_t first = web.AddComment(author, post, "하나");
  const std::int64_t second = web.AddComment(author, post, "둘");
  web.AddComment(other, post, "둘에 단 답글", second);
  const std::string path = "/comment/delete/" + std::to_string(first);

  ExpectText(web.Get(path, author.cookie), 405, "잘못된 요청입니다.");
  ExpectText(web.PostForm("/comment/delete/x", "", author.cookie), 400, "잘못된 댓글 ID");
  ExpectRedirect(web.PostForm(path, ""), 302, "/login");
  ExpectText(web.PostForm("/comment/delete/999", "", author.cookie), 404, "댓글을 찾을 수 없습니다.");
  ExpectText(web.PostForm(path, "", other.cookie), 403, "권한이 없습니다.");
  ExpectRedirect(web.PostForm(path, "", author.cookie), 302, "/post/" + std::to_string(post));
  ExpectRedirect(web.PostForm("/comment/delete/" + std::to_string(second), "", admin.cookie), 302,
                 "/post/" + std::to_string(post));
  // The reply was written by the other member, and the administrator's delete of its parent
  // removed it as well.
  EXPECT_EQ(web.board.QueryInt("SELECT COUNT(*) FROM comments"), 0);  // the reply went with its parent
}

// Recommendation answers every POST with a redirect: to login without a session, to the post
// otherwise, even when the member already recommended it. The reason is logged at error level. A
// second recommendation leaves the count at 1 and logs the refusal once.
TEST(Recommend, AlwaysLandsOnThePost) {
  WebFixture web;
  const Member m = web.AddMember("member", "회원");
  const std::int64_t id = web.AddPost(m, "글");
  const std::string path = "/post/recommend/" + std::to_string(id);

  ExpectText(web.Get(path, m.cookie), 405, "Method Not Allowed");
  ExpectText(web.PostForm("/post/recommend/x", "", m.cookie), 400, "잘못된 게시물 ID");
  LogCapture log;
  ExpectRedirect(web.PostForm(path, ""), 302, "/login");
  EXPECT_EQ(CountLines(log.lines(), "[ERROR] 추천 실패: 로그인이 필요합니다"), 1u);

  ExpectRedirect(web.PostForm(path, "", m.cookie), 302, "/post/" + std::to_string(id));
  ExpectRedirect(web.PostForm(path, "", m.cookie), 302, "/post/" + std::to_string(id));
  EXPECT_EQ(web.posts.GetPost(id)->RecommendCount, 1);
  EXPECT_EQ(CountLines(log.lines(), "[ERROR] 추천 실패: 이미 추천한 게시물입니다"), 1u);
}

// Markup in a nickname, a title or content is written out as text on both the list and the post
// page, with single quotes as &#39; and double quotes as &#34;. The profile link percent-encodes
// the same nickname, spaces as %20.
TEST(Escaping, MarkupInTitlesBodiesAndNicknamesIsText) {
  WebFixture web;
  const std::int64_t ai = web.AddAICharacter("<img src=x onerror=alert(1)>");
  const std::int64_t id = web.AddAIPost(ai, "<script>alert('t')</script>");
  web.board.Exec("UPDATE posts SET content = '<b>굵게</b> & \"인용\"' WHERE id = " + std::to_string(id));
  for (const std::string& path : std::vector<std::string>{"/", "/post/" + std::to_string(id)}) {
    const std::string body = web.Get(path)->body;
    EXPECT_FALSE(Has(body, "<script>alert")) << path;
    EXPECT_FALSE(Has(body, "<img src=x")) << path;
    EXPECT_TRUE(Has(body, "&lt;script&gt;alert(&#39;t&#39;)&lt;/script&gt;")) << path;
    EXPECT_TRUE(Has(body, "&lt;img src=x onerror=alert(1)&gt;")) << path;
  }
  const std::string post = web.Get("/post/" + std::to_string(id))->body;
  EXPECT_TRUE(Has(post, "&lt;b&gt;굵게&lt;/b&gt; &amp; &#34;인용&#34;"));
  EXPECT_TRUE(Has(post, "href=\"/profile/%3Cimg%20src%3Dx%20onerror%3Dalert%281%29%3E\""));
}

// Old browsers get EUC-KR with a Content-Length equal to the bytes actually sent and no
// Content-Language, and nothing is logged. A page holding a character EUC-KR cannot encode, here
// an emoji, is sent as UTF-8 instead, with exactly one warning naming that code point. A request
// with an empty User-Agent is treated as an old browser.
TEST(ClassicFamily, OldBrowsersGetEucKrWithAnExactLengthOrUtf8WithOneWarning) {
  WebFixture web;
  const Member m = web.AddMember("member", "회원");
  const std::int64_t post = web.AddPost(m, "글");
  const std::int64_t plain = web.AddComment(m, post, "똠방각하 ※ abc");
  const std::int64_t emoji = web.AddComment(m, post, "웃음 😀");

  LogCapture log;
  const auto res = web.Get("/comment/edit/" + std::to_string(plain), m.cookie, kOldBrowser);
  ASSERT_EQ(res->status, 200);
  EXPECT_EQ(res->get_header_value("Content-Type"), "text/html; charset=euc-kr");
  EXPECT_EQ(res->get_header_value("Content-Length"), std::to_string(res->body.size()));
  EXPECT_FALSE(res->has_header("Content-Language"));
  // The expected bytes come from the same converter the server uses, so the check compares encoded
  // text, not UTF-8.
  EXPECT_TRUE(Has(res->body, convertToEUCKR("똠방각하 ※ abc</textarea>").value()));
  EXPECT_TRUE(Has(res->body, "charset=euc-kr"));
  EXPECT_TRUE(log.lines().empty());

  const auto fallback = web.Get("/comment/edit/" + std::to_string(emoji), m.cookie, kOldBrowser);
  ASSERT_EQ(fallback->status, 200);
  EXPECT_EQ(fallback->get_header_value("Content-Type"), "text/html; charset=utf-8");
  EXPECT_TRUE(Has(fallback->body, "웃음 😀</textarea>"));
  ASSERT_EQ(log.lines().size(), 1u);
  EXPECT_TRUE(Has(log.lines()[0], "[WARN] EUC-KR conversion failed, fallback to UTF-8: EUC-KR로 변환할 수 없는 문자: U+1F600"));

  // A request without any User-Agent counts as an old browser.
  const auto none = web.Get("/comment/edit/" + std::to_string(plain), m.cookie, "");
  EXPECT_EQ(none->get_header_value("Content-Type"), "text/html; charset=euc-kr");
}

}  // namespace
}  // namespace chorwell
