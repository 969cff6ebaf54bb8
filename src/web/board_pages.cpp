// The board pages: the post list, a post with its comments, writing, editing and
// deleting posts and comments, recommending. Each handler checks path, method and
// member, calls the post and comment services, and renders a page or redirects.
#include <httplib.h>

#include <algorithm>
#include <utility>
#include <vector>

#include "core/logger.h"
#include "core/text.h"
#include "database/database.h"
#include "services/comment_service.h"
#include "services/post_service.h"
#include "web/board_views.h"
#include "web/http_util.h"
#include "web/page_context.h"
#include "web/web_server.h"

namespace chorwell {
namespace {

// Used when the configured number of posts per page is zero or negative.
constexpr std::int64_t kDefaultPageSize = 20;
// Pages beyond this are empty on any real board; keeping the number passed to the query
// this small keeps its offset arithmetic far from overflow.
constexpr std::int64_t kLargestQueriedPage = 1'000'000'000;
// Each newly counted view moves the whole cookie's expiry to a day from now, so the list lasts
// while the reader keeps opening new posts.
constexpr auto kViewCookieLifetime = std::chrono::hours(24);
// Browsers keep cookies up to about 4 KB; the list drops its oldest ids before it grows
// past this, so it keeps being stored.
constexpr std::size_t kViewCookieBudget = 3800;

constexpr const char* kNotFound = "404 page not found";
// Comment service errors the comment form tells apart.
constexpr const char* kNoSuchParent = "부모 댓글을 찾을 수 없습니다";
constexpr const char* kPostGone = "게시물을 찾을 수 없습니다";
// Matched as a prefix of the service's message, so any message that begins with it counts as a
// stored comment whose read-back failed.
constexpr std::string_view kCommentReadBackFailed = "댓글 조회 실패";
constexpr const char* kForbidden = "권한이 없습니다.";

std::string PostURL(std::int64_t id) { return "/post/" + std::to_string(id); }

// Who has recommended the post, as (author type, id) pairs.
Recommenders ReadRecommenders(Database& db, std::int64_t postID) {
  // A failed read gives an empty Recommenders, so the page then shows nobody as having recommended
  // the post.
  auto rows = WithConnection(db, [postID](Connection& c) -> Result<Recommenders> {
    auto& q = c.Prepare("SELECT user_type, user_id FROM recommendations WHERE post_id = ?");
    q.bind(1, postID);
    Recommenders out;
    while (q.executeStep()) out.emplace(q.getColumn(0).getString(), q.getColumn(1).getInt64());
    return out;
  });
  return rows.value_or(Recommenders{});
}

// The classic forms carry their "취소" as a second submit button named "cancel" (a button
// that loads another page needs a script, which those pages do without); pressing it posts
// the form, and the handler then leaves without saving.
bool Cancelled(const RequestForm& form) { return !form.Get("cancel").empty(); }

// Matches whole items of the comma-separated list: id "12" is not found in "112,5" but is found in
// "5,12".
bool ListHoldsId(std::string_view list, const std::string& id) {
  for (const std::string& item : text::Split(list, ",")) {
    if (item == id) return true;
  }
  return false;
}

}  // namespace

// Only the exact path "/" is the board; any other path routed here gets a 404.
void WebServer::handleBoard(const httplib::Request& req, httplib::Response& res, const std::string& path) {
  if (path != "/") {
    WriteText(res, 404, kNotFound);
    return;
  }
  // A cached list page is reused only while its stamp still matches; a request without a cache key
  // is always rendered fresh and is never kept.
  const auto cacheKey = pageCacheKey(req);
  const auto stamp = cacheKey ? pageStamp(true) : std::nullopt;
  if (stamp) {
    if (const auto kept = pageCache_.Find(*cacheKey, *stamp)) return sendKeptPage(res, *kept, 0);
  }
  PageContext ctx;
  getCommonData(req, ctx);

  const FormValues query = QueryValues(req);
  std::int64_t page = 1;
  // A missing, unparsable or non-positive page number becomes 1, for example "?page=abc" or
  // "?page=-3".
  if (!text::ParseInt(query.Get("page"), page) || page < 1) page = 1;
  const std::string type = query.Get("type");
  const std::string keyword = query.Get("q");
  const std::int64_t pageSize = ctx.config.PostsPerPage > 0 ? ctx.config.PostsPerPage : kDefaultPageSize;

  // Only the query sees the clamped page; the list data is built with the number as asked, so
  // asking for page 5'000'000'000 queries page 1'000'000'000.
  auto list = postService_.GetPosts(std::min(page, kLargestQueriedPage), pageSize, type, keyword);
  if (!list) {
    WriteText(res, 500, "게시물 로딩 실패");
    return;
  }
  AddBoardListData(ctx.data, *list, page, type, keyword, ctx);
  renderTemplate(res, "board.html", ctx);
  // Stored from the finished response, so later hits with the same stamp get the same page.
  if (stamp) keepPage(*cacheKey, *stamp, res, false, 0, 0);
}

// Counts a view at most once per cookie. If the post id is already in viewed_posts nothing
// happens; otherwise the count is raised and the id appended, so cookie "3,7" with post 9 becomes
// "3,7,9".
void WebServer::countView(const httplib::Request& req, httplib::Response& res, std::int64_t postID) {
  const std::string id = std::to_string(postID);
  const auto viewed = CookieValue(req, "viewed_posts");
  if (viewed && ListHoldsId(*viewed, id)) return;
  postService_.IncrementViewCount(postID);
  std::string list = viewed && !viewed->empty() ? *viewed + "," + id : id;
  while (list.size() > kViewCookieBudget && list.find(',') != std::string::npos) list.erase(0, list.find(',') + 1);
  const auto expires = std::chrono::duration_cast<std::chrono::seconds>(
      (clock_.Now() + kViewCookieLifetime).time_since_epoch());
  AddSetCookie(res, "viewed_posts=" + list + "; Path=/; Expires=" + HttpDate(expires.count()) + "; HttpOnly");
}

// Serves a post from the page cache when it can, still counting the view. Otherwise it reads the
// post, counts the view, handles a posted comment, then renders the page and may cache it.
void WebServer::handlePost(const httplib::Request& req, httplib::Response& res, const std::string& path) {
  const auto id = RouteId(path, "/post/");
  if (!id) {
    WriteText(res, 404, kNotFound);
    return;
  }
  // A kept page of this post shows its stored view count plus the views pending now.
  const auto cacheKey = pageCacheKey(req);
  const auto stamp = cacheKey ? pageStamp(false) : std::nullopt;
  if (stamp) {
    if (const auto kept = pageCache_.Find(*cacheKey, *stamp)) {
      const std::int64_t views = kept->storedViewCount + postService_.PendingViewCount(*id);
      // Even a cache hit counts the view and may set the cookie before the kept page is sent.
      countView(req, res, *id);
      return sendKeptPage(res, *kept, views);
    }
  }
  std::int64_t pendingViews = 0;
  // GetPost also reports through pendingViews how much of the post's ViewCount is not yet stored.
  auto post = postService_.GetPost(*id, &pendingViews);
  if (!post) {
    WriteText(res, 404, kNotFound);
    return;
  }
  // The view is counted before any comment is handled, so posting a comment from a browser without
  // the cookie also counts a view.
  countView(req, res, *id);

  PageContext ctx;
  getCommonData(req, ctx);
  // A POST without a member, or one with empty content, falls through and the post page is simply
  // rendered.
  if (req.method == "POST" && ctx.user) {
    const RequestForm form(req);
    const std::string content = form.Get("content");
    if (!content.empty()) {
      std::optional<std::int64_t> parent;
      std::int64_t parentID = 0;
      // A missing, unparsable, zero or negative parent_id makes a top-level comment.
      if (text::ParseInt(form.Get("parent_id"), parentID) && parentID > 0) parent = parentID;
      auto created = commentService_.CreateCommentByAuthor(kAuthorUser, ctx.user->ID, *id, content, parent);
      // A comment that was not stored is not answered as if it were. (A failed read-back
      // comes after the comment was stored, so it still goes back to the post.)
      if (!created && !created.error().message.starts_with(kCommentReadBackFailed)) {
        const std::string& why = created.error().message;
        // The post vanished between GetPost and the insert, so the reply is the same as for a
        // missing post.
        if (why == kPostGone) return WriteText(res, 404, kNotFound);  // deleted meanwhile
        // A missing parent is the client's error and gets 400; any other failure gets 500, with
        // the service's message as the body.
        WriteText(res, why == kNoSuchParent ? 400 : 500, why);
        return;
      }
      // 303 makes the browser load the post with GET, so reloading the page does not post the
      // comment again.
      Redirect(res, 303, PostURL(*id));
      return;
    }
  }

  // One shared empty list, bound when the comment read fails.
  static const std::vector<Comment> kNoComments;  // a failed read shows no comments
  const auto comments = commentService_.GetComments(*id);
  AddPostPageData(ctx.data, *post, comments ? *comments : kNoComments, ReadRecommenders(db_, *id), ctx);
  // A page without its comments (their read failed) is shown but not kept.
  const bool keep = stamp && comments && req.method == "GET";
  // The kept copy is rendered with viewCountMarker_ where the count goes, not with this request's
  // number.
  if (keep) ctx.data["Post"]["ViewCount"] = Text(viewCountMarker_);
  renderTemplate(res, "post.html", ctx);
  // The stored figure leaves out pending views: a ViewCount of 105 with 5 pending is kept as 100,
  // and a later hit with 8 pending shows 108.
  if (keep) keepPage(*cacheKey, *stamp, res, true, post->ViewCount - pendingViews, post->ViewCount);
}

// Guests are sent to the login page. A failed or incomplete POST renders the form again with the
// error and the member's draft.
void WebServer::handleWrite(const httplib::Request& req, httplib::Response& res, const std::string&) {
  PageContext ctx;
  getCommonData(req, ctx);
  if (!ctx.user) {
    Redirect(res, 303, "/login");
    return;
  }
  View& d = ctx.data;
  d["PageTitle"] = Text("글쓰기");
  std::string error;
  if (req.method == "POST") {
    const RequestForm form(req);
    if (Cancelled(form)) {
      Redirect(res, 303, "/");
      return;
    }
    const std::string title = form.Get("title");
    const std::string content = form.Get("content");
    // The pin box counts only for administrators; a post by anyone else is created unpinned.
    const bool pinned = form.Get("is_pinned") == "1" && ctx.user->IsAdmin;
    if (title.empty() || content.empty()) {
      error = "제목과 내용을 모두 입력해주세요.";
    } else {
      auto created = postService_.CreatePostByAuthor(kAuthorUser, ctx.user->ID, title, content, pinned);
      if (created) {
        Log("[DEBUG] HandleWrite: Created post {} (pinned={})", created->ID, pinned);
        Redirect(res, 302, PostURL(created->ID));
        return;
      }
      Log("[DEBUG] HandleWrite: Create failed: {}", created.error().message);
      error = "게시물 작성 실패: " + created.error().message;
    }
    // The form comes back holding what the member wrote.
    d["DraftTitle"] = Text(title);
    d["DraftContent"] = Text(content);
  }
  d["Error"] = Text(error);
  d["HasError"] = Flag(!error.empty());
  renderTemplate(res, "write.html", ctx);
}

// Only a viewer who passes IsAuthor may edit; unlike deletion, IsAdmin grants nothing here.
void WebServer::handlePostEdit(const httplib::Request& req, httplib::Response& res, const std::string& path) {
  const auto id = RouteId(path, "/post/edit/");
  if (!id) {
    WriteText(res, 404, kNotFound);
    return;
  }
  PageContext ctx;
  getCommonData(req, ctx);
  if (!ctx.user) {
    Redirect(res, 302, "/login");
    return;
  }
  auto post = postService_.GetPost(*id);
  if (!post) {
    WriteText(res, 404, kNotFound);
    return;
  }
  if (!IsAuthor(*ctx.user, post->AuthorType, post->AuthorID)) {
    WriteText(res, 403, kForbidden);
    return;
  }
  if (req.method == "POST") {
    const RequestForm form(req);
    if (Cancelled(form)) {
      Redirect(res, 303, PostURL(*id));
      return;
    }
    const std::string title = form.Get("title");
    const std::string content = form.Get("content");
    // With an empty title or content, the form is shown again with the stored post, not with what
    // was sent.
    if (!title.empty() && !content.empty()) {
      bool pinned = form.Get("is_pinned") == "1";
      // A member who ticks the box on an unpinned post gets false; a member who leaves it unticked
      // on a pinned post unpins it.
      if (!ctx.user->IsAdmin) pinned = pinned && post->IsPinned;  // members can only keep a pin
      if (auto updated = postService_.UpdatePostForWeb(*id, title, content, pinned); !updated) {
        WriteText(res, 500, "게시물 수정 실패: " + updated.error().message);
        return;
      }
      Redirect(res, 302, PostURL(*id));
      return;
    }
  }
  ctx.data["Post"] = PostView(*post, ctx);
  ctx.data["PageTitle"] = Text("게시물 수정");
  Log("[DEBUG] handlePostEdit: Rendering edit.html for Post ID {}", *id);
  renderTemplate(res, "edit.html", ctx);
}

void WebServer::handlePostDelete(const httplib::Request& req, httplib::Response& res, const std::string& path) {
  // The method is checked first, so a GET gets 405 whatever the path.
  if (req.method != "POST") {
    WriteText(res, 405, "잘못된 요청입니다.");
    return;
  }
  const auto id = RouteId(path, "/post/delete/");
  if (!id) {
    WriteText(res, 400, "잘못된 게시물 ID");
    return;
  }
  const auto user = getSessionUser(req);
  if (!user) {
    Log("[DEBUG] handlePostDelete: User session missing or invalid");
    Redirect(res, 302, "/login");
    return;
  }
  auto post = postService_.GetPost(*id);
  if (!post) {
    Log("[DEBUG] handlePostDelete: Post not found ID={}", *id);
    WriteText(res, 404, "게시물을 찾을 수 없습니다");
    return;
  }
  Log("[DEBUG] handlePostDelete: UserID={}, PostAuthorID={}, AuthorType={}, IsAdmin={}", user->ID, post->AuthorID,
      post->AuthorType, user->IsAdmin);
  // The author or any administrator may delete the post.
  if (!IsAuthor(*user, post->AuthorType, post->AuthorID) && !user->IsAdmin) {
    Log("[DEBUG] handlePostDelete: Permission denied");
    WriteText(res, 403, kForbidden);
    return;
  }
  if (auto deleted = postService_.DeletePostForWeb(*id); !deleted) {
    Log("[DEBUG] handlePostDelete: DeletePost error: {}", deleted.error().message);
    WriteText(res, 500, "삭제 실패: " + deleted.error().message);
    return;
  }
  Redirect(res, 302, "/");
}

void WebServer::handleCommentEdit(const httplib::Request& req, httplib::Response& res, const std::string& path) {
  const auto id = RouteId(path, "/comment/edit/");
  if (!id) {
    WriteText(res, 404, kNotFound);
    return;
  }
  PageContext ctx;
  getCommonData(req, ctx);
  if (!ctx.user) {
    Redirect(res, 302, "/login");
    return;
  }
  // The comment is read straight from the table; a failed query and a missing row both end in 404
  // below.
  auto comment = WithConnection(db_, [id = *id](Connection& c) -> Result<std::optional<Comment>> {
    auto& q = c.Prepare("SELECT id, author_type, author_id, content, post_id FROM comments WHERE id = ?");
    q.bind(1, id);
    if (!q.executeStep()) return std::optional<Comment>();
    Comment row;
    row.ID = q.getColumn(0).getInt64();
    row.AuthorType = q.getColumn(1).getString();
    row.AuthorID = q.getColumn(2).getInt64();
    row.Content = q.getColumn(3).getString();
    row.PostID = q.getColumn(4).getInt64();
    return std::optional<Comment>(std::move(row));
  });
  if (!comment || !*comment) {
    WriteText(res, 404, kNotFound);
    return;
  }
  Comment& found = **comment;
  // Filled from the viewer; the edit page is rendered only for a viewer who passes IsAuthor.
  found.AuthorNickname = ctx.user->Nickname;
  if (!IsAuthor(*ctx.user, found.AuthorType, found.AuthorID)) {
    WriteText(res, 403, kForbidden);
    return;
  }
  if (req.method == "POST") {
    const RequestForm form(req);
    if (Cancelled(form)) {
      Redirect(res, 303, PostURL(found.PostID));
      return;
    }
    const std::string content = form.Get("content");
    // An empty submission renders the form again with the stored comment.
    if (!content.empty()) {
      if (auto updated = commentService_.UpdateCommentForWeb(*id, content); !updated) {
        WriteText(res, 500, "댓글 수정 실패: " + updated.error().message);
        return;
      }
      Redirect(res, 302, PostURL(found.PostID));
      return;
    }
  }
  View c;
  c["ID"] = Num(found.ID);
  c["PostID"] = Num(found.PostID);
  c["Content"] = Text(found.Content);
  c["AuthorNickname"] = Text(found.AuthorNickname);
  ctx.data["Comment"] = std::move(c);
  ctx.data["PageTitle"] = Text("댓글 수정");
  renderTemplate(res, "comment_edit.html", ctx);
}

void WebServer::handleCommentDelete(const httplib::Request& req, httplib::Response& res, const std::string& path) {
  if (req.method != "POST") {
    WriteText(res, 405, "잘못된 요청입니다.");
    return;
  }
  const auto id = RouteId(path, "/comment/delete/");
  if (!id) {
    WriteText(res, 400, "잘못된 댓글 ID");
    return;
  }
  const auto user = getSessionUser(req);
  if (!user) {
    Redirect(res, 302, "/login");
    return;
  }
  auto comment = commentService_.GetComment(*id);
  if (!comment) {
    WriteText(res, 404, "댓글을 찾을 수 없습니다.");
    return;
  }
  if (!IsAuthor(*user, comment->AuthorType, comment->AuthorID) && !user->IsAdmin) {
    WriteText(res, 403, kForbidden);
    return;
  }
  if (auto deleted = commentService_.DeleteCommentForWeb(*id); !deleted) {
    WriteText(res, 500, "삭제 실패: " + deleted.error().message);
    return;
  }
  // The post id was read before the delete, so the redirect still knows which post the comment
  // belonged to.
  Redirect(res, 302, PostURL(comment->PostID));
}

// A failed recommendation is only logged; the member is sent back to the post either way, and no
// error is shown.
void WebServer::handleRecommend(const httplib::Request& req, httplib::Response& res, const std::string& path) {
  if (req.method != "POST") {
    WriteText(res, 405, "Method Not Allowed");
    return;
  }
  const auto id = RouteId(path, "/post/recommend/");
  if (!id) {
    WriteText(res, 400, "잘못된 게시물 ID");
    return;
  }
  const auto user = getSessionUser(req);
  if (!user) {
    Log("[ERROR] 추천 실패: 로그인이 필요합니다");
    Redirect(res, 302, "/login");
    return;
  }
  if (auto recommended = postService_.RecommendPostByUser(kAuthorUser, user->ID, *id); !recommended) {
    Log("[ERROR] 추천 실패: {}", recommended.error().message);
  }
  Redirect(res, 302, PostURL(*id));
}

}  // namespace chorwell
