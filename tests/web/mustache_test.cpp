// The template engine renders exactly what kainjow mustache (the engine the templates
// were written for) renders: every embedded page template and a set of edge cases, each
// with many generated views.
#include "web/mustache.h"

#include <gtest/gtest.h>
#include <kainjow/mustache.hpp>

#include <random>
#include <set>
#include <string>
#include <vector>

#include "web/templates.h"
#include "web/view_helpers.h"

namespace chorwell {
namespace {

using Kainjow = kainjow::mustache::data;

// One generated value, built into both kinds of view.
struct Value {
  // `kind` chooses which of `text`, `members` or `items` counts. A default Value is an object with
  // no members.
  enum Kind { Object, Text, List, True, False } kind = Object;
  std::string text;
  std::vector<std::pair<std::string, Value>> members;
  std::vector<Value> items;

  // Builds our engine's view recursively. Object members keep their insertion order, and the names
  // in one object are unique because they come from a set.
  View ToView() const {
    switch (kind) {
      case Text: return View(text);
      case True: return View(true);
      case False: return View(false);
      case List: {
        ViewList list;
        for (const Value& v : items) list.push_back(v.ToView());
        return View(std::move(list));
      }
      case Object: {
        View v;
        for (const auto& [name, value] : members) v[name] = value.ToView();
        return v;
      }
    }
    // Reached only for a value outside the five enumerators, since the switch returns on each of
    // them.
    return View();
  }

  // Mirrors ToView case for case, so both engines receive the same tree. A new Kind has to be
  // added to both builders, or the comparison tests different data.
  Kainjow ToKainjow() const {
    switch (kind) {
      case Text: return Kainjow(text);
      case True: return Kainjow(true);
      case False: return Kainjow(false);
      case List: {
        kainjow::mustache::list list;
        for (const Value& v : items) list.push_back(v.ToKainjow());
        return Kainjow(list);
      }
      case Object: {
        Kainjow v;
        for (const auto& [name, value] : members) v.set(name, value.ToKainjow());
        return v;
      }
    }
    return Kainjow();
  }
};

// Every name a template's tags use, split at the dots.
std::set<std::string> NamesIn(const std::string& text) {
  std::set<std::string> names;
  std::size_t pos = 0;
  while ((pos = text.find("{{", pos)) != std::string::npos) {
    const std::size_t end = text.find("}}", pos + 2);
    // An unclosed tag ends the scan; the text after it adds no names.
    if (end == std::string::npos) break;
    std::string body = text.substr(pos + 2, end - pos - 2);
    pos = end + 2;
    while (!body.empty() && (body.front() == '{' || body.front() == '#' || body.front() == '^' ||
                             body.front() == '/' || body.front() == '&' || body.front() == ' '))
      body.erase(body.begin());
    while (!body.empty() && body.back() == ' ') body.pop_back();
    std::size_t start = 0;
    while (true) {
      const std::size_t dot = body.find('.', start);
      // For "a.b.c" this inserts "a", then "b", then "c". A name without a dot is inserted whole.
      names.insert(body.substr(start, dot == std::string::npos ? std::string::npos : dot - start));
      if (dot == std::string::npos) break;
      start = dot + 1;
    }
  }
  return names;
}

// Makes random views over one template's names. Because the seed is fixed, the same sequence of
// views comes out on every run.
class Generator {
 public:
  Generator(std::set<std::string> names, unsigned seed) : names_(names.begin(), names.end()), rng_(seed) {}

  // Each name is left out with probability one in three (`Below(3) == 0`), so lookups of missing
  // keys and fallbacks to outer contexts are exercised alongside present ones.
  Value Object(int depth) {
    Value v;
    for (const std::string& name : names_) {
      if (Below(3) == 0) continue;  // missing
      v.members.emplace_back(name, Any(depth));
    }
    return v;
  }

 private:
  // Uniform over [0, n-1]; `n` must be at least 1.
  int Below(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng_); }

  // Below depth 3 there are six outcomes: true, false, text twice, object, and list (the default
  // branch). At depth 3 and deeper only the first four are drawn, so no new object or list is made
  // and the recursion stops.
  Value Any(int depth) {
    // Empty text, whitespace-only text, HTML-special characters, an embedded newline and non-ASCII
    // text test truthiness, escaping and byte-exact output.
    static const char* texts[] = {"", " ", "\t ", "a<b>&\"'", "줄\n바꿈", "  x  ", "1", "값"};
    Value v;
    switch (Below(depth > 2 ? 4 : 6)) {
      case 0: v.kind = Value::True; break;
      case 1: v.kind = Value::False; break;
      case 2:
      case 3:
        v.kind = Value::Text;
        // `Below(8)` matches the eight entries of `texts`. Changing the table means changing this
        // count too.
        v.text = texts[Below(8)];
        break;
      case 4: v = Object(depth + 1); break;
      default:
        v.kind = Value::List;
        // Makes zero to three items, so empty lists (falsy) occur. Each item is an object four
        // times in five, which drives section iteration with context switches, and otherwise any
        // value.
        for (int i = Below(4); i > 0; --i) v.items.push_back(Below(5) == 0 ? Any(depth + 1) : Object(depth + 1));
    }
    return v;
  }

  std::vector<std::string> names_;
  std::mt19937 rng_;
};

// A parse failure is recorded, but the template is still rendered. The escape function is set to
// our HtmlEscape, so both engines escape identically and only structure and whitespace are
// compared.
std::string WithKainjow(const std::string& text, const Kainjow& data) {
  kainjow::mustache::mustache t(text);
  EXPECT_TRUE(t.is_valid()) << t.error_message();
  t.set_custom_escape([](const std::string& s) { return HtmlEscape(s); });
  return t.render(data);
}

// Returns an empty string when parsing fails, after recording the error message as a test failure.
std::string WithOurs(const std::string& text, const View& data) {
  auto t = MustacheTemplate::Parse(text);
  EXPECT_TRUE(t) << t.error().message;
  std::string out;
  if (t) t->Render(data, out);
  return out;
}

// The names come from the template itself, so the generated keys actually hit its tags. With the
// fixed seed 7, a reported round number reproduces exactly, and ASSERT stops at the first
// mismatch.
void ExpectSameOutput(const std::string& name, const std::string& text, int rounds) {
  Generator gen(NamesIn(text), 7);
  for (int i = 0; i < rounds; ++i) {
    const Value v = gen.Object(0);
    const std::string expected = WithKainjow(text, v.ToKainjow());
    const std::string actual = WithOurs(text, v.ToView());
    ASSERT_EQ(actual, expected) << name << ", round " << i;
  }
}

// The cases cover the escaping forms, standalone section lines, inverted sections, CRLF and lone
// CR, the implicit iterator, dotted names, whitespace-only lines and trailing spaces.
TEST(Mustache, EdgeCasesRenderAsKainjowRendersThem) {
  const std::string cases[] = {
      "plain text only",
      "{{a}} {{{a}}} {{& a}} {{ a }} {{}} {{!comment}}",
      "line\n  {{#a}}\n  in {{b}}\n  {{/a}}\nafter\n",
      "{{#a}}{{b}}{{/a}}\n{{^a}}none{{/a}}\n \t{{#a}} {{/a}}\t\nend",
      "crlf\r\n{{#a}}\r\n{{b}}\r\n{{/a}}\r\nlone\rreturn\r",
      "{{#a}}{{#b}}{{c}}{{.}}{{/b}}{{/a}}",
      "{{a.b}} {{a.b.c}} {{#a}}{{b.c}}{{/a}} {{^a.b}}no{{/a.b}}",
      "  {{#a}}  \n  {{/a}}  \n{{! only a comment }}\n   \n{{^a}}\n{{/a}}",
      "{{#a}}x\n{{/a}}{{#b}}\n{{/b}}y",
      "trailing spaces after a section {{#a}}{{/a}}   ",
  };
  int n = 0;
  for (const std::string& text : cases) ExpectSameOutput("case " + std::to_string(n++), text, 300);
}

TEST(Mustache, EveryPageTemplateRendersAsKainjowRendersIt) {
  // The embedded pages, partials spliced in, as TemplateSet parses them.
  const auto texts = TemplateSet::EmbeddedTexts();
  ASSERT_TRUE(texts) << texts.error().message;
  // Requiring at least ten texts keeps an empty or shrunken set from passing with nothing
  // compared.
  ASSERT_GE(texts->size(), 10u);
  // Only 20 rounds each, because the page texts are far larger than the edge cases.
  for (const auto& [name, text] : *texts) ExpectSameOutput(name, text, 20);
}

TEST(Mustache, RefusesWhatTheTemplatesMustNotHold) {
  // Rejected: an unclosed section, a stray close, a mismatched close, an unclosed tag, a partial
  // tag and a delimiter change.
  for (const char* text : {"{{#a}}open", "{{/a}}", "{{#a}}{{/b}}", "{{unclosed", "{{> partial}}", "{{=<% %>=}}"}) {
    EXPECT_FALSE(MustacheTemplate::Parse(text)) << text;
  }
}

}  // namespace
}  // namespace chorwell
