#include "services/view_buffer.h"

#include <algorithm>
#include <exception>
#include <optional>

#include <SQLiteCpp/Transaction.h>

#include "core/logger.h"

namespace chorwell {
namespace {

constexpr const char* kAddViews = "UPDATE posts SET view_count = view_count + ? WHERE id = ?";

// Resets a statement when the flush is done with it, whatever happened.
struct ResetOnExit {
  SQLite::Statement& stmt;
  ~ResetOnExit() { stmt.tryReset(); }
};

}  // namespace

// --- ViewCountBuffer ---

void ViewCountBuffer::Add(const std::shared_ptr<Pool>& board, std::int64_t postID) {
  std::unique_lock lock(mu_);
  auto it = std::find_if(boards_.begin(), boards_.end(), [&](const PendingViews& p) { return p.board == board; });
  if (it == boards_.end()) {
    boards_.push_back(PendingViews{board, {}});
    it = std::prev(boards_.end());
  }
  ++it->counts[postID];
  changes_.fetch_add(1, std::memory_order_release);
}

std::int64_t ViewCountBuffer::Pending(const Pool* board, std::int64_t postID) const {
  std::shared_lock lock(mu_);
  for (const auto& pending : boards_) {
    if (pending.board.get() != board) continue;
    const auto it = pending.counts.find(postID);
    return it == pending.counts.end() ? 0 : it->second;
  }
  return 0;
}

void ViewCountBuffer::AddPendingTo(const Pool* board, std::span<Post> posts) const {
  std::shared_lock lock(mu_);
  for (const auto& pending : boards_) {
    if (pending.board.get() != board) continue;
    for (auto& post : posts) {
      const auto it = pending.counts.find(post.ID);
      if (it != pending.counts.end()) post.ViewCount += it->second;
    }
    return;
  }
}

std::vector<PendingViews> ViewCountBuffer::TakeAll() {
  std::unique_lock lock(mu_);
  std::vector<PendingViews> taken;
  taken.swap(boards_);
  changes_.fetch_add(1, std::memory_order_release);
  return taken;
}

bool ViewCountBuffer::Empty() const {
  std::shared_lock lock(mu_);
  return boards_.empty();
}

// --- Writing one batch ---

void WriteViewCounts(const PendingViews& pending) {
  if (!pending.board || pending.counts.empty()) return;
  auto lease = pending.board->Acquire();
  if (!lease) {
    Console("[ERROR] 조회수 플러시 트랜잭션 에러: {}\n", lease.error().message);
    return;
  }
  Connection& c = **lease;
  std::optional<SQLite::Transaction> tx;
  try {
    tx.emplace(c.db());
  } catch (const std::exception& e) {
    Console("[ERROR] 조회수 플러시 트랜잭션 에러: {}\n", e.what());
    return;
  }
  SQLite::Statement* update = nullptr;
  try {
    update = &c.Prepare(kAddViews);
  } catch (const std::exception&) {
    return;  // the transaction rolls back as it goes out of scope; the counts are dropped
  }
  {
    ResetOnExit resetAtEnd{*update};
    for (const auto& [postID, views] : pending.counts) {
      try {
        update->bind(1, views);
        update->bind(2, postID);
        update->exec();
      } catch (const std::exception& e) {
        Console("[ERROR] 조회수 업데이트 에러 (ID: {}): {}\n", postID, e.what());
      }
      update->tryReset();
    }
  }
  try {
    tx->commit();
  } catch (const std::exception& e) {
    Console("[ERROR] 조회수 플러시 커밋 에러: {}\n", e.what());
  }
}

// --- IntervalTicker ---

IntervalTicker::IntervalTicker(std::chrono::steady_clock::duration interval)
    : interval_(interval), next_(std::chrono::steady_clock::now() + interval) {}

bool IntervalTicker::WaitForTick(std::stop_token stop) {
  std::unique_lock lock(mu_);
  // Returns false on the deadline and on a stop request alike; the token tells which.
  wake_.wait_until(lock, stop, next_, [] { return false; });
  if (stop.stop_requested()) return false;
  // Like a ticker that drops ticks it could not deliver: the next one is a whole
  // interval away even when a slow flush overran the previous deadline.
  const auto now = std::chrono::steady_clock::now();
  next_ += interval_;
  if (next_ <= now) next_ = now + interval_;
  return true;
}

}  // namespace chorwell
