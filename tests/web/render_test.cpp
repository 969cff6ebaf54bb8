// The template set and renderTemplate: family choice, escaping, character sets, errors.
#include "web/render.h"

#include <gtest/gtest.h>

#include "support/board.h"
#include "web/templates.h"

namespace chorwell {
namespace {

using testing::LogCapture;

// Records a build failure as a test failure and returns nullptr in that case.
std::shared_ptr<const TemplateSet> Set(const TemplateSet::Texts& templates, const TemplateSet::Texts& partials = {}) {
  auto set = TemplateSet::FromTexts(templates, partials);
  EXPECT_TRUE(set.has_value()) << set.error().message;
  return set.value_or(nullptr);
}

// A null device leaves the "Device" key out entirely, which is different from giving it an empty
// value.
View PageData(const char* device, const char* text) {
  View data;
  if (device) data["Device"] = Text(device);
  data["Text"] = Text(text);
  return data;
}

// Counts lines that contain `part` at least once; each line adds at most 1.
std::size_t CountContaining(const std::vector<std::string>& lines, const std::string& part) {
  std::size_t n = 0;
  for (const auto& l : lines) n += l.find(part) != std::string::npos;
  return n;
}

// Every page of both families must be present, and rendering a page must pull in the partials'
// markup.
TEST(TemplateSet, EveryEmbeddedTemplateParsesWithItsPartials) {
  auto set = TemplateSet::LoadEmbedded();
  ASSERT_TRUE(set.has_value()) << set.error().message;
  for (const char* name : {"unified/board.html", "unified/post.html", "unified/write.html", "unified/edit.html",
                           "unified/login.html", "unified/register.html", "unified/error.html",
                           "classic/board.html", "classic/post.html", "classic/write.html", "classic/edit.html",
                           "classic/login.html", "classic/register.html", "classic/comment_edit.html"}) {
    EXPECT_TRUE((*set)->Has(name)) << name;
  }
  // The partials are spliced in: the rendered login page carries the top bar and footer.
  View data;
  data["Config"] = View();
  data["Config"]["Title"] = Text("보드");
  data["Config"]["Footer"] = Text("발밑글");
  const auto login = (*set)->Render("unified/login.html", data);
  ASSERT_TRUE(login.has_value());
  EXPECT_NE(login->find("<header class=\"header\">"), std::string::npos);
  EXPECT_NE(login->find("Powered by Quorvane Chorwell<br>"), std::string::npos);
  EXPECT_NE(login->find("발밑글"), std::string::npos);
  // No tag is left unrendered in the output.
  EXPECT_EQ(login->find("{{"), std::string::npos);
}

// The unified write text serves edit as well, and the unified profile and user-comments texts are
// copied to the classic family.
TEST(TemplateSet, PagesThatShareAnotherPagesText) {
  TemplateSet::Texts texts = {{"unified/write.html", "W"}, {"unified/profile.html", "P"},
                              {"unified/user_comments.html", "C"}};
  TemplateSet::AddSharedTexts(texts);
  const TemplateSet::Texts expected = {{"unified/write.html", "W"},          {"unified/edit.html", "W"},
                                       {"unified/profile.html", "P"},        {"classic/profile.html", "P"},
                                       {"unified/user_comments.html", "C"}, {"classic/user_comments.html", "C"}};
  EXPECT_EQ(texts, expected);

  // A text of its own wins; a missing source adds nothing.
  TemplateSet::Texts own = {{"unified/profile.html", "P"}, {"classic/profile.html", "own"}};
  TemplateSet::AddSharedTexts(own);
  EXPECT_EQ(own.at("classic/profile.html"), "own");
  EXPECT_FALSE(own.contains("unified/edit.html"));
  EXPECT_FALSE(own.contains("classic/user_comments.html"));
}

TEST(TemplateSet, SplicesPartialsAndReportsFaults) {
  // Partials nest: outer includes inner, and both are spliced before rendering.
  auto set = Set({{"unified/a.html", "[{{> outer}}]"}}, {{"outer", "<{{> inner}}>"}, {"inner", "{{X}}"}});
  View data;
  data["X"] = Text("x");
  EXPECT_EQ(set->Render("unified/a.html", data).value(), "[<x>]");

  auto unknown = TemplateSet::FromTexts({{"unified/a.html", "{{> nothing}}"}}, {});
  ASSERT_FALSE(unknown.has_value());
  // An unknown partial is reported with the template's name and the partial's name.
  EXPECT_EQ(unknown.error().message, "template unified/a.html: unknown partial \"nothing\"");
  auto broken = TemplateSet::FromTexts({{"unified/b.html", "{{#open}} never closed"}}, {});
  ASSERT_FALSE(broken.has_value());
  // Parse errors carry the template's name as a prefix.
  EXPECT_TRUE(broken.error().message.starts_with("template unified/b.html: ")) << broken.error().message;
}

TEST(TemplateSet, EscapesValuesAndInsertsOnlyTripleBracedMarkup) {
  // Double braces escape, even inside an attribute; triple braces insert the text raw.
  auto set = Set({{"unified/a.html", "<p title=\"{{V}}\">{{V}}</p>{{{M}}}"}});
  View data;
  data["V"] = Text("<script>'x' & \"y\"</script>");
  data["M"] = Text("<br>");
  EXPECT_EQ(set->Render("unified/a.html", data).value(),
            "<p title=\"&lt;script&gt;&#39;x&#39; &amp; &#34;y&#34;&lt;/script&gt;\">"
            "&lt;script&gt;&#39;x&#39; &amp; &#34;y&#34;&lt;/script&gt;</p><br>");
}

TEST(RenderPage, ChoosesTheFamilyByDevice) {
  auto set = Set({{"unified/p.html", "U {{Text}}"}, {"classic/p.html", "C {{Text}}"}, {"classic/only.html", "O"}});
  // "unified" selects the unified family. "old", a missing device and an empty device all select
  // classic.
  EXPECT_EQ(RenderPage(*set, "p.html", PageData("unified", "a")).body, "U a");
  EXPECT_EQ(RenderPage(*set, "p.html", PageData("old", "a")).body, "C a");
  EXPECT_EQ(RenderPage(*set, "p.html", PageData(nullptr, "a")).body, "C a");
  EXPECT_EQ(RenderPage(*set, "p.html", PageData("", "a")).body, "C a");
  // A page that exists only in the classic family serves modern browsers too, in UTF-8.
  const RenderedPage only = RenderPage(*set, "only.html", PageData("unified", ""));
  EXPECT_EQ(only.body, "O");
  EXPECT_EQ(only.contentType, "text/html; charset=utf-8");
  EXPECT_EQ(only.contentLanguage, "ko");
}

TEST(RenderPage, UnifiedPagesGoOutInUtf8WithTheirLanguage) {
  auto set = Set({{"unified/p.html", "{{Text}}"}});
  // Unified pages are always UTF-8 with language "ko", so characters outside EUC-KR pass through
  // unchanged.
  const RenderedPage page = RenderPage(*set, "p.html", PageData("unified", "한글 😀"));
  EXPECT_EQ(page.status, 200);
  EXPECT_EQ(page.contentType, "text/html; charset=utf-8");
  EXPECT_EQ(page.contentLanguage, "ko");
  EXPECT_EQ(page.body, "한글 😀");
}

TEST(RenderPage, OldBrowsersGetEucKrOrUtf8WithOneWarning) {
  auto set = Set({{"classic/p.html", "<b>{{Text}}</b>"}});
  {
    LogCapture log;
    // Classic pages go out in EUC-KR when every character converts, with no content language and
    // no log line.
    const RenderedPage page = RenderPage(*set, "p.html", PageData("old", "똠방각하 abc ※"));
    EXPECT_EQ(page.status, 200);
    EXPECT_EQ(page.contentType, "text/html; charset=euc-kr");
    EXPECT_EQ(page.contentLanguage, "");
    EXPECT_EQ(page.body, "<b>\x8C\x63\xB9\xE6\xB0\xA2\xC7\xCF abc \xA1\xD8</b>");
    EXPECT_TRUE(log.lines().empty());
  }
  {
    LogCapture log;
    // A single character that EUC-KR cannot hold (here the emoji) sends the whole page out in
    // UTF-8, with exactly one warning naming its code point.
    const RenderedPage page = RenderPage(*set, "p.html", PageData("old", "웃음 😀"));
    EXPECT_EQ(page.status, 200);
    EXPECT_EQ(page.contentType, "text/html; charset=utf-8");
    EXPECT_EQ(page.contentLanguage, "");
    EXPECT_EQ(page.body, "<b>웃음 😀</b>");
    ASSERT_EQ(log.lines().size(), 1u);
    EXPECT_EQ(CountContaining(log.lines(),
                              "[WARN] EUC-KR conversion failed, fallback to UTF-8: EUC-KR로 변환할 수 없는 문자: U+1F600"),
              1u);
  }
}

TEST(RenderPage, FailuresAreCompleteErrorAnswers) {
  auto set = Set({{"unified/p.html", "x"}});
  LogCapture log;
  // The device decides the family prefix ("old" gives classic), so the error names
  // "classic/account.html". The answer is a plain-text 500 that repeats the message, and one error
  // line is logged.
  const RenderedPage missing = RenderPage(*set, "account.html", PageData("old", ""));
  EXPECT_EQ(missing.status, 500);
  EXPECT_EQ(missing.contentType, "text/plain; charset=utf-8");
  EXPECT_EQ(missing.body, "Template Error: classic/account.html - no template named \"classic/account.html\"");
  EXPECT_EQ(CountContaining(log.lines(), "[ERROR] Template execution failed (classic/account.html): no template named"),
            1u);

  // Data that is not a map gives a generic 500 body; the detail goes only to the log.
  const RenderedPage notAMap = RenderPage(*set, "p.html", Text("just text"));
  EXPECT_EQ(notAMap.status, 500);
  EXPECT_EQ(notAMap.body, "Internal Server Error");
  EXPECT_EQ(CountContaining(log.lines(), "[ERROR] Invalid data type for template"), 1u);
}

}  // namespace
}  // namespace chorwell
