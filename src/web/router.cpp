/*
 * Keeps routes in registration order; each Match scans every route once.
 */
#include "web/router.h"

namespace chorwell {

void Router::Handle(std::string pattern, RouteHandler handler) {
  routes_.push_back(Route{std::move(pattern), std::move(handler)});
}

const RouteHandler* Router::Match(std::string_view path) const {
  const Route* best = nullptr;
  for (const auto& route : routes_) {
    const bool subtree = !route.pattern.empty() && route.pattern.back() == '/';
    const bool matches = subtree ? path.starts_with(route.pattern) : path == route.pattern;
    // Only a strictly longer pattern replaces the best, so on a tie the earlier route wins;
    // "/board/x" picks "/board/" over "/".
    if (matches && (best == nullptr || route.pattern.size() > best->pattern.size())) best = &route;
  }
  return best ? &best->handler : nullptr;
}

}  // namespace chorwell
