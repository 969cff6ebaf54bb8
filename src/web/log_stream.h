// The live log of the web board: the consoles connected to "/events/logs" and the
// server-sent events they receive.
//
// LogClients is the set of open streams, one bounded queue of 100 texts per stream.
// Broadcast offers a log text to every queue without ever waiting: a queue that is full
// (its console has not taken 100 texts yet) loses that text, so no console can slow or
// block the program's logging. A queue is always removed from the set before it is
// closed, so Broadcast never offers to a closed queue. LogStream is one open stream: it
// registers its queue, hands out the bytes to send, and leaves the set when it ends, when
// its console goes away, or when its stop token fires (the web server stopped).
//
// Thread-safety: LogClients may be used from any thread; `logClientsMu` guards the set
// and is held by Broadcast for its whole offer loop, never while another lock of the
// server is held. A LogStream is driven by the one request task that serves it; its stop
// callback may run on another thread and only removes and closes its queue.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "core/bounded_queue.h"

namespace chorwell {

inline constexpr std::size_t kLogQueueCapacity = 100;
// The first event of every stream.
inline constexpr std::string_view kLogStreamGreeting = "data: Connected to log stream\n\n";
// Sent when a stream has been idle this long, so a console that went away is noticed
// (the failed write ends the stream) even while the program logs nothing.
inline constexpr std::chrono::seconds kLogStreamKeepAlive{15};
inline constexpr std::string_view kLogStreamKeepAliveComment = ": keep-alive\n\n";

class LogClients {
 public:
  using Queue = BoundedQueue<std::string>;

  // A new queue with room for 100 texts, registered at once.
  std::shared_ptr<Queue> Add();
  // Removes the queue from the set, then closes it. Harmless when already removed.
  void Remove(const std::shared_ptr<Queue>& queue);
  // Offers the text to every registered queue; full queues lose it. Never waits, never logs.
  void Broadcast(std::string_view text);
  std::size_t Size() const;

 private:
  mutable std::mutex logClientsMu_;
  std::vector<std::shared_ptr<Queue>> clients_;
};

// The events of one log text: the text split at every "\n", and each piece that holds
// anything besides white space as "data: " + piece + "\n\n". "" when no piece qualifies.
std::string LogEvents(std::string_view text);

class LogStream {
 public:
  // Registers the stream's queue. When stop is requested (now or later) the queue is
  // removed and closed, which ends the stream once its pending texts are sent.
  LogStream(std::shared_ptr<LogClients> clients, std::stop_token stop);
  // Leaves the set: removes the queue, then closes it.
  ~LogStream();
  LogStream(const LogStream&) = delete;
  LogStream& operator=(const LogStream&) = delete;

  // The next bytes to send: the greeting first, then the events of each text as it
  // arrives (texts made only of white space give no bytes and are skipped), or the
  // keep-alive comment after `idle` without a text. nullopt once the stream has ended.
  std::optional<std::string> Next(std::chrono::milliseconds idle = kLogStreamKeepAlive);

 private:
  std::shared_ptr<LogClients> clients_;
  std::shared_ptr<LogClients::Queue> queue_;
  bool greeted_ = false;
  std::unique_ptr<std::stop_callback<std::function<void()>>> onStop_;
};

}  // namespace chorwell
