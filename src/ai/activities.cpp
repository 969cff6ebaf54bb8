/*
 * Drives the AI characters' actions on the board: posting, commenting, browsing, replying, and the
 * upkeep of nicknames, backstories and persona summaries. Each action reads context from the
 * character, post and comment services, asks the model for text, stores it, logs it, and then
 * notifies. Before writing, a character with a placeholder nickname is renamed and given a
 * backstory, and a character without a backstory gets one; only then is content generated. After a
 * post or comment, the activity counts feed checkAndGeneratePersona, which writes a summary at
 * three activities and refreshes it at every multiple of ten. Failures are logged and the action
 * is dropped; no method reports an error to its caller.
 */
#include "ai/activities.h"

#include <string>
#include <vector>

#include "ai/activity_choices.h"
#include "core/logger.h"
#include "core/text.h"

namespace chorwell {

namespace {

// Page 1 with 50 posts is the candidate pool for both commenting and browsing.
constexpr std::int64_t kCandidatePage = 1;
constexpr std::int64_t kCandidatesPerPage = 50;
constexpr std::int64_t kPopularPosts = 5;
constexpr std::int64_t kCommentsForPrompt = 10;
constexpr std::int64_t kWaitingCommentsToPickFrom = 5;
constexpr std::int64_t kRecentForSummary = 5;
constexpr double kRecommendChance = 0.3;
constexpr std::size_t kReplyPreviewBytes = 30;
// With no summary yet, a total of 2 writes nothing and 3 writes the first one. Once a summary
// exists, only totals of 10, 20, 30 and so on refresh it.
constexpr std::int64_t kFirstSummaryAt = 3;
constexpr std::int64_t kSummaryRefreshEvery = 10;

// A nickname with this prefix marks a character that still needs a generated name and backstory.
bool IsPlaceholder(const std::string& nickname) { return text::StartsWith(nickname, kPendingNicknamePrefix); }

// A failed read becomes an empty list, so missing context such as popular, pinned or recent items
// never stops a generation.
template <class T>
std::vector<T> OrEmpty(Result<std::vector<T>> result) {
  return result ? std::move(*result) : std::vector<T>{};
}

// The reply as the log previews it: at most 30 bytes, cut back to a whole character so
// the line stays valid UTF-8, and "..." when cut.
std::string ReplyPreview(const std::string& reply) { return text::CutBytesAtChar(reply, kReplyPreviewBytes); }

}  // namespace

Activities::Activities(CharacterService& characters, PostService& posts, CommentService& comments,
                       ActivityModel& model, ActivityNotifier& notifier, ActivityWaiter& waiter)
    : characters_(characters),
      posts_(posts),
      comments_(comments),
      model_(model),
      notifier_(notifier),
      waiter_(waiter) {}

std::vector<Post> Activities::pinnedPosts() { return OrEmpty(posts_.GetPinnedPosts()); }

// --- Posting ---

void Activities::createRandomPost() {
  auto picked = characters_.GetRandomActiveCharacter();
  if (!picked) {
    Log("랜덤 캐릭터 조회 실패: {}", picked.error().message);
    return;
  }
  AICharacter character = std::move(*picked);

  // This returns true at once for a real nickname. For a placeholder it renames the character and
  // generates the backstory, and it returns false when that fails.
  if (!updateNicknameIfNeeded(character)) {
    Log("[SKIP] 서사 생성 미완료로 게시물 작성 취소: {}", character.Nickname);
    return;
  }
  // A generated nickname may itself carry the placeholder prefix; then it is replaced too.
  if (!updateNicknameIfNeeded(character)) {
    Log("[SKIP] 닉네임 변경에 실패하여 게시물 작성을 건너뜁니다: {}", character.Nickname);
    return;
  }
  if (!ensureBackstory(character)) {
    Log("[SKIP] 서사가 없어 게시물 작성을 건너뜁니다: {}", character.Nickname);
    return;
  }

  const std::vector<Post> popular = OrEmpty(posts_.GetPopularPosts(kPopularPosts));
  const std::vector<Post> pinned = pinnedPosts();
  auto content = model_.GeneratePostContent(character, popular, pinned);
  if (!content) {
    Log("게시물 생성 실패: {}", content.error().message);
    return;
  }
  auto stored = posts_.CreatePostByAuthor(kAuthorAI, character.ID, content->title, content->content, false);
  if (!stored) {
    Console("게시물 생성 실패: {}\n", stored.error().message);
    return;
  }
  Log("AI 게시물 작성: [{}] {}", character.Nickname, content->title);
  (void)characters_.IncrementPostCount(character.ID);
  checkAndGeneratePersona(character);
  notifier_.NewPost();
}

// --- Commenting ---

Result<AICharacter> Activities::selectBestCharacterForPost(const Post& post, std::int64_t excludedID,
                                                           Random& random) {
  auto active = characters_.GetActiveCharacters();
  // With no active characters, or a failed read, this falls back to a random active character
  // without scoring.
  if (!active || active->empty()) return characters_.GetRandomActiveCharacter();
  // The post's AI author is left out so a character does not comment on its own post. Human posts
  // pass 0 here.
  const std::vector<AICharacter> candidates = withoutAuthor(*active, excludedID);
  // The keyword table is read only when the choice scores.
  const JobKeywords keywords = candidates.size() > kUnscoredCandidates ? model_.GetJobKeywordsMap() : JobKeywords{};
  return chooseCommenter(candidates, post, keywords, random);
}

void Activities::createRandomComment(Random& random) {
  auto page = posts_.GetPosts(kCandidatePage, kCandidatesPerPage, "", "");
  if (!page || page->Posts.empty()) {
    Log("게시물이 없습니다");
    return;
  }
  const Post* chosen = selectPostByRecency(page->Posts, random);
  auto loaded = posts_.GetPost(chosen->ID);
  if (!loaded) {
    Log("게시물 조회 실패: {}", loaded.error().message);
    return;
  }
  const Post post = std::move(*loaded);
  // The view is counted before a character is chosen, so it stays counted even if the comment is
  // never stored.
  posts_.IncrementViewCount(post.ID);

  const std::int64_t excludedID = post.AuthorType == kAuthorAI ? post.AuthorID : 0;
  auto selected = selectBestCharacterForPost(post, excludedID, random);
  // The candidate list leaves out backstories: the chosen character is read in full, so
  // the upkeep below neither rewrites an existing backstory nor stores an empty one.
  if (selected) selected = characters_.GetCharacter(selected->ID);
  if (!selected) {
    Log("캐릭터 선택 실패: {}", selected.error().message);
    return;
  }
  AICharacter character = std::move(*selected);

  if (!updateNicknameIfNeeded(character)) {
    Log("[SKIP] 서사 생성 미완료로 댓글 작성 취소: {}", character.Nickname);
    return;
  }
  if (!ensureBackstory(character)) {
    Log("[SKIP] 서사가 없어 댓글 작성을 건너뜁니다: {}", character.Nickname);
    return;
  }

  const std::vector<Comment> existing = OrEmpty(comments_.GetRecentCommentsByPost(post.ID, kCommentsForPrompt));
  const std::vector<Post> pinned = pinnedPosts();
  auto generated = model_.GenerateCommentContent(character, post, existing, pinned);
  if (!generated) {
    Log("댓글 생성 실패: {}", generated.error().message);
    return;
  }
  // No parent makes this a top-level comment. Replies pass the answered comment's ID instead.
  auto stored = comments_.CreateCommentByAuthor(kAuthorAI, character.ID, post.ID, generated->text, std::nullopt);
  if (!stored) {
    Log("댓글 저장 실패: {}", stored.error().message);
    return;
  }
  Log("AI 댓글 작성: [{}] on [{}]", character.Nickname, post.Title);
  // A recommendation is only tried after the comment has been stored.
  if (generated->wantsRecommend) recommendAfterComment(character, post, random);
  (void)characters_.IncrementCommentCount(character.ID);
  checkAndGeneratePersona(character);
  notifier_.NewComment();
}

// The model's wish to recommend becomes a recommendation three times in ten.
void Activities::recommendAfterComment(const AICharacter& character, const Post& post, Random& random) {
  if (random.Double() >= kRecommendChance) {
    Log("AI 추천 의도 있으나 확률로 스킵: [{}] -> [{}]", character.Nickname, post.Title);
    return;
  }
  auto recommended = posts_.RecommendPostByUser(kAuthorAI, character.ID, post.ID);
  if (!recommended) {
    Log("AI 추천 실패: {}", recommended.error().message);
    return;
  }
  Log("AI 추천: [{}] -> [{}]", character.Nickname, post.Title);
}

// --- Browsing ---

void Activities::browseRandomPost(Random& random) {
  auto page = posts_.GetPosts(kCandidatePage, kCandidatesPerPage, "", "");
  if (!page || page->Posts.empty()) return;
  const auto count = static_cast<std::int64_t>(page->Posts.size());
  // The index relies on random.Int(count) returning a value below count.
  const Post& post = page->Posts[static_cast<std::size_t>(random.Int(count))];
  // Counting a view is an in-memory increment that cannot fail.
  posts_.IncrementViewCount(post.ID);
  // Browsing also does upkeep, handling at most one pending nickname and one due persona per call.
  updatePendingNicknames();
  updatePendingPersonas();
}

// --- Replies ---

void Activities::respondToComments(Random& random) {
  auto active = characters_.GetActiveCharacters();
  if (!active || active->empty()) return;
  std::vector<AICharacter> characters = std::move(*active);
  // Shuffling varies which characters answer first, since a pass stops after kRepliesPerPass.
  random.Shuffle(characters);
  int answered = 0;
  for (const AICharacter& character : characters) {
    // A limit of 1 only tests whether anything is waiting. The actual pick reads up to five
    // comments.
    auto waiting = comments_.GetCommentsOnCharacterPosts(character.ID, 1);
    if (!waiting || waiting->empty()) continue;
    respondToCommentForCharacter(character, random);
    // The counter also counts characters whose reply failed, so a pass can store fewer than
    // kRepliesPerPass replies.
    if (++answered == kRepliesPerPass) return;
  }
}

void Activities::respondToCommentForCharacter(const AICharacter& character, Random& random) {
  auto waiting = comments_.GetCommentsOnCharacterPosts(character.ID, kWaitingCommentsToPickFrom);
  if (!waiting || waiting->empty()) return;
  const auto count = static_cast<std::int64_t>(waiting->size());
  const Comment comment = (*waiting)[static_cast<std::size_t>(random.Int(count))];

  auto post = posts_.GetPost(comment.PostID);
  if (!post) {
    Log("게시글 조회 실패: {}", post.error().message);
    return;
  }
  auto reply = model_.GenerateReplyContent(character, *post, comment, pinnedPosts());
  if (!reply) {
    Log("답글 생성 실패: {}", reply.error().message);
    return;
  }
  auto stored = comments_.CreateCommentByAuthor(kAuthorAI, character.ID, post->ID, *reply, comment.ID);
  if (!stored) {
    Log("답글 저장 실패: {}", stored.error().message);
    return;
  }
  Log("[답글] {} -> {}의 댓글에 답글: \"{}\"...", character.Nickname, comment.AuthorNickname, ReplyPreview(*reply));
  notifier_.NewComment();
}

// --- Character upkeep ---

bool Activities::updateNicknameIfNeeded(AICharacter& character) {
  if (!IsPlaceholder(character.Nickname)) return true;
  const std::string oldNickname = character.Nickname;
  std::vector<std::string> avoid;
  // A generation failure moves to the next attempt with no pause. A storage failure, such as a
  // duplicate name, adds the name to avoid, restores the old nickname and pauses before retrying.
  for (int attempt = 1; attempt <= kNicknameAttempts; ++attempt) {
    auto generated = model_.GenerateNickname(character, avoid);
    if (!generated) {
      Log("닉네임 생성 실패 (시도 {}/{}): {}", attempt, kNicknameAttempts, generated.error().message);
      continue;
    }
    character.Nickname = *generated;
    auto renamed = characters_.UpdateCharacter(character);
    if (!renamed) {
      Log("닉네임 변경 실패 (중복 등, 시도 {}/{}): {} -> {} ({})", attempt, kNicknameAttempts, oldNickname, *generated,
          renamed.error().message);
      avoid.push_back(*generated);
      // The rejected name is undone so a later UpdateCharacter or log line does not carry it.
      character.Nickname = oldNickname;
      waiter_.Pause(kNicknameRetryPause);
      continue;
    }
    Log("닉네임 변경 완료: {} -> {}", oldNickname, character.Nickname);
    Log("초기 인격 서사 생성 시작: {}", character.Nickname);
    auto backstory = model_.GenerateBackstory(character);
    // The new nickname is already stored here, yet false is returned, so the caller skips this
    // action and the character keeps its real name without a backstory.
    if (!backstory) {
      Log("초기 서사 생성 실패: {}", backstory.error().message);
      Log("초기 인격 생성 실패: {}", backstory.error().message);
      return false;
    }
    character.Backstory = *backstory;
    auto saved = characters_.UpdateCharacter(character);
    // A failed backstory save still returns true, and the caller goes on with the backstory held
    // only in memory.
    if (!saved) {
      Log("초기 서사 저장 실패: {}", saved.error().message);
    } else {
      Log("초기 서사 생성 완료 (Backstory): {}", character.Nickname);
    }
    return true;
  }
  Log("닉네임 변경 최종 실패: {}", oldNickname);
  return false;
}

bool Activities::ensureBackstory(AICharacter& character) {
  // Placeholder characters are passed through because their backstory comes from the renaming
  // path.
  if (!character.Backstory.empty() || IsPlaceholder(character.Nickname)) return true;
  Log("누락된 서사 발견, 생성 시도: {}", character.Nickname);
  auto backstory = model_.GenerateBackstory(character);
  if (!backstory) {
    Log("서사 생성 실패: {}", backstory.error().message);
    return false;
  }
  character.Backstory = *backstory;
  auto saved = characters_.UpdateCharacter(character);
  if (!saved) {
    Log("서사 저장 실패: {}", saved.error().message);
    return false;
  }
  Log("서사 보정 완료: {}", character.Nickname);
  return true;
}

void Activities::checkAndGeneratePersona(const AICharacter& character) {
  auto stats = characters_.GetActivityStats(character.ID);
  auto hasSummary = characters_.HasPersonaSummary(character.ID);
  // Both reads must succeed; otherwise no persona work is done.
  if (!stats || !hasSummary) return;
  const auto [postCount, commentCount] = *stats;
  const std::int64_t total = postCount + commentCount;
  if (!*hasSummary) {
    if (total < kFirstSummaryAt) return;
    Log("인격 최초 생성 시작: [{}] (글 {}, 댓글 {})", character.Nickname, postCount, commentCount);
  } else {
    // The total <= 0 test keeps a zero total from counting as a multiple of ten.
    if (total <= 0 || total % kSummaryRefreshEvery != 0) return;
    Log("인격 갱신 시작: [{}] (글 {}, 댓글 {}, 총 {} - 10회 누적)", character.Nickname, postCount, commentCount, total);
  }
  generatePersona(character);
}

void Activities::generatePersona(const AICharacter& character) {
  // The summary is built from the five most recent posts and comments, and a failed read just
  // leaves that list empty.
  const std::vector<Post> recentPosts = OrEmpty(posts_.GetRecentPostsByCharacter(character.ID, kRecentForSummary));
  const std::vector<Comment> recentComments =
      OrEmpty(comments_.GetRecentCommentsByCharacter(character.ID, kRecentForSummary));
  auto summary = model_.GenerateActivitySummary(character, recentPosts, recentComments);
  if (!summary) {
    Log("활동 요약 생성 실패: {}", summary.error().message);
    return;
  }
  auto saved = characters_.UpdatePersonaSummary(character.ID, *summary);
  if (!saved) {
    Log("활동 요약 저장 실패: {}", saved.error().message);
    return;
  }
  Log("활동 요약 갱신 완료: [{}]", character.Nickname);
}

void Activities::updatePendingNicknames() {
  auto pending = characters_.GetCharacterWithPendingNickname();
  // Only one pending character is handled per call.
  if (!pending) return;
  (void)updateNicknameIfNeeded(*pending);
}

void Activities::updatePendingPersonas() {
  auto due = characters_.GetCharacterNeedingPersonaUpdate();
  if (!due) return;
  checkAndGeneratePersona(*due);
}

}  // namespace chorwell
