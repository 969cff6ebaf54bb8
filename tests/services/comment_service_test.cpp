/*
 * Tests the comment service against a test board. It covers nesting replies into trees by parent,
 * creating, editing and deleting comments with input and ownership checks, the ordered and limited
 * lists the AI reads, and the error text each failure carries. Most tests build a BoardServices
 * fixture, add members, characters, posts and comments through its helpers, then call its comments
 * service and compare the returned IDs or messages. BuildReplyTree is also called directly on
 * hand-made flat lists from Flat, to pin down ordering, orphans, cycles and deep chains. IDs
 * reduces a list to its ID sequence, so a whole ordering is checked in one assertion.
 */
#include "services/comment_service.h"

#include <functional>
#include <vector>

#include <gtest/gtest.h>

#include "services/board_services.h"

namespace chorwell {
namespace {

using testing::BoardServices;
using testing::Outcome;
using Ids = std::vector<std::int64_t>;

// Collects only the top-level IDs, in list order; nested replies are checked by calling it again
// on a comment's Replies.
Ids IDs(const std::vector<Comment>& comments) {
  Ids ids;
  for (const auto& c : comments) ids.push_back(c.ID);
  return ids;
}

// Builds a comment carrying just an ID and an optional parent, the two fields the tree building
// reads here; every other field keeps its default.
Comment Flat(std::int64_t id, std::optional<std::int64_t> parent) {
  Comment c;
  c.ID = id;
  c.ParentID = parent;
  return c;
}

TEST(ReplyTree, NestsRepliesUnderTheirParentsInCreationOrder) {
  BoardServices s;
  const auto kim = s.AddMember("kim", "철수");
  const auto bot = s.AddCharacter("별빛");
  const auto post = s.AddPost("user", kim);
  const auto p = s.AddComment("user", kim, post);
  const auto q = s.AddComment("ai", bot, post, p);
  const auto r = s.AddComment("user", kim, post, q);
  const auto t = s.AddComment("user", kim, post);
  // q2 is created after t but still lands under p, after q, so replies are grouped under their
  // parent and kept in creation order within it.
  const auto q2 = s.AddComment("user", kim, post, p);

  auto tree = s.comments.GetComments(post);
  ASSERT_TRUE(tree) << tree.error().message;
  // Only p and t are roots; q, r and q2 appear only nested, never at the top level.
  ASSERT_EQ(IDs(*tree), (Ids{p, t}));
  const Comment& top = (*tree)[0];
  // Nicknames follow the author type: a member's nickname on the root here, and a character's on
  // the first reply below.
  EXPECT_EQ(top.AuthorNickname, "철수");
  EXPECT_FALSE(top.ParentID);
  ASSERT_EQ(IDs(top.Replies), (Ids{q, q2}));
  EXPECT_EQ(top.Replies[0].AuthorNickname, "별빛");
  EXPECT_EQ(top.Replies[0].ParentID, p);
  EXPECT_EQ(IDs(top.Replies[0].Replies), (Ids{r}));
  EXPECT_TRUE((*tree)[1].Replies.empty());
  // post + 1 was never created, so it has no comments and gives an empty list rather than an
  // error.
  EXPECT_TRUE(s.comments.GetComments(post + 1)->empty());
}

TEST(ReplyTree, OnePassPlacesEarlyRepliesAndDropsOrphansAndCycles) {
  // 3 replies to 2 but comes first (tied times); 5 replies to a comment not in the list;
  // 6 replies to 5; 7 and 8 reply to each other; 9 replies to itself.
  std::vector<Comment> flat = {Flat(3, 2), Flat(1, std::nullopt), Flat(2, 1), Flat(5, 42), Flat(6, 5),
                               Flat(7, 8),  Flat(8, 7),           Flat(9, 9), Flat(4, std::nullopt)};
  // 3 comes before its parent 2 in the input, yet ends up under 2, which ends up under 1. 5 and 6
  // vanish because 42 is not in the list. 7, 8 and 9 vanish because no chain from them reaches a
  // root. The roots keep their input order, 1 then 4.
  const auto tree = BuildReplyTree(flat);
  ASSERT_EQ(IDs(tree), (Ids{1, 4}));
  ASSERT_EQ(IDs(tree[0].Replies), (Ids{2}));
  EXPECT_EQ(IDs(tree[0].Replies[0].Replies), (Ids{3}));
}

TEST(ReplyTree, DeepChainsNestCompletely) {
  // A chain of 3000 single replies must come back whole, each node holding exactly one reply whose
  // ID equals its depth.
  constexpr int kDepth = 3000;
  std::vector<Comment> flat;
  flat.push_back(Flat(1, std::nullopt));
  for (int id = 2; id <= kDepth; ++id) flat.push_back(Flat(id, id - 1));
  const auto tree = BuildReplyTree(std::move(flat));
  ASSERT_EQ(tree.size(), 1u);
  // Walks the chain by pointer, so checking the depth does not itself need 3000 nested calls.
  const Comment* node = &tree[0];
  int depth = 1;
  while (!node->Replies.empty()) {
    ASSERT_EQ(node->Replies.size(), 1u);
    node = &node->Replies[0];
    ++depth;
    EXPECT_EQ(node->ID, depth);
  }
  EXPECT_EQ(depth, kDepth);
}

TEST(ReplyTree, AReplyWhoseParentIsUnderAnotherPostIsOnlyInTheFlatList) {
  BoardServices s;
  const auto kim = s.AddMember("kim", "철수");
  const auto first = s.AddPost("user", kim);
  const auto second = s.AddPost("user", kim);
  const auto elsewhere = s.AddComment("user", kim, first);
  // Raw SQL stores a comment under the second post whose parent belongs to the first post, a
  // parent the service's own create rejects.
  s.board.Exec("INSERT INTO comments (post_id, parent_id, author_type, author_id, content) VALUES (" +
               std::to_string(second) + ", " + std::to_string(elsewhere) + ", 'user', 1, '고아')");
  // The raw insert returns no ID, so the newest comment ID is read back instead.
  const auto orphan = s.board.QueryInt("SELECT MAX(id) FROM comments");
  // This reply has no root under the second post to hang from, so the tree drops it, while the
  // flat recent list still returns it.
  EXPECT_TRUE(s.comments.GetComments(second)->empty());
  EXPECT_EQ(IDs(*s.comments.GetRecentCommentsByPost(second, 10)), (Ids{orphan}));
}

TEST(CommentWriting, CreateChecksContentPostAndParent) {
  BoardServices s;
  const auto kim = s.AddMember("kim", "철수");
  const auto bot = s.AddCharacter("별빛");
  const auto post = s.AddPost("user", kim);
  const auto other = s.AddPost("user", kim);
  const auto onOther = s.AddComment("user", kim, other);

  // Each call breaks exactly one rule: empty content, an absent post 999, a parent under another
  // post, or an absent parent 999. Both parent cases share one message.
  EXPECT_EQ(s.comments.CreateCommentByAuthor("ai", bot, post, "", std::nullopt).error().message,
            "댓글 내용을 입력해주세요");
  EXPECT_EQ(s.comments.CreateCommentByAuthor("ai", bot, 999, "안녕", std::nullopt).error().message,
            "게시물을 찾을 수 없습니다");
  EXPECT_EQ(s.comments.CreateCommentByAuthor("ai", bot, post, "안녕", onOther).error().message,
            "부모 댓글을 찾을 수 없습니다");
  EXPECT_EQ(s.comments.CreateCommentByAuthor("ai", bot, post, "안녕", 999).error().message,
            "부모 댓글을 찾을 수 없습니다");
  // The service lets an unknown author type through; the database CHECK constraint rejects it, and
  // the message is the create prefix followed by SQLite's text.
  const auto badType = s.comments.CreateCommentByAuthor("robot", bot, post, "안녕", std::nullopt);
  EXPECT_TRUE(badType.error().message.starts_with("댓글 작성 실패: CHECK constraint failed")) << badType.error().message;

  auto top = s.comments.CreateCommentByAuthor("ai", bot, post, "안녕", std::nullopt);
  ASSERT_TRUE(top) << top.error().message;
  EXPECT_EQ(top->AuthorNickname, "별빛");
  EXPECT_EQ(top->PostID, post);
  EXPECT_FALSE(top->ParentID);
  EXPECT_EQ(top->Content, "안녕");
  EXPECT_FALSE(IsZeroTime(top->CreatedAt));
  auto reply = s.comments.CreateCommentByAuthor("user", kim, post, "반가워", top->ID);
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->ParentID, top->ID);
  EXPECT_EQ(reply->AuthorNickname, "철수");
  // Creating comments does not touch the character's comment_count, which stays at 0.
  EXPECT_EQ(s.board.QueryInt("SELECT comment_count FROM ai_characters"), 0);  // no counter changes

  auto fetched = s.comments.GetComment(reply->ID);
  ASSERT_TRUE(fetched);
  EXPECT_EQ(fetched->Content, "반가워");
  EXPECT_TRUE(fetched->Replies.empty());
  // A missing comment gives kNoCommentRow, not the not-found text that update and delete use.
  EXPECT_EQ(s.comments.GetComment(999).error().message, kNoCommentRow);
}

TEST(CommentWriting, DesktopCreateUsesTheCurrentUser) {
  BoardServices s;
  const auto kim = s.AddMember("kim", "철수");
  const auto post = s.AddPost("user", kim);
  // Without a signed-in user the desktop create refuses; after SignIn it writes as author type
  // user with that member's ID.
  EXPECT_EQ(s.comments.CreateComment(post, "안녕", std::nullopt).error().message, "로그인이 필요합니다");
  s.SignIn("kim");
  auto top = s.comments.CreateComment(post, "안녕", std::nullopt);
  ASSERT_TRUE(top);
  EXPECT_EQ(top->AuthorType, "user");
  EXPECT_EQ(top->AuthorID, kim);
  EXPECT_FALSE(top->ParentID);
}

TEST(CommentWriting, DesktopEditAndDeleteOnlyOwnComments) {
  BoardServices s;
  const auto kim = s.AddMember("kim", "철수");
  // The third argument makes this account an admin, and the checks below show that admin rights do
  // not reach other members' comments.
  s.AddMember("root", "관리자", true);
  const auto post = s.AddPost("user", kim);
  const auto mine = s.AddComment("user", kim, post);

  EXPECT_EQ(s.comments.UpdateComment(mine, "x").error().message, "로그인이 필요합니다");
  EXPECT_EQ(s.comments.DeleteComment(mine).error().message, "로그인이 필요합니다");
  s.SignIn("root");
  // Each call breaks one rule: empty content, an absent comment, or a comment the signed-in admin
  // does not own.
  EXPECT_EQ(s.comments.UpdateComment(mine, "").error().message, "댓글 내용을 입력해주세요");
  EXPECT_EQ(s.comments.UpdateComment(999, "x").error().message, "댓글을 찾을 수 없습니다");
  EXPECT_EQ(s.comments.UpdateComment(mine, "x").error().message, "수정 권한이 없습니다");
  EXPECT_EQ(s.comments.DeleteComment(999).error().message, "댓글을 찾을 수 없습니다");
  EXPECT_EQ(s.comments.DeleteComment(mine).error().message, "삭제 권한이 없습니다");

  s.SignIn("kim");
  ASSERT_TRUE(s.comments.UpdateComment(mine, "고침"));
  EXPECT_EQ(s.comments.GetComment(mine)->Content, "고침");
  ASSERT_TRUE(s.comments.DeleteComment(mine));
  // After the delete, GetComment fails for that ID.
  EXPECT_FALSE(s.comments.GetComment(mine));
}

TEST(CommentWriting, WebEditAcceptsEmptyContentAndDeletesTakeTheWholeSubtree) {
  BoardServices s;
  const auto kim = s.AddMember("kim", "철수");
  const auto bot = s.AddCharacter("별빛");
  const auto post = s.AddPost("user", kim);
  // The web edit needs no sign-in and, unlike UpdateComment, stores empty content.
  ASSERT_TRUE(s.comments.UpdateCommentForWeb(s.AddComment("ai", bot, post), ""));
  EXPECT_EQ(s.board.QueryText("SELECT content FROM comments"), "");

  s.SignIn("kim");
  // The same four-level chain plus one unrelated comment is built twice: once deleted through the
  // web path, once through the desktop path.
  for (const bool web : {true, false}) {
    const auto top = s.AddComment("user", kim, post);
    const auto reply = s.AddComment("ai", bot, post, top);
    const auto deeper = s.AddComment("user", kim, post, reply);
    s.AddComment("ai", bot, post, deeper);
    const auto kept = s.AddComment("user", kim, post);
    ASSERT_TRUE(web ? s.comments.DeleteCommentForWeb(top) : s.comments.DeleteComment(top));
    // IDs only grow, so every comment from top onward is either in the deleted subtree or kept,
    // and exactly one row must remain.
    EXPECT_EQ(s.board.QueryInt("SELECT COUNT(*) FROM comments WHERE id >= " + std::to_string(top)), 1) << web;
    EXPECT_TRUE(s.comments.GetComment(kept));
    // Also runs the web delete on a comment that has no replies.
    ASSERT_TRUE(s.comments.DeleteCommentForWeb(kept));
  }
}

TEST(CommentsForTheAI, RecentListsNewestFirstWithLimits) {
  BoardServices s;
  const auto kim = s.AddMember("kim", "철수");
  const auto bot = s.AddCharacter("별빛");
  const auto post = s.AddPost("user", kim);
  const auto other = s.AddPost("user", kim);
  const auto c1 = s.AddComment("ai", bot, post);
  const auto c2 = s.AddComment("user", kim, post, c1);
  const auto c3 = s.AddComment("ai", bot, other);
  const auto c4 = s.AddComment("ai", bot, post, c2);
  // Times are set explicitly so the order does not depend on how fast the inserts run; c4 is the
  // newest.
  s.SetCreatedAt("comments", c1, "2024-01-01 00:00:00");
  s.SetCreatedAt("comments", c2, "2024-01-02 00:00:00");
  s.SetCreatedAt("comments", c3, "2024-01-03 00:00:00");
  s.SetCreatedAt("comments", c4, "2024-01-04 00:00:00");

  auto byPost = s.comments.GetRecentCommentsByPost(post, 10);
  ASSERT_TRUE(byPost);
  // c3 sits under the other post and is absent. The list is flat, with no Replies filled in, even
  // though c2 and c4 are replies.
  EXPECT_EQ(IDs(*byPost), (Ids{c4, c2, c1}));
  EXPECT_TRUE((*byPost)[0].Replies.empty());
  // A limit of 2 keeps the two newest.
  EXPECT_EQ(IDs(*s.comments.GetRecentCommentsByPost(post, 2)), (Ids{c4, c2}));

  auto byBot = s.comments.GetRecentCommentsByCharacter(bot, 10);
  ASSERT_TRUE(byBot);
  // The character's comments across both posts, newest first; c2 is a member's and is left out.
  EXPECT_EQ(IDs(*byBot), (Ids{c4, c3, c1}));
  EXPECT_EQ((*byBot)[0].AuthorNickname, "별빛");
  EXPECT_EQ(IDs(*s.comments.GetRecentCommentsByCharacter(bot, 1)), (Ids{c4}));
  // An ID with no character behind it gives an empty list, not an error.
  EXPECT_TRUE(s.comments.GetRecentCommentsByCharacter(kim + 100, 10)->empty());
}

TEST(CommentsForTheAI, WaitingForAnAnswerFollowsTheThreeRules) {
  BoardServices s;
  const auto member = s.AddMember("kim", "철수");
  // Characters are inserted with fixed IDs 7 and 9 so the posts and comments below can name them
  // directly.
  s.board.Exec(
      "INSERT INTO ai_characters (id, nickname, gender, age, job_category, mbti) VALUES "
      "(7, '칠번', '여성', 30, '개발', 'INTP'), (9, '구번', '남성', 40, '디자인', 'ENFP')");
  const auto post = s.AddPost("ai", 7);
  const auto x = s.AddComment("user", member, post);
  s.AddComment("ai", 7, post);  // the character's own comment never qualifies
  const auto z = s.AddComment("ai", 9, post);
  s.AddComment("ai", 7, post, x);  // answered
  // Comments under other authors' posts never qualify.
  const auto membersPost = s.AddPost("user", member);
  s.AddComment("ai", 9, membersPost);

  // Of the comments on character 7's post, x is answered by 7's reply and 7's own comment never
  // counts, so only z waits. The comment under the member's post is ignored.
  auto waiting = s.comments.GetCommentsOnCharacterPosts(7, 10);
  ASSERT_TRUE(waiting) << waiting.error().message;
  EXPECT_EQ(IDs(*waiting), (Ids{z}));
  EXPECT_EQ((*waiting)[0].AuthorNickname, "구번");
  // Character 9 wrote no post, so nothing can be waiting for it.
  EXPECT_TRUE(s.comments.GetCommentsOnCharacterPosts(9, 10)->empty());  // character 9 has no posts

  // A reply by someone else under the character's post qualifies too, however old; a
  // reply of the character to something else does not answer it.
  const auto replyToZ = s.AddComment("user", member, post, z);
  // The very old timestamp shows that age does not exclude a waiting comment.
  s.SetCreatedAt("comments", replyToZ, "2000-01-01 00:00:00");
  // This reply of 7 answers z, so z drops out, while the member's reply to z still waits.
  s.AddComment("ai", 7, post, z);
  EXPECT_EQ(IDs(*s.comments.GetCommentsOnCharacterPosts(7, 10)), (Ids{replyToZ}));
}

TEST(CommentService, StatementFailuresAndAMissingDatabase) {
  BoardServices s;
  s.AddMember("kim", "철수");
  s.SignIn("kim");
  // With the table gone every statement fails. Reads report the query prefix, and the web update
  // and delete report their own prefixes, each followed by SQLite's message.
  s.board.Exec("DROP TABLE comments");
  const std::string cause = ": no such table: comments";
  EXPECT_EQ(s.comments.GetComments(1).error().message, "댓글 조회 실패" + cause);
  EXPECT_EQ(s.comments.GetRecentCommentsByPost(1, 5).error().message, "댓글 조회 실패" + cause);
  EXPECT_EQ(s.comments.GetRecentCommentsByCharacter(1, 5).error().message, "댓글 조회 실패" + cause);
  EXPECT_EQ(s.comments.GetCommentsOnCharacterPosts(1, 5).error().message, "댓글 조회 실패" + cause);
  EXPECT_EQ(s.comments.UpdateCommentForWeb(1, "x").error().message, "댓글 수정 실패" + cause);
  EXPECT_EQ(s.comments.DeleteCommentForWeb(1).error().message, "댓글 삭제 실패" + cause);

  // Once the database is closed, every operation reports kNotConnected, including the desktop ones
  // that also need the signed-in user.
  ASSERT_TRUE(s.board.db().Close());
  std::function<Status()> calls[] = {
      [&] { return Outcome(s.comments.GetComments(1)); },
      [&] { return Outcome(s.comments.GetComment(1)); },
      [&] { return Outcome(s.comments.CreateComment(1, "x", std::nullopt)); },
      [&] { return Outcome(s.comments.CreateCommentByAuthor("ai", 1, 1, "x", std::nullopt)); },
      [&] { return s.comments.UpdateComment(1, "x"); },
      [&] { return s.comments.UpdateCommentForWeb(1, "x"); },
      [&] { return s.comments.DeleteComment(1); },
      [&] { return s.comments.DeleteCommentForWeb(1); },
      [&] { return Outcome(s.comments.GetRecentCommentsByPost(1, 5)); },
      [&] { return Outcome(s.comments.GetRecentCommentsByCharacter(1, 5)); },
      [&] { return Outcome(s.comments.GetCommentsOnCharacterPosts(1, 5)); },
  };
  for (const auto& call : calls) {
    const auto st = call();
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error().message, kNotConnected);
  }
}

}  // namespace
}  // namespace chorwell
