// Buffered view counts and the ticker that paces their flushing.
//
// ViewCountBuffer keeps the views counted in memory and not yet written, per board file:
// each batch is tied to the connection pool of the board that was open when its views
// were counted, so a flush writes them to that board and never to a board opened later.
// Counting a view is one map increment under the buffer's read-write lock (the "view
// buffer lock"); readers add pending counts under the shared lock; a flush takes all
// batches at once under the exclusive lock. The lock is never held during database work.
//
// FlushTicker paces the flusher thread: IntervalTicker ticks at a fixed interval and wakes
// at once when stop is requested; tests inject their own ticker to flush on demand.
//
// WriteViewCounts writes one taken batch to its board.
//
// Owns: the pending counts and, until they are flushed, a reference to each board's pool.
// Thread-safety: every member of ViewCountBuffer may be called from any thread at once.
// A ticker is used by one flusher thread.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <span>
#include <stop_token>
#include <unordered_map>
#include <vector>

#include "database/database.h"
#include "models/records.h"

namespace chorwell {

// Views counted on one board and not yet written: post id -> number of views.
struct PendingViews {
  std::shared_ptr<Pool> board;
  std::unordered_map<std::int64_t, std::int64_t> counts;
};

class ViewCountBuffer {
 public:
  // Adds one view of postID on the given board.
  void Add(const std::shared_ptr<Pool>& board, std::int64_t postID);
  // Views of postID counted on that board and not yet taken.
  std::int64_t Pending(const Pool* board, std::int64_t postID) const;
  // Adds each post's pending views on that board to its ViewCount.
  void AddPendingTo(const Pool* board, std::span<Post> posts) const;
  // Takes every batch, leaving the buffer empty; views counted later start new batches.
  std::vector<PendingViews> TakeAll();
  bool Empty() const;
  // A number that changes whenever a count is added or the counts are taken, so a page
  // showing pending views can tell whether it is still current.
  std::uint64_t Changes() const { return changes_.load(std::memory_order_acquire); }

 private:
  mutable std::shared_mutex mu_;   // the view buffer lock
  std::vector<PendingViews> boards_;  // one batch per board; almost always just one
  std::atomic<std::uint64_t> changes_{0};
};

// Writes one board's pending views: one transaction, one prepared statement
// ("UPDATE posts SET view_count = view_count + ? WHERE id = ?") executed per post.
// Failures go to standard output as the flusher's error lines; counts that could not be
// written are dropped, not put back.
void WriteViewCounts(const PendingViews& pending);

class FlushTicker {
 public:
  virtual ~FlushTicker() = default;
  // Blocks until the next tick (true) or until stop is requested (false).
  virtual bool WaitForTick(std::stop_token stop) = 0;
};

class IntervalTicker final : public FlushTicker {
 public:
  explicit IntervalTicker(std::chrono::steady_clock::duration interval);
  bool WaitForTick(std::stop_token stop) override;

 private:
  std::chrono::steady_clock::duration interval_;
  std::chrono::steady_clock::time_point next_;
  std::mutex mu_;
  std::condition_variable_any wake_;
};

}  // namespace chorwell
