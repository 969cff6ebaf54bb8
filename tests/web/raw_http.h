// A raw HTTP/1.1 client over one TCP connection, for requests that a normal client would
// tidy up (malformed request lines, broken escapes, wrong lengths, half-sent heads), and
// the process figures the load tests compare (open descriptors, threads).
//
// Every wait has a time-out (SO_RCVTIMEO/SO_SNDTIMEO), so a server that never answers
// fails the test instead of hanging it.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "core/text.h"

namespace chorwell::testing {

struct RawResponse {
  int status = 0;
  std::map<std::string, std::string> headers;  // names in lower case
  std::string body;
  std::string header(const std::string& name) const {
    const auto it = headers.find(name);
    return it == headers.end() ? "" : it->second;
  }
};

class RawConnection {
 public:
  explicit RawConnection(int port, int timeoutSeconds = 15) : fd_(::socket(AF_INET, SOCK_STREAM, 0)) {
    timeval tv{timeoutSeconds, 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof(tv));
    ::setsockopt(fd_, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof(tv));
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0;
  }
  ~RawConnection() {
    if (fd_ >= 0) ::close(fd_);
  }
  RawConnection(const RawConnection&) = delete;
  RawConnection& operator=(const RawConnection&) = delete;

  bool connected() const { return connected_; }

  bool Send(std::string_view bytes) {
    while (!bytes.empty()) {
      const ssize_t sent = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
      if (sent <= 0) return false;
      bytes.remove_prefix(static_cast<std::size_t>(sent));
    }
    return true;
  }
  // Ends the client's side: the server reads the end of the stream after what was sent.
  void EndSending() { ::shutdown(fd_, SHUT_WR); }

  // Reads one response (Content-Length, chunked, or up to the end of the connection);
  // nullopt when none arrives whole before the time-out or the end.
  std::optional<RawResponse> Read() {
    std::size_t headEnd = std::string::npos;
    while ((headEnd = buffer_.find("\r\n\r\n")) == std::string::npos) {
      if (!fill()) return std::nullopt;
    }
    RawResponse res;
    const std::string head = buffer_.substr(0, headEnd);
    buffer_.erase(0, headEnd + 4);
    const auto lines = text::Split(head, "\r\n");
    if (lines.empty() || !lines[0].starts_with("HTTP/1.")) return std::nullopt;
    res.status = std::atoi(lines[0].substr(lines[0].find(' ') + 1).c_str());
    for (std::size_t i = 1; i < lines.size(); ++i) {
      const std::size_t colon = lines[i].find(':');
      if (colon == std::string::npos) continue;
      res.headers[text::ToLowerAscii(lines[i].substr(0, colon))] = std::string(text::TrimView(lines[i].substr(colon + 1)));
    }
    if (res.headers.contains("content-length")) {
      const std::size_t length = std::stoul(res.header("content-length"));
      while (buffer_.size() < length) {
        if (!fill()) return std::nullopt;
      }
      res.body = buffer_.substr(0, length);
      buffer_.erase(0, length);
    } else if (text::ToLowerAscii(res.header("transfer-encoding")) == "chunked") {
      for (;;) {
        std::size_t lineEnd;
        while ((lineEnd = buffer_.find("\r\n")) == std::string::npos) {
          if (!fill()) return std::nullopt;
        }
        const std::size_t size = std::stoul(buffer_.substr(0, lineEnd), nullptr, 16);
        while (buffer_.size() < lineEnd + 2 + size + 2) {
          if (!fill()) return std::nullopt;
        }
        res.body += buffer_.substr(lineEnd + 2, size);
        buffer_.erase(0, lineEnd + 2 + size + 2);
        if (size == 0) break;
      }
    } else {
      while (fill()) {
      }
      res.body = std::move(buffer_);
      buffer_.clear();
    }
    return res;
  }

  // Sends the request and reads its answer.
  std::optional<RawResponse> Exchange(std::string_view request) {
    if (!connected_ || !Send(request)) return std::nullopt;
    return Read();
  }

 private:
  bool fill() {
    char chunk[16384];
    const ssize_t got = ::recv(fd_, chunk, sizeof(chunk), 0);
    if (got <= 0) return false;
    buffer_.append(chunk, static_cast<std::size_t>(got));
    return true;
  }

  int fd_;
  bool connected_ = false;
  std::string buffer_;
};

// The number of open file descriptors of this process.
inline std::size_t OpenDescriptorCount() {
  std::size_t n = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) ++n;
  return n;
}

// The number of threads of this process ("Threads:" of /proc/self/status).
inline std::size_t ThreadCount() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.starts_with("Threads:")) return std::stoul(line.substr(8));
  }
  return 0;
}

// Raises this process's soft limit of open files to at least `wanted` (within the hard limit).
inline void RaiseOpenFileLimitTo(rlim_t wanted) {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur >= wanted) return;
  limit.rlim_cur = limit.rlim_max == RLIM_INFINITY ? wanted : std::min(wanted, limit.rlim_max);
  ::setrlimit(RLIMIT_NOFILE, &limit);
}

}  // namespace chorwell::testing
