// Bad input on every route, sent raw: malformed and huge paths, bad ids, broken query
// strings, forms, cookies and bodies. Each request gets the board's own answer for it or
// a clean 4xx; never a 5xx, never silence.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "raw_http.h"
#include "web_fixture.h"

namespace chorwell::testing {
namespace {

// Zero is not a status a response can carry, so Check reads it as a marker and accepts any code
// from 400 to 499 instead of one exact value.
constexpr int kAny4xx = 0;  // the board fixes no particular answer: any clean 4xx

// The exact body the board sends for an unknown route. Cases that must look like a plain miss
// compare against it, so a route that wrongly accepted the malformed input would show up as a body
// mismatch and not only a status one.
constexpr const char* kNotFound = "404 page not found";

// Case: one raw request and what its answer must match. The brace lists below fill fields by
// position (label, request, status, body, location, contains), so {label, request, 302, "", "/"}
// sets only the Location. Check skips every empty string field, and a case checks only what it
// sets.
struct Case {
  std::string label;
  // The complete bytes written to the socket, head and any body. They are sent as is, so broken
  // framing, bare line feeds and control bytes reach the server unchanged.
  std::string request;
  int status;                 // kAny4xx: any 4xx
  std::string body = "";      // exact body when not empty
  std::string location = "";  // exact Location when not empty
  std::string contains = "";  // a text the body holds when not empty
};

// Builds a request head without its closing blank line, so callers can append more header lines or
// the blank line themselves. headers must already end each line with CRLF. "Connection: close"
// asks the server to end the connection after one answer, which is the one request per connection
// that Check and RawConnection use.
std::string Head(const std::string& method, const std::string& target, const std::string& headers,
                 const std::string& agent = kModernBrowser) {
  return method + " " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nUser-Agent: " + agent +
         "\r\nConnection: close\r\n" + headers;
}

// Only the CRLF that ends the head is appended, so the GET carries no body.
std::string Get(const std::string& target, const std::string& headers = "", const std::string& agent = kModernBrowser) {
  return Head("GET", target, headers, agent) + "\r\n";
}

// Content-Length is taken from body.size(), so a request built here always declares its true
// length. The Bodies test builds heads by hand when it needs a length that lies. The caller's
// headers come before Content-Type, so a session cookie sits among the other header lines.
std::string Post(const std::string& target, const std::string& body, const std::string& headers = "",
                 const std::string& type = "application/x-www-form-urlencoded",
                 const std::string& agent = kModernBrowser) {
  return Head("POST", target, headers, agent) + "Content-Type: " + type +
         "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

// Turns a raw "name=value" cookie string into a whole header line ending in CRLF. member.cookie is
// passed in unchanged, so it already holds the name as well as the value.
std::string CookieHeader(const std::string& cookie) { return "Cookie: " + cookie + "\r\n"; }

class BadInput : public ::testing::Test {
 protected:
  // Gives every id-taking route a real target: one member, one post by that member and one comment
  // on it. post and comment keep the ids as text for building paths. session is the member's
  // Cookie header line, ready to pass as headers.
  void SetUp() override {
    member = web.AddMember("tester", "시험자");
    session = CookieHeader(member.cookie);
    postID = web.AddPost(member, "멀쩡한 글");
    commentID = web.AddComment(member, postID, "멀쩡한 댓글");
    post = std::to_string(postID);
    comment = std::to_string(commentID);
  }

  // Sends each case on a fresh connection, because every request asks the server to close after
  // answering. ASSERT inside the loop ends the whole test when a connection fails or no answer
  // comes, since the later cases could not be trusted. SCOPED_TRACE attaches the label to every
  // failure raised in the same pass of the loop.
  void Check(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.label);
      RawConnection connection(web.port());
      ASSERT_TRUE(connection.connected());
      const auto res = connection.Exchange(c.request);
      ASSERT_TRUE(res) << "no answer";
      // A marker status accepts the whole client-error range. Any other value must match exactly,
      // and 200 and 302 are allowed here too.
      if (c.status == kAny4xx) {
        EXPECT_GE(res->status, 400);
        EXPECT_LT(res->status, 500);
      } else {
        EXPECT_EQ(res->status, c.status);
      }
      if (!c.body.empty()) {
        EXPECT_EQ(res->body, c.body);
      }
      if (!c.location.empty()) {
        EXPECT_EQ(res->header("location"), c.location);
      }
      if (!c.contains.empty()) {
        // On a miss, the first 300 bytes of the body are printed, so the log shows what page came
        // back instead.
        EXPECT_NE(res->body.find(c.contains), std::string::npos) << res->body.substr(0, 300);
      }
    }
    // The server is still whole.
    const auto board = web.Get("/");
    ASSERT_TRUE(board);
    EXPECT_EQ(board->status, 200);
  }

  // gtest builds a new fixture object for each TEST_F, so each test gets its own server and
  // database, and the counts checked at the end see only that test's rows.
  WebFixture web;
  Member member;
  std::string session;
  std::int64_t postID = 0;
  std::int64_t commentID = 0;
  std::string post;
  std::string comment;
};

// The 10000-byte path gets 414 while the 8000-byte one falls through to an ordinary 404, so the
// path limit lies between those sizes. Dot segments, encoded or not, and a doubled slash are not
// normalised into a real route or file. They end as the plain miss. An oversized header block is
// refused with 431 before any route runs.
TEST_F(BadInput, PathsAndRequestLines) {
  Check({
      {"long path", Get("/" + std::string(10000, 'a')), 414, "414 요청 주소가 너무 깁니다."},
      {"long unknown path under the limit", Get("/" + std::string(8000, 'a')), 404, kNotFound},
      {"broken escape", Get("/post/%zz"), 400, "400 잘못된 요청입니다."},
      {"cut escape", Get("/%"), 400, "400 잘못된 요청입니다."},
      {"NUL in the path", Get("/post/" + post + "%00"), 404, kNotFound},
      {"dot segments", Get("/../../etc/passwd"), 404, kNotFound},
      {"dot segments in the avatar tree", Get("/avarta/../../etc/passwd"), 404, kNotFound},
      {"encoded dot segments in the avatar tree", Get("/avarta/male/%2e%2e/male/male_0001.png"), 404, kNotFound},
      {"double slash", Get("//post/" + post), 404, kNotFound},
      {"absolute form", Get("http://example.com/"), kAny4xx},
      {"asterisk", Get("*"), kAny4xx},
      {"not a request line", "GARBAGE\r\n\r\n", 400},
      {"unknown version", "GET / HTTP/9.9\r\nConnection: close\r\n\r\n", kAny4xx},
      {"lone line feeds", "GET / HTTP/1.1\nHost: x\nConnection: close\n\n", kAny4xx},
      {"control bytes in the target", Get("/\x01\x7f"), 404, kNotFound},
      {"unknown method", Head("BREW", "/", "") + "\r\n", kAny4xx},
      {"avatar route with a method that writes", Post("/avarta/male/male_0001.png", "x=1"), 405, "Method Not Allowed"},
      {"huge request head", Get("/", "X-Filler: " + std::string(100 * 1024, 'x') + "\r\n"), 431,
       "431 요청 헤더가 너무 큽니다."},
  });
}

// Every route that takes an id, probed with text that is not a clean positive decimal. A single
// leading "+" is accepted and the post loads, but "++", a leading space, a fraction, a trailing
// slash or trailing letters are all refused.
TEST_F(BadInput, IdsOnEveryRouteThatTakesOne) {
  // huge has twenty digits and lies past the 64-bit range. beyond is one more than the largest
  // signed 64-bit value, the smallest number that overflows it.
  const std::string huge = "99999999999999999999";
  const std::string beyond = "9223372036854775808";
  // Routes refuse differently. Edit pages give the plain 404 for ids they cannot parse. Delete and
  // recommend give 400 with their own text, and 404 only once the id parses but names nothing.
  // Recommend on a missing post still redirects to that post's page.
  Check({
      {"post: letters", Get("/post/abc"), 404, kNotFound},
      {"post: negative", Get("/post/-" + post), 404, kNotFound},
      {"post: zero", Get("/post/0"), 404, kNotFound},
      {"post: overflow", Get("/post/" + huge), 404, kNotFound},
      {"post: trailing junk", Get("/post/" + post + "abc"), 404, kNotFound},
      {"post: trailing slash", Get("/post/" + post + "/"), 404, kNotFound},
      {"post: leading space", Get("/post/%20" + post), 404, kNotFound},
      {"post: double sign", Get("/post/++" + post), 404, kNotFound},
      {"post: fraction", Get("/post/1.0"), 404, kNotFound},
      {"post: with a sign", Get("/post/+" + post), 200, "", "", "멀쩡한 글"},
      {"edit post: letters", Get("/post/edit/abc", session), 404, kNotFound},
      {"edit post: overflow", Get("/post/edit/" + beyond, session), 404, kNotFound},
      {"edit post: missing post", Get("/post/edit/-1", session), 404, kNotFound},
      {"delete post: letters", Post("/post/delete/abc", "", session), 400, "잘못된 게시물 ID"},
      {"delete post: overflow", Post("/post/delete/" + beyond, "", session), 400, "잘못된 게시물 ID"},
      {"delete post: missing post", Post("/post/delete/-1", "", session), 404, "게시물을 찾을 수 없습니다"},
      {"delete post: GET", Get("/post/delete/" + post, session), 405, "잘못된 요청입니다."},
      {"edit comment: letters", Get("/comment/edit/x", session), 404, kNotFound},
      {"edit comment: zero", Get("/comment/edit/0", session), 404, kNotFound},
      {"edit comment: overflow", Get("/comment/edit/" + huge, session), 404, kNotFound},
      {"delete comment: letters", Post("/comment/delete/x", "", session), 400, "잘못된 댓글 ID"},
      {"delete comment: trailing junk", Post("/comment/delete/" + comment + "x", "", session), 400, "잘못된 댓글 ID"},
      {"delete comment: missing comment", Post("/comment/delete/0", "", session), 404, "댓글을 찾을 수 없습니다."},
      {"delete comment: GET", Get("/comment/delete/" + comment, session), 405, "잘못된 요청입니다."},
      {"recommend: fraction", Post("/post/recommend/1.5", "", session), 400, "잘못된 게시물 ID"},
      {"recommend: GET", Get("/post/recommend/" + post, session), 405, "Method Not Allowed"},
      {"recommend: missing post", Post("/post/recommend/9223372036854775807", "", session), 302, "",
       "/post/9223372036854775807"},
      {"profile: nothing", Get("/profile/"), 302, "", "/"},
      {"profile: broken second escape", Get("/profile/%25zz"), 302, "", "/"},
      {"profile: nobody", Get("/profile/%00"), 404, kNotFound},
      {"profile: invalid UTF-8", Get("/profile/%FF%FE"), 404, kNotFound},
      {"comments: nothing", Get("/comments/user/"), 302, "", "/"},
      {"comments: page overflow", Get("/comments/user/%EC%8B%9C%ED%97%98%EC%9E%90?page=" + huge), 200, "", "",
       "멀쩡한 댓글"},
      {"comments: largest page", Get("/comments/user/x?page=9223372036854775807"), 200},
      {"comments: negative page", Get("/comments/user/x?page=-9223372036854775808"), 200},
  });
}

// Broken or hostile query strings on pages that read them must still give a normal page. A bad
// page number or bad escape falls back to page 1, which the "contains" checks show by finding
// SetUp's post. For old browsers, bytes are read as EUC-KR, and invalid sequences must not fail
// the request.
TEST_F(BadInput, QueryStrings) {
  // 700 copies of "q=a&" come to 2800 bytes, well under the 20000-byte query that must get 414.
  std::string repeated;
  for (int i = 0; i < 700; ++i) repeated += "q=a&";
  Check({
      {"page: letters", Get("/?page=abc"), 200, "", "", "멀쩡한 글"},
      {"page: largest", Get("/?page=9223372036854775807"), 200},
      {"page: smallest", Get("/?page=-9223372036854775808"), 200, "", "", "멀쩡한 글"},
      {"page: exponent", Get("/?page=1e3"), 200, "", "", "멀쩡한 글"},
      {"broken escape", Get("/?type=title&q=%zz"), 200, "", "", "멀쩡한 글"},
      {"cut escape", Get("/?type=title&q=%"), 200},
      {"NUL", Get("/?type=title&q=%00"), 200},
      {"invalid UTF-8", Get("/?type=title&q=%FF%FE%FD"), 200},
      {"repeated keys", Get("/?" + repeated), 200, "", "", "멀쩡한 글"},
      {"empty pairs", Get("/?&&=&==&type"), 200, "", "", "멀쩡한 글"},
      {"unknown search type", Get("/?type=%27%3B--&q=x"), 200},
      {"huge query", Get("/?q=" + std::string(20000, 'x')), 414},
      {"member list: invalid UTF-8", Get("/members?q=%FF%C0%80"), 200},
      {"classic: EUC-KR keyword", Get("/?type=title&q=%B8%DA", "", kOldBrowser), 200},
      {"classic: invalid EUC-KR", Get("/?type=title&q=%FF%FF%A1", "", kOldBrowser), 200},
      {"classic: lone lead byte", Get("/?q=%B0", "", kOldBrowser), 200},
      {"classic: invalid EUC-KR page number", Get("/?page=%B0%A1", "", kOldBrowser), 200},
      {"classic: post page with junk query", Get("/post/" + post + "?%FF=%FE", "", kOldBrowser), 200},
  });
}

// Malformed forms on each POST route. Most are answered with the form again and a message (status
// 200), not with an error status. A request without a member is redirected to login. A member who
// is not an administrator is sent home (303) or refused with 403 on the JSON endpoint.
TEST_F(BadInput, Forms) {
  // 3 MiB, under the 4MB body limit that the Bodies test pins, so the huge login field reaches the
  // handler instead of being refused while the body is read.
  const std::string huge(3 * 1024 * 1024, 'x');
  Check({
      {"write: nothing", Post("/write", "", session), 200, "", "", "제목과 내용을 모두 입력해주세요."},
      {"write: only a title", Post("/write", "title=a", session), 200, "", "", "제목과 내용을 모두 입력해주세요."},
      {"write: wrong content type", Post("/write", "title=a&content=b", session, "text/plain"), 200, "", "",
       "제목과 내용을 모두 입력해주세요."},
      {"write: broken escapes", Post("/write", "title=%zz&content=%E", session), 200, "", "",
       "제목과 내용을 모두 입력해주세요."},
      {"write: broken multipart", Post("/write", "--x\r\nnonsense", session, "multipart/form-data; boundary=x"),
       kAny4xx},
      {"write: without a member", Post("/write", "title=a&content=b"), 303, "", "/login"},
      {"login: nothing", Post("/login", ""), 200, "", "", "로그인 실패: 아이디 또는 비밀번호가 올바르지 않습니다."},
      {"login: huge fields", Post("/login", "username=" + huge + "&password=x"), 200, "", "",
       "로그인 실패: 아이디 또는 비밀번호가 올바르지 않습니다."},
      {"register: missing nickname", Post("/register", "username=a&password=b"), 200},
      {"account: unknown action", Post("/account", "action=%FF", session), 200},
      {"account: nickname missing", Post("/account", "action=nickname", session), 200},
      {"settings: bad page size", Post("/settings", "posts_per_page=1e9&theme=%00", session), 200, "", "",
       "설정이 저장되었습니다."},
      {"admin: not an administrator", Post("/admin", "action=title&title=x", session), 303, "", "/"},
      {"log prompts: not an administrator", Post("/api/settings/log-prompts", "{", session, "application/json"), 403},
      {"comment: no content", Post("/post/" + post, "parent_id=abc", session), 200, "", "", "멀쩡한 글"},
      {"comment: parent overflow", Post("/post/" + post, "content=ok&parent_id=99999999999999999999", session), 303,
       "", "/post/" + post},
      {"edit comment: empty content", Post("/comment/edit/" + comment, "content=", session), 200},
      {"edit post: empty fields", Post("/post/edit/" + post, "title=&content=", session), 200},
  });
}

// Session lookup must accept only the exact session value. A forged, cut, empty or odd-byte value
// gives the login redirect. The first user_id wins even when a real one follows it. The real
// session is still found after 400 other cookies or across 100 separate Cookie headers. A broken
// viewed_posts list must not stop the post page.
TEST_F(BadInput, Cookies) {
  // Builds cookies c0 to c399, each followed by "; ", so member.cookie can be appended as the last
  // one.
  std::string many;
  for (int i = 0; i < 400; ++i) many += "c" + std::to_string(i) + "=v; ";
  // Flips the last character between '0' and '1'; any other last character becomes '0'. Either way
  // the copy differs from the real session in exactly one character, for example "...7" becomes
  // "...0" and "...0" becomes "...1".
  std::string forged = member.cookie;
  forged.back() = forged.back() == '0' ? '1' : '0';
  Check({
      {"forged session", Get("/account", CookieHeader("user_id=" + std::string(64, 'a'))), 303, "", "/login"},
      {"session off by one character", Get("/account", CookieHeader(forged)), 303, "", "/login"},
      {"empty quoted session", Get("/account", CookieHeader("user_id=\"\"")), 303, "", "/login"},
      {"name without a value", Get("/account", CookieHeader("user_id")), 303, "", "/login"},
      {"separators only", Get("/account", CookieHeader(";;;=;=;user_id==")), 303, "", "/login"},
      {"NUL and high bytes", Get("/account", CookieHeader(std::string("user_id=\0\xff", 10))), 303, "", "/login"},
      {"forged before the real one", Get("/account", CookieHeader("user_id=forged; " + member.cookie)), 303, "",
       "/login"},
      {"the real one among many", Get("/account", CookieHeader(many + member.cookie)), 200, "", "", "시험자"},
      {"many cookie headers", Get("/account", [&] {
         // A hundred separate Cookie lines come before the real session line. The session is found
         // only if every Cookie header is read, not just the first.
         std::string headers;
         for (int i = 0; i < 100; ++i) headers += CookieHeader("c" + std::to_string(i) + "=v");
         return headers + session;
       }()),
       200, "", "", "시험자"},
      {"long session value", Get("/account", CookieHeader("user_id=" + std::string(6000, 'f'))), 303, "", "/login"},
      {"broken view list", Get("/post/" + post, CookieHeader("viewed_posts=,,,abc,%zz,-1," + std::string(20, '9'))),
       200, "", "", "멀쩡한 글"},
      {"huge view list", Get("/post/" + post, CookieHeader("viewed_posts=" + std::string(7000, '1'))), 200, "", "",
       "멀쩡한 글"},
  });
}

// Body framing on /write. Content-Length must be one non-negative decimal that fits, and a second
// differing Content-Length is refused. A body over the limit gives 413. A GET with a body is still
// answered as a GET.
TEST_F(BadInput, Bodies) {
  // Writes the Content-Length exactly as given, so it can disagree with the body, hold letters, or
  // smuggle in a second header line as "3\r\nContent-Length: 17" does. The session makes the
  // request reach /write as a member.
  const auto withLength = [&](const std::string& length, const std::string& body) {
    return Head("POST", "/write", session) +
           "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: " + length + "\r\n\r\n" + body;
  };
  Check({
      {"sent beyond the limit", Post("/write", std::string(5 * 1024 * 1024, 'x'), session), 413,
       "413 요청 본문이 너무 큽니다 (최대 4MB)."},
      {"negative length", withLength("-1", ""), 400, "400 잘못된 요청입니다."},
      {"letters for a length", withLength("abc", "title=a&content=b"), 400, "400 잘못된 요청입니다."},
      {"length with junk", withLength("17abc", "title=a&content=b"), 400, "400 잘못된 요청입니다."},
      {"overflowing length", withLength("99999999999999999999", ""), 400, "400 잘못된 요청입니다."},
      {"two different lengths", withLength("3\r\nContent-Length: 17", "title=a&content=b"), 400,
       "400 잘못된 요청입니다."},
      {"broken chunk", Head("POST", "/write", session) +
                           "Content-Type: application/x-www-form-urlencoded\r\nTransfer-Encoding: chunked\r\n\r\n"
                           "zz\r\nabc\r\n0\r\n\r\n",
       kAny4xx},
      {"body on a GET", Head("GET", "/", "Content-Length: 5\r\n") + "\r\nhello", 200},
  });

  // A body shorter than its Content-Length, after which the client ends its side.
  RawConnection truncated(web.port());
  // This request cannot go through Check. It must end the client's side after sending and then
  // wait, because the server may answer or may just close.
  ASSERT_TRUE(truncated.Send(withLength("100", "title=a&con")));
  // The write side closes 89 bytes short of the declared length: "title=a&con" is 11 bytes against
  // 100.
  truncated.EndSending();
  const auto res = truncated.Read();
  if (res) {  // an answer, if any, is a clean refusal; the post is not written
    EXPECT_GE(res->status, 400);
    EXPECT_LT(res->status, 500);
  }
  // The count includes SetUp's post, so 1 means that neither the truncated request nor any case
  // above created a post.
  EXPECT_EQ(web.board.QueryInt("SELECT COUNT(*) FROM posts"), 1);
}

}  // namespace
}  // namespace chorwell::testing
