// Tools for tests of the classic pages: the outside programs that judge a page (onsgmls
// with the HTML 3.2 DTD, iconv, w3m) and a small reader of the forms in a page, so a test
// can press a button the way a browser without scripts does.
#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "support/temp_dir.h"

namespace chorwell::testing {

// The SGML catalog of w3c-sgml-lib: its declaration and the public HTML 3.2 DTD.
inline constexpr const char* kSgmlCatalog = "/usr/share/xml/w3c-sgml-lib/schema/dtd/sgml.soc";

struct CommandResult {
  int status = -1;
  std::string output;  // standard output, then standard error
};

// Runs a fixed shell command line (the tests build it from their own temporary paths).
inline CommandResult RunCommand(const std::string& command) {
  CommandResult result;
  FILE* pipe = popen((command + " 2>&1").c_str(), "r");
  if (pipe == nullptr) return result;
  char buffer[4096];
  std::size_t n = 0;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) result.output.append(buffer, n);
  const int status = pclose(pipe);
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

inline std::string Quoted(const std::filesystem::path& path) { return "'" + path.string() + "'"; }

// The page bytes read as EUC-KR (iconv's CP949: KS X 1001 and every Hangul syllable),
// as UTF-8. Fails the test when a byte sequence is not EUC-KR.
inline std::string DecodeEucKr(const std::string& bytes) {
  TempDir dir;
  WriteFile(dir / "page", bytes);
  CommandResult r = RunCommand("iconv -f CP949 -t UTF-8 " + Quoted(dir / "page"));
  EXPECT_EQ(r.status, 0) << r.output.substr(0, 300);
  return r.output;
}

inline std::string EncodeEucKr(const std::string& utf8) {
  TempDir dir;
  WriteFile(dir / "page", utf8);
  CommandResult r = RunCommand("iconv -f UTF-8 -t CP949 " + Quoted(dir / "page"));
  EXPECT_EQ(r.status, 0) << r.output.substr(0, 300);
  return r.output;
}

// What a text browser shows of an EUC-KR page (w3m, no scripts, no style sheets), in UTF-8.
inline std::string RenderInW3m(const std::string& euckrPage) {
  TempDir dir;
  WriteFile(dir / "page.html", euckrPage);
  CommandResult r = RunCommand("w3m -dump -cols 200 -T text/html -I EUC-KR -O UTF-8 " + Quoted(dir / "page.html"));
  EXPECT_EQ(r.status, 0) << r.output.substr(0, 300);
  return r.output;
}

// Every complaint of onsgmls about a UTF-8 page, checked against the DTD its document type
// names, as "line:column: message" (with the offending source line), except the complaints
// about the STYLE attribute, which HTML 3.2 does not have and the pages use on purpose.
inline std::vector<std::string> Html32Problems(const std::string& utf8Page) {
  TempDir dir;
  const auto file = dir / "page.html";
  WriteFile(file, utf8Page);
  const CommandResult r = RunCommand("SP_CHARSET_FIXED=YES SP_ENCODING=UTF-8 onsgmls -s -c " +
                                     std::string(kSgmlCatalog) + " " + Quoted(file));
  std::vector<std::string> lines;
  for (std::size_t at = 0; at < utf8Page.size();) {
    const std::size_t end = utf8Page.find('\n', at);
    lines.push_back(utf8Page.substr(at, end == std::string::npos ? std::string::npos : end - at));
    at = end == std::string::npos ? utf8Page.size() : end + 1;
  }
  std::vector<std::string> problems;
  const std::string prefix = "onsgmls:" + file.string() + ":";
  std::size_t at = 0;
  while (at < r.output.size()) {
    std::size_t end = r.output.find('\n', at);
    if (end == std::string::npos) end = r.output.size();
    std::string line = r.output.substr(at, end - at);
    at = end + 1;
    if (line.empty()) continue;
    if (!line.starts_with(prefix)) {
      problems.push_back(line);
      continue;
    }
    line = line.substr(prefix.size());  // "12:34:E: message"
    if (line.ends_with(": there is no attribute \"STYLE\"") && line.find(":E: ") != std::string::npos) continue;
    const std::size_t lineNo = std::stoul(line.substr(0, line.find(':')));
    if (lineNo >= 1 && lineNo <= lines.size()) line += "\n    " + lines[lineNo - 1];
    problems.push_back(line);
  }
  if (r.status != 0 && problems.empty() && r.output.find("there is no attribute \"STYLE\"") == std::string::npos) {
    problems.push_back("onsgmls failed: " + r.output);
  }
  return problems;
}

// ---- the forms of a page ----

inline std::string Unescape(std::string s) {
  static const std::pair<const char*, const char*> kEntities[] = {
      {"&lt;", "<"}, {"&gt;", ">"}, {"&#34;", "\""}, {"&#39;", "'"}, {"&quot;", "\""}, {"&amp;", "&"}};
  for (const auto& [entity, ch] : kEntities) {
    for (std::size_t at = s.find(entity); at != std::string::npos; at = s.find(entity, at + 1)) {
      s.replace(at, std::string(entity).size(), ch);
    }
  }
  return s;
}

// The unescaped value of attribute `name` in a start tag ("" when absent).
inline std::string Attribute(const std::string& tag, const std::string& name) {
  const std::string key = " " + name + "=\"";
  const std::size_t at = tag.find(key);
  if (at == std::string::npos) return "";
  const std::size_t start = at + key.size();
  return Unescape(tag.substr(start, tag.find('"', start) - start));
}

// Whether a start tag (without its closing ">") carries a minimised attribute like "checked".
inline bool HasBareAttribute(const std::string& tag, const std::string& name) {
  return tag.ends_with(" " + name) || tag.find(" " + name + " ") != std::string::npos;
}

struct Select {
  std::string name;
  std::vector<std::pair<std::string, std::string>> options;  // value, label
};

struct PageForm {
  std::string method;  // "get" or "post"
  std::string action;
  std::vector<std::pair<std::string, std::string>> fields;  // what the form sends besides a submit button
  std::vector<std::pair<std::string, std::string>> submits;  // name ("" when unnamed), value
  std::vector<Select> selects;

  bool HasSubmit(const std::string& value) const {
    for (const auto& s : submits) {
      if (s.second == value) return true;
    }
    return false;
  }
  std::string Field(const std::string& name) const {
    for (const auto& [k, v] : fields) {
      if (k == name) return v;
    }
    return "";
  }
  void Set(const std::string& name, const std::string& value) {
    for (auto& [k, v] : fields) {
      if (k == name) {
        v = value;
        return;
      }
    }
    fields.emplace_back(name, value);
  }
};

// Every form of a page, with the values a browser would send for it as it stands.
inline std::vector<PageForm> FormsOf(const std::string& page) {
  std::vector<PageForm> forms;
  for (std::size_t at = page.find("<form "); at != std::string::npos; at = page.find("<form ", at + 1)) {
    const std::size_t tagEnd = page.find('>', at);
    const std::size_t end = page.find("</form>", tagEnd);
    const std::string tag = page.substr(at, tagEnd - at);
    const std::string body = page.substr(tagEnd + 1, end - tagEnd - 1);
    PageForm form;
    form.method = Attribute(tag, "method");
    form.action = Attribute(tag, "action");
    for (std::size_t i = body.find('<'); i != std::string::npos; i = body.find('<', i + 1)) {
      const std::size_t close = body.find('>', i);
      const std::string inner = body.substr(i, close - i);
      if (inner.starts_with("<input")) {
        const std::string type = Attribute(inner, "type");
        const std::string name = Attribute(inner, "name");
        const std::string value = Attribute(inner, "value");
        if (type == "submit") {
          form.submits.emplace_back(name, value);
        } else if (type == "checkbox") {
          if (HasBareAttribute(inner, "checked")) form.fields.emplace_back(name, value);
        } else {
          form.fields.emplace_back(name, value);
        }
      } else if (inner.starts_with("<textarea")) {
        const std::size_t stop = body.find("</textarea>", close);
        form.fields.emplace_back(Attribute(inner, "name"), Unescape(body.substr(close + 1, stop - close - 1)));
      } else if (inner.starts_with("<select")) {
        Select select{Attribute(inner, "name"), {}};
        const std::size_t stop = body.find("</select>", close);
        for (std::size_t o = body.find("<option", close); o != std::string::npos && o < stop;
             o = body.find("<option", o + 1)) {
          const std::size_t oClose = body.find('>', o);
          const std::size_t next = body.find('<', oClose);
          select.options.emplace_back(Attribute(body.substr(o, oClose - o), "value"),
                                      body.substr(oClose + 1, next - oClose - 1));
        }
        if (!select.options.empty()) form.fields.emplace_back(select.name, select.options.front().first);
        form.selects.push_back(std::move(select));
      }
    }
    forms.push_back(std::move(form));
  }
  return forms;
}

// The forms whose submit buttons include one with that label.
inline std::vector<PageForm> FormsWithButton(const std::string& page, const std::string& label) {
  std::vector<PageForm> out;
  for (PageForm& f : FormsOf(page)) {
    if (f.HasSubmit(label)) out.push_back(std::move(f));
  }
  return out;
}

}  // namespace chorwell::testing
