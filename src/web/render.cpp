/*
 * Picks the template by the view's device family with a "classic/" fallback, renders it through
 * the TemplateSet, and packs status, content type, language and body into a RenderedPage.
 * renderTemplate copies that into an httplib response. Data that is not an object and failed
 * renders both become 500 plain-text answers.
 */
#include "web/render.h"

#include <httplib.h>

#include "core/logger.h"
#include "web/euckr.h"

namespace chorwell {
namespace {

constexpr const char* kUtf8Html = "text/html; charset=utf-8";

RenderedPage PlainError(std::string body) { return RenderedPage{500, "text/plain; charset=utf-8", "", std::move(body)}; }

std::string DeviceOf(const View& data) {
  const View* device = data.get("Device");
  // A missing, non-string or empty Device all count as "old", which also selects the EUC-KR path
  // below.
  if (device == nullptr || !device->is_string() || device->string_value().empty()) return "old";
  return device->string_value();
}

}  // namespace

RenderedPage RenderPage(const TemplateSet& templates, std::string_view page, const View& data) {
  if (!data.is_object()) {
    Log("[ERROR] Invalid data type for template");
    return PlainError("Internal Server Error");
  }
  const std::string device = DeviceOf(data);
  std::string name = device + "/" + std::string(page);
  // The fallback is not checked; when it is absent too, Render fails and the answer is the 500
  // "Template Error".
  if (!templates.Has(name)) name = "classic/" + std::string(page);

  auto html = templates.Render(name, data);
  if (!html) {
    Log("[ERROR] Template execution failed ({}): {}", name, html.error().message);
    return PlainError("Template Error: " + name + " - " + html.error().message);
  }

  if (device == "old") {
    auto converted = convertToEUCKR(*html);
    if (converted) return RenderedPage{200, "text/html; charset=euc-kr", "", std::move(*converted)};
    Log("[WARN] EUC-KR conversion failed, fallback to UTF-8: {}", converted.error().message);
    // The fallback answer is still 200, but UTF-8 and without Content-Language.
    return RenderedPage{200, kUtf8Html, "", std::move(*html)};
  }
  return RenderedPage{200, kUtf8Html, "ko", std::move(*html)};
}

void renderTemplate(httplib::Response& res, const TemplateSet& templates, std::string_view page, const View& data) {
  RenderedPage rendered = RenderPage(templates, page, data);
  res.status = rendered.status;
  // An empty language means no header at all.
  if (!rendered.contentLanguage.empty()) res.set_header("Content-Language", rendered.contentLanguage);
  res.set_header("Content-Type", rendered.contentType);
  res.body = std::move(rendered.body);
}

}  // namespace chorwell
