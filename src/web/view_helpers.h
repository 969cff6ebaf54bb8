// The helpers the pages need, applied in C++ while a handler builds its view model:
// escaping for HTML text and attributes, nl2br markup, percent-encoding of URL parts, the
// page-number window of a paging bar. Pure functions; safe from any thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace chorwell {

// &, <, >, " and ' as &amp; &lt; &gt; &#34; &#39; (entities every browser knows).
std::string HtmlEscape(std::string_view s);
// The same, appended to out.
void AppendHtmlEscaped(std::string& out, std::string_view s);

// The text HTML-escaped, then every line break ("\n", or "\r\n" as one) as "<br>".
std::string nl2br(std::string_view s);

// Percent-encodes every byte except the unreserved ASCII characters A-Z a-z 0-9 - . _ ~, so
// the result is safe as one path segment or one query value.
std::string PercentEncode(std::string_view s);

// Decodes %XX sequences (and, when plusIsSpace, "+" as a space). False on a malformed
// sequence.
bool PercentDecode(std::string_view s, bool plusIsSpace, std::string& out);

// start, start+1, ..., end; empty when start > end.
std::vector<std::int64_t> Iterate(std::int64_t start, std::int64_t end);

// The numbered links of a paging bar: page-2 .. page+2 clipped to 1 .. totalPages.
std::vector<std::int64_t> PageWindow(std::int64_t page, std::int64_t totalPages);

}  // namespace chorwell
