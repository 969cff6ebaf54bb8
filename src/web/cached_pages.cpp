// Keeping and sending finished pages for visitors who are not logged in (see page_cache.h
// for when a kept page is still current).
#include <httplib.h>

#include "core/text.h"
#include "database/database.h"
#include "services/post_service.h"
#include "web/http_util.h"
#include "web/page_context.h"
#include "web/sessions.h"
#include "web/themes.h"
#include "web/web_server.h"

namespace chorwell {

std::optional<std::string> WebServer::pageCacheKey(const httplib::Request& req) const {
  if (req.method != "GET" || CookieValue(req, kSessionCookie)) return std::nullopt;
  const std::string_view device = DeviceName(DetectDevice(req.get_header_value("User-Agent")));
  std::string key;
  key.reserve(device.size() + 1 + req.target.size());
  key.append(device).append(" ").append(req.target);
  return key;
}

std::optional<PageStamp> WebServer::pageStamp(bool showsPendingViews) const {
  PageStamp stamp;
  // Read first: a change that lands while the page is rendered moves these on, so the
  // page is kept under readings that no later request can match.
  stamp.configGeneration = configGeneration_.load(std::memory_order_acquire);
  if (showsPendingViews) stamp.viewChanges = postService_.ViewCountChanges();
  const auto board = db_.GetDB();
  if (!board) return std::nullopt;
  const auto version = board->DataVersion();
  if (!version) return std::nullopt;
  stamp.board = board.get();
  stamp.dataVersion = *version;
  const CivilTime today = presentation_.load()->zone.ToCivil(clock_.Now());
  stamp.day = today.year * 10000 + today.month * 100 + today.day;
  return stamp;
}

void WebServer::keepPage(const std::string& key, const PageStamp& stamp, httplib::Response& res,
                         bool splitAtViewCount, std::int64_t storedViewCount, std::int64_t viewCount) {
  auto page = std::make_shared<CachedPage>();
  page->contentType = res.get_header_value("Content-Type");
  page->contentLanguage = res.get_header_value("Content-Language");
  page->storedViewCount = storedViewCount;
  if (splitAtViewCount) {
    for (const std::string& piece : text::Split(res.body, viewCountMarker_)) page->pieces.push_back(piece);
    res.body = page->Body(viewCount);
  } else {
    page->pieces.push_back(res.body);
  }
  if (res.status == 200) pageCache_.Store(key, stamp, std::move(page));
}

void WebServer::sendKeptPage(httplib::Response& res, const CachedPage& page, std::int64_t viewCount) {
  res.status = 200;
  if (!page.contentLanguage.empty()) res.set_header("Content-Language", page.contentLanguage);
  res.set_header("Content-Type", page.contentType);
  res.body = page.Body(viewCount);
}

void WebServer::configurationChanged() { configGeneration_.fetch_add(1, std::memory_order_acq_rel); }

}  // namespace chorwell
