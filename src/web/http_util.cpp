/*
 * Parses the request pieces that handlers need straight from the raw target and headers. The
 * target is split at '?'. Query strings and urlencoded bodies go through FormValues::Parse, which
 * passes each value through FromOldBrowserCharset when the User-Agent marks an old browser.
 * RequestForm looks a name up in the parsed body, then in the multipart parts, then in the query.
 * The rest fills in responses and formats dates.
 */
#include "web/http_util.h"

#include <httplib.h>

#include <algorithm>
#include <chrono>

#include <fmt/format.h>

#include "core/text.h"
#include "web/euckr.h"
#include "web/themes.h"
#include "web/view_helpers.h"

namespace chorwell {
namespace {

// Everything before the first '?' is the path, including any '#'; a target without '?' is all
// path.
std::string_view PathPart(std::string_view target) {
  const std::size_t q = target.find('?');
  return q == std::string_view::npos ? target : target.substr(0, q);
}

// For "/list?page=2#top" the query is "page=2"; without '?' the view is empty and parses to no
// values.
std::string_view QueryPart(std::string_view target) {
  const std::size_t q = target.find('?');
  if (q == std::string_view::npos) return {};
  std::string_view query = target.substr(q + 1);
  const std::size_t hash = query.find('#');
  return hash == std::string_view::npos ? query : query.substr(0, hash);
}

// Only these methods get their body read as a form.
bool HasBody(const httplib::Request& req) {
  return req.method == "POST" || req.method == "PUT" || req.method == "PATCH";
}

bool FromOldBrowser(const httplib::Request& req) {
  return DetectDevice(req.get_header_value("User-Agent")) == DeviceType::Old;
}

bool IsAscii(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

bool HasHangul(std::string_view utf8) {
  const std::vector<char32_t> cps = text::DecodeUtf8(utf8);
  return std::any_of(cps.begin(), cps.end(), [](char32_t cp) {
    // Hangul syllables, compatibility jamo and conjoining jamo.
    return (cp >= 0xAC00 && cp <= 0xD7A3) || (cp >= 0x3131 && cp <= 0x318E) || (cp >= 0x1100 && cp <= 0x11FF);
  });
}

// A value from an old browser, as UTF-8. EUC-KR and UTF-8 bytes can coincide: UTF-8 Hangul
// often pairs up as EUC-KR characters, and a short EUC-KR text can form valid UTF-8 (of
// Latin, Greek or Cyrillic letters, never of Hangul). A value that reads as UTF-8 Hangul
// stays UTF-8; any other value that is EUC-KR text is read as EUC-KR.
std::string FromOldBrowserCharset(std::string value) {
  // ASCII bytes mean the same in both encodings, so no decision is needed.
  if (IsAscii(value)) return value;
  auto decoded = convertFromEUCKR(value);
  // Bytes that are not EUC-KR text are kept exactly as received.
  if (!decoded) return value;
  if (text::IsValidUtf8(value) && HasHangul(value)) return value;
  return std::move(*decoded);
}

bool IsUrlEncoded(const httplib::Request& req) {
  // Lowercased prefix test, so "Application/X-WWW-Form-Urlencoded; charset=euc-kr" still matches.
  const std::string type = text::ToLowerAscii(req.get_header_value("Content-Type"));
  return type.starts_with("application/x-www-form-urlencoded");
}

}  // namespace

FormValues FormValues::Parse(std::string_view encoded, bool fromOldBrowser) {
  FormValues values;
  // For "a=1&&b": "a=1" gives a/1, the empty pair is skipped, and "b" without '=' gives name b
  // with value "".
  for (std::string_view rest = encoded; !rest.empty();) {
    const std::size_t amp = rest.find('&');
    const std::string_view pair = rest.substr(0, amp);
    rest = amp == std::string_view::npos ? std::string_view{} : rest.substr(amp + 1);
    if (pair.empty()) continue;
    const std::size_t eq = pair.find('=');
    std::string name;
    std::string value;
    // A pair whose name or value fails to decode is dropped entirely.
    if (!PercentDecode(pair.substr(0, eq), true, name)) continue;
    if (eq != std::string_view::npos && !PercentDecode(pair.substr(eq + 1), true, value)) continue;
    // Only values are converted; names stay as decoded.
    if (fromOldBrowser) value = FromOldBrowserCharset(std::move(value));
    values.pairs_.emplace_back(std::move(name), std::move(value));
  }
  return values;
}

// The first pair with that name wins. An absent name and an empty value both give "", so use Has
// to tell them apart.
std::string FormValues::Get(std::string_view name) const {
  for (const auto& [k, v] : pairs_) {
    if (k == name) return v;
  }
  return "";
}

bool FormValues::Has(std::string_view name) const {
  for (const auto& [k, v] : pairs_) {
    if (k == name) return true;
  }
  return false;
}

std::optional<std::string> DecodedPath(const httplib::Request& req) {
  std::string path;
  // The query is cut off before decoding, so an encoded "%3F" stays part of the path.
  if (!PercentDecode(PathPart(req.target), false, path)) return std::nullopt;
  return path;
}

// With prefix "/post/", "/post/42" gives 42; the remainder goes whole to text::ParseInt, which
// decides what it accepts.
std::optional<std::int64_t> RouteId(std::string_view path, std::string_view prefix) {
  if (!path.starts_with(prefix)) return std::nullopt;
  std::int64_t id = 0;
  if (!text::ParseInt(path.substr(prefix.size()), id)) return std::nullopt;
  return id;
}

FormValues QueryValues(const httplib::Request& req) {
  return FormValues::Parse(QueryPart(req.target), FromOldBrowser(req));
}

RequestForm::RequestForm(const httplib::Request& req) : req_(req), query_(QueryValues(req)) {
  // Multipart bodies are not parsed here; Get reads their parts from the request. req_ is a
  // reference, so a RequestForm must not outlive its request.
  if (HasBody(req) && IsUrlEncoded(req)) body_ = FormValues::Parse(req.body, FromOldBrowser(req));
}

std::string RequestForm::Get(std::string_view name) const {
  if (body_.Has(name)) return body_.Get(name);
  if (HasBody(req_) && req_.is_multipart_form_data()) {
    const std::string key(name);
    // Multipart content is returned raw, with no old-browser charset conversion.
    if (req_.has_file(key)) return req_.get_file_value(key).content;
  }
  return query_.Get(name);
}

std::optional<std::string> CookieValue(const httplib::Request& req, std::string_view name) {
  const std::size_t headers = req.get_header_value_count("Cookie");
  // Every Cookie header is scanned in order; the first match across all of them wins.
  for (std::size_t h = 0; h < headers; ++h) {
    const std::string line = req.get_header_value("Cookie", h);
    for (const std::string& part : text::Split(line, ";")) {
      const std::string_view item = text::TrimView(part);
      const std::size_t eq = item.find('=');
      if (eq == std::string_view::npos || text::TrimView(item.substr(0, eq)) != name) continue;
      std::string_view value = text::TrimView(item.substr(eq + 1));
      // 'a="x"' gives x; a lone '"' is kept, since stripping needs at least two characters.
      if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
      return std::string(value);
    }
  }
  return std::nullopt;
}

void WriteText(httplib::Response& res, int status, std::string_view body) {
  res.status = status;
  res.set_header("Content-Type", "text/plain; charset=utf-8");
  res.set_header("X-Content-Type-Options", "nosniff");
  res.body.assign(body);
}

// No body is set; any body already in res stays.
void Redirect(httplib::Response& res, int status, const std::string& location) {
  res.status = status;
  res.set_header("Location", location);
}

void AddSetCookie(httplib::Response& res, const std::string& cookie) { res.set_header("Set-Cookie", cookie); }

std::string HttpDate(std::int64_t unixSeconds) {
  using namespace std::chrono;
  static constexpr const char* kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                            "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  // HttpDate(0) gives "Thu, 01 Jan 1970 00:00:00 GMT". floor, unlike truncation, keeps days and
  // times right for negative seconds.
  const sys_seconds t{seconds(unixSeconds)};
  const auto day = floor<days>(t);
  const year_month_day ymd{day};
  const weekday wd{day};
  const hh_mm_ss hms{t - day};
  return fmt::format("{}, {:02} {} {:04} {:02}:{:02}:{:02} GMT", kDays[wd.c_encoding()],
                     static_cast<unsigned>(ymd.day()), kMonths[static_cast<unsigned>(ymd.month()) - 1],
                     static_cast<int>(ymd.year()), hms.hours().count(), hms.minutes().count(),
                     hms.seconds().count());
}

}  // namespace chorwell
