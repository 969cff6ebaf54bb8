// Fuzz target: the parts of a web request the board reads (web/http_util, web/router):
// the decoded path and its route, the {id} of the id routes, query values, form bodies
// (urlencoded, from new and old browsers), and cookies. The input is lines: the method,
// the request target, the Cookie header, the User-Agent, the Content-Type, and then the
// body (the rest of the input).
#include <httplib.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "core/text.h"
#include "fuzz_support.h"
#include "web/http_util.h"
#include "web/router.h"
#include "web/view_helpers.h"

using namespace chorwell;
using fuzz::Check;

namespace {

// The board's route patterns (WebServer::buildRoutes), and those that end in an {id}.
constexpr std::array<std::string_view, 20> kPatterns = {
    "/",         "/post/",   "/post/edit/", "/post/delete/", "/comment/edit/", "/comment/delete/", "/write",
    "/post/recommend/", "/login", "/logout", "/register", "/profile/", "/comments/user/", "/events/logs",
    "/account", "/settings", "/admin", "/members", "/console", "/api/settings/log-prompts"};
constexpr std::array<std::string_view, 6> kIdRoutes = {"/post/",          "/post/edit/",    "/post/delete/",
                                                       "/comment/edit/",  "/comment/delete/", "/post/recommend/"};

const Router& Routes() {
  static const Router router = [] {
    Router r;
    for (std::string_view pattern : kPatterns) {
      r.Handle(std::string(pattern), [pattern](const httplib::Request&, httplib::Response& res, const std::string&) {
        res.body = pattern;
      });
    }
    return r;
  }();
  return router;
}

// The pattern whose handler Match returns; the longest that matches.
void CheckRoute(const std::string& path) {
  const RouteHandler* handler = Routes().Match(path);
  // "/" catches every path that starts with a slash; the server answers the others itself.
  Check((handler != nullptr) == path.starts_with('/'), "route found for a path without a slash, or none with", path);
  if (handler == nullptr) return;
  httplib::Request req;
  httplib::Response res;
  (*handler)(req, res, path);
  const std::string& chosen = res.body;
  Check(chosen.ends_with('/') ? path.starts_with(chosen) : path == chosen, "route does not match the path", path);
  for (std::string_view other : kPatterns) {
    const bool matches = other.ends_with('/') ? path.starts_with(other) : path == other;
    Check(!matches || other.size() <= chosen.size(), "a longer route matches", path);
  }
}

void CheckIds(const std::string& path) {
  for (std::string_view prefix : kIdRoutes) {
    const auto id = RouteId(path, prefix);
    if (!id) continue;
    Check(path.starts_with(prefix), "id outside its route", path);
    std::int64_t again = 0;
    Check(text::ParseInt(std::string_view(path).substr(prefix.size()), again) && again == *id, "id differs", path);
  }
}

void CheckCookies(const httplib::Request& req) {
  for (const char* name : {"user_id", "viewed_posts"}) {
    const auto value = CookieValue(req, name);
    if (!value) continue;
    Check(value->find(';') == std::string::npos, "cookie value holds a separator", *value);
  }
}

void CheckPercentRoundTrip(std::string_view body) {
  std::string decoded;
  Check(PercentDecode(PercentEncode(body), false, decoded) && decoded == body, "percent encoding does not round-trip",
        body);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::QuietLog();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto fields = fuzz::Fields(fuzz::AsText(data, size), 6);
  httplib::Request req;
  req.method = std::string(fields[0]);
  req.target = std::string(fields[1]);
  req.headers.emplace("Cookie", std::string(fields[2]));
  if (!fields[3].empty()) req.headers.emplace("User-Agent", std::string(fields[3]));
  req.headers.emplace("Content-Type", std::string(fields[4]));
  req.body = std::string(fields[5]);

  if (const auto path = DecodedPath(req)) {
    CheckRoute(*path);
    CheckIds(*path);
  }
  const FormValues query = QueryValues(req);
  (void)query.Get("page");
  const RequestForm form(req);
  for (const char* name : {"title", "content", "parent_id", "cancel"}) (void)form.Get(name);
  CheckCookies(req);
  (void)FormValues::Parse(req.body, true).Get("content");
  CheckPercentRoundTrip(req.body);
  return 0;
}
