// View models: the plain data a page template is rendered from.
//
// A View is a kainjow mustache value (object, list, text or flag). Handlers build one per
// request from records, with every helper result (formatted dates, nl2br markup,
// percent-encoded URL parts, theme colours) already computed, because mustache templates
// have no functions. Numbers are carried as decimal text. Values; no sharing.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <kainjow/mustache.hpp>

#include "models/records.h"
#include "web/themes.h"

namespace chorwell {

using View = kainjow::mustache::data;
using ViewList = kainjow::mustache::list;

inline View Num(std::int64_t n) { return View(std::to_string(n)); }
inline View Flag(bool b) { return View(b); }
inline View Text(std::string s) { return View(std::move(s)); }
inline View ListView(const ViewList& items) { return View(items); }

View ConfigView(const BBSConfig& config);
View ColorsView(const ThemeColors& colors);
// The member as pages see it (never the password hash).
View UserView(const User& user);

}  // namespace chorwell
