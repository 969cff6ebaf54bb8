/*
 * Builds the view models that the board templates render: the data every page shares, post list
 * rows with a paging bar, and a post page whose comments are shown in two levels. Each view is
 * filled key by key into a View. One helper adds the author links, so list rows and comments link
 * the same way. AddCommonData writes into ctx.data, and the other public functions write into the
 * View the caller passes in. Edit and delete rights come from IsAuthor and the member's admin
 * flag, and are all false when no one is logged in.
 */
#include "web/board_views.h"

#include "web/themes.h"
#include "web/view_helpers.h"

namespace chorwell {
namespace {

void AddAuthorLinks(View& v, const std::string& nickname) {
  // The nickname is encoded once and used in all three URLs. An empty nickname still yields the
  // URLs, each ending in an empty segment, so only HasAuthor shows whether there is an author.
  const std::string encoded = PercentEncode(nickname);
  v["AuthorNickname"] = Text(nickname);
  v["HasAuthor"] = Flag(!nickname.empty());
  v["ProfileURL"] = Text("/profile/" + encoded);
  v["AuthorPostsURL"] = Text("/?type=author&q=" + encoded);
  v["AuthorCommentsURL"] = Text("/comments/user/" + encoded);
}

View CommentView(const Comment& c, const PageContext& ctx, const Recommenders& recommenders) {
  // Only the author may edit. The author or an admin may delete, and a visitor who is not logged
  // in may do neither.
  const bool own = ctx.user && IsAuthor(*ctx.user, c.AuthorType, c.AuthorID);
  const bool canDelete = own || (ctx.user && ctx.user->IsAdmin);
  View v;
  v["ID"] = Num(c.ID);
  v["PostID"] = Num(c.PostID);
  v["Content"] = Text(c.Content);
  AddAuthorLinks(v, c.AuthorNickname);
  v["CreatedAtText"] = Text(formatDate(c.CreatedAt, ctx.presentation->zone));
  v["CanEdit"] = Flag(own);
  v["ShowActions"] = Flag(canDelete);
  // Looks up the (author type, id) pair, so a member and a non-member author who share an id are
  // told apart.
  v["HasRecommended"] = Flag(recommenders.contains({c.AuthorType, c.AuthorID}));
  return v;
}

// Every reply under a comment, at any depth, in reading order (each reply followed by its
// own replies). The page shows one indented level, so deeper answers stay visible.
void CollectReplies(const Comment& c, const PageContext& ctx, const Recommenders& recommenders, ViewList& out) {
  for (const Comment& reply : c.Replies) {
    out.push_back(CommentView(reply, ctx, recommenders));
    CollectReplies(reply, ctx, recommenders, out);
  }
}

// The list's own URL for another page, keeping the search.
std::string ListURL(std::int64_t page, const std::string& type, const std::string& keyword) {
  // Type and keyword are percent-encoded; the page number needs no encoding.
  return "/?page=" + std::to_string(page) + "&type=" + PercentEncode(type) + "&q=" + PercentEncode(keyword);
}

void AddPaging(View& d, std::int64_t page, std::int64_t totalPages, const std::string& type,
               const std::string& keyword) {
  // Previous and next are clamped to the list's ends. On page 1 of 5, PrevPage is 1 and NextPage
  // is 2; on page 5 of 5, NextPage stays 5 and HasNext is false.
  d["HasPrev"] = Flag(page > 1);
  d["PrevPage"] = Num(page > 1 ? page - 1 : 1);
  d["NextPage"] = Num(page < totalPages ? page + 1 : totalPages);
  d["FirstURL"] = Text(ListURL(1, type, keyword));
  d["PrevURL"] = Text(ListURL(page > 1 ? page - 1 : 1, type, keyword));
  d["HasNext"] = Flag(page < totalPages);
  d["NextURL"] = Text(ListURL(page < totalPages ? page + 1 : totalPages, type, keyword));
  d["LastURL"] = Text(ListURL(totalPages, type, keyword));
  ViewList links;
  for (const std::int64_t n : PageWindow(page, totalPages)) {
    View link;
    link["Number"] = Num(n);
    link["URL"] = Text(ListURL(n, type, keyword));
    link["IsCurrent"] = Flag(n == page);
    links.push_back(std::move(link));
  }
  d["PageLinks"] = ListView(std::move(links));
}

}  // namespace

bool IsAuthor(const User& member, const std::string& authorType, std::int64_t authorID) {
  // Only authors of type kAuthorUser can match, so an author of any other type with the same id
  // never counts as the member's.
  return authorType == kAuthorUser && authorID == member.ID;
}

void AddCommonData(PageContext& ctx, const std::string& fontFace) {
  View& d = ctx.data;
  d["Config"] = ConfigView(ctx.config);
  d["Device"] = Text(std::string(DeviceName(ctx.device)));
  d["ResultColors"] = ColorsView(GetThemeColors(ctx.config.Theme));
  d["FontFace"] = Text(fontFace);
  // "User" is either the member's view or a false flag, so a template can test it directly.
  d["User"] = ctx.user ? UserView(*ctx.user) : Flag(false);
  d["LoggedIn"] = Flag(ctx.user.has_value());
  d["RegistrationOpen"] = Flag(ctx.registrationOpen);
  d["PageTitle"] = Text(ctx.config.Title);
}

// One row of the list: only what the list templates show of a post (no body).
View PostRowView(const Post& post, const PageContext& ctx) {
  View v;
  v["ID"] = Num(post.ID);
  v["Title"] = Text(post.Title);
  AddAuthorLinks(v, post.AuthorNickname);
  v["DateList"] = Text(formatDateList(post.CreatedAt, ctx.now, ctx.presentation->zone));
  v["ViewCount"] = Num(post.ViewCount);
  v["RecommendCount"] = Num(post.RecommendCount);
  v["CommentCount"] = Num(post.CommentCount);
  v["HasComments"] = Flag(post.CommentCount > 0);
  v["IsPinned"] = Flag(post.IsPinned);
  return v;
}

// The post page's post: the list row plus the body and the full date.
View PostView(const Post& post, const PageContext& ctx) {
  // Starts from the list row, so the post page has every row key as well as the body and the full
  // date.
  View v = PostRowView(post, ctx);
  v["Content"] = Text(post.Content);
  v["ContentHTML"] = Text(nl2br(post.Content));
  v["AuthorType"] = Text(post.AuthorType);
  v["AuthorID"] = Num(post.AuthorID);
  v["CreatedAtText"] = Text(formatDate(post.CreatedAt, ctx.presentation->zone));
  return v;
}

void AddBoardListData(View& d, const PostList& list, std::int64_t page, const std::string& type,
                      const std::string& keyword, const PageContext& ctx) {
  ViewList posts;
  posts.reserve(list.Posts.size());
  // Rows keep the order of list.Posts.
  for (const Post& post : list.Posts) posts.push_back(PostRowView(post, ctx));
  d["Posts"] = View(std::move(posts));
  d["Page"] = Num(page);
  d["TotalPages"] = Num(list.TotalPages);
  d["SearchType"] = Text(type);
  d["Keyword"] = Text(keyword);
  AddPaging(d, page, list.TotalPages, type, keyword);
}

void AddPostPageData(View& d, const Post& post, const std::vector<Comment>& comments,
                     const Recommenders& recommenders, const PageContext& ctx) {
  d["Post"] = PostView(post, ctx);
  // When this runs after AddCommonData, it replaces the board-only title that AddCommonData set.
  d["PageTitle"] = Text(post.Title + " - " + ctx.config.Title);

  ViewList items;
  for (const Comment& c : comments) {
    View item = CommentView(c, ctx, recommenders);
    ViewList replies;
    CollectReplies(c, ctx, recommenders, replies);
    item["HasReplies"] = Flag(!replies.empty());
    item["Replies"] = ListView(std::move(replies));
    items.push_back(std::move(item));
  }
  // Counts only top-level comments. Two comments with three replies each give 2.
  d["CommentCount"] = Num(static_cast<std::int64_t>(items.size()));
  d["Comments"] = ListView(std::move(items));

  const bool isAuthor = ctx.user && IsAuthor(*ctx.user, post.AuthorType, post.AuthorID);
  const bool isAdmin = ctx.user && ctx.user->IsAdmin;
  d["IsAuthor"] = Flag(isAuthor);
  d["IsAdmin"] = Flag(isAdmin);
  d["CanDeletePost"] = Flag(isAuthor || isAdmin);
  // A visitor who is not logged in gets 0.
  d["UserID"] = Num(ctx.user ? ctx.user->ID : 0);
}

}  // namespace chorwell
