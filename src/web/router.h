// The web board's route table: path patterns to handlers.
//
// A pattern ending in "/" matches its whole subtree, any other pattern only that exact
// path; the longest matching pattern wins, so "/" receives whatever nothing else claims.
// Every HTTP method reaches the handler, which checks the method itself. Built once per
// server start and then only read; safe for concurrent Match calls.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace httplib {
struct Request;
struct Response;
}  // namespace httplib

namespace chorwell {

// path is the request's decoded path.
using RouteHandler = std::function<void(const httplib::Request&, httplib::Response&, const std::string& path)>;

class Router {
 public:
  void Handle(std::string pattern, RouteHandler handler);
  // The handler of the longest matching pattern, or nullptr.
  const RouteHandler* Match(std::string_view path) const;

 private:
  struct Route {
    std::string pattern;
    RouteHandler handler;
  };
  std::vector<Route> routes_;
};

}  // namespace chorwell
