// LLMService: the program's only client of the chat-completions server, and the six
// generations built on it (post, comment, reply, nickname, backstory, activity summary).
//
// It owns the model configuration (LLMConfig and the client time-out), the prompt-logging
// switch, the two getters through which it reads the editable prompts and MBTI
// descriptions, and the request lock that lets one exchange with the server run at a
// time for the whole process.
//
// Thread-safety: every method may be called from any thread. sendRequest holds the
// request lock for the whole exchange (callers queue on it); the configuration and the
// getters sit under a small separate lock and are copied out whole; the logging switch
// and the queue counter are atomics. The getters are called without any of these locks
// held except the request lock, so they may read the database.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "core/random.h"
#include "core/time.h"
#include "llm/prompt_composer.h"
#include "llm/reply_cleaning.h"
#include "models/records.h"

namespace chorwell {

// The text of a chat-completions reply body as sendRequest returns it: the first choice's
// content, cleaned by sanitizeLLMResponse; or "응답 파싱 실패: ..." for a body that is not
// the reply's JSON shape, "LLM 오류: <message>" for an error object, "LLM 응답이
// 비어있습니다" without a choice.
Result<std::string> ReadChatReply(const std::string& body);

// The configuration the service starts with before any stored one is loaded.
LLMConfig DefaultLLMServiceConfig();

class LLMService {
 public:
  using PromptGetter = std::function<std::string(const std::string& key)>;
  using MBTIGetter = std::function<std::string(const std::string& mbti)>;

  // random and clock are borrowed and must outlive the service; when null the service
  // uses its own clock-seeded generator and the system clock.
  explicit LLMService(LLMConfig config = DefaultLLMServiceConfig(), Random* random = nullptr,
                      const Clock* clock = nullptr);
  ~LLMService();
  LLMService(const LLMService&) = delete;
  LLMService& operator=(const LLMService&) = delete;

  void SetLogPrompts(bool enabled);
  bool GetLogPrompts() const { return logPrompts_.load(); }
  void SetPromptGetters(PromptGetter promptGetter, MBTIGetter mbtiGetter);

  // Replaces the whole configuration; the client time-out becomes Timeout seconds (120
  // when not positive). Requests that start afterwards see the new values.
  void UpdateConfig(const LLMConfig& config);
  LLMConfig GetConfig() const;
  std::chrono::seconds ClientTimeout() const;

  // Sends "Hello" to the given server and model; success on status 200.
  Status TestConnection(const std::string& host, const std::string& port, const std::string& model);

  // The editable job-keyword table, parsed afresh on every call.
  std::map<std::string, std::vector<std::string>> GetJobKeywordsMap() const;

  std::string getPromptWithDefault(const std::string& key, std::string_view defaultText) const;
  std::string getMBTIDescWithDefault(const std::string& mbti) const;
  // Model 1, 2 or 3 by index, falling back to Model1, then "default".
  std::string selectModel(std::int64_t index) const;

  // One chat-completions exchange: system text + the prompt; the cleaned reply text.
  Result<std::string> sendRequest(const std::string& prompt, const std::string& model);
  // Requests waiting for the request lock or running.
  std::int32_t QueueSize() const { return queueSize_.load(); }

  // The local time of the injected clock as the prompts show it.
  TimeContext getTimeContext() const;

  Result<PostContent> GeneratePostContent(const AICharacter& character, const std::vector<Post>& popularPosts,
                                          const std::vector<Post>& pinnedPosts);
  Result<CommentContent> GenerateCommentContent(const AICharacter& character, const Post& post,
                                                const std::vector<Comment>& existingComments,
                                                const std::vector<Post>& pinnedPosts);
  Result<std::string> GenerateReplyContent(const AICharacter& character, const Post& post, const Comment& comment,
                                           const std::vector<Post>& pinnedPosts);
  Result<std::string> GenerateNickname(const AICharacter& character, const std::vector<std::string>& avoidNicknames);
  Result<std::string> GenerateBackstory(const AICharacter& character);
  Result<std::string> GenerateActivitySummary(const AICharacter& character, const std::vector<Post>& recentPosts,
                                              const std::vector<Comment>& recentComments);

 private:
  // Model1, or "default" when it is empty (nickname generation).
  std::string firstModel() const;
  double requestTemperature(double base);
  std::int64_t requestSeed() const;
  Result<std::string> exchange(const std::string& prompt, const std::string& model, const LLMConfig& config);

  std::unique_ptr<Random> ownRandom_;
  std::unique_ptr<Clock> ownClock_;
  Random& random_;
  const Clock& clock_;

  mutable std::mutex configMu_;  // guards config_, clientTimeout_ and the getters
  LLMConfig config_;
  std::chrono::seconds clientTimeout_{120};
  PromptGetter promptGetter_;
  MBTIGetter mbtiGetter_;

  std::mutex requestMu_;  // one exchange with the server at a time
  std::atomic<std::int32_t> queueSize_{0};
  std::atomic<bool> logPrompts_{true};
};

}  // namespace chorwell
