// The parsed page templates of the web board.
//
// A TemplateSet holds every page template by name ("unified/board.html",
// "classic/post.html") with the shared partials (head_css, header, footer) already spliced
// in, parsed once (mustache.h). Values are HTML-escaped with entities every browser
// knows; {{{x}}} inserts markup that C++ built and escaped itself.
//
// Thread-safety: a set is immutable once built and is shared through
// std::shared_ptr<const TemplateSet>; rendering only reads the parsed trees.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "core/error.h"
#include "web/mustache.h"
#include "web/view_model.h"

namespace chorwell {

class TemplateSet {
 public:
  using Texts = std::map<std::string, std::string, std::less<>>;

  // The embedded tree "templates/": unified/*.html and classic/*.html are templates named by
  // their path in the tree, partials/<name>.html the partials, plus the pages that share
  // another page's text (AddSharedTexts).
  static Result<std::shared_ptr<const TemplateSet>> LoadEmbedded();
  static Result<std::shared_ptr<const TemplateSet>> FromTexts(const Texts& templates, const Texts& partials);
  // The texts LoadEmbedded parses: every embedded page with its partials spliced in.
  static Result<Texts> EmbeddedTexts();
  // Adds the pages whose text is another page's, where that page exists and there is no
  // text of their own: "unified/edit.html" is "unified/write.html"; old browsers get the
  // unified profile and comment-history bodies as "classic/profile.html" and
  // "classic/user_comments.html".
  static void AddSharedTexts(Texts& templates);

  TemplateSet(const TemplateSet&) = delete;
  TemplateSet& operator=(const TemplateSet&) = delete;
  ~TemplateSet();

  bool Has(std::string_view name) const;
  // The whole page, or an error naming what failed.
  Result<std::string> Render(std::string_view name, const View& data) const;

 private:
  TemplateSet() = default;
  std::map<std::string, MustacheTemplate, std::less<>> templates_;
};

}  // namespace chorwell
