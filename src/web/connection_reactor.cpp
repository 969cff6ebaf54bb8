#include "web/connection_reactor.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <string>

namespace chorwell {
namespace {

// How often waiting connections are checked against their deadlines.
constexpr std::chrono::milliseconds kSweepInterval{250};
constexpr std::size_t kReadChunk = 16 * 1024;
// How long a worker waits for the next request on a connection it has just answered. A
// client that keeps its connection busy sends it within moments of the answer; waiting
// this long saves handing the connection to the reactor and back (two thread switches
// and four system calls a request), and an idle client costs a worker only this long.
constexpr int kLingerMilliseconds = 2;

// The whole answer to a request head above the limit.
const std::string& HeadTooLargeAnswer() {
  static const std::string answer = [] {
    const std::string body = "431 요청 헤더가 너무 큽니다.";
    return "HTTP/1.1 431 Request Header Fields Too Large\r\n"
           "Content-Type: text/plain; charset=utf-8\r\n"
           "Content-Length: " + std::to_string(body.size()) + "\r\n"
           "Connection: close\r\n\r\n" + body;
  }();
  return answer;
}

void CloseSocket(int fd) {
  ::shutdown(fd, SHUT_RDWR);
  ::close(fd);
}

}  // namespace

bool HeadComplete(const std::string& buffer) {
  return buffer.find("\r\n\r\n") != std::string::npos || buffer.find("\n\n") != std::string::npos;
}

ConnectionReactor::ConnectionReactor(ReactorLimits limits, ServeFn serve)
    : limits_(limits), serve_(std::move(serve)) {
  epoll_ = ::epoll_create1(EPOLL_CLOEXEC);
  wakeFd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (epoll_ < 0 || wakeFd_ < 0) {
    if (epoll_ >= 0) ::close(epoll_);
    if (wakeFd_ >= 0) ::close(wakeFd_);
    epoll_ = wakeFd_ = -1;
    return;
  }
  epoll_event event{};
  event.events = EPOLLIN;
  event.data.fd = wakeFd_;
  ::epoll_ctl(epoll_, EPOLL_CTL_ADD, wakeFd_, &event);
  for (std::size_t i = 0; i < limits_.workers; ++i) workers_.emplace_back([this] { workerLoop(); });
  thread_ = std::jthread([this] { run(); });
}

ConnectionReactor::~ConnectionReactor() {
  Shutdown();
  if (epoll_ >= 0) ::close(epoll_);
  if (wakeFd_ >= 0) ::close(wakeFd_);
}

void ConnectionReactor::Shutdown() {
  std::lock_guard guard(shutdownMu_);
  if (shutDown_) return;
  shutDown_ = true;
  {
    std::lock_guard lock(mu_);
    stopping_ = true;
  }
  workAvailable_.notify_all();
  if (Valid()) {
    wake();
    if (thread_.joinable()) thread_.join();
  }
  for (auto& worker : workers_) worker.join();
  // Whatever came back after the reactor stopped.
  std::lock_guard lock(mu_);
  for (auto& connection : incoming_) CloseSocket(connection.fd);
  incoming_.clear();
}

void ConnectionReactor::Adopt(int fd) {
  if (!Valid()) {
    CloseSocket(fd);
    return;
  }
  // Headers and body go out in separate writes; without TCP_NODELAY the second waits for
  // the client's delayed acknowledgement.
  int yes = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof(yes));
  {
    std::lock_guard lock(mu_);
    if (stopping_) {
      CloseSocket(fd);
      return;
    }
    incoming_.push_back(ReactorConnection{fd, {}, 0});
  }
  wake();
}

void ConnectionReactor::wake() {
  const std::uint64_t one = 1;
  (void)!::write(wakeFd_, &one, sizeof(one));
}

void ConnectionReactor::run() {
  std::vector<epoll_event> events(256);
  auto nextSweep = SteadyClock::now() + kSweepInterval;
  for (;;) {
    const int n = ::epoll_wait(epoll_, events.data(), static_cast<int>(events.size()),
                               static_cast<int>(kSweepInterval.count()));
    {
      std::lock_guard lock(mu_);
      if (stopping_) break;
    }
    for (int i = 0; i < n; ++i) {
      const int fd = events[i].data.fd;
      if (fd == wakeFd_) {
        std::uint64_t count = 0;
        (void)!::read(wakeFd_, &count, sizeof(count));
        continue;
      }
      readFrom(fd);
    }
    takeIncoming();
    const auto now = SteadyClock::now();
    if (now >= nextSweep) {
      expire(now);
      nextSweep = now + kSweepInterval;
    }
  }
  for (auto& [fd, waiting] : waiting_) CloseSocket(fd);
  waiting_.clear();
}

void ConnectionReactor::takeIncoming() {
  std::deque<ReactorConnection> arrived;
  {
    std::lock_guard lock(mu_);
    arrived.swap(incoming_);
  }
  for (auto& connection : arrived) {
    if (connection.served == 0 && !makeRoom()) {
      CloseSocket(connection.fd);  // full of connections that are all busy or mid-request
      continue;
    }
    watch(std::move(connection));
  }
}

void ConnectionReactor::watch(ReactorConnection connection) {
  const int fd = connection.fd;
  const bool idle = connection.pending.empty();
  const auto timeout = connection.served > 0 && idle ? limits_.keepAliveTimeout : limits_.headTimeout;
  waiting_[fd] = Waiting{std::move(connection), SteadyClock::now() + timeout, idle};
  epoll_event event{};
  event.events = EPOLLIN | EPOLLRDHUP;
  event.data.fd = fd;
  if (::epoll_ctl(epoll_, EPOLL_CTL_ADD, fd, &event) != 0) closeWaiting(fd);
}

void ConnectionReactor::readFrom(int fd) {
  auto it = waiting_.find(fd);
  if (it == waiting_.end()) return;
  Waiting& waiting = it->second;
  std::string& buffer = waiting.connection.pending;
  char chunk[kReadChunk];
  for (;;) {
    const ssize_t got = ::recv(fd, chunk, sizeof(chunk), MSG_DONTWAIT);
    if (got > 0) {
      if (waiting.idle) {
        // The next request has begun: its head must now arrive whole in time.
        waiting.idle = false;
        waiting.deadline = SteadyClock::now() + limits_.headTimeout;
      }
      buffer.append(chunk, static_cast<std::size_t>(got));
      if (HeadComplete(buffer)) break;
      if (buffer.size() > limits_.maxHeadBytes) {
        const std::string& answer = HeadTooLargeAnswer();
        (void)!::send(fd, answer.data(), answer.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
        closeWaiting(fd);
        return;
      }
      continue;
    }
    if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;  // wait for more
    if (got < 0 && errno == EINTR) continue;
    closeWaiting(fd);  // the client went away (or the socket failed)
    return;
  }
  ::epoll_ctl(epoll_, EPOLL_CTL_DEL, fd, nullptr);
  ReactorConnection connection = std::move(waiting.connection);
  waiting_.erase(it);
  dispatch(std::move(connection));
}

void ConnectionReactor::dispatch(ReactorConnection connection) {
  {
    std::lock_guard lock(mu_);
    ready_.push_back(std::move(connection));
  }
  workAvailable_.notify_one();
}

void ConnectionReactor::expire(SteadyClock::time_point now) {
  std::vector<int> late;
  for (const auto& [fd, waiting] : waiting_) {
    if (waiting.deadline <= now) late.push_back(fd);
  }
  for (int fd : late) closeWaiting(fd);
}

bool ConnectionReactor::makeRoom() {
  std::size_t open = waiting_.size();
  {
    std::lock_guard lock(mu_);
    open += ready_.size() + busy_ + incoming_.size();
  }
  if (open < limits_.maxConnections) return true;
  // Full: the idle keep-alive connection closest to its own time-out gives way.
  auto victim = waiting_.end();
  for (auto it = waiting_.begin(); it != waiting_.end(); ++it) {
    if (it->second.idle && (victim == waiting_.end() || it->second.deadline < victim->second.deadline)) victim = it;
  }
  if (victim == waiting_.end()) return false;
  closeWaiting(victim->first);
  return true;
}

void ConnectionReactor::closeWaiting(int fd) {
  // Closing the socket also takes it out of the epoll set.
  CloseSocket(fd);
  waiting_.erase(fd);
}

bool ConnectionReactor::readNextHeadBriefly(ReactorConnection& connection) const {
  pollfd ready{connection.fd, POLLIN, 0};
  if (::poll(&ready, 1, kLingerMilliseconds) <= 0) return false;
  char chunk[kReadChunk];
  for (;;) {
    const ssize_t got = ::recv(connection.fd, chunk, sizeof(chunk), MSG_DONTWAIT);
    if (got > 0) {
      connection.pending.append(chunk, static_cast<std::size_t>(got));
      if (HeadComplete(connection.pending)) return true;
      if (connection.pending.size() > limits_.maxHeadBytes) return false;  // the reactor answers 431
      continue;
    }
    if (got < 0 && errno == EINTR) continue;
    // A head still on its way waits in the reactor under the head time-out; a closed or
    // failed socket is seen there too and closed.
    return false;
  }
}

void ConnectionReactor::workerLoop() {
  for (;;) {
    ReactorConnection connection;
    bool stopping = false;
    {
      std::unique_lock lock(mu_);
      workAvailable_.wait(lock, [this] { return !ready_.empty() || stopping_; });
      if (ready_.empty()) return;  // stopping, and nothing left to serve
      connection = std::move(ready_.front());
      ready_.pop_front();
      ++busy_;
      stopping = stopping_;
    }
    bool keep = true;
    while (keep) {
      keep = serve_(connection, stopping);
      if (!keep || stopping) break;
      // Pipelined requests are served at once, and a request that follows within moments.
      if (!HeadComplete(connection.pending) && !readNextHeadBriefly(connection)) break;
    }
    std::unique_lock lock(mu_);
    --busy_;
    if (!keep || stopping_) {
      lock.unlock();
      CloseSocket(connection.fd);
      continue;
    }
    incoming_.push_back(std::move(connection));
    lock.unlock();
    wake();
  }
}

}  // namespace chorwell
