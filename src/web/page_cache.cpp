/*
 * Keeps finished pages in a map from key to (stamp, page, serial) and a queue of (key, serial)
 * pairs in store order, both guarded by one mutex. Store drops any page already under the key,
 * evicts from the queue's front until the newcomer fits, then appends it. Find hands a page back
 * only while its stamp equals the caller's. Queue items whose serial no longer matches the map are
 * skipped during eviction and pruned in bulk. bytes_ counts each page's Size plus its key length.
 */
#include "web/page_cache.h"

#include <string_view>

namespace chorwell {

// The digits Body inserts between pieces are not counted here.
std::size_t CachedPage::Size() const {
  std::size_t size = contentType.size() + contentLanguage.size();
  for (const auto& piece : pieces) size += piece.size();
  return size;
}

std::string CachedPage::Body(std::int64_t count) const {
  // A single piece means the page shows no view count, so the stored text is returned as it is.
  if (pieces.size() == 1) return pieces.front();
  const std::string number = std::to_string(count);
  std::string body;
  // Example: pieces "a", "b", "c" with count 42 reserve Size() + 3 * 2 and yield "a42b42c".
  body.reserve(Size() + pieces.size() * number.size());
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    if (i > 0) body += number;
    body += pieces[i];
  }
  return body;
}

std::shared_ptr<const CachedPage> PageCache::Find(const std::string& key, const PageStamp& stamp) const {
  std::lock_guard lock(mu_);
  const auto it = entries_.find(key);
  // A page under an older stamp counts as absent, though it stays stored until it is replaced or
  // evicted.
  if (it == entries_.end() || !(it->second.stamp == stamp)) return nullptr;
  return it->second.page;
}

void PageCache::Store(const std::string& key, const PageStamp& stamp, std::shared_ptr<const CachedPage> page) {
  if (!page) return;
  const std::size_t size = page->Size() + key.size();
  // Checked before locking: kMaxBytes / 4 is 1,048,576, so a page plus key of 1,048,577 bytes is
  // refused, and any older page under the key is kept.
  if (size > kMaxBytes / 4) return;
  std::lock_guard lock(mu_);
  if (const auto it = entries_.find(key); it != entries_.end()) {
    // Subtracts exactly what was added when that entry was stored: page size plus key length.
    bytes_ -= it->second.page->Size() + key.size();
    entries_.erase(it);
  }
  evictUntilFits(size);
  // The older queue item for this key keeps its old serial, which marks it as stale from now on.
  const std::uint64_t serial = ++serial_;
  entries_.emplace(key, Entry{stamp, std::move(page), serial});
  order_.emplace_back(key, serial);
  bytes_ += size;
  // Replaced pages leave stale keys behind in the order; drop them before they pile up.
  if (order_.size() > 2 * entries_.size() + 64) {
    // Example: with 10 entries the prune runs once the queue exceeds 84 items.
    std::erase_if(order_, [this](const auto& item) {
      const auto found = entries_.find(item.first);
      return found == entries_.end() || found->second.serial != item.second;
    });
  }
}

void PageCache::evictUntilFits(std::size_t incoming) {
  // With an empty queue nothing is left to free; incoming is at most a quarter of kMaxBytes, so it
  // then fits.
  while (bytes_ + incoming > kMaxBytes && !order_.empty()) {
    const auto [key, serial] = order_.front();
    order_.pop_front();
    const auto it = entries_.find(key);
    // Stale queue items are dropped without touching bytes_, since their bytes were already
    // subtracted.
    if (it == entries_.end() || it->second.serial != serial) continue;
    bytes_ -= it->second.page->Size() + key.size();
    entries_.erase(it);
  }
}

void PageCache::Clear() {
  std::lock_guard lock(mu_);
  entries_.clear();
  order_.clear();
  bytes_ = 0;
}

}  // namespace chorwell
