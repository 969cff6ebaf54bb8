#include "llm/http_client.h"

#include <curl/curl.h>

#include <climits>
#include <cstdlib>
#include <memory>

namespace chorwell {
namespace {

// libcurl's process-wide set-up, done once before the first handle.
bool InitCurlOnce() {
  static const bool ok = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
  return ok;
}

struct Transfer {
  bool keepBody = true;
  bool headersDone = false;
  std::string body;
};

std::size_t OnBody(char* data, std::size_t size, std::size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  if (t->keepBody) t->body.append(data, size * count);
  return size * count;
}

// The blank line that closes a header block means the answer's head is complete.
std::size_t OnHeader(char* data, std::size_t size, std::size_t count, void* user) {
  const std::size_t n = size * count;
  if (n == 2 && data[0] == '\r' && data[1] == '\n') static_cast<Transfer*>(user)->headersDone = true;
  if (n == 1 && data[0] == '\n') static_cast<Transfer*>(user)->headersDone = true;
  return n;
}

// Loopback addresses never go through a proxy from the environment (the model server
// normally runs on the same machine); hosts the environment lists stay excluded too.
std::string NoProxyList() {
  std::string list = "localhost,127.0.0.1,::1";
  for (const char* name : {"no_proxy", "NO_PROXY"}) {
    if (const char* v = std::getenv(name); v && *v) {
      list += ',';
      list += v;
    }
  }
  return list;
}

using CurlHandle = std::unique_ptr<CURL, decltype(&curl_easy_cleanup)>;
using HeaderList = std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)>;

}  // namespace

HttpPostResult PostJson(const std::string& url, const std::string& body, std::chrono::milliseconds timeout,
                        bool keepBody) {
  HttpPostResult result;
  if (!InitCurlOnce()) {
    result.failure = HttpPostResult::Failure::kTransport;
    result.error = "libcurl initialisation failed";
    return result;
  }
  CurlHandle curl(curl_easy_init(), &curl_easy_cleanup);
  if (!curl) {
    result.failure = HttpPostResult::Failure::kTransport;
    result.error = "libcurl handle could not be created";
    return result;
  }
  HeaderList headers(curl_slist_append(nullptr, "Content-Type: application/json"), &curl_slist_free_all);
  // curl would otherwise add "Expect: 100-continue" to large bodies.
  if (headers) curl_slist_append(headers.get(), "Expect:");

  Transfer transfer;
  transfer.keepBody = keepBody;
  char errorText[CURL_ERROR_SIZE] = {0};
  const long timeoutMs = timeout.count() <= 0 ? 0L
                         : timeout.count() >= LONG_MAX ? LONG_MAX
                                                       : static_cast<long>(timeout.count());
  const std::string noProxy = NoProxyList();

  CURL* h = curl.get();
  curl_easy_setopt(h, CURLOPT_URL, url.c_str());
  curl_easy_setopt(h, CURLOPT_POST, 1L);
  curl_easy_setopt(h, CURLOPT_POSTFIELDS, body.data());
  curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());
  curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, timeoutMs);
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_NOPROXY, noProxy.c_str());
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errorText);
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &OnBody);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &transfer);
  curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, &OnHeader);
  curl_easy_setopt(h, CURLOPT_HEADERDATA, &transfer);

  const CURLcode code = curl_easy_perform(h);
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &result.status);
  result.body = std::move(transfer.body);
  if (code != CURLE_OK) {
    // Running out of time is "no complete answer within the time-out" whether or not the
    // headers had come: a body that trickles in past the time-out counts as no answer.
    const bool bodyFailed = transfer.headersDone && code != CURLE_OPERATION_TIMEDOUT;
    result.failure = bodyFailed ? HttpPostResult::Failure::kBody : HttpPostResult::Failure::kTransport;
    result.error = errorText[0] ? std::string(errorText) : std::string(curl_easy_strerror(code));
  }
  return result;
}

}  // namespace chorwell
