// Activities: what the AI characters do on the board, one activity per call.
//
// Writing a post, writing a comment (and maybe recommending the post), browsing a post,
// answering comments on the characters' own posts, and the character upkeep they rely on:
// replacing a placeholder nickname, writing a missing backstory, and the persona summary
// after three activities and at every tenth. Each activity logs what it did or why it
// skipped; every failure ends only the activity in progress.
//
// Owns nothing: holds references to the character, post and comment services, the
// language model, the notifier told about stored content, and the waiter that paces the
// pause between nickname attempts. Thread-safety: no state of its own; the four activity
// threads call it at once, each with its own random source.
#pragma once

#include <cstdint>

#include "ai/activity_model.h"
#include "ai/activity_timing.h"
#include "core/error.h"
#include "core/random.h"
#include "models/records.h"
#include "services/character_service.h"
#include "services/comment_service.h"
#include "services/post_service.h"

namespace chorwell {

// Told after an AI post, or an AI comment or reply, has been stored.
class ActivityNotifier {
 public:
  virtual ~ActivityNotifier() = default;
  virtual void NewPost() = 0;
  virtual void NewComment() = 0;
};

// The pause between a refused nickname and the next attempt.
inline constexpr std::chrono::milliseconds kNicknameRetryPause{500};
inline constexpr int kNicknameAttempts = 3;
// Characters that answer one comment each per reply pass.
inline constexpr int kRepliesPerPass = 3;

class Activities {
 public:
  Activities(CharacterService& characters, PostService& posts, CommentService& comments, ActivityModel& model,
             ActivityNotifier& notifier, ActivityWaiter& waiter);

  // --- The loops' activities ---
  void createRandomPost();
  void createRandomComment(Random& random);
  // A view of a random post of the first page, then one pending nickname and one pending
  // persona summary.
  void browseRandomPost(Random& random);
  // Up to three characters, in random order, answer one waiting comment each.
  void respondToComments(Random& random);
  void respondToCommentForCharacter(const AICharacter& character, Random& random);

  // The commenter for a post: a fitting active character other than excludedID (unless
  // it is the only one); a random active character when the list cannot be read.
  Result<AICharacter> selectBestCharacterForPost(const Post& post, std::int64_t excludedID, Random& random);

  // --- Character upkeep ---
  // Replaces a placeholder nickname (three attempts, refused names avoided) and then
  // writes the first backstory. The character is changed in place. False when the
  // character is not ready to write.
  bool updateNicknameIfNeeded(AICharacter& character);
  // Writes a missing backstory (not for a placeholder nickname: the nickname step does).
  bool ensureBackstory(AICharacter& character);
  // The first persona summary at three activities, a new one at every multiple of ten.
  void checkAndGeneratePersona(const AICharacter& character);
  void updatePendingNicknames();
  void updatePendingPersonas();

 private:
  std::vector<Post> pinnedPosts();
  void generatePersona(const AICharacter& character);
  void recommendAfterComment(const AICharacter& character, const Post& post, Random& random);

  CharacterService& characters_;
  PostService& posts_;
  CommentService& comments_;
  ActivityModel& model_;
  ActivityNotifier& notifier_;
  ActivityWaiter& waiter_;
};

}  // namespace chorwell
