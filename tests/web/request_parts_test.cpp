// Routing, sessions and the small HTTP helpers.
#include <httplib.h>
#include <gtest/gtest.h>

#include "web/http_util.h"
#include "web/router.h"
#include "web/sessions.h"

namespace chorwell {
namespace {

// A clock that the test moves by hand, so session expiry can be checked without waiting;
// SessionStore reads the time only through the Clock interface it is given.
class ManualClock final : public Clock {
 public:
  TimePoint Now() const override { return now; }
  // Public so tests can advance it with +=; it starts at a fixed parsed time, so every run sees
  // the same timestamps.
  TimePoint now = ParseSqliteTime("2025-01-01 00:00:00");
};

// Sets only method and target; each test adds headers and body itself, and the target may carry a
// query string.
httplib::Request RequestFor(std::string method, std::string target) {
  httplib::Request req;
  req.method = std::move(method);
  req.target = std::move(target);
  return req;
}

TEST(Router, LongestPatternWinsAndSubtreesNeedTheirSlash) {
  Router router;
  std::string hit;
  // Each lambda captures its own copy of pattern and shares hit by reference, so after a call hit
  // names the pattern whose handler ran.
  for (std::string pattern : {"/", "/post/", "/post/edit/", "/write", "/avarta/"}) {
    router.Handle(pattern, [&hit, pattern](const httplib::Request&, httplib::Response&, const std::string&) {
      hit = pattern;
    });
  }
  // Patterns ending in "/" claim their whole subtree and the others claim only the exact path; the
  // longest match wins, so "/post/edit" falls to "/post/" and "/write/" falls back to "/".
  struct Case {
    const char* path;
    const char* pattern;
  } cases[] = {
      {"/", "/"},           {"/nothing-here", "/"},    {"/post/12", "/post/"},  {"/post/", "/post/"},
      {"/post", "/"},       {"/post/edit/3", "/post/edit/"}, {"/post/edit", "/post/"}, {"/write", "/write"},
      {"/write/", "/"},     {"/writer", "/"},          {"/avarta/male/a.png", "/avarta/"},
  };
  httplib::Request req;
  httplib::Response res;
  for (const auto& c : cases) {
    const RouteHandler* handler = router.Match(c.path);
    // ASSERT stops this case before a null handler would be dereferenced.
    ASSERT_NE(handler, nullptr) << c.path;
    (*handler)(req, res, c.path);
    EXPECT_EQ(hit, c.pattern) << c.path;
  }
  // An empty router matches nothing, not even "/", so there is no built-in fallback handler.
  EXPECT_EQ(Router().Match("/"), nullptr);
}

TEST(Sessions, TokensAreRandomHexAndResolveUntilExpiry) {
  ManualClock clock;
  SessionStore store(clock);
  const std::string a = store.Open(7).value();
  const std::string b = store.Open(7).value();
  // Both tokens are opened for the same user id 7, and they differ, so one user can hold several
  // live sessions at once.
  EXPECT_EQ(a.size(), 64u);
  EXPECT_EQ(a.find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_NE(a, b);
  EXPECT_EQ(store.Resolve(a), 7);
  // Unknown and empty tokens resolve to nothing rather than to some user.
  EXPECT_EQ(store.Resolve("not-issued"), std::nullopt);
  EXPECT_EQ(store.Resolve(""), std::nullopt);

  // Closing one token leaves the user's other session alive.
  store.Close(a);
  EXPECT_EQ(store.Resolve(a), std::nullopt);
  EXPECT_EQ(store.Resolve(b), 7);

  // a and b were opened at the same moment, so this puts b exactly kSessionLifetime past its
  // opening.
  clock.now += kSessionLifetime;
  EXPECT_EQ(store.Resolve(b), 7);  // still valid at the last second
  clock.now += std::chrono::seconds(1);
  EXPECT_EQ(store.Resolve(b), std::nullopt);
  // a was closed and b was dropped by the Resolve that found it expired, so nothing is left.
  EXPECT_EQ(store.Size(), 0u);  // the expired entry was removed when met
}

TEST(Sessions, ExpiredSessionsAreSweptInBulk) {
  ManualClock clock;
  SessionStore store(clock);
  for (int i = 0; i < 10; ++i) (void)store.Open(i);
  // All ten sessions are now one second past their lifetime, and none of them is resolved again.
  clock.now += kSessionLifetime + std::chrono::seconds(1);
  for (int i = 0; i < 64; ++i) (void)store.Open(100 + i);
  // Exactly 64 remain, so the ten stale entries were cleared during the Open calls without any
  // Resolve touching them.
  EXPECT_EQ(store.Size(), 64u);
}

TEST(Sessions, CookieTexts) {
  const std::string token(64, 'a');
  // Max-Age 604800 is 7 × 24 × 3600 seconds, and the secure flag only appends "; Secure" to the
  // same text.
  EXPECT_EQ(SessionCookie(token, false), "user_id=" + token + "; Path=/; Max-Age=604800; HttpOnly; SameSite=Lax");
  EXPECT_EQ(SessionCookie(token, true),
            "user_id=" + token + "; Path=/; Max-Age=604800; HttpOnly; SameSite=Lax; Secure");
  // The cleared cookie has an empty value and Max-Age=0, which tells the browser to drop it at
  // once.
  EXPECT_EQ(ClearedSessionCookie(false), "user_id=; Path=/; Max-Age=0");
  EXPECT_EQ(ClearedSessionCookie(true), "user_id=; Path=/; Max-Age=0; Secure");
}

TEST(HttpParts, QueryAndFormValues) {
  // The input packs several edge cases: "+" decodes to a space, q appears twice, "%zz" is a
  // malformed escape, "flag" has no "=", and "=empty" has an empty name.
  const FormValues v = FormValues::Parse("q=%ED%95%9C+%EA%B8%80&type=title&q=second&bad=%zz&flag&=empty");
  // The first q wins over the later "second".
  EXPECT_EQ(v.Get("q"), "한 글");
  EXPECT_EQ(v.Get("type"), "title");
  // Get returns "" for missing and dropped names alike, so only Has tells "flag" (present and
  // empty) apart from "bad" (dropped).
  EXPECT_EQ(v.Get("bad"), "");
  EXPECT_FALSE(v.Has("bad"));
  EXPECT_TRUE(v.Has("flag"));
  EXPECT_EQ(v.Get("missing"), "");

  httplib::Request post = RequestFor("POST", "/post/3?content=from-query&parent_id=9");
  // A charset parameter after ';' still counts as a urlencoded form.
  post.set_header("Content-Type", "application/x-www-form-urlencoded; charset=UTF-8");
  post.body = "content=%EB%B3%B8%EB%AC%B8&x=1";
  const RequestForm form(post);
  EXPECT_EQ(form.Get("content"), "본문");  // the body wins
  EXPECT_EQ(form.Get("parent_id"), "9");  // the query fills in

  httplib::Request get = RequestFor("GET", "/?page=2");
  get.set_header("Content-Type", "application/x-www-form-urlencoded");
  get.body = "page=5";
  // For GET the body is not read as a form even with a form Content-Type, so page comes from the
  // query.
  EXPECT_EQ(RequestForm(get).Get("page"), "2");  // a GET body is not a form
}

TEST(HttpParts, OldBrowsersSendFormsInTheirPagesCharacterSet) {
  struct Case {
    std::string sent;      // percent-encoded value
    std::string expected;  // UTF-8
  } cases[] = {
      {"%C7%D1%B1%DB+%8Cc", "한글 똠"},     // EUC-KR, with a syllable outside KS X 1001
      {"%C2%A5", "짜"},                     // EUC-KR that is also valid UTF-8 ("¥")
      {"%C2%A6%C2%A6", "짝짝"},
      {"%EB%B3%B8%EB%AC%B8", "본문"},       // UTF-8 that is also valid EUC-KR, from a page that fell back to UTF-8
      {"%ED%95%9C%F0%9F%98%80", "한😀"},    // UTF-8 that is not EUC-KR
      {"abc", "abc"},
      {"%B0", "\xB0"},                     // neither: kept as sent
  };
  for (const auto& c : cases) {
    // The second argument turns on character-set guessing; a value that fits neither reading comes
    // back byte for byte.
    EXPECT_EQ(FormValues::Parse("v=" + c.sent, true).Get("v"), c.expected) << c.sent;
  }
  // Without the flag the bytes stay undecoded even when they could be read as EUC-KR.
  EXPECT_EQ(FormValues::Parse("v=%C2%A5").Get("v"), "\xC2\xA5");  // other browsers: as sent

  httplib::Request old = RequestFor("POST", "/write?q=%B1%DB");
  // This old agent alone switches RequestForm and QueryValues into guessing mode, for body and
  // query values alike.
  old.set_header("User-Agent", "Mozilla/4.0 (compatible; MSIE 6.0; Windows 98)");
  old.set_header("Content-Type", "application/x-www-form-urlencoded");
  old.body = "title=%C1%A6%B8%F1";
  const RequestForm form(old);
  EXPECT_EQ(form.Get("title"), "제목");
  EXPECT_EQ(form.Get("q"), "글");
  EXPECT_EQ(QueryValues(old).Get("q"), "글");

  httplib::Request modern = old;
  // httplib keeps headers in a multimap and set_header adds an entry, so the old agent must be
  // erased first or both values would stay.
  modern.headers.erase("User-Agent");
  modern.set_header("User-Agent", "Mozilla/5.0 (X11; Linux x86_64) Firefox/120.0");
  EXPECT_EQ(RequestForm(modern).Get("title"), "\xC1\xA6\xB8\xF1");
}

TEST(HttpParts, DecodedPath) {
  // The query is cut off and percent escapes are decoded, while '+' stays a plus in paths, unlike
  // in form values; a truncated escape makes the whole path nullopt.
  EXPECT_EQ(DecodedPath(RequestFor("GET", "/profile/%ED%95%9C?x=1")), "/profile/한");
  EXPECT_EQ(DecodedPath(RequestFor("GET", "/a+b")), "/a+b");
  EXPECT_EQ(DecodedPath(RequestFor("GET", "/bad%2")), std::nullopt);
}

TEST(HttpParts, RouteIdIsTheWholeIntegerAfterThePrefix) {
  struct Case {
    const char* path;
    const char* prefix;
    std::optional<std::int64_t> id;
  } cases[] = {
      {"/post/12", "/post/", 12},
      {"/post/+7", "/post/", 7},
      {"/post/-3", "/post/", -3},
      {"/post/007", "/post/", 7},
      {"/post/9223372036854775807", "/post/", INT64_MAX},
      {"/post/9223372036854775808", "/post/", std::nullopt},
      {"/post/", "/post/", std::nullopt},
      {"/post/12/", "/post/", std::nullopt},
      {"/post/1 2", "/post/", std::nullopt},
      {"/post/++1", "/post/", std::nullopt},
      {"/post/0x10", "/post/", std::nullopt},
      {"/post/edit/5", "/post/", std::nullopt},
      {"/po", "/post/", std::nullopt},
      {"/comment/edit/5", "/post/", std::nullopt},
  };
  // One sign and leading zeros are accepted; anything after the digits, values past INT64_MAX, and
  // paths without the prefix give nullopt, so "/post/edit/5" fails because "edit/5" is not an
  // integer.
  for (const auto& c : cases) EXPECT_EQ(RouteId(c.path, c.prefix), c.id) << c.path;
}

TEST(HttpParts, FirstCookieOfTheName) {
  httplib::Request req = RequestFor("GET", "/");
  req.set_header("Cookie", "theme=x; user_id=first;viewed_posts=\"12,7\"");
  // The first match across both Cookie headers wins; pairs split with or without a space after
  // ';', and surrounding double quotes are stripped.
  req.set_header("Cookie", "user_id=second");
  EXPECT_EQ(CookieValue(req, "user_id"), "first");
  EXPECT_EQ(CookieValue(req, "viewed_posts"), "12,7");
  EXPECT_EQ(CookieValue(req, "missing"), std::nullopt);
  EXPECT_EQ(CookieValue(RequestFor("GET", "/"), "user_id"), std::nullopt);
}

TEST(HttpParts, HttpDate) {
  // The argument is seconds since the Unix epoch, formatted in GMT, so 0 gives the epoch itself.
  EXPECT_EQ(HttpDate(1445412480), "Wed, 21 Oct 2015 07:28:00 GMT");
  EXPECT_EQ(HttpDate(0), "Thu, 01 Jan 1970 00:00:00 GMT");
}

}  // namespace
}  // namespace chorwell
