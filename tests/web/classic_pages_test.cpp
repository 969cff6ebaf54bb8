// The classic pages that very old browsers get: every page, filled from a lively board,
// is valid HTML 3.2 (onsgmls against the DTD; the inline STYLE attributes are the one
// accepted complaint), arrives in EUC-KR that decodes back to the same Korean text, and
// works through its forms alone, as in a browser without scripts or style sheets.
#include <gtest/gtest.h>

#include "classic_tools.h"
#include "web/euckr.h"
#include "web/templates.h"
#include "web_fixture.h"

namespace chorwell {
namespace {

using testing::DecodeEucKr;
using testing::EncodeEucKr;
using testing::FormsOf;
using testing::FormsWithButton;
using testing::Html32Problems;
using testing::kModernBrowser;
using testing::kOldBrowser;
using testing::Member;
using testing::PageForm;
using testing::WebFixture;

bool Has(const std::string& body, const std::string& part) { return body.find(part) != std::string::npos; }

// Counts non-overlapping matches: each new search starts just past the end of the previous match,
// so "aa" is found once in "aaa", not twice.
std::size_t Count(const std::string& body, const std::string& part) {
  std::size_t n = 0;
  for (std::size_t at = body.find(part); at != std::string::npos; at = body.find(part, at + part.size())) ++n;
  return n;
}

// The body start tag of a page.
std::string BodyTag(const std::string& page) {
  // Returns everything from the first "<body" up to and including the next '>', e.g. the whole
  // `<body bgcolor="#330000" ...>` start tag; the page is expected to contain a body tag.
  const std::size_t at = page.find("<body");
  return page.substr(at, page.find('>', at) - at + 1);
}

// A board with what a real one holds: a pinned notice, posts by members and by an AI
// character, comments, a reply, text outside KS X 1001 that EUC-KR still has (똠, 햏), and
// markup in the text. Three posts per page, so the list has pages.
struct LivelyBoard {
  // The config is set before anything is added, so every page shows this title and footer. At
  // three posts a page, the eleven posts created here (the notice, seven fillers and three more)
  // make the unsearched list start at "1 / 4".
  LivelyBoard() {
    BBSConfig config = web.server->GetBBSConfig();
    config.Title = "초록 게시판";
    config.Footer = "초록 게시판 운영팀 | 문의: 관리자";
    config.PostsPerPage = 3;
    web.server->SetBBSConfig(config);

    // The third argument marks the administrator; the Member values keep the cookies that later
    // requests log in with.
    admin = web.AddMember("admin", "운영자", true);
    member = web.AddMember("minji", "민지");
    other = web.AddMember("chulsoo", "철수");
    character = web.AddAICharacter("별빛소녀");

    // Passing true pins the notice. The newline and the angle brackets let the pages' escaping be
    // checked, as "&lt;경고&gt;" in HTML and "<경고>" once a text browser renders it.
    notice = web.AddPost(admin, "[필독] 게시판 이용 안내", "서로 존중해 주세요.\n광고 글은 삭제합니다 <경고>", true);
    // The filler titles all contain "글", so the title+content search for it spans several pages.
    for (int i = 1; i <= 7; ++i) web.AddPost(other, "자유글 " + std::to_string(i), "평범한 이야기");
    aiPost = web.AddAIPost(character, "가을 하늘이 참 맑네요");
    quietPost = web.AddPost(other, "댓글 없는 조용한 글", "아무도 답하지 않았어요");
    // Created last of the posts. Its content carries the characters 똠 and 햏, an ampersand and
    // double quotes, which the post and edit pages must show as "&amp;" and "&#34;".
    memberPost = web.AddPost(member, "오늘 점심 뭐 먹지? 똠양꿍 어때요", "회사 근처 식당 추천 받아요.\n햏 & \"따옴표\"");

    // This comment and the reply to it are the member's own. Only top-level comments count, so the
    // post shows "댓글 (3)".
    ownComment = web.AddComment(member, memberPost, "저도 궁금해요 ㅎㅎ");
    // The AI character's comment is made through the comment service with no parent. Its id is not
    // kept; only its text is checked later.
    auto ai = web.comments.CreateCommentByAuthor(kAuthorAI, character, memberPost, "김치찌개 추천합니다!", std::nullopt);
    EXPECT_TRUE(ai.has_value());
    otherComment = web.AddComment(other, memberPost, "냉면 좋죠");
    // The last argument makes this a reply to ownComment, which the classic post page neither
    // lists nor counts.
    web.AddComment(other, memberPost, "답글: 저는 비빔밥이요", ownComment);
    web.AddComment(member, aiPost, "정말 맑아요");
  }

  // Declared first, so the fixture exists before the constructor body fills it.
  WebFixture web;
  Member admin, member, other;
  // Id of the AI character, used where other code takes a Member.
  std::int64_t character = 0;
  std::int64_t notice = 0, aiPost = 0, quietPost = 0, memberPost = 0;
  std::int64_t ownComment = 0, otherComment = 0;
};

std::string PostPath(std::int64_t id) { return "/post/" + std::to_string(id); }

// The form's fields (and the pressed button, when it has a name) as an old browser sends
// them from an EUC-KR page: every value in EUC-KR, percent-encoded.
std::string EncodedFields(const PageForm& form, const std::string& button) {
  // Starts from the form's own fields, including hidden ones and any values a test changed with
  // Set.
  std::vector<std::pair<std::string, std::string>> fields = form.fields;
  for (const auto& [name, value] : form.submits) {
    // Buttons are matched by their label. An unnamed button adds nothing, as a browser sends
    // nothing for it. Every named button with that label is added.
    if (value == button && !name.empty()) fields.emplace_back(name, value);
  }
  std::string out;
  for (const auto& [name, value] : fields) {
    if (!out.empty()) out += '&';
    // Example: the field q holding "글" becomes "q=" followed by the percent-encoded EUC-KR bytes,
    // not the UTF-8 ones, matching a page served in EUC-KR.
    out += PercentEncode(name) + "=" + PercentEncode(convertToEUCKR(value).value());
  }
  return out;
}

httplib::Result Press(const WebFixture& web, const PageForm& form, const std::string& button,
                      const std::string& cookie) {
  // A missing button marks the test failed, but the request is still sent with the fields alone.
  EXPECT_TRUE(form.HasSubmit(button)) << button;
  const std::string fields = EncodedFields(form, button);
  // A GET form puts its fields after "?" on the action. Any other method must be "post" and sends
  // them as the form body. Both requests are sent as an old browser.
  if (form.method == "get") return web.Get(form.action + "?" + fields, cookie, kOldBrowser);
  EXPECT_EQ(form.method, "post");
  return web.PostForm(form.action, fields, cookie, kOldBrowser);
}

// The one form with that button on the page (fails the test otherwise).
PageForm OnlyForm(const std::string& page, const std::string& button) {
  // If no form matches, it returns an empty PageForm, so later checks fail instead of crashing. If
  // several match, it fails and uses the first.
  auto forms = FormsWithButton(page, button);
  EXPECT_EQ(forms.size(), 1u) << button;
  return forms.empty() ? PageForm{} : forms.front();
}

// An old browser's view of a page: the response checked as an EUC-KR page, decoded.
std::string FetchClassic(const httplib::Result& res, const std::string& what) {
  EXPECT_TRUE(res) << what;
  // With no response there is nothing to decode. The empty string lets callers test for this
  // without touching the result.
  if (!res) return "";
  EXPECT_EQ(res->status, 200) << what;
  // This is an exact match, so a page that fell back to UTF-8 fails here.
  EXPECT_EQ(res->get_header_value("Content-Type"), "text/html; charset=euc-kr") << what;
  // Content-Length must equal the encoded byte count, not the decoded character count.
  EXPECT_EQ(res->get_header_value("Content-Length"), std::to_string(res->body.size())) << what;
  return DecodeEucKr(res->body);
}

enum class Who { Visitor, Member, Admin };

// A visitor gets the empty cookie, so the request carries no login.
std::string CookieOf(const LivelyBoard& b, Who who) {
  switch (who) {
    case Who::Member: return b.member.cookie;
    case Who::Admin: return b.admin.cookie;
    case Who::Visitor: break;
  }
  return "";
}

// One request an old browser makes: the label used in failure messages, whose cookie to send, how
// to find the path on a given board, an optional form body, and the texts that must appear.
struct ClassicPage {
  std::string what;
  Who who;
  std::function<std::string(const LivelyBoard&)> path;
  std::string postBody;            // "" for a GET; else the form sent (EUC-KR, as old browsers send it)
  std::vector<std::string> texts;  // Korean texts the page must show

  httplib::Result Fetch(const LivelyBoard& b) const {
    // The path is built from the board passed in, so post and comment ids come from that instance.
    if (postBody.empty()) return b.web.Get(path(b), CookieOf(b, who), kOldBrowser);
    return b.web.PostForm(path(b), postBody, CookieOf(b, who), kOldBrowser);
  }
};

std::function<std::string(const LivelyBoard&)> Fixed(std::string path) {
  return [path](const LivelyBoard&) { return path; };
}

std::vector<ClassicPage> EveryClassicPage() {
  using B = LivelyBoard;
  // These factories take a pointer to one of LivelyBoard's id fields and read it only when the
  // path is built, after the board has been created.
  auto post = [](std::int64_t B::*id) { return [id](const B& b) { return PostPath(b.*id); }; };
  auto edit = [](std::int64_t B::*id) { return [id](const B& b) { return "/post/edit/" + std::to_string(b.*id); }; };
  // Of the cases here, only "write, sent without a title", "login, failed" and "registration,
  // failed" are POSTs. "registration, failed" reuses the existing username "minji". "write, sent
  // without a title" expects its percent-encoded content to come back inside the textarea.
  return {
      {"board list, visitor", Who::Visitor, Fixed("/"), "",
       {"초록 게시판", "[필독] 게시판 이용 안내", "오늘 점심 뭐 먹지? 똠양꿍 어때요", "민지", "[4]", "로그인", "제목+내용",
        "1 / 4", "초록 게시판 운영팀 | 문의: 관리자"}},
      {"board list, member, middle page of a search", Who::Member,
       Fixed("/?page=2&type=title_content&q=%EA%B8%80"), "",
       {"민지님", "글쓰기", "로그아웃", "자유글", "2 / 3", "이전", "다음"}},
      {"board list, nothing found", Who::Visitor, Fixed("/?type=title&q=%EC%97%86%EB%8A%94%EB%A7%90"), "",
       {"게시물이 없습니다.", "없는말"}},
      {"post, visitor", Who::Visitor, post(&B::memberPost), "",
       {"오늘 점심 뭐 먹지? 똠양꿍 어때요", "회사 근처 식당 추천 받아요.<br>햏 &amp; &#34;따옴표&#34;", "댓글 (3)",
        "저도 궁금해요 ㅎㅎ", "김치찌개 추천합니다!", "별빛소녀", "냉면 좋죠", "댓글을 작성하려면 로그인하세요."}},
      {"post, its author who also commented", Who::Member, post(&B::memberPost), "",
       {"게시물 삭제", "게시물 수정", "[추천하기]", "목록으로", "댓글 작성", "댓글 등록", "수정", "삭제"}},
      {"pinned post, administrator", Who::Admin, post(&B::notice), "",
       {"[공지]", "[필독] 게시판 이용 안내", "광고 글은 삭제합니다 &lt;경고&gt;", "게시물 삭제"}},
      {"post without comments", Who::Member, post(&B::quietPost), "",
       {"댓글 없는 조용한 글", "댓글 (0)", "댓글이 없습니다."}},
      {"write, member", Who::Member, Fixed("/write"), "", {"새 글 작성", "제목", "내용", "글 등록", "취소", "목록"}},
      {"write, administrator", Who::Admin, Fixed("/write"), "", {"옵션", "공지로 고정"}},
      {"write, sent without a title", Who::Member, Fixed("/write"), "title=&content=%B3%BB%BF%EB",
       {"제목과 내용을 모두 입력해주세요.", "내용</textarea>"}},
      {"edit, pinned post of an administrator", Who::Admin, edit(&B::notice), "",
       {"게시물 수정", "[필독] 게시판 이용 안내", "광고 글은 삭제합니다 &lt;경고&gt;</textarea>", "수정 완료"}},
      {"edit, member", Who::Member, edit(&B::memberPost), "", {"게시물 수정", "햏 &amp; &#34;따옴표&#34;</textarea>"}},
      {"login", Who::Visitor, Fixed("/login"), "", {"로그인", "아이디", "비밀번호", "회원가입", "메인으로"}},
      {"login, failed", Who::Visitor, Fixed("/login"), "username=minji&password=x",
       {"로그인 실패: 아이디 또는 비밀번호가 올바르지 않습니다."}},
      {"registration", Who::Visitor, Fixed("/register"), "", {"회원가입", "닉네임", "가입하기", "로그인으로"}},
      {"registration, failed", Who::Visitor, Fixed("/register"), "username=minji&password=pw&nickname=%B9%CE%C1%F6",
       {"회원가입"}},
      {"comment edit", Who::Member,
       [](const B& b) { return "/comment/edit/" + std::to_string(b.ownComment); }, "",
       {"댓글 수정", "민지", "저도 궁금해요 ㅎㅎ</textarea>", "수정 완료", "취소"}},
  };
}

TEST(HtmlChecker, RejectsWhatHtml32LacksAndAcceptsOnlyStyle) {
  const std::string head =
      "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 3.2 Final//EN\">\n<html><head><title>시험</title></head>\n";
  // A page whose only issue is an inline style attribute yields no problems at all.
  EXPECT_TRUE(Html32Problems(head + "<body><p style=\"color: red\">가</p></body></html>\n").empty());
  // This page holds five constructs that HTML 3.2 lacks; each must appear in the checker's report.
  const auto problems = Html32Problems(
      head + "<body><table bgcolor=\"#000000\"><tr><td><input type=\"button\" onclick=\"x()\"></td></tr></table>"
             "<font face=\"Gulim\"><center>가</center></font></body></html>\n");
  // The problems are printed into one string, so each expected message is matched as a substring
  // whatever the order or count.
  const std::string all = ::testing::PrintToString(problems);
  for (const char* kind : {"there is no attribute \"BGCOLOR\"", "value of attribute \"TYPE\" cannot be \"BUTTON\"",
                           "there is no attribute \"ONCLICK\"", "there is no attribute \"FACE\"",
                           "document type does not allow element \"CENTER\" here"}) {
    EXPECT_TRUE(Has(all, kind)) << kind << "\n" << all;
  }
}

TEST(ClassicPages, EveryPageIsHtml32InEucKrShowingItsKoreanText) {
  LivelyBoard board;
  for (const ClassicPage& page : EveryClassicPage()) {
    const auto res = page.Fetch(board);
    const std::string html = FetchClassic(res, page.what);
    // ASSERT stops here, because the next check reads res->body, and res may be empty when nothing
    // was decoded.
    ASSERT_FALSE(html.empty()) << page.what;
    // Decoding lost nothing: the text encodes back to exactly the bytes sent.
    EXPECT_EQ(EncodeEucKr(html), res->body) << page.what;
    // The doctype must be the very first bytes, with no leading whitespace or byte-order mark.
    EXPECT_TRUE(html.starts_with("<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 3.2 Final//EN\">")) << page.what;
    EXPECT_TRUE(Has(html, "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=euc-kr\">")) << page.what;
    EXPECT_TRUE(Has(html, " - Quorvane Chorwell</title>")) << page.what;
    // No scripts and no linked style sheets, since the pages must work in a browser without
    // either.
    EXPECT_FALSE(Has(html, "<script")) << page.what;
    EXPECT_FALSE(Has(html, "<link")) << page.what;
    for (const std::string& text : page.texts) EXPECT_TRUE(Has(html, text)) << page.what << ": " << text;
    const auto problems = Html32Problems(html);
    EXPECT_TRUE(problems.empty()) << page.what << ":\n" << ::testing::PrintToString(problems);
  }
}

TEST(ClassicPages, EveryButtonThatLoadsAPageWorksWithoutScripts) {
  LivelyBoard board;
  for (const ClassicPage& page : EveryClassicPage()) {
    const std::string html = FetchClassic(page.Fetch(board), page.what);
    for (const PageForm& form : FormsOf(html)) {
      // Only GET forms are pressed. They load a page without changing the board, so every later
      // case still sees the same data.
      if (form.method != "get") continue;
      for (const auto& [name, label] : form.submits) {
        const auto res = Press(board.web, form, label, CookieOf(board, page.who));
        // Each press must itself give a 200 EUC-KR page. The decoded text is not used further.
        FetchClassic(res, page.what + ", " + label);
      }
    }
  }
}

TEST(ClassicPages, TheListPagesThroughASearchAndRefreshes) {
  LivelyBoard board;
  // Searching title and content for "글" matches the fillers, the quiet post and the notice's
  // content: enough for three pages.
  const std::string first = FetchClassic(board.web.Get("/?type=title_content&q=%EA%B8%80", "", kOldBrowser), "list");
  // The test looks for the button's value attribute rather than the bare word, which could appear
  // elsewhere on the page.
  EXPECT_FALSE(Has(first, "value=\"이전\""));
  const PageForm next = OnlyForm(first, "다음");
  // The next-page form carries the page number and the whole search as fields, so paging keeps the
  // search without scripts or links.
  EXPECT_EQ(next.Field("page"), "2");
  EXPECT_EQ(next.Field("type"), "title_content");
  EXPECT_EQ(next.Field("q"), "글");

  const std::string second = FetchClassic(Press(board.web, next, "다음", ""), "page 2");
  EXPECT_TRUE(Has(second, "2 / 3"));
  EXPECT_EQ(OnlyForm(second, "이전").Field("page"), "1");
  const std::string third = FetchClassic(Press(board.web, OnlyForm(second, "다음"), "다음", ""), "page 3");
  EXPECT_TRUE(Has(third, "3 / 3"));
  EXPECT_FALSE(Has(third, "value=\"다음\""));

  const PageForm refresh = OnlyForm(third, "새로고침");
  // The refresh form has no fields, so pressing it requests the bare action. That drops the search
  // and returns to the full list's first page, where the pinned notice shows again.
  EXPECT_TRUE(refresh.fields.empty());
  const std::string fresh = FetchClassic(Press(board.web, refresh, "새로고침", ""), "refresh");
  EXPECT_TRUE(Has(fresh, "1 / 4"));
  EXPECT_TRUE(Has(fresh, "[필독] 게시판 이용 안내"));
}

TEST(ClassicPages, TheTitleAndContentSearchSendsTitleContent) {
  LivelyBoard board;
  // These two posts match "단풍" in different places, one only by its content and one only by its
  // title.
  board.web.AddPost(board.other, "비 오는 날", "창밖으로 단풍이 보여요");
  board.web.AddPost(board.other, "단풍 구경 가요", "주말에");
  const std::string list = FetchClassic(board.web.Get("/", "", kOldBrowser), "list");
  PageForm search = OnlyForm(list, "검색");
  EXPECT_EQ(search.method, "get");
  EXPECT_EQ(search.action, "/");
  ASSERT_EQ(search.selects.size(), 1u);
  EXPECT_EQ(search.selects[0].name, "type");
  const std::vector<std::pair<std::string, std::string>> options = {
      {"title", "제목"}, {"content", "내용"}, {"author", "글쓴이"}, {"title_content", "제목+내용"}};
  EXPECT_EQ(search.selects[0].options, options);

  // Set fills the select and the text input as a user would. Press then sends the keyword in
  // EUC-KR.
  search.Set("type", "title_content");
  search.Set("q", "단풍");
  const std::string found = FetchClassic(Press(board.web, search, "검색", ""), "search");
  EXPECT_TRUE(Has(found, ">비 오는 날</a>"));    // by its content
  EXPECT_TRUE(Has(found, ">단풍 구경 가요</a>"));  // by its title
  // Exactly two post links means nothing else on the board matched.
  EXPECT_EQ(Count(found, "<a href=\"/post/"), 2u);
  EXPECT_TRUE(Has(found, "name=\"q\" value=\"단풍\""));  // the EUC-KR keyword came back as itself
}

TEST(ClassicPost, TheMembersOwnCommentHasWorkingEditAndDeleteButtons) {
  LivelyBoard board;
  const std::string cookie = board.member.cookie;
  const std::string post = FetchClassic(board.web.Get(PostPath(board.memberPost), cookie, kOldBrowser), "post");

  // Buttons only on the member's own comment: not on the AI's, not on another member's.
  const PageForm edit = OnlyForm(post, "수정");
  // Editing only opens a page, so it is a GET. Deleting changes data, so it is a POST whose hidden
  // post_id tells the server where to go back.
  EXPECT_EQ(edit.method, "get");
  EXPECT_EQ(edit.action, "/comment/edit/" + std::to_string(board.ownComment));
  const PageForm remove = OnlyForm(post, "삭제");
  EXPECT_EQ(remove.method, "post");
  EXPECT_EQ(remove.action, "/comment/delete/" + std::to_string(board.ownComment));
  EXPECT_EQ(remove.Field("post_id"), std::to_string(board.memberPost));

  // "수정" opens the edit page; its form saves the new text, written in EUC-KR.
  const std::string editPage = FetchClassic(Press(board.web, edit, "수정", cookie), "comment edit");
  // The comment's current text is pre-filled in the edit form, decoded back from EUC-KR.
  PageForm save = OnlyForm(editPage, "수정 완료");
  EXPECT_EQ(save.Field("content"), "저도 궁금해요 ㅎㅎ");
  save.Set("content", "고쳤어요: 똠양꿍 최고");
  const auto saved = Press(board.web, save, "수정 완료", cookie);
  // A successful save answers 302 back to the post rather than a page.
  EXPECT_EQ(saved->status, 302);
  EXPECT_EQ(saved->get_header_value("Location"), PostPath(board.memberPost));
  EXPECT_EQ(board.web.comments.GetComment(board.ownComment)->Content, "고쳤어요: 똠양꿍 최고");

  // "삭제" deletes it and lands back on the post.
  const std::string again = FetchClassic(board.web.Get(PostPath(board.memberPost), cookie, kOldBrowser), "again");
  EXPECT_TRUE(Has(again, "고쳤어요: 똠양꿍 최고"));
  const auto deleted = Press(board.web, OnlyForm(again, "삭제"), "삭제", cookie);
  EXPECT_EQ(deleted->status, 302);
  EXPECT_EQ(deleted->get_header_value("Location"), PostPath(board.memberPost));
  EXPECT_FALSE(board.web.comments.GetComment(board.ownComment).has_value());

  // Another member gets the buttons for his own comment only; a visitor and an administrator
  // (who has not commented) get none.
  const std::string seen = FetchClassic(board.web.Get(PostPath(board.memberPost), board.other.cookie, kOldBrowser), "other");
  EXPECT_EQ(OnlyForm(seen, "수정").action, "/comment/edit/" + std::to_string(board.otherComment));
  EXPECT_EQ(OnlyForm(seen, "삭제").action, "/comment/delete/" + std::to_string(board.otherComment));
  // The empty cookie is a visitor. The administrator wrote no comment on this post.
  for (const std::string& who : {std::string(), board.admin.cookie}) {
    const std::string page = FetchClassic(board.web.Get(PostPath(board.memberPost), who, kOldBrowser), "viewer");
    EXPECT_TRUE(FormsWithButton(page, "수정").empty());
    EXPECT_TRUE(FormsWithButton(page, "삭제").empty());
  }
}

TEST(ClassicPost, ListsAndCountsOnlyTopLevelComments) {
  LivelyBoard board;
  // This reply to another member's comment must neither show up nor raise the count.
  board.web.AddComment(board.member, board.memberPost, "답글 둘: 저도요", board.otherComment);
  const std::string post = FetchClassic(board.web.Get(PostPath(board.memberPost), "", kOldBrowser), "post");
  EXPECT_TRUE(Has(post, "댓글 (3)"));
  for (const char* top : {"저도 궁금해요 ㅎㅎ", "김치찌개 추천합니다!", "냉면 좋죠"}) EXPECT_TRUE(Has(post, top)) << top;
  EXPECT_FALSE(Has(post, "답글: 저는 비빔밥이요"));
  EXPECT_FALSE(Has(post, "답글 둘: 저도요"));
  // Nobody has recommended the post yet, so no such line appears.
  EXPECT_FALSE(Has(post, "이 게시물을 추천했습니다"));
}

TEST(ClassicPost, TheAuthorsButtonsAndTheCommentForm) {
  LivelyBoard board;
  const std::string cookie = board.member.cookie;
  const std::string post = FetchClassic(board.web.Get(PostPath(board.memberPost), cookie, kOldBrowser), "post");
  EXPECT_EQ(OnlyForm(post, "게시물 삭제").action, "/post/delete/" + std::to_string(board.memberPost));
  EXPECT_EQ(OnlyForm(post, "게시물 수정").action, "/post/edit/" + std::to_string(board.memberPost));
  EXPECT_EQ(OnlyForm(post, "[추천하기]").action, "/post/recommend/" + std::to_string(board.memberPost));

  // A comment typed into the EUC-KR page arrives as the same Korean text.
  PageForm comment = OnlyForm(post, "댓글 등록");
  EXPECT_EQ(comment.action, PostPath(board.memberPost));
  comment.Set("content", "맛집 지도 공유해요 ※ 똠방각하");
  // Adding a comment answers 303, while the recommend and delete buttons answer 302.
  EXPECT_EQ(Press(board.web, comment, "댓글 등록", cookie)->status, 303);
  const auto comments = board.web.comments.GetComments(board.memberPost).value();
  // The last comment returned is taken to be the one just sent.
  EXPECT_EQ(comments.back().Content, "맛집 지도 공유해요 ※ 똠방각하");

  EXPECT_EQ(Press(board.web, OnlyForm(post, "[추천하기]"), "[추천하기]", cookie)->status, 302);
  // One press of the recommend button raises the count from zero to one.
  EXPECT_EQ(board.web.posts.GetPost(board.memberPost)->RecommendCount, 1);

  // Administrators get no delete button on another member's post here.
  const std::string asAdmin = FetchClassic(board.web.Get(PostPath(board.memberPost), board.admin.cookie, kOldBrowser), "admin");
  EXPECT_TRUE(FormsWithButton(asAdmin, "게시물 삭제").empty());
  EXPECT_TRUE(FormsWithButton(asAdmin, "게시물 수정").empty());

  // The delete form comes from the page fetched at the start. It still works because it carries
  // only the post id.
  const auto removed = Press(board.web, OnlyForm(post, "게시물 삭제"), "게시물 삭제", cookie);
  EXPECT_EQ(removed->status, 302);
  EXPECT_FALSE(board.web.posts.GetPost(board.memberPost).has_value());
}

TEST(ClassicForms, WritingEditingAndTheirCancelButtons) {
  LivelyBoard board;
  const std::string cookie = board.admin.cookie;
  // The row count before writing lets the cancel check prove that nothing was stored.
  const std::int64_t before = board.web.board.QueryInt("SELECT COUNT(*) FROM posts");

  PageForm write = OnlyForm(FetchClassic(board.web.Get("/write", cookie, kOldBrowser), "write"), "글 등록");
  write.Set("title", "새 공지: 점검 안내");
  write.Set("content", "내일 새벽 점검합니다.\n양해 바랍니다.");
  write.Set("is_pinned", "1");
  EXPECT_TRUE(write.HasSubmit("취소"));
  // The cancel button lives in the same form, so pressing it sends the filled title and content
  // too. The server must still store nothing and answer 303 to the list.
  const auto cancelled = Press(board.web, write, "취소", cookie);
  EXPECT_EQ(cancelled->status, 303);
  EXPECT_EQ(cancelled->get_header_value("Location"), "/");
  EXPECT_EQ(board.web.board.QueryInt("SELECT COUNT(*) FROM posts"), before);

  const auto created = Press(board.web, write, "글 등록", cookie);
  ASSERT_EQ(created->status, 302);
  // Location has the form "/post/<id>", and dropping its six-character prefix "/post/" leaves the
  // id, e.g. "/post/15" gives 15.
  const std::int64_t id = std::stoll(created->get_header_value("Location").substr(6));
  const Post post = board.web.posts.GetPost(id).value();
  EXPECT_EQ(post.Title, "새 공지: 점검 안내");
  EXPECT_EQ(post.Content, "내일 새벽 점검합니다.\n양해 바랍니다.");
  EXPECT_TRUE(post.IsPinned);

  const std::string editPage = FetchClassic(board.web.Get("/post/edit/" + std::to_string(id), cookie, kOldBrowser), "edit");
  PageForm edit = OnlyForm(editPage, "수정 완료");
  EXPECT_EQ(edit.Field("title"), "새 공지: 점검 안내");
  // The pin box is filled in from the stored post, so saving without touching it keeps the post
  // pinned.
  EXPECT_EQ(edit.Field("is_pinned"), "1");  // ticked: the post is pinned
  edit.Set("title", "바뀐 제목");
  // Cancelling the edit after changing the title returns to the post and leaves the stored title
  // as it was. The same form, saved afterwards, applies the change.
  const auto back = Press(board.web, edit, "취소", cookie);
  EXPECT_EQ(back->status, 303);
  EXPECT_EQ(back->get_header_value("Location"), PostPath(id));
  EXPECT_EQ(board.web.posts.GetPost(id)->Title, "새 공지: 점검 안내");
  EXPECT_EQ(Press(board.web, edit, "수정 완료", cookie)->status, 302);
  EXPECT_EQ(board.web.posts.GetPost(id)->Title, "바뀐 제목");

  // A member who is not an administrator has no pin box.
  const std::string plain = FetchClassic(board.web.Get("/write", board.member.cookie, kOldBrowser), "member write");
  // The pin field is missing entirely for a non-administrator, not merely unticked.
  EXPECT_FALSE(Has(plain, "is_pinned"));
}

TEST(ClassicPages, TheBlueBodyOnWriteEditAndLoginWhateverTheTheme) {
  LivelyBoard board;
  BBSConfig config = board.web.server->GetBBSConfig();
  config.Theme = "red";
  config.Font = "serif";
  board.web.server->SetBBSConfig(config);
  // The login, write and post-edit pages keep this fixed blue body. The others follow the red
  // theme set above.
  const std::string blue =
      "<body bgcolor=\"#001B33\" text=\"#FFFFFF\" link=\"#00BFFF\" vlink=\"#87CEEB\" alink=\"#FFD700\">";
  const std::string red =
      "<body bgcolor=\"#330000\" text=\"#FFFFFF\" link=\"#FF6666\" vlink=\"#FF9999\" alink=\"#FFCC00\">";
  const std::string m = board.member.cookie;
  const std::string edit = "/post/edit/" + std::to_string(board.memberPost);
  const std::string commentEdit = "/comment/edit/" + std::to_string(board.ownComment);
  // Each tuple holds the path, the cookie, the expected body tag, and whether the page carries the
  // board's font face.
  const std::vector<std::tuple<std::string, std::string, std::string, bool>> pages = {
      // path, cookie, body tag, carries the board's font face
      {"/login", "", blue, false},           {"/write", m, blue, false},
      {edit, m, blue, false},                {"/register", "", red, true},
      {"/", "", red, true},                  {PostPath(board.memberPost), m, red, true},
      {commentEdit, m, red, true},
  };
  for (const auto& [path, cookie, body, face] : pages) {
    const std::string html = FetchClassic(board.web.Get(path, cookie, kOldBrowser), path);
    EXPECT_EQ(BodyTag(html), body) << path;
    // Everything else follows the theme: the red header bar and table colours.
    EXPECT_TRUE(Has(html, "background-color: #660000;")) << path;
    EXPECT_FALSE(Has(html, "#003366")) << path;
    // With the font set to "serif", the pages that carry the face show it as Batang. The blue
    // pages must not show it.
    EXPECT_EQ(Has(html, "font-family: Batang;"), face) << path;
  }
}

TEST(ClassicPages, ATextBrowserShowsThePostAsItsReaderSeesIt) {
  LivelyBoard board;
  const auto res = board.web.Get(PostPath(board.notice), board.member.cookie, kOldBrowser);
  ASSERT_EQ(res->status, 200);
  // The raw EUC-KR body goes to the text browser, so the check covers both the encoding and how
  // the escaped text reads once rendered.
  const std::string shown = testing::RenderInW3m(res->body);
  for (const char* text : {"초록 게시판", "민지님 | 글쓰기 | 로그아웃", "[공지] [필독] 게시판 이용 안내", "작성자", "운영자",
                           "서로 존중해 주세요.", "광고 글은 삭제합니다 <경고>", "댓글 (0)", "댓글이 없습니다.",
                           "[추천하기]", "목록으로", "댓글 등록", "초록 게시판 운영팀 | 문의: 관리자"}) {
    EXPECT_TRUE(Has(shown, text)) << text << "\n" << shown;
  }
}

TEST(ClassicPages, AFormFromAPageThatFellBackToUtf8KeepsItsText) {
  LivelyBoard board;
  // An emoji has no EUC-KR code: the page goes out in UTF-8, and so does its form.
  const std::int64_t id = board.web.AddPost(board.other, "웃긴 글 😀", "ㅋㅋ");
  const auto page = board.web.Get(PostPath(id), board.member.cookie, kOldBrowser);
  EXPECT_EQ(page->get_header_value("Content-Type"), "text/html; charset=utf-8");
  // "본문" in UTF-8 is also a valid EUC-KR byte sequence; it stays what the member wrote.
  for (const std::string text : {"본문", "이모지도 😀 그대로"}) {
    const auto res =
        board.web.PostForm(PostPath(id), "content=" + PercentEncode(text), board.member.cookie, kOldBrowser);
    EXPECT_EQ(res->status, 303);
    EXPECT_EQ(board.web.comments.GetComments(id).value().back().Content, text);
  }
}

// Old browsers get the unified profile and comment-history bodies, in EUC-KR. The member
// pages bring the unified texts; until they are in the set there is nothing to check.
TEST(ClassicPages, ProfileAndCommentHistoryAreTheUnifiedBodiesInEucKr) {
  // The embedded template set is checked first. The test is skipped, not failed, when either
  // unified template is absent.
  const auto set = TemplateSet::LoadEmbedded().value();
  if (!set->Has("unified/profile.html") || !set->Has("unified/user_comments.html")) {
    GTEST_SKIP() << "the unified profile and comment-history pages are not in this build";
  }
  LivelyBoard board;
  const std::string nickname = PercentEncode("별빛소녀");
  for (const std::string& path : {"/profile/" + nickname, "/comments/user/" + nickname}) {
    const auto old = board.web.Get(path, "", kOldBrowser);
    const auto modern = board.web.Get(path, "", kModernBrowser);
    ASSERT_EQ(modern->status, 200) << path;
    // The old browser's decoded page must equal the modern page exactly, so the two differ only in
    // encoding.
    EXPECT_EQ(FetchClassic(old, path), modern->body) << path;
  }
}

}  // namespace
}  // namespace chorwell
