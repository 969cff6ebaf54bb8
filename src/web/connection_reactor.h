// ConnectionReactor: keeps the web board's plain-HTTP connections without a thread each.
//
// A connection that is waiting — for its first request, for the rest of a request head
// that arrives slowly, or idle between keep-alive requests — costs a socket and a small
// buffer in one epoll set, not a worker thread. The reactor's own thread reads request
// heads without blocking; only a connection whose head has arrived whole goes to one of a
// fixed number of workers, which serves it (the body is read there, under the serve
// function's own time-outs) and hands it back to wait for the next request — unless that
// request arrives within a moment, which the same worker then serves. A head that
// does not arrive whole within the head time-out, and an idle connection past the
// keep-alive time-out, are closed; a head larger than the limit gets 431 and is closed.
// So slow or idle clients, however many, never take the workers from page requests.
//
// It owns the sockets it was given (closing each exactly once), its thread and its
// workers. Thread-safety: Adopt may be called from any thread; Shutdown (also run by the
// destructor) closes every waiting connection, lets the workers finish the requests they
// hold or have queued, then joins everything.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace chorwell {

struct ReactorLimits {
  std::size_t workers = 64;
  std::chrono::milliseconds headTimeout{10000};       // whole request head, from its first byte
  std::chrono::milliseconds keepAliveTimeout{5000};   // idle between requests
  std::size_t maxHeadBytes = 64 * 1024;
  std::size_t maxConnections = 10000;                 // waiting and served together
};

// One client connection: its socket, the bytes read but not yet consumed, and the number
// of requests served on it.
struct ReactorConnection {
  int fd = -1;
  std::string pending;
  std::size_t served = 0;
};

class ConnectionReactor {
 public:
  // Serves one request of a connection whose head is in `pending` (stopping: the server is
  // shutting down, so this is the connection's last request). Leaves the bytes it did not
  // consume in `pending`, counts the request in `served` and returns whether the connection
  // stays open for another request.
  using ServeFn = std::function<bool(ReactorConnection& connection, bool stopping)>;

  ConnectionReactor(ReactorLimits limits, ServeFn serve);
  ~ConnectionReactor();
  ConnectionReactor(const ConnectionReactor&) = delete;
  ConnectionReactor& operator=(const ConnectionReactor&) = delete;

  // False when the reactor could not be set up (no epoll); Adopt then closes what it gets.
  bool Valid() const { return epoll_ >= 0; }

  // Takes ownership of a freshly accepted socket.
  void Adopt(int fd);

  // Closes the waiting connections, finishes the requests already handed to workers and
  // joins every thread. Idempotent.
  void Shutdown();

  // Heads longer than this are answered 431 without reaching a worker.
  std::size_t MaxHeadBytes() const { return limits_.maxHeadBytes; }

 private:
  using SteadyClock = std::chrono::steady_clock;
  struct Waiting {
    ReactorConnection connection;
    SteadyClock::time_point deadline;
    bool idle = true;  // no byte of the next request yet
  };

  void run();
  void workerLoop();
  // Waits briefly for the next request on a connection just answered and reads it; true
  // when its head is complete (more bytes may have arrived than the head).
  bool readNextHeadBriefly(ReactorConnection& connection) const;
  void wake();
  void takeIncoming();
  void watch(ReactorConnection connection);
  void readFrom(int fd);
  void expire(SteadyClock::time_point now);
  // Makes room for one more connection; false when there is none to be had.
  bool makeRoom();
  void dispatch(ReactorConnection connection);
  void closeWaiting(int fd);

  ReactorLimits limits_;
  ServeFn serve_;
  int epoll_ = -1;
  int wakeFd_ = -1;

  // Owned by the reactor thread alone.
  std::map<int, Waiting> waiting_;

  // Handed between threads under mu_.
  std::mutex mu_;
  std::condition_variable workAvailable_;
  std::deque<ReactorConnection> incoming_;  // new or returned connections, for the reactor
  std::deque<ReactorConnection> ready_;     // whole heads, for the workers
  std::size_t busy_ = 0;                    // connections held by workers
  bool stopping_ = false;

  std::mutex shutdownMu_;
  bool shutDown_ = false;
  std::vector<std::jthread> workers_;
  std::jthread thread_;
};

// True when the buffer holds a whole request head (it ends with an empty line).
bool HeadComplete(const std::string& buffer);

}  // namespace chorwell
