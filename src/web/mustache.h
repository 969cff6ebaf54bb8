// The mustache engine of the page templates: a template parsed once into a tree, then
// rendered from a View straight into the output text.
//
// The dialect is the one the templates were written for (kainjow mustache): {{name}}
// (HTML-escaped), {{{name}}} and {{& name}} (as they are), {{#name}}...{{/name}} (once for
// true, an object or a text, empty or not, once per item for a non-empty list, never for
// false, an empty list or a missing name), {{^name}}...{{/name}} (only for those three),
// {{! comments}}, dotted names (looked up whole in each enclosing context from the
// innermost out) and "." for the current item. A template line that holds a section tag
// and renders to nothing but spaces and tabs is left out together with its line break.
// Partial tags must already be spliced in; set-delimiter tags are refused.
//
// Thread-safety: a parsed template is immutable; any number of threads may render it.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "web/view_model.h"

namespace chorwell {

class MustacheTemplate {
 public:
  static Result<MustacheTemplate> Parse(std::string_view text);

  MustacheTemplate(MustacheTemplate&&) noexcept;
  MustacheTemplate& operator=(MustacheTemplate&&) noexcept;
  ~MustacheTemplate();

  // Appends the rendered page to out.
  void Render(const View& data, std::string& out) const;
  // A guess at the size of a rendered page, for reserving the output.
  std::size_t SizeHint() const { return sizeHint_; }

  struct Node;

 private:
  MustacheTemplate();
  std::vector<Node> nodes_;
  std::size_t sizeHint_ = 0;
};

}  // namespace chorwell
