/*
 * Checks the JSON form of the board's records. It covers which members ToJson writes and in what
 * order, and that a user's password hash stays out of the output. It also checks how a comment
 * nests its replies, and that AICharacterFromJson reads back what ToJson wrote while refusing
 * members of the wrong type. Times are written as UTC text with a T and a trailing Z, and an unset
 * time comes out as the year-one zero time.
 */
#include "models/json.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace chorwell {
namespace {

// Collects member names in iteration order. The expected lists below are not alphabetical, so they
// pass only while Json keeps members in insertion order.
std::vector<std::string> Keys(const Json& j) {
  std::vector<std::string> keys;
  for (auto it = j.begin(); it != j.end(); ++it) keys.push_back(it.key());
  return keys;
}

TEST(RecordJson, UserHasNoPasswordAndKeepsMemberOrder) {
  User u;
  u.ID = 3;
  u.Username = "kim";
  u.PasswordHash = "secret-hash";
  u.Nickname = "김철수";
  u.CreatedAt = ParseSqliteTime("2025-01-02 03:04:05");
  const Json j = ToJson(u);
  EXPECT_EQ(Keys(j), (std::vector<std::string>{"id", "username", "nickname", "is_admin", "created_at", "updated_at",
                                               "theme", "font_style", "timezone", "posts_per_page"}));
  // Searching the whole dump, not just the keys, finds the hash under any member name.
  EXPECT_EQ(j.dump().find("secret-hash"), std::string::npos);
  // The SQLite text "2025-01-02 03:04:05" comes back in ISO form, with a T separator and a Z
  // suffix.
  EXPECT_EQ(j["created_at"], "2025-01-02T03:04:05Z");
}

TEST(RecordJson, CommentTreeShape) {
  Comment top;
  top.ID = 1;
  top.PostID = 9;
  Comment reply;
  reply.ID = 2;
  reply.PostID = 9;
  reply.ParentID = 1;
  top.Replies.push_back(reply);

  const Json j = ToJson(top);
  // A top-level comment has no parent, so parent_id is written as null rather than left out.
  EXPECT_TRUE(j["parent_id"].is_null());
  ASSERT_TRUE(j.contains("replies"));
  EXPECT_EQ(j["replies"][0]["parent_id"], 1);
  // A reply with no replies of its own carries no replies member at all.
  EXPECT_FALSE(j["replies"][0].contains("replies"));
  EXPECT_EQ(Keys(j["replies"][0]), (std::vector<std::string>{"id", "post_id", "parent_id", "author_type", "author_id",
                                                             "author_nickname", "content", "created_at",
                                                             "has_recommended"}));
}

TEST(RecordJson, CharacterRoundTripsThroughJson) {
  AICharacter c;
  c.ID = 7;
  c.Nickname = "별빛고양이";
  c.Gender = "여성";
  c.Age = 29;
  c.MBTI = "INFP";
  c.AggressionLevel = 3;
  c.IsActive = true;
  c.PersonaUpdatedAt = ParseSqliteTime("2025-05-05 05:05:05");
  const Json j = ToJson(c);
  EXPECT_EQ(Keys(j).front(), "id");
  EXPECT_EQ(Keys(j).back(), "created_at");
  // CreatedAt was never set, so it prints as the zero time. The round trip below must read this
  // text back as zero.
  EXPECT_EQ(j["created_at"], "0001-01-01T00:00:00Z");

  // Dumping and re-parsing tests the text form, not just the in-memory object.
  const auto back = AICharacterFromJson(Json::parse(j.dump()));
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(back->Nickname, c.Nickname);
  EXPECT_EQ(back->Age, 29);
  EXPECT_TRUE(back->IsActive);
  EXPECT_EQ(back->PersonaUpdatedAt, c.PersonaUpdatedAt);
  EXPECT_TRUE(IsZeroTime(back->CreatedAt));
}

TEST(RecordJson, CharacterFromJsonRejectsWrongTypesAndKeepsMissingAsZero) {
  // 31.0 is accepted as the whole number 31. Members that are left out keep their defaults instead
  // of failing the read.
  const auto partial = AICharacterFromJson(Json::parse(R"({"id": 4, "age": 31.0})"));
  ASSERT_TRUE(partial.has_value());
  EXPECT_EQ(partial->Age, 31);
  EXPECT_EQ(partial->Nickname, "");
  // Each of these makes the whole read fail: a string where a number or bool belongs, a number
  // where text belongs, a fractional age, or an array instead of an object.
  for (const char* bad : {R"({"age": "old"})", R"({"nickname": 5})", R"({"is_active": "yes"})", R"({"age": 1.5})",
                          R"([1, 2])"}) {
    EXPECT_FALSE(AICharacterFromJson(Json::parse(bad)).has_value()) << bad;
  }
}

TEST(RecordJson, ConfigMemberNames) {
  EXPECT_EQ(Keys(ToJson(BBSConfig{})),
            (std::vector<std::string>{"title", "footer", "theme", "font", "posts_per_page", "timezone", "ssl_enabled",
                                      "ssl_cert_path", "ssl_key_path"}));
  EXPECT_EQ(Keys(ToJson(LLMConfig{})),
            (std::vector<std::string>{"host", "port", "model1", "model2", "model3", "posts_per_hour",
                                      "comments_per_hour", "max_tokens", "temperature", "timeout"}));
  EXPECT_EQ(Keys(ToJson(PostList{})),
            (std::vector<std::string>{"posts", "total_count", "page", "per_page", "total_pages"}));
}

}  // namespace
}  // namespace chorwell
