// A plain-socket client of the live log stream for tests: sends one GET with a cookie,
// reads the answer's head, then decodes the chunked body into server-sent events on
// demand. Reading only when asked lets a test play a console that stops reading.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace chorwell::testing {

class EventStreamClient {
 public:
  // receiveBuffer > 0 shrinks the socket's receive buffer (set before connecting), so a
  // console that stops reading fills up after little data.
  EventStreamClient(int port, const std::string& cookie, const std::string& path = "/events/logs",
                    int receiveBuffer = 0)
      : fd_(socket(AF_INET, SOCK_STREAM, 0)) {
    if (receiveBuffer > 0) setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof(receiveBuffer));
    // A guard against a hanging test, not a measurement: a read that waits this long fails.
    timeval guard{30, 0};
    setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &guard, sizeof(guard));
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0) return;
    std::string request = "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nUser-Agent: Mozilla/5.0 Chrome/120.0\r\n";
    if (!cookie.empty()) request += "Cookie: " + cookie + "\r\n";
    request += "\r\n";
    connected_ = send(fd_, request.data(), request.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(request.size());
  }
  ~EventStreamClient() { Close(); }
  EventStreamClient(const EventStreamClient&) = delete;
  EventStreamClient& operator=(const EventStreamClient&) = delete;

  bool connected() const { return connected_; }
  void Close() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
  }

  // The status line and headers ("" when the connection ended first).
  std::string ReadHead() {
    while (raw_.find("\r\n\r\n") == std::string::npos) {
      if (!fill()) return "";
    }
    const std::size_t end = raw_.find("\r\n\r\n") + 4;
    std::string head = raw_.substr(0, end);
    raw_.erase(0, end);
    chunked_ = head.find("Transfer-Encoding: chunked") != std::string::npos;
    if (!chunked_) {
      const std::size_t at = head.find("Content-Length: ");
      if (at != std::string::npos) contentLength_ = std::strtoull(head.c_str() + at + 16, nullptr, 10);
    }
    return head;
  }

  // The body of a plain (not chunked) answer, such as a refusal.
  std::string ReadBody() {
    while (raw_.size() < contentLength_) {
      if (!fill()) break;
    }
    return raw_.substr(0, contentLength_);
  }

  // The data of the next event (comments skipped); nullopt once the stream has ended.
  std::optional<std::string> NextEvent() {
    while (true) {
      const std::size_t end = body_.find("\n\n");
      if (end != std::string::npos) {
        std::string event = body_.substr(0, end);
        body_.erase(0, end + 2);
        if (event.starts_with("data: ")) return event.substr(6);
        continue;  // a comment
      }
      if (!readChunk()) return std::nullopt;
    }
  }

 private:
  bool fill() {
    if (fd_ < 0) return false;
    char buf[65536];
    const ssize_t n = recv(fd_, buf, sizeof(buf), 0);
    if (n <= 0) return false;
    raw_.append(buf, static_cast<std::size_t>(n));
    return true;
  }

  // Moves one chunk of the body from raw_ to body_; false at the last chunk or the end.
  bool readChunk() {
    if (ended_) return false;
    while (raw_.find("\r\n") == std::string::npos) {
      if (!fill()) return false;
    }
    const std::size_t lineEnd = raw_.find("\r\n");
    const std::size_t size = std::strtoull(raw_.substr(0, lineEnd).c_str(), nullptr, 16);
    while (raw_.size() < lineEnd + 2 + size + 2) {
      if (!fill()) return false;
    }
    if (size == 0) {
      ended_ = true;
      return false;
    }
    body_.append(raw_, lineEnd + 2, size);
    raw_.erase(0, lineEnd + 2 + size + 2);
    return true;
  }

  int fd_;
  bool connected_ = false;
  bool chunked_ = false;
  bool ended_ = false;
  std::size_t contentLength_ = 0;
  std::string raw_;   // received, not yet decoded
  std::string body_;  // decoded body, not yet split into events
};

}  // namespace chorwell::testing
