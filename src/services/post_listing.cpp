#include "services/post_listing.h"

#include <algorithm>
#include <array>
#include <set>
#include <vector>

#include "core/text.h"

namespace chorwell {
namespace {

// The exact conditions of the list, after "WHERE ". ?1 is the pattern.
constexpr std::array<const char*, 5> kFilters = {
    "1=1",
    "1=1 AND p.title LIKE ?1",
    "1=1 AND p.content LIKE ?1",
    "1=1 AND (p.title LIKE ?1 OR p.content LIKE ?1)",
    "1=1 AND ((p.author_type = 'user' AND p.author_id IN (SELECT u.id FROM users u WHERE u.nickname LIKE ?1)) "
    "OR (p.author_type = 'ai' AND p.author_id IN (SELECT a.id FROM ai_characters a WHERE a.nickname LIKE ?1)))",
};

// Added to a title or content condition when the index narrows the posts down: the
// candidates are looked up by id, or (with "+", which keeps SQLite from looking them up)
// checked one by one while the list order is read.
constexpr const char* kCandidates = " AND p.id IN (SELECT rowid FROM posts_search WHERE posts_search MATCH ?2)";
constexpr const char* kCandidatesInOrder =
    " AND +p.id IN (SELECT rowid FROM posts_search WHERE posts_search MATCH ?2)";

// Reading one entry of the list-order index costs a small part of reading and checking
// one post; this is about how many entries cost as much as one post.
constexpr double kEntriesPerPost = 30.0;

constexpr const char* kOrder = " ORDER BY p.is_pinned DESC, p.created_at DESC, p.id DESC";

// The post columns read by ReadPost (post_service.cpp): the stored columns, the author's
// nickname (members for "user", characters for any other type), the pinned flag and the
// comment count.
constexpr const char* kPageColumns =
    "SELECT p.id, p.author_type, p.author_id, p.title, p.content, p.view_count, p.recommend_count, "
    "p.created_at, p.updated_at, "
    "CASE WHEN p.author_type = 'user' THEN (SELECT u.nickname FROM users u WHERE u.id = p.author_id) "
    "ELSE (SELECT a.nickname FROM ai_characters a WHERE a.id = p.author_id) END, "
    "p.is_pinned, (SELECT COUNT(*) FROM comments c WHERE c.post_id = p.id) ";

struct Statements {
  std::string count;
  std::string page;
};

// The page is picked by id first (through the list-order index, without reading a post
// or working out a nickname or comment count for the rows skipped by the offset), then
// only the picked posts are read in full.
Statements BuildStatements(const std::string& where) {
  return Statements{
      "SELECT COUNT(*) FROM posts p WHERE " + where,
      std::string(kPageColumns) + "FROM (SELECT p.id FROM posts p WHERE " + where + kOrder +
          " LIMIT ?3 OFFSET ?4) AS pick JOIN posts p ON p.id = pick.id" + kOrder,
  };
}

// [filter][0] scans, [filter][1] reads the index's candidates first, [filter][2] checks
// them in list order (the last two used for filters 1-3 only).
const std::array<std::array<Statements, 3>, kFilters.size()>& AllStatements() {
  static const auto all = [] {
    std::array<std::array<Statements, 3>, kFilters.size()> s;
    for (std::size_t i = 0; i < kFilters.size(); ++i) {
      s[i][0] = BuildStatements(kFilters[i]);
      s[i][1] = BuildStatements(std::string(kFilters[i]) + kCandidates);
      s[i][2] = BuildStatements(std::string(kFilters[i]) + kCandidatesInOrder);
    }
    return s;
  }();
  return all;
}

int FilterOf(const std::string& searchType, const std::string& keyword) {
  if (keyword.empty()) return 0;
  if (searchType == "title") return 1;
  if (searchType == "content") return 2;
  if (searchType == "title_content") return 3;
  if (searchType == "author") return 4;
  return 0;
}

// At most this many trigrams go into one query: any subset of the required trigrams
// still finds every matching post.
constexpr std::size_t kMaxTrigrams = 12;

void AppendQuoted(std::string& out, std::u32string_view trigram) {
  out += '"';
  for (const char32_t cp : trigram) {
    if (cp == U'"') out += '"';  // FTS5 strings double their quotes
    text::AppendUtf8(out, cp);
  }
  out += '"';
}

}  // namespace

std::optional<std::string> TrigramQuery(std::string_view keyword) {
  // LIKE reads its pattern only up to a NUL; the index would not.
  if (keyword.find('\0') != std::string_view::npos || !text::IsValidUtf8(keyword)) return std::nullopt;
  const std::vector<char32_t> cps = text::DecodeUtf8(keyword);
  std::set<std::u32string> trigrams;
  std::vector<std::u32string> ordered;
  std::size_t runStart = 0;
  for (std::size_t i = 0; i <= cps.size(); ++i) {
    if (i < cps.size() && cps[i] != U'%' && cps[i] != U'_') continue;
    for (std::size_t j = runStart; j + 3 <= i; ++j) {
      std::u32string trigram(cps.begin() + static_cast<std::ptrdiff_t>(j), cps.begin() + static_cast<std::ptrdiff_t>(j + 3));
      if (trigrams.insert(trigram).second) ordered.push_back(std::move(trigram));
    }
    runStart = i + 1;
  }
  if (ordered.empty()) return std::nullopt;
  // Spread over the keyword rather than only its start.
  const std::size_t step = (ordered.size() + kMaxTrigrams - 1) / kMaxTrigrams;
  std::string query;
  for (std::size_t k = 0; k < ordered.size(); k += step) {
    if (!query.empty()) query += " AND ";
    AppendQuoted(query, ordered[k]);
  }
  return query;
}

ListQuery ChooseListQuery(const std::string& searchType, const std::string& keyword, bool searchIndex,
                          std::string* trigrams) {
  ListQuery q;
  q.filter = FilterOf(searchType, keyword);
  if (searchIndex && q.filter >= 1 && q.filter <= 3) {
    if (auto query = TrigramQuery(keyword)) {
      q.usesIndex = true;
      if (trigrams) *trigrams = std::move(*query);
    }
  }
  const auto& forFilter = AllStatements()[static_cast<std::size_t>(q.filter)];
  const Statements& s = forFilter[q.usesIndex ? 1 : 0];
  q.countSql = &s.count;
  q.pageSql = &s.page;
  q.pageInOrderSql = q.usesIndex ? &forFilter[2].page : &s.page;
  return q;
}

bool ReadInListOrder(std::int64_t offset, std::int64_t limit, std::int64_t matches, std::int64_t posts) {
  if (matches <= 0) return false;
  // Matches spread over the list: the page ends after about (offset + limit) / share
  // entries of the list order.
  const double share = static_cast<double>(matches) / static_cast<double>(std::max(posts, matches));
  const double entries = (static_cast<double>(offset) + static_cast<double>(limit)) / share;
  return entries < kEntriesPerPost * static_cast<double>(matches);
}

// --- PostCountCache ---

void PostCountCache::useBoard(const std::shared_ptr<Pool>& board) {
  const bool same = !board_.owner_before(board) && !board.owner_before(board_) && !board_.expired();
  if (same) return;
  board_ = board;
  searchIndex_.reset();
  counts_.clear();
  version_ = 0;
}

std::optional<std::int64_t> PostCountCache::Find(const std::shared_ptr<Pool>& board, std::int64_t version, int filter,
                                                 const std::string& keyword) {
  std::lock_guard lock(mu_);
  useBoard(board);
  if (version != version_) return std::nullopt;
  const auto it = counts_.find({filter, keyword});
  if (it == counts_.end()) return std::nullopt;
  return it->second;
}

void PostCountCache::Store(const std::shared_ptr<Pool>& board, std::int64_t version, int filter,
                           const std::string& keyword, std::int64_t count) {
  if (keyword.size() > kMaxKeywordBytes) return;
  std::lock_guard lock(mu_);
  useBoard(board);
  if (version != version_ || counts_.size() >= kMaxEntries) {
    counts_.clear();
    version_ = version;
  }
  counts_[{filter, keyword}] = count;
}

std::optional<bool> PostCountCache::SearchIndex(const std::shared_ptr<Pool>& board) {
  std::lock_guard lock(mu_);
  useBoard(board);
  return searchIndex_;
}

void PostCountCache::SetSearchIndex(const std::shared_ptr<Pool>& board, bool present) {
  std::lock_guard lock(mu_);
  useBoard(board);
  searchIndex_ = present;
}

}  // namespace chorwell
