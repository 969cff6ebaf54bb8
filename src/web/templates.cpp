/*
 * Builds TemplateSets from the embedded resource tree. Unified and classic pages are collected
 * under folder-prefixed names and partials under bare names, then the shared-text pages are added.
 * Each page then has its {{> name}} tags replaced recursively and is parsed into a
 * MustacheTemplate. EmbeddedTexts does the same collecting and splicing but stops before parsing.
 * Any splice or parse failure rejects the whole set with the page's name in the message.
 */
#include "web/templates.h"

#include <utility>

#include "core/resources.h"
#include "core/text.h"
#include "web/view_helpers.h"

namespace chorwell {
namespace {

constexpr std::string_view kRoot = "templates";
constexpr int kMaxPartialDepth = 8;

// Replaces every {{> name}} by the partial's text (partials may use partials).
Result<std::string> SplicePartials(std::string_view text, const TemplateSet::Texts& partials, int depth) {
  // The page itself is depth 0; a partial chain reaching depth 9 fails, which also ends a partial
  // that includes itself instead of recursing forever.
  if (depth > kMaxPartialDepth) return Fail("partials nest too deeply");
  std::string out;
  out.reserve(text.size());
  std::size_t pos = 0;
  while (true) {
    const std::size_t open = text.find("{{>", pos);
    if (open == std::string_view::npos) break;
    // The search starts after "{{>", so the closing braces must follow the opening ones.
    const std::size_t close = text.find("}}", open + 3);
    if (close == std::string_view::npos) return Fail("unclosed partial tag");
    // Trimmed, so "{{> header }}" and "{{>header}}" name the same partial.
    const std::string name = text::Trim(text.substr(open + 3, close - open - 3));
    const auto it = partials.find(name);
    if (it == partials.end()) return Fail("unknown partial \"" + name + "\"");
    auto inner = SplicePartials(it->second, partials, depth + 1);
    // The error of the innermost failing partial is passed up unchanged.
    if (!inner) return inner;
    out.append(text.substr(pos, open - pos));
    out += *inner;
    // Scanning resumes after the tag; the spliced text is not rescanned here because its own
    // partials were already replaced in the recursive call.
    pos = close + 2;
  }
  out.append(text.substr(pos));
  return out;
}

// Collects the embedded files below templates/<folder>/ as name -> text.
void CollectFolder(std::string_view folder, bool keepFolderInName, TemplateSet::Texts& out) {
  const std::string prefix = std::string(kRoot) + "/" + std::string(folder) + "/";
  auto names = resources::ListDir(std::string(kRoot) + "/" + std::string(folder));
  // A missing folder adds nothing and reports nothing.
  if (!names) return;
  for (const auto& file : *names) {
    if (!text::EndsWith(file, ".html")) continue;
    const auto data = resources::Find(prefix + file);
    if (!data) continue;
    // Example: "board.html" in unified becomes "unified/board.html"; in partials it becomes
    // "header"-style bare names by cutting the five characters of ".html".
    std::string name = keepFolderInName ? std::string(folder) + "/" + file : file.substr(0, file.size() - 5);
    // emplace keeps the first text should a name repeat.
    out.emplace(std::move(name), std::string(*data));
  }
}

}  // namespace

void TemplateSet::AddSharedTexts(Texts& templates) {
  // (page, the page whose text it is)
  static constexpr std::pair<std::string_view, std::string_view> kShared[] = {
      {"unified/edit.html", "unified/write.html"},
      {"classic/profile.html", "unified/profile.html"},
      {"classic/user_comments.html", "unified/user_comments.html"},
  };
  for (const auto& [page, source] : kShared) {
    const auto it = templates.find(source);
    // emplace does not overwrite, so a page with its own text keeps it; a missing source adds
    // nothing.
    if (it != templates.end()) templates.emplace(std::string(page), it->second);
  }
}

TemplateSet::~TemplateSet() = default;

Result<std::shared_ptr<const TemplateSet>> TemplateSet::LoadEmbedded() {
  Texts templates;
  Texts partials;
  CollectFolder("unified", true, templates);
  CollectFolder("classic", true, templates);
  CollectFolder("partials", false, partials);
  // Shared pages are added before splicing, so they get their partials like any other page.
  AddSharedTexts(templates);
  return FromTexts(templates, partials);
}

Result<TemplateSet::Texts> TemplateSet::EmbeddedTexts() {
  Texts templates;
  Texts partials;
  CollectFolder("unified", true, templates);
  CollectFolder("classic", true, templates);
  CollectFolder("partials", false, partials);
  AddSharedTexts(templates);
  Texts spliced;
  for (const auto& [name, raw] : templates) {
    auto text = SplicePartials(raw, partials, 0);
    if (!text) return FailWrap("template " + name, text.error());
    spliced.emplace(name, std::move(*text));
  }
  return spliced;
}

Result<std::shared_ptr<const TemplateSet>> TemplateSet::FromTexts(const Texts& templates, const Texts& partials) {
  // Plain new because the constructor is private, which std::make_shared cannot reach.
  std::shared_ptr<TemplateSet> set(new TemplateSet());
  for (const auto& [name, raw] : templates) {
    auto text = SplicePartials(raw, partials, 0);
    if (!text) return FailWrap("template " + name, text.error());
    auto parsed = MustacheTemplate::Parse(*text);
    // The parse error is prefixed with the page name so the failing template can be found.
    if (!parsed) return Fail("template " + name + ": " + parsed.error().message);
    set->templates_.emplace(name, std::move(*parsed));
  }
  return std::shared_ptr<const TemplateSet>(std::move(set));
}

bool TemplateSet::Has(std::string_view name) const { return templates_.find(name) != templates_.end(); }

Result<std::string> TemplateSet::Render(std::string_view name, const View& data) const {
  const auto it = templates_.find(name);
  if (it == templates_.end()) return Fail("no template named \"" + std::string(name) + "\"");
  std::string out;
  // Reserving the hint avoids repeated growth while the page is appended.
  out.reserve(it->second.SizeHint());
  it->second.Render(data, out);
  return out;
}

}  // namespace chorwell
