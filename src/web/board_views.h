// The view models of the board pages, built from records: the common data every page
// carries, the post list with its paging bar, and a post with its comment tree.
//
// The handlers (board_pages.cpp) read the records and call these; the benchmarks build
// the same views without a server. Pure functions of their arguments; safe from any
// thread.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "models/records.h"
#include "web/page_context.h"

namespace chorwell {

// Who has recommended a post, as (author type, id) pairs.
using Recommenders = std::set<std::pair<std::string, std::int64_t>>;

// Whether the member wrote the item: author type "user" with the member's id.
bool IsAuthor(const User& member, const std::string& authorType, std::int64_t authorID);

// The common page data from the context's configuration, member, device and theme:
// "Config", "Device", "ResultColors", "FontFace", "User", "LoggedIn", "RegistrationOpen"
// and "PageTitle" (the board title).
void AddCommonData(PageContext& ctx, const std::string& fontFace);

// One post as the pages show it (list rows, the post page, the edit form).
View PostView(const Post& post, const PageContext& ctx);

// One row of the post list: what the list templates show of a post.
View PostRowView(const Post& post, const PageContext& ctx);

// "Posts" (rows of PostRowView), "Page", "TotalPages", "SearchType", "Keyword" and the
// paging bar of the list page; page is the page that was asked for.
void AddBoardListData(View& d, const PostList& list, std::int64_t page, const std::string& type,
                      const std::string& keyword, const PageContext& ctx);

// "Post", "PageTitle", "Comments" (top level, each with every reply beneath it),
// "CommentCount" and the member's rights on the post page.
void AddPostPageData(View& d, const Post& post, const std::vector<Comment>& comments,
                     const Recommenders& recommenders, const PageContext& ctx);

}  // namespace chorwell
