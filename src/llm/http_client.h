// A minimal blocking HTTP client for the chat-completions server, over libcurl.
//
// PostJson sends one POST with a JSON body and reads the whole answer within one
// whole-request time-out. It tells apart a failure before the answer's headers arrived
// (the server could not be reached or did not answer) and the end of the time-out at any
// point, from a failure while the body was being read (the connection broke). Each call uses its own curl handle, so calls may run on any threads at once.
#pragma once

#include <chrono>
#include <string>

namespace chorwell {

struct HttpPostResult {
  enum class Failure {
    kNone,       // complete answer
    kTransport,  // no complete answer in time: unreachable, refused, timed out, malformed answer
    kBody,       // the headers arrived but the body broke off before it was complete
  };
  Failure failure = Failure::kNone;
  std::string error;  // the library's description of the failure
  long status = 0;    // HTTP status, when the headers arrived
  std::string body;   // the body read (only when keepBody)
};

// POSTs body with "Content-Type: application/json" and no other header of our own.
// timeout covers the whole exchange. When keepBody is false the answer body is discarded.
HttpPostResult PostJson(const std::string& url, const std::string& body, std::chrono::milliseconds timeout,
                        bool keepBody);

}  // namespace chorwell
