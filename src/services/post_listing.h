// How PostService reads one page of the post list: the statements of each search type,
// the use of the search index, and the cache of page counts.
//
// ListQuery chooses, for a search type and keyword, the fixed SQL of the count and of the
// page. The conditions are exactly the list's own (LIKE '%keyword%' on title, content,
// both, or the author's nickname; "%" and "_" typed by the user act as wildcards; ASCII
// case is ignored). Where the search index can narrow the posts down (TrigramQuery), the
// statements add "the post is among the index's candidates" to that condition, so the
// answer stays the same and only the number of posts read changes.
//
// PostCountCache keeps the counts of recent searches of one board for as long as the
// board's data version (Pool::DataVersion) stays the same, so a count is worked out once
// per change of the board, whichever process made the change.
//
// Thread-safety: the free functions are pure; PostCountCache may be used from any thread.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "database/database.h"

namespace chorwell {

// The FTS5 query (for the trigram index "posts_search") that every post matching
// LIKE '%keyword%' satisfies: the trigrams of each run of at least three characters
// between the wildcards, all required, each as a quoted string. nullopt when the keyword
// has no such run, holds a NUL byte or is not well-formed UTF-8: the index cannot narrow
// such a search down, and the posts are scanned.
std::optional<std::string> TrigramQuery(std::string_view keyword);

// The statements of one list read. Parameters: ?1 the pattern "%keyword%", ?2 the trigram
// query (only when usesIndex), ?3 the page size and ?4 the offset (page statement only).
struct ListQuery {
  int filter = 0;          // 0 lists everything; 1-4: title, content, title+content, author
  bool usesIndex = false;  // the statements read the search index's candidates
  const std::string* countSql = nullptr;
  // The page: with the index, this one looks every candidate up by id and sorts them;
  // pageInOrderSql reads the list order and checks each post against the candidates,
  // which is cheaper when the matches are many and the page is near the front (see
  // ReadInListOrder). Without the index both are the same statement.
  const std::string* pageSql = nullptr;
  const std::string* pageInOrderSql = nullptr;
};

// The statements for a search type and keyword. An empty keyword or a type other than
// "title", "content", "title_content" and "author" lists everything. The index is used
// only when searchIndex is true and TrigramQuery has an answer (then *trigrams holds it).
ListQuery ChooseListQuery(const std::string& searchType, const std::string& keyword, bool searchIndex,
                          std::string* trigrams);

// Whether a page of an indexed search (offset and limit in posts) is read more cheaply in
// list order than by looking up every candidate, given the number of matches and of all
// posts.
bool ReadInListOrder(std::int64_t offset, std::int64_t limit, std::int64_t matches, std::int64_t posts);

class PostCountCache {
 public:
  // The count stored for this board, data version, filter and keyword, if any.
  std::optional<std::int64_t> Find(const std::shared_ptr<Pool>& board, std::int64_t version, int filter,
                                   const std::string& keyword);
  // Stores a count that was worked out after version was read. Counts of another board
  // or an older version are dropped.
  void Store(const std::shared_ptr<Pool>& board, std::int64_t version, int filter, const std::string& keyword,
             std::int64_t count);

  // Whether the board has the search index, as last recorded for it.
  std::optional<bool> SearchIndex(const std::shared_ptr<Pool>& board);
  void SetSearchIndex(const std::shared_ptr<Pool>& board, bool present);

 private:
  // Switches to the board (forgetting everything about another one); mu_ held.
  void useBoard(const std::shared_ptr<Pool>& board);

  static constexpr std::size_t kMaxEntries = 256;
  static constexpr std::size_t kMaxKeywordBytes = 256;

  std::mutex mu_;
  std::weak_ptr<Pool> board_;
  std::optional<bool> searchIndex_;
  std::int64_t version_ = 0;
  std::map<std::pair<int, std::string>, std::int64_t> counts_;
};

}  // namespace chorwell
