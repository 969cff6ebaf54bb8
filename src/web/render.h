// renderTemplate: one page from a page name and its view model, whole and in memory.
//
// The family comes from the view's "Device" ("old" when missing): "<device>/<page>" when
// the set has it, else "classic/<page>". Old browsers get the page converted to EUC-KR
// (UTF-8 with a warning line when a character has no EUC-KR code); everyone else UTF-8
// with Content-Language "ko". Every failure becomes a complete 500 answer. Pure apart
// from its log lines; safe from any thread.
#pragma once

#include <string>
#include <string_view>

#include "web/templates.h"
#include "web/view_model.h"

namespace httplib {
struct Response;
}

namespace chorwell {

struct RenderedPage {
  int status = 200;
  std::string contentType;
  std::string contentLanguage;  // empty: no header
  std::string body;
};

RenderedPage RenderPage(const TemplateSet& templates, std::string_view page, const View& data);

// Writes RenderPage's result into the response (Content-Length is always exact).
void renderTemplate(httplib::Response& res, const TemplateSet& templates, std::string_view page, const View& data);

}  // namespace chorwell
