// The member pages of the board: logging in and out, registering, the public profile and
// comment history of any author, a member's own account and preferences, and the list of
// AI members.
#include <httplib.h>

#include <algorithm>

#include "core/logger.h"
#include "core/text.h"
#include "database/database.h"
#include "services/character_service.h"
#include "services/user_service.h"
#include "web/http_util.h"
#include "web/page_context.h"
#include "web/view_helpers.h"
#include "web/web_server.h"

namespace chorwell {
namespace {

// Used both as the LIMIT of each history page and as the divisor for the page count.
constexpr std::int64_t kCommentHistoryPageSize = 20;
// Pages beyond this are empty on any real board; it keeps the offset far from overflow.
constexpr std::int64_t kLargestHistoryPage = 1'000'000'000;
// Stored when the submitted posts-per-page value does not parse or falls outside 1 to 100.
constexpr std::int64_t kDefaultPostsPerPage = 20;
// The account deletion form's confirmation field must equal this text exactly, with case and
// spacing included.
constexpr const char* kDeletionPhrase = "ovmc";

// One row of a comment history.
struct UserCommentInfo {
  std::int64_t ID = 0;
  std::int64_t PostID = 0;
  std::string PostTitle;
  std::string Content;
  TimePoint CreatedAt{};
};

// The nickname after a route's prefix: the decoded path decoded once more ("+" kept).
// nullopt when that second decoding fails.
std::optional<std::string> NicknameAfter(const std::string& path, std::string_view prefix,
                                         std::string_view handler) {
  // Only the prefix's length is used, so the caller must pass a path at least that long that
  // starts with the prefix.
  const std::string raw = path.substr(prefix.size());
  std::string nickname;
  const bool decoded = PercentDecode(raw, false, nickname);
  // Cleared so the debug line's unescaped value is empty whenever decoding failed.
  if (!decoded) nickname.clear();
  Log("[DEBUG] {}: raw={}, unescaped={}", handler, raw, nickname);
  if (!decoded) return std::nullopt;
  return nickname;
}

std::string TextColumn(SQLite::Statement& q, int column) {
  return q.getColumn(column).isNull() ? std::string() : q.getColumn(column).getString();
}

std::int64_t IntColumn(SQLite::Statement& q, int column) {
  return q.getColumn(column).isNull() ? 0 : q.getColumn(column).getInt64();
}

// The character of that nickname with the fields the profile shows; kNoRows when none.
// NULL columns read as empty text or 0.
Result<AICharacter> FindCharacterByNickname(Database& db, const std::string& nickname) {
  // Columns without COALESCE (hobby, job, MBTI, levels) may be NULL. TextColumn and IntColumn turn
  // them into "" or 0.
  return WithConnection(db, [&](Connection& c) -> Result<AICharacter> {
    auto& q = c.Prepare(
        "SELECT id, nickname, gender, age, COALESCE(birthdate, ''), COALESCE(region, ''), hobby, job_category, mbti, "
        "aggression_level, formality_level, roleplay_level, COALESCE(persona_summary, ''), persona_updated_at, "
        "created_at, COALESCE(avatar_image, ''), COALESCE(backstory, '') FROM ai_characters WHERE nickname = ?");
    q.bind(1, nickname);
    // handleUserProfile treats this and any other failure alike, as a reason to look for a member
    // instead.
    if (!q.executeStep()) return Fail(kNoRows);
    AICharacter a;
    a.ID = IntColumn(q, 0);
    a.Nickname = TextColumn(q, 1);
    a.Gender = TextColumn(q, 2);
    a.Age = IntColumn(q, 3);
    a.Birthdate = TextColumn(q, 4);
    a.Region = TextColumn(q, 5);
    a.Hobby = TextColumn(q, 6);
    a.JobCategory = TextColumn(q, 7);
    a.MBTI = TextColumn(q, 8);
    a.AggressionLevel = IntColumn(q, 9);
    a.FormalityLevel = IntColumn(q, 10);
    a.RoleplayLevel = IntColumn(q, 11);
    a.PersonaSummary = TextColumn(q, 12);
    // A NULL update time leaves PersonaUpdatedAt at its zero default, which CharacterView reports
    // as HasPersonaUpdatedAt false.
    if (!q.getColumn(13).isNull()) a.PersonaUpdatedAt = ParseSqliteTime(q.getColumn(13).getString());
    a.CreatedAt = ParseSqliteTime(TextColumn(q, 14));
    a.AvatarImage = TextColumn(q, 15);
    a.Backstory = TextColumn(q, 16);
    return a;
  });
}

// Posts and comments written under that author identity; a failed count is 0.
std::pair<std::int64_t, std::int64_t> CountAuthorWork(Database& db, const std::string& authorType,
                                                      std::int64_t authorID) {
  // Each count runs in its own WithConnection. A query or connection failure becomes 0 through
  // value_or, so the profile still renders.
  const auto count = [&](const char* sql) {
    auto n = WithConnection(db, [&](Connection& c) -> Result<std::int64_t> {
      auto& q = c.Prepare(sql);
      q.bind(1, authorType);
      q.bind(2, authorID);
      // COUNT(*) without GROUP BY returns one row, so this branch only guards against an empty
      // result.
      if (!q.executeStep()) return 0;
      return q.getColumn(0).getInt64();
    });
    return n.value_or(0);
  };
  return {count("SELECT COUNT(*) FROM posts WHERE author_type = ? AND author_id = ?"),
          count("SELECT COUNT(*) FROM comments WHERE author_type = ? AND author_id = ?")};
}

Result<std::int64_t> CountUserComments(Database& db, const std::string& nickname) {
  return WithConnection(db, [&](Connection& c) -> Result<std::int64_t> {
    // The nickname is bound twice: a character and a member of the same nickname are
    // counted (and listed) together.
    auto& q = c.Prepare(
        "SELECT COUNT(*) FROM comments c "
        "LEFT JOIN ai_characters a ON c.author_type = 'ai' AND c.author_id = a.id "
        "LEFT JOIN users u ON c.author_type = 'user' AND c.author_id = u.id "
        "WHERE (c.author_type = 'ai' AND a.nickname = ?) OR (c.author_type = 'user' AND u.nickname = ?)");
    q.bind(1, nickname);
    q.bind(2, nickname);
    if (!q.executeStep()) return 0;
    return q.getColumn(0).getInt64();
  });
}

// The page is 1-based. Page 3 reads OFFSET 40 with LIMIT 20. The caller caps the page at
// kLargestHistoryPage, so the offset stays near 2e10, far inside int64.
Result<std::vector<UserCommentInfo>> ReadUserComments(Database& db, const std::string& nickname, std::int64_t page) {
  return WithConnection(db, [&](Connection& c) -> Result<std::vector<UserCommentInfo>> {
    auto& q = c.Prepare(
        "SELECT c.id, c.post_id, p.title, c.content, c.created_at FROM comments c "
        "JOIN posts p ON c.post_id = p.id "
        "LEFT JOIN ai_characters a ON c.author_type = 'ai' AND c.author_id = a.id "
        "LEFT JOIN users u ON c.author_type = 'user' AND c.author_id = u.id "
        "WHERE (c.author_type = 'ai' AND a.nickname = ?) OR (c.author_type = 'user' AND u.nickname = ?) "
        "ORDER BY c.created_at DESC LIMIT ? OFFSET ?");
    q.bind(1, nickname);
    q.bind(2, nickname);
    q.bind(3, kCommentHistoryPageSize);
    q.bind(4, (page - 1) * kCommentHistoryPageSize);
    std::vector<UserCommentInfo> rows;
    while (q.executeStep()) {
      // A row with a missing value cannot be read into the record and is skipped.
      bool complete = true;
      // Skipped rows still count against the LIMIT, so a page can show fewer than 20 comments even
      // when more exist.
      for (int i = 0; i < 5; ++i) complete = complete && !q.getColumn(i).isNull();
      if (!complete) continue;
      UserCommentInfo row;
      row.ID = q.getColumn(0).getInt64();
      row.PostID = q.getColumn(1).getInt64();
      row.PostTitle = q.getColumn(2).getString();
      row.Content = q.getColumn(3).getString();
      row.CreatedAt = ParseSqliteTime(q.getColumn(4).getString());
      rows.push_back(std::move(row));
    }
    return rows;
  });
}

std::string AvatarURL(const AICharacter& a) {
  // Only a Gender equal to the literal tested here picks the "male" folder. Every other value,
  // including "", picks "female". A record with no image gives a URL ending in "/female/" or
  // "/male/".
  return std::string("/avarta/") + (a.Gender == "남성" ? "male" : "female") + "/" + PercentEncode(a.AvatarImage);
}

// A character (or the reduced record of a member) as the profile and member list show it.
// Without its activity counters: inside the profile's character section, "PostCount" and
// "CommentCount" must find the page's own counts.
View CharacterView(const AICharacter& a, const BoardTimeZone& zone) {
  // Encoded once and reused in the profile, posts and comments links, so nicknames with spaces or
  // slashes stay in one path segment.
  const std::string encoded = PercentEncode(a.Nickname);
  View v;
  v["ID"] = Num(a.ID);
  v["Nickname"] = Text(a.Nickname);
  v["Initial"] = Text(text::TakeChars(a.Nickname, 1));
  v["Gender"] = Text(a.Gender);
  v["Age"] = Num(a.Age);
  v["Birthdate"] = Text(a.Birthdate);
  v["Region"] = Text(a.Region);
  v["Hobby"] = Text(a.Hobby);
  v["JobCategory"] = Text(a.JobCategory);
  v["MBTI"] = Text(a.MBTI);
  v["AggressionLevel"] = Num(a.AggressionLevel);
  v["FormalityLevel"] = Num(a.FormalityLevel);
  v["RoleplayLevel"] = Num(a.RoleplayLevel);
  v["AssignedModelIndex"] = Num(a.AssignedModelIndex);
  v["Backstory"] = Text(a.Backstory);
  v["HasBackstory"] = Flag(!a.Backstory.empty());
  v["PersonaSummary"] = Text(a.PersonaSummary);
  v["HasPersonaSummary"] = Flag(!a.PersonaSummary.empty());
  // Both a NULL persona_updated_at and a reduced member record leave the zero time here. The date
  // text is formatted anyway.
  v["HasPersonaUpdatedAt"] = Flag(!IsZeroTime(a.PersonaUpdatedAt));
  v["PersonaUpdatedAtText"] = Text(formatDate(a.PersonaUpdatedAt, zone));
  v["AvatarImage"] = Text(a.AvatarImage);
  v["HasAvatar"] = Flag(!a.AvatarImage.empty());
  v["AvatarURL"] = Text(AvatarURL(a));
  v["ProfileURL"] = Text("/profile/" + encoded);
  v["PostsURL"] = Text("/?type=author&q=" + encoded);
  v["CommentsURL"] = Text("/comments/user/" + encoded);
  return v;
}

// lowered must already be ASCII-lowercased. Each field is lowered the same way and searched as a
// substring, so "esf" matches an MBTI of "ESFP". Non-ASCII bytes must match exactly.
bool MatchesMemberQuery(const AICharacter& a, const std::string& lowered) {
  for (const std::string* field : {&a.Nickname, &a.JobCategory, &a.Region, &a.MBTI}) {
    if (text::Contains(text::ToLowerAscii(*field), lowered)) return true;
  }
  return false;
}

// An empty message or error means that notice is absent, and its Has flag is false.
void SetNotices(View& d, const std::string& message, const std::string& error) {
  d["Message"] = Text(message);
  d["HasMessage"] = Flag(!message.empty());
  d["Error"] = Text(error);
  d["HasError"] = Flag(!error.empty());
}

struct Choice {
  const char* value;
  const char* label;
};

// A selector's options with the stored value preselected.
View Options(std::initializer_list<Choice> choices, const std::string& current) {
  ViewList out;
  for (const Choice& c : choices) {
    View o;
    o["Value"] = Text(c.value);
    o["Label"] = Text(c.label);
    o["Selected"] = Flag(current == c.value);
    out.push_back(std::move(o));
  }
  return ListView(std::move(out));
}

void AddPreferenceOptions(View& d, const User& member) {
  d["ThemeOptions"] = Options({{"dark", "다크"}, {"light", "라이트"}}, member.Theme);
  d["FontOptions"] =
      Options({{"default", "기본 (Pretendard)"}, {"serif", "세리프"}, {"monospace", "고정폭"}}, member.FontStyle);
  d["TimezoneOptions"] = Options({{"Asia/Seoul", "Asia/Seoul (KST)"},
                                  {"America/New_York", "America/New_York (EST)"},
                                  {"Europe/London", "Europe/London (GMT)"},
                                  {"UTC", "UTC"}},
                                 member.Timezone);
  // PostsPerPage is compared as decimal text. A stored 20 selects "20", and a stored 25 selects
  // nothing.
  d["PostsPerPageOptions"] = Options({{"10", "10개"}, {"20", "20개"}, {"30", "30개"}, {"50", "50개"}},
                                     std::to_string(member.PostsPerPage));
}

}  // namespace

// GET shows an empty form. A POST with bad credentials re-renders it with the error. A successful
// login opens a session and redirects home without rendering.
void WebServer::handleLogin(const httplib::Request& req, httplib::Response& res, const std::string&) {
  PageContext ctx;
  getCommonData(req, ctx);
  ctx.data["PageTitle"] = Text("로그인");
  std::string error;
  if (req.method == "POST") {
    const RequestForm form(req);
    auto user = userService_.LoginForWeb(form.Get("username"), form.Get("password"));
    if (user) {
      // A login that succeeds but cannot open a session answers 500, not the form, so the user is
      // never left half logged in.
      if (auto opened = setSessionUser(req, res, user->ID); !opened) {
        Log("[ERROR] 세션을 열 수 없습니다: {}", opened.error().message);
        WriteText(res, 500, "Internal Server Error");
        return;
      }
      Redirect(res, 302, "/");
      return;
    }
    error = "로그인 실패: 아이디 또는 비밀번호가 올바르지 않습니다.";
  }
  ctx.data["Error"] = Text(error);
  ctx.data["HasError"] = Flag(!error.empty());
  renderTemplate(res, "login.html", ctx);
}

void WebServer::handleLogout(const httplib::Request& req, httplib::Response& res, const std::string&) {
  endSession(req, res);
  Redirect(res, 302, "/");
}

// The closed-registration check comes after getCommonData because registrationOpen is filled by
// it.
void WebServer::handleRegister(const httplib::Request& req, httplib::Response& res, const std::string&) {
  PageContext ctx;
  getCommonData(req, ctx);
  ctx.data["PageTitle"] = Text("회원가입");
  if (!ctx.registrationOpen) {
    WriteText(res, 403, "회원가입이 비활성화되어 있습니다.");
    return;
  }
  std::string error;
  if (req.method == "POST") {
    const RequestForm form(req);
    const std::string username = form.Get("username");
    const std::string password = form.Get("password");
    const std::string nickname = form.Get("nickname");
    // A POST with any field empty re-renders the form with no error text, because error stays
    // empty.
    if (!username.empty() && !password.empty() && !nickname.empty()) {
      if (auto created = userService_.CreateUser(username, password, nickname); created) {
        // 303 makes the browser follow up with a GET of the login page rather than resubmitting
        // the form.
        Redirect(res, 303, "/login");
        return;
      } else {
        error = created.error().message;
      }
    }
  }
  ctx.data["Error"] = Text(error);
  ctx.data["HasError"] = Flag(!error.empty());
  renderTemplate(res, "register.html", ctx);
}

void WebServer::handleUserProfile(const httplib::Request& req, httplib::Response& res, const std::string& path) {
  const auto nickname = NicknameAfter(path, "/profile/", "handleUserProfile");
  // A nickname that fails to decode or decodes to "" sends the visitor home instead of showing a
  // 404.
  if (!nickname || nickname->empty()) {
    Redirect(res, 302, "/");
    return;
  }
  // A character wins over a member of the same nickname.
  auto record = FindCharacterByNickname(db_, *nickname);
  // Taken before record is replaced by the reduced member record below, so it still tells which
  // table the record came from.
  const bool isCharacter = record.has_value();
  if (!record) {
    Log("[DEBUG] handleUserProfile: AI character query failed for '{}': {}", *nickname, record.error().message);
    auto member = userService_.FindUserByNickname(*nickname);
    if (!member) {
      Log("[DEBUG] handleUserProfile: User query also failed for '{}': {}", *nickname, member.error().message);
      WriteText(res, 404, "404 page not found");
      return;
    }
    // Only ID, nickname and creation time are carried over. Every other field the profile shows
    // keeps its default (empty text, 0 or zero time).
    AICharacter reduced;
    reduced.ID = member->ID;
    reduced.Nickname = member->Nickname;
    reduced.CreatedAt = member->CreatedAt;
    record = std::move(reduced);
  }
  // Counted under the table the record came from, so a character is never credited with
  // the work of the member who has the same id.
  const auto [postCount, commentCount] = CountAuthorWork(db_, isCharacter ? kAuthorAI : kAuthorUser, record->ID);

  PageContext ctx;
  getCommonData(req, ctx);
  View& d = ctx.data;
  d["Character"] = CharacterView(*record, ctx.presentation->zone);
  d["PostCount"] = Num(postCount);
  d["CommentCount"] = Num(commentCount);
  d["PageTitle"] = Text(record->Nickname + " 님의 프로필");
  renderTemplate(res, "profile.html", ctx);
}

void WebServer::handleUserComments(const httplib::Request& req, httplib::Response& res, const std::string& path) {
  const auto nickname = NicknameAfter(path, "/comments/user/", "handleUserComments");
  if (!nickname || nickname->empty()) {
    Redirect(res, 302, "/");
    return;
  }
  std::int64_t page = 1;
  // A missing, non-numeric, zero or negative page becomes 1.
  if (!text::ParseInt(QueryValues(req).Get("page"), page) || page < 1) page = 1;

  // The total counts comments without joining posts, while the listing needs the post's title.
  const auto total = CountUserComments(db_, *nickname);
  if (!total) {
    WriteText(res, 500, "댓글 조회 중 오류가 발생했습니다.");
    return;
  }
  // Only the query uses the capped page. CurrentPage and the IsCurrent marks below still use the
  // requested number.
  const auto rows = ReadUserComments(db_, *nickname, std::min(page, kLargestHistoryPage));
  if (!rows) {
    WriteText(res, 500, "댓글 로딩 실패");
    return;
  }

  PageContext ctx;
  getCommonData(req, ctx);
  ViewList comments;
  for (const UserCommentInfo& row : *rows) {
    View v;
    v["ID"] = Num(row.ID);
    v["PostID"] = Num(row.PostID);
    v["PostTitle"] = Text(row.PostTitle);
    v["Content"] = Text(row.Content);
    v["CreatedAtText"] = Text(formatDate(row.CreatedAt, ctx.presentation->zone));
    comments.push_back(std::move(v));
  }
  // Ceiling division: 41 comments give (41 + 19) / 20 = 3 pages, and 0 comments give 0 pages, so
  // there are no links and HasPages is false.
  const std::int64_t totalPages = (*total + kCommentHistoryPageSize - 1) / kCommentHistoryPageSize;
  const std::string baseURL = "/comments/user/" + PercentEncode(*nickname) + "?page=";
  ViewList pages;
  for (const std::int64_t n : Iterate(1, totalPages)) {
    View link;
    link["Number"] = Num(n);
    link["URL"] = Text(baseURL + std::to_string(n));
    // A page beyond the last one marks no link as current.
    link["IsCurrent"] = Flag(n == page);
    pages.push_back(std::move(link));
  }

  View& d = ctx.data;
  d["Nickname"] = Text(*nickname);
  d["HasComments"] = Flag(!comments.empty());
  d["Comments"] = ListView(std::move(comments));
  d["CurrentPage"] = Num(page);
  d["TotalPages"] = Num(totalPages);
  d["TotalCount"] = Num(*total);
  d["Pages"] = ListView(std::move(pages));
  d["HasPages"] = Flag(totalPages > 1);
  d["PageTitle"] = Text(*nickname + " 님의 작성 댓글");
  renderTemplate(res, "user_comments.html", ctx);
}

void WebServer::handleAccount(const httplib::Request& req, httplib::Response& res, const std::string&) {
  PageContext ctx;
  getCommonData(req, ctx);
  // Account changes need a logged-in user. Anyone else is sent to the login page with 303.
  if (!ctx.user) {
    Redirect(res, 303, "/login");
    return;
  }
  ctx.data["PageTitle"] = Text("계정 관리");
  std::string message;
  std::string error;
  if (req.method == "POST") {
    const RequestForm form(req);
    const std::string action = form.Get("action");
    // An unknown or missing action falls through and renders the page with no notice.
    if (action == "nickname") {
      if (auto changed = userService_.ChangeNicknameByUserID(ctx.user->ID, form.Get("nickname")); changed) {
        message = "닉네임이 변경되었습니다.";
      } else {
        error = changed.error().message;
      }
    } else if (action == "password") {
      // The mismatch is checked first, so the service, and with it the old-password check, is not
      // reached when the two new passwords differ.
      if (form.Get("new_password") != form.Get("confirm_password")) {
        error = "새 비밀번호가 일치하지 않습니다.";
      } else if (auto changed = userService_.ChangePasswordByUserID(ctx.user->ID, form.Get("old_password"),
                                                                    form.Get("new_password"));
                 changed) {
        message = "비밀번호가 변경되었습니다.";
      } else {
        error = changed.error().message;
      }
    } else if (action == "delete") {
      // The phrase is checked before anything is deleted.
      if (form.Get("confirmation") != kDeletionPhrase) {
        error = "탈퇴 확인 문구가 올바르지 않습니다.";
      } else if (auto deleted = userService_.DeleteUser(ctx.user->ID); !deleted) {
        error = deleted.error().message;
      } else {
        // The session is ended only after the deletion succeeded. The redirect replaces rendering,
        // since the account page needs a user.
        endSession(req, res);
        Redirect(res, 303, "/");
        return;
      }
    }
  }
  SetNotices(ctx.data, message, error);
  renderTemplate(res, "account.html", ctx);
}

void WebServer::handleSettings(const httplib::Request& req, httplib::Response& res, const std::string&) {
  PageContext ctx;
  getCommonData(req, ctx);
  if (!ctx.user) {
    Redirect(res, 303, "/login");
    return;
  }
  ctx.data["PageTitle"] = Text("설정");
  std::string message;
  std::string error;
  if (req.method == "POST") {
    const RequestForm form(req);
    const std::string theme = form.Get("theme");
    const std::string fontStyle = form.Get("font_style");
    const std::string timezone = form.Get("timezone");
    std::int64_t postsPerPage = 0;
    // A value that is missing, non-numeric, below 1 or above 100 is replaced by 20 instead of
    // being reported as an error.
    if (!text::ParseInt(form.Get("posts_per_page"), postsPerPage) || postsPerPage < 1 || postsPerPage > 100) {
      postsPerPage = kDefaultPostsPerPage;
    }
    // Theme, font and timezone go to the service exactly as submitted. Whether they are limited to
    // the offered choices is decided there.
    if (auto saved = userService_.UpdateSettings(ctx.user->ID, theme, fontStyle, timezone, postsPerPage); saved) {
      // getCommonData built the page's User view from the old values, so the in-memory user is
      // updated and the view rebuilt to show the saved settings now.
      ctx.user->Theme = theme;
      ctx.user->FontStyle = fontStyle;
      ctx.user->Timezone = timezone;
      ctx.user->PostsPerPage = postsPerPage;
      ctx.data["User"] = UserView(*ctx.user);
      message = "설정이 저장되었습니다.";
    } else {
      error = saved.error().message;
    }
  }
  SetNotices(ctx.data, message, error);
  // Built after a possible save, so the selectors preselect the values just stored.
  AddPreferenceOptions(ctx.data, *ctx.user);
  renderTemplate(res, "settings.html", ctx);
}

void WebServer::handleMemberList(const httplib::Request& req, httplib::Response& res, const std::string&) {
  PageContext ctx;
  getCommonData(req, ctx);
  // Every character is loaded and filtered in memory. A failure ends the request with 500 instead
  // of showing an empty list.
  auto characters = characterService_->GetAllCharacters();
  if (!characters) {
    Log("캐릭터 목록 조회 실패: {}", characters.error().message);
    WriteText(res, 500, "시스템 오류");
    return;
  }
  const std::string query = text::Trim(QueryValues(req).Get("q"));
  // An empty query after trimming disables filtering, so every character is listed.
  const std::string lowered = text::ToLowerAscii(query);
  ViewList rows;
  for (const AICharacter& a : *characters) {
    if (!lowered.empty() && !MatchesMemberQuery(a, lowered)) continue;
    View row = CharacterView(a, ctx.presentation->zone);
    // Here the counts come from each character record itself, set on the row next to
    // CharacterView's fields.
    row["PostCount"] = Num(a.PostCount);
    row["CommentCount"] = Num(a.CommentCount);
    rows.push_back(std::move(row));
  }
  View& d = ctx.data;
  d["HasCharacters"] = Flag(!rows.empty());
  d["Characters"] = ListView(std::move(rows));
  d["Query"] = Text(query);
  d["HasQuery"] = Flag(!query.empty());
  renderTemplate(res, "member_list.html", ctx);
}

}  // namespace chorwell
