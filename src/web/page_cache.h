// PageCache: finished board pages kept for visitors who are not logged in, so a page that
// nothing has changed since it was last rendered is answered with the same bytes without
// reading the board or rendering again.
//
// A page is stored with the PageStamp taken before it was rendered: which board file was
// open, that board's data version (any commit by this or another process changes it), a
// number that changes whenever a view is counted or written, the web server's
// configuration generation and the calendar day in the board's time zone (lists show
// today's posts by time, older ones by date). A lookup finds a page only under an equal
// stamp, so a change anywhere makes the old page unreachable; such pages are dropped as
// new ones come in. Pages showing one post's view count are stored as pieces around it
// (CachedPage::pieces), and the current count is put between them when the page is sent.
//
// The cache holds at most kMaxBytes of pages; the oldest stored go first.
//
// Thread-safety: every method may be called from any thread at once (one mutex).
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace chorwell {

struct PageStamp {
  const void* board = nullptr;
  std::int64_t dataVersion = 0;
  std::uint64_t viewChanges = 0;  // 0 for pages that show no pending view counts
  std::uint64_t configGeneration = 0;
  std::int32_t day = 0;  // yyyymmdd in the board's time zone

  bool operator==(const PageStamp&) const = default;
};

struct CachedPage {
  std::string contentType;
  std::string contentLanguage;  // empty: no header
  // The body; with more than one piece, the post's current view count goes between them.
  std::vector<std::string> pieces;
  std::int64_t storedViewCount = 0;  // the post's stored count when the page was made

  std::size_t Size() const;
  // The body with count written wherever the page shows the view count.
  std::string Body(std::int64_t count) const;
};

class PageCache {
 public:
  static constexpr std::size_t kMaxBytes = 4 * 1024 * 1024;

  std::shared_ptr<const CachedPage> Find(const std::string& key, const PageStamp& stamp) const;
  // Keeps the page under key (replacing an older one); a page larger than a quarter of
  // the cache is not kept.
  void Store(const std::string& key, const PageStamp& stamp, std::shared_ptr<const CachedPage> page);
  void Clear();

 private:
  struct Entry {
    PageStamp stamp;
    std::shared_ptr<const CachedPage> page;
    std::uint64_t serial = 0;  // which Store put it here, for eviction in store order
  };
  void evictUntilFits(std::size_t incoming);

  mutable std::mutex mu_;
  std::unordered_map<std::string, Entry> entries_;
  std::deque<std::pair<std::string, std::uint64_t>> order_;  // keys in store order
  std::size_t bytes_ = 0;
  std::uint64_t serial_ = 0;
};

}  // namespace chorwell
