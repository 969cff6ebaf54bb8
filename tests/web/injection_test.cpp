// Injection attempts through the web board: SQL text, quotes, LIKE wildcards and NUL bytes
// in searches, forms and nicknames are stored and searched as the text they are; the rows
// they should not touch stay as they were.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "web/view_helpers.h"
#include "web_fixture.h"

namespace chorwell::testing {
namespace {

// Texts that would change a query if they were spliced into it.
const std::vector<std::string> kAttempts = {
    "' OR '1'='1",
    "'; DROP TABLE posts; --",
    "\" OR 1=1 --",
    "1); DELETE FROM users; --",
    "') UNION SELECT username, password_hash FROM users --",
    "\\'; UPDATE users SET is_admin = 1; --",
    std::string("NUL\0' OR 1=1 --", 15),
};

class Injection : public ::testing::Test {
 protected:
  void SetUp() override {
    member = web.AddMember("tester", "시험자");
    other = web.AddMember("other", "다른이");
    for (const char* title : {"100% 확신", "1000원 이야기", "O'Reilly 책", "under_score 글", "평범한 글"}) {
      titles.push_back(title);
      web.AddPost(other, title, std::string(title) + " 본문");
    }
  }

  // Every row of the tables an attempt could reach, as text.
  std::string Rows() {
    std::string rows;
    for (const char* sql : {
             "SELECT group_concat(quote(id) || quote(username) || quote(password_hash) || quote(nickname) || "
             "quote(is_admin), '|') FROM (SELECT * FROM users ORDER BY id)",
             "SELECT group_concat(quote(id) || quote(title) || quote(content) || quote(author_id) || "
             "quote(is_pinned), '|') FROM (SELECT * FROM posts ORDER BY id)",
             "SELECT group_concat(quote(id) || quote(content), '|') FROM (SELECT * FROM comments ORDER BY id)",
             "SELECT group_concat(quote(key_name) || quote(value), '|') FROM (SELECT * FROM settings ORDER BY key_name)",
         }) {
      rows += web.board.QueryText(sql) + "\n";
    }
    return rows;
  }

  // The seeded titles the board list shows for this search.
  std::vector<std::string> Found(const std::string& type, const std::string& keyword) {
    const auto res = web.Get("/?type=" + type + "&q=" + PercentEncode(keyword));
    EXPECT_TRUE(res);
    if (!res) return {};
    EXPECT_EQ(res->status, 200);
    std::vector<std::string> found;
    for (const std::string& title : titles) {
      if (res->body.find(HtmlEscape(title)) != std::string::npos) found.push_back(title);
    }
    return found;
  }

  WebFixture web;
  Member member;
  Member other;
  std::vector<std::string> titles;
};

TEST_F(Injection, SearchesTreatTheKeywordAsText) {
  const std::string before = Rows();
  using Titles = std::vector<std::string>;
  struct Case {
    std::string type;
    std::string keyword;
    Titles found;
  } cases[] = {
      // "%" and "_" are the search's own wildcards; everything else matches itself.
      {"title", "%", titles},
      {"title", "0%확", {"100% 확신"}},
      {"title", "100%", {"100% 확신", "1000원 이야기"}},
      {"title", "1_0", {"100% 확신", "1000원 이야기"}},
      {"title", "r_sc", {"under_score 글"}},
      {"title", "O'Reilly", {"O'Reilly 책"}},
      {"content", "'Reilly 책 본", {"O'Reilly 책"}},
      {"title_content", "o'REILLY", {"O'Reilly 책"}},
      {"author", "다른", titles},
      {"author", "'", {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Found(c.type, c.keyword), c.found) << c.type << " " << c.keyword;
  }
  for (const std::string& attempt : kAttempts) {
    for (const char* type : {"title", "content", "title_content", "author"}) {
      EXPECT_EQ(Found(type, attempt), Titles{}) << type << " " << attempt;
    }
    const auto members = web.Get("/members?q=" + PercentEncode(attempt));
    ASSERT_TRUE(members);
    EXPECT_EQ(members->status, 200);
  }
  EXPECT_EQ(Rows(), before);
}

TEST_F(Injection, FormsAndNicknamesStoreTheTextAsSent) {
  const char* kMembers =
      "SELECT group_concat(quote(id) || quote(username) || quote(password_hash) || quote(nickname) || "
      "quote(is_admin), '|') FROM (SELECT * FROM users ORDER BY id)";
  const std::string membersBefore = web.board.QueryText(kMembers);
  for (const std::string& attempt : kAttempts) {
    SCOPED_TRACE(attempt);
    // A post, a comment on it and a nickname made of the attempt.
    const auto written = web.PostForm("/write", Form({{"title", attempt}, {"content", attempt}}), member.cookie);
    ASSERT_TRUE(written);
    ASSERT_EQ(written->status, 302);
    const std::string postPath = written->get_header_value("Location");
    const std::int64_t postID = web.board.QueryInt("SELECT MAX(id) FROM posts");
    EXPECT_EQ(postPath, "/post/" + std::to_string(postID));
    EXPECT_EQ(web.board.QueryInt("SELECT title = content FROM posts WHERE id = " + std::to_string(postID)), 1);
    const auto commented = web.PostForm(postPath, Form({{"content", attempt}}), member.cookie);
    ASSERT_TRUE(commented);
    EXPECT_EQ(commented->status, 303);

    // Nicknames are letters and digits only: the attempt is refused, on the account page and
    // at registration alike.
    const auto renamed = web.PostForm("/account", Form({{"action", "nickname"}, {"nickname", "닉" + attempt.substr(0, 10)}}),
                                      member.cookie);
    ASSERT_TRUE(renamed);
    EXPECT_EQ(renamed->status, 200);
    EXPECT_NE(renamed->body.find("닉네임에 특수문자나 공백을 사용할 수 없습니다"), std::string::npos);
    const auto registered = web.PostForm(
        "/register", Form({{"username", "u" + attempt}, {"password", attempt}, {"nickname", "닉" + attempt.substr(0, 10)}}));
    ASSERT_TRUE(registered);
    EXPECT_EQ(registered->status, 200);
    EXPECT_NE(registered->body.find("닉네임에 특수문자나 공백을 사용할 수 없습니다"), std::string::npos);
  }
  // What was stored is the text itself.
  const auto stored = web.posts.GetPosts(1, 100, "", "");
  ASSERT_TRUE(stored);
  std::vector<std::string> storedTitles;
  for (const auto& post : stored->Posts) storedTitles.push_back(post.Title);
  for (const std::string& attempt : kAttempts) {
    EXPECT_NE(std::find(storedTitles.begin(), storedTitles.end(), attempt), storedTitles.end()) << attempt;
  }
  // No member changed or was added, and every table is still there.
  EXPECT_EQ(web.board.QueryText(kMembers), membersBefore);
  EXPECT_EQ(web.board.QueryInt("SELECT COUNT(*) FROM posts"), static_cast<std::int64_t>(titles.size() + kAttempts.size()));
  EXPECT_EQ(web.board.QueryInt("SELECT COUNT(*) FROM comments"), static_cast<std::int64_t>(kAttempts.size()));

  // A login made of SQL text is an ordinary wrong login.
  for (const std::string& attempt : kAttempts) {
    EXPECT_EQ(web.Login(attempt, attempt), "") << attempt;
    EXPECT_EQ(web.Login("other", attempt), "") << attempt;
  }
}

}  // namespace
}  // namespace chorwell::testing
