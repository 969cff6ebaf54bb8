/*
 * Converts the board's records into ordered JSON objects for the manager page, and reads an
 * AICharacter back from one. Each ToJson builds its object member by member and formats every time
 * point with FormatRfc3339. Comment and PostList call ToJson on their nested comments or posts.
 * Reading uses small helpers: each looks up one member, leaves its target untouched when the
 * member is absent or null, and returns a Status naming the member when its type is wrong.
 * AICharacterFromJson combines all of these helpers.
 */
#include "models/json.h"

#include <cmath>

#include <nlohmann/json.hpp>

namespace chorwell {

Json ToJson(const User& u) {
  return Json{{"id", u.ID},
              {"username", u.Username},
              {"nickname", u.Nickname},
              {"is_admin", u.IsAdmin},
              {"created_at", FormatRfc3339(u.CreatedAt)},
              {"updated_at", FormatRfc3339(u.UpdatedAt)},
              {"theme", u.Theme},
              {"font_style", u.FontStyle},
              {"timezone", u.Timezone},
              {"posts_per_page", u.PostsPerPage}};
}

Json ToJson(const Post& p) {
  return Json{{"id", p.ID},
              {"author_type", p.AuthorType},
              {"author_id", p.AuthorID},
              {"author_nickname", p.AuthorNickname},
              {"title", p.Title},
              {"content", p.Content},
              {"view_count", p.ViewCount},
              {"recommend_count", p.RecommendCount},
              {"comment_count", p.CommentCount},
              {"is_pinned", p.IsPinned},
              {"created_at", FormatRfc3339(p.CreatedAt)},
              {"updated_at", FormatRfc3339(p.UpdatedAt)}};
}

// Built with assignments rather than one initializer so that parent_id and replies can be decided
// in turn; ordered_json keeps insertion order, so has_recommended always comes last.
Json ToJson(const Comment& c) {
  Json j{{"id", c.ID}, {"post_id", c.PostID}};
  // Both branches produce a Json so the member is always written: the parent's id when ParentID
  // holds one, otherwise null.
  j["parent_id"] = c.ParentID ? Json(*c.ParentID) : Json(nullptr);
  j["author_type"] = c.AuthorType;
  j["author_id"] = c.AuthorID;
  j["author_nickname"] = c.AuthorNickname;
  j["content"] = c.Content;
  j["created_at"] = FormatRfc3339(c.CreatedAt);
  // Each reply goes back through this function, so replies nested to any depth carry their own
  // "replies" member in the same form.
  if (!c.Replies.empty()) {
    Json replies = Json::array();
    for (const auto& r : c.Replies) replies.push_back(ToJson(r));
    j["replies"] = std::move(replies);
  }
  j["has_recommended"] = c.HasRecommended;
  return j;
}

Json ToJson(const AICharacter& c) {
  return Json{{"id", c.ID},
              {"nickname", c.Nickname},
              {"gender", c.Gender},
              {"age", c.Age},
              {"birthdate", c.Birthdate},
              {"region", c.Region},
              {"avatar_image", c.AvatarImage},
              {"hobby", c.Hobby},
              {"job_category", c.JobCategory},
              {"mbti", c.MBTI},
              {"aggression_level", c.AggressionLevel},
              {"formality_level", c.FormalityLevel},
              {"roleplay_level", c.RoleplayLevel},
              {"assigned_model_index", c.AssignedModelIndex},
              {"post_count", c.PostCount},
              {"comment_count", c.CommentCount},
              {"backstory", c.Backstory},
              {"persona_summary", c.PersonaSummary},
              {"persona_updated_at", FormatRfc3339(c.PersonaUpdatedAt)},
              {"is_active", c.IsActive},
              {"created_at", FormatRfc3339(c.CreatedAt)}};
}

// Entries use the single-post form; the counts are copied as stored, not recomputed from Posts, so
// they can differ from the array's length.
Json ToJson(const PostList& l) {
  Json posts = Json::array();
  for (const auto& p : l.Posts) posts.push_back(ToJson(p));
  return Json{{"posts", std::move(posts)},
              {"total_count", l.TotalCount},
              {"page", l.Page},
              {"per_page", l.PerPage},
              {"total_pages", l.TotalPages}};
}

Json ToJson(const BBSConfig& c) {
  return Json{{"title", c.Title},
              {"footer", c.Footer},
              {"theme", c.Theme},
              {"font", c.Font},
              {"posts_per_page", c.PostsPerPage},
              {"timezone", c.Timezone},
              {"ssl_enabled", c.SSLEnabled},
              {"ssl_cert_path", c.SSLCertPath},
              {"ssl_key_path", c.SSLKeyPath}};
}

// Port is text in LLMConfig and is written as a JSON string; Temperature is a floating number.
Json ToJson(const LLMConfig& c) {
  return Json{{"host", c.Host},
              {"port", c.Port},
              {"model1", c.Model1},
              {"model2", c.Model2},
              {"model3", c.Model3},
              {"posts_per_hour", c.PostsPerHour},
              {"comments_per_hour", c.CommentsPerHour},
              {"max_tokens", c.MaxTokens},
              {"temperature", c.Temperature},
              {"timeout", c.Timeout}};
}

Json ToJson(const CharacterStats& s) {
  return Json{{"character_id", s.CharacterID}, {"post_count", s.PostCount}, {"comment_count", s.CommentCount}};
}

namespace {

// The member name is quoted and the wanted kind appended, e.g. member "age" with "정수" gives: 잘못된
// 캐릭터 데이터: "age" 값은 정수이어야 합니다.
Status TypeError(const char* member, const char* want) {
  return Fail(std::string("잘못된 캐릭터 데이터: \"") + member + "\" 값은 " + want + "이어야 합니다");
}

// Only a present member of another kind fails; absence and null both succeed with out unchanged.
Status ReadText(const Json& j, const char* member, std::string& out) {
  const auto it = j.find(member);
  if (it == j.end() || it->is_null()) return Ok();
  if (!it->is_string()) return TypeError(member, "문자열");
  out = it->get<std::string>();
  return Ok();
}

// Floats are accepted only when finite, whole and under 9e15 in magnitude, which is below 2^53, so
// the cast is exact: 3.0 gives 3, while 3.5, NaN and the text "3" fail.
Status ReadInt(const Json& j, const char* member, std::int64_t& out) {
  const auto it = j.find(member);
  if (it == j.end() || it->is_null()) return Ok();
  if (it->is_number_integer()) {
    out = it->get<std::int64_t>();
    return Ok();
  }
  if (it->is_number_float()) {
    const double d = it->get<double>();
    if (std::isfinite(d) && d == std::trunc(d) && std::fabs(d) < 9e15) {
      out = static_cast<std::int64_t>(d);
      return Ok();
    }
  }
  return TypeError(member, "정수");
}

Status ReadBool(const Json& j, const char* member, bool& out) {
  const auto it = j.find(member);
  if (it == j.end() || it->is_null()) return Ok();
  if (!it->is_boolean()) return TypeError(member, "참/거짓");
  out = it->get<bool>();
  return Ok();
}

// Goes through ReadText, so a non-string time is a type error. An empty string keeps out
// unchanged. Otherwise whatever ParseRfc3339 returns is stored without a further check.
Status ReadTime(const Json& j, const char* member, TimePoint& out) {
  std::string text;
  if (auto st = ReadText(j, member, text); !st) return st;
  if (!text.empty()) out = ParseRfc3339(text);
  return Ok();
}

}  // namespace

Result<AICharacter> AICharacterFromJson(const Json& j) {
  // Arrays, strings, numbers and null are rejected before any member is read.
  if (!j.is_object()) return Fail("잘못된 캐릭터 데이터: 객체가 아닙니다");
  AICharacter c;
  // Every read runs while the list is built, before the loop checks a single status. Members after
  // a bad one are still written into c, but c is then discarded and only the first failure in list
  // order is returned.
  for (Status st : {ReadInt(j, "id", c.ID),
                    ReadText(j, "nickname", c.Nickname),
                    ReadText(j, "gender", c.Gender),
                    ReadInt(j, "age", c.Age),
                    ReadText(j, "birthdate", c.Birthdate),
                    ReadText(j, "region", c.Region),
                    ReadText(j, "avatar_image", c.AvatarImage),
                    ReadText(j, "hobby", c.Hobby),
                    ReadText(j, "job_category", c.JobCategory),
                    ReadText(j, "mbti", c.MBTI),
                    ReadInt(j, "aggression_level", c.AggressionLevel),
                    ReadInt(j, "formality_level", c.FormalityLevel),
                    ReadInt(j, "roleplay_level", c.RoleplayLevel),
                    ReadInt(j, "assigned_model_index", c.AssignedModelIndex),
                    ReadInt(j, "post_count", c.PostCount),
                    ReadInt(j, "comment_count", c.CommentCount),
                    ReadText(j, "backstory", c.Backstory),
                    ReadText(j, "persona_summary", c.PersonaSummary),
                    ReadTime(j, "persona_updated_at", c.PersonaUpdatedAt),
                    ReadBool(j, "is_active", c.IsActive),
                    ReadTime(j, "created_at", c.CreatedAt)}) {
    if (!st) return std::unexpected(st.error());
  }
  // Members that were absent keep AICharacter's defaults, e.g. ID 0 and IsActive false.
  return c;
}

}  // namespace chorwell
