// Small pieces of HTTP the handlers share: the decoded request path, query and form
// values, cookies, plain-text answers, redirects and Set-Cookie lines.
//
// Everything is parsed by hand from the request (no std::regex on outside text). Pure
// functions over one request or response; safe from any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace httplib {
struct Request;
struct Response;
}  // namespace httplib

namespace chorwell {

// Name/value pairs of a query string or form body, in their order.
class FormValues {
 public:
  // Parses "a=1&b=%ED%95%9C"; "+" is a space; a pair with a malformed escape is skipped.
  // fromOldBrowser: the values come from a classic page, and a browser sends a form in the
  // character set of its page: EUC-KR, or UTF-8 when the page fell back to it. A value that
  // reads as UTF-8 Hangul is kept; any other value that is EUC-KR text becomes UTF-8.
  static FormValues Parse(std::string_view encoded, bool fromOldBrowser = false);
  // The first value of the name, "" when absent.
  std::string Get(std::string_view name) const;
  bool Has(std::string_view name) const;

 private:
  std::vector<std::pair<std::string, std::string>> pairs_;
};

// The percent-decoded path of the request target (without the query); nullopt when the
// target's path is not valid percent-encoding.
std::optional<std::string> DecodedPath(const httplib::Request& req);

// The {id} of a route such as "/post/{id}": what follows prefix in the decoded path, as a
// whole decimal integer with an optional sign; nullopt for anything else, or when the path
// does not start with prefix.
std::optional<std::int64_t> RouteId(std::string_view path, std::string_view prefix);

// The query values; for an old browser (DetectDevice) read as FormValues::Parse describes.
FormValues QueryValues(const httplib::Request& req);

// The values of a POST/PUT/PATCH body (urlencoded or multipart), followed by those of the
// query string, so a body value wins over a query value of the same name. Urlencoded values
// from an old browser are read as FormValues::Parse describes.
class RequestForm {
 public:
  explicit RequestForm(const httplib::Request& req);
  std::string Get(std::string_view name) const;

 private:
  const httplib::Request& req_;
  FormValues body_;
  FormValues query_;
};

// The first cookie of that name in the request's Cookie headers (surrounding double
// quotes removed).
std::optional<std::string> CookieValue(const httplib::Request& req, std::string_view name);

// A complete plain-text answer with that status and exactly that body.
void WriteText(httplib::Response& res, int status, std::string_view body);
void Redirect(httplib::Response& res, int status, const std::string& location);
void AddSetCookie(httplib::Response& res, const std::string& cookie);

// "Wed, 21 Oct 2015 07:28:00 GMT" for the Expires attribute.
std::string HttpDate(std::int64_t unixSeconds);

}  // namespace chorwell
