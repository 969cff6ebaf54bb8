/*
 * Implements LLMService on top of PostJson: each Generate method composes a prompt from the
 * editable texts and MBTI descriptions, then passes it to sendRequest and post-processes the
 * cleaned reply. sendRequest counts itself into queueSize_ and holds requestMu_ for the whole
 * exchange. exchange builds the JSON body from a configuration snapshot, with a per-request
 * temperature and seed drawn from the injected Random and Clock. It then decodes the server's
 * reply with DecodeChatReply and ReadChatReply. The configuration and getters are copied out under
 * configMu_ and used after it is released, so a getter never runs with configMu_ held.
 */
#include "llm/llm_service.h"

#include <algorithm>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/logger.h"
#include "llm/default_prompts.h"
#include "llm/http_client.h"

namespace chorwell {
namespace {

constexpr std::int64_t kDefaultMaxTokens = 4096;
constexpr double kDefaultTemperature = 0.8;
constexpr std::chrono::seconds kDefaultClientTimeout{120};
// A boost happens when a draw falls below this value; see requestTemperature.
constexpr double kBoostChance = 0.3;
constexpr double kMaxBoostedTemperature = 1.5;
// Seeds are reduced modulo this value, so each seed lies in [0, kSeedModulus).
constexpr std::int64_t kSeedModulus = 2147483647;
constexpr const char* kPromptRule = "==================================================";

std::string CompletionsURL(const std::string& host, const std::string& port) {
  return fmt::format("http://{}:{}/v1/chat/completions", host, port);
}

// A Timeout of 0 or below falls back to 120 seconds; 30 gives 30 seconds.
std::chrono::seconds TimeoutOf(const LLMConfig& config) {
  return config.Timeout > 0 ? std::chrono::seconds(config.Timeout) : kDefaultClientTimeout;
}

// The request body as UTF-8 JSON; invalid UTF-8 inside a text is written as U+FFFD.
Result<std::string> EncodeBody(const nlohmann::ordered_json& body) {
  try {
    return body.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
  } catch (const std::exception& e) {
    return FailWrap("요청 생성 실패", Error(e.what()));
  }
}

// ordered_json keeps insertion order, so "role" is written before "content".
nlohmann::ordered_json Message(const char* role, const std::string& content) {
  nlohmann::ordered_json m;
  m["role"] = role;
  m["content"] = content;
  return m;
}

// What the server's reply says: an error message, or the first choice's content.
struct ChatReply {
  bool hasError = false;
  std::string errorMessage;
  bool hasChoice = false;
  std::string content;
};

// Produces messages such as "json: cannot unmarshal number into
// ChatResponse.choices.message.content" when content is a number.
Error ShapeError(const nlohmann::json& value, const std::string& field) {
  return Error(fmt::format("json: cannot unmarshal {} into {}", value.type_name(), field));
}

// A member that must be a string when present (null counts as absent).
Result<std::string> OptionalString(const nlohmann::json& object, const char* name, const std::string& field) {
  const auto it = object.find(name);
  // A missing member and a null member both yield an empty string, so the caller cannot tell them
  // from "".
  if (it == object.end() || it->is_null()) return std::string();
  if (!it->is_string()) return std::unexpected(ShapeError(*it, field));
  return it->get<std::string>();
}

// Decodes the reply shape { "choices": [ { "message": { "role", "content" } } ], "error": { "message" } };
// every other member is ignored, null stands for an absent value.
Result<ChatReply> DecodeChatReply(const std::string& body) {
  nlohmann::json doc;
  try {
    // Throws on text that is not JSON; an empty body fails here.
    doc = nlohmann::json::parse(body);
  } catch (const std::exception& e) {
    return Fail(e.what());
  }
  ChatReply reply;
  // A body of "null" gives neither an error nor a choice, so ReadChatReply reports an empty reply.
  if (doc.is_null()) return reply;
  if (!doc.is_object()) return std::unexpected(ShapeError(doc, "ChatResponse"));

  // An error object sets hasError even when its message is absent or empty.
  if (const auto err = doc.find("error"); err != doc.end() && !err->is_null()) {
    if (!err->is_object()) return std::unexpected(ShapeError(*err, "ChatResponse.error"));
    auto message = OptionalString(*err, "message", "ChatResponse.error.message");
    if (!message) return std::unexpected(message.error());
    reply.hasError = true;
    reply.errorMessage = std::move(*message);
  }

  const auto choices = doc.find("choices");
  if (choices == doc.end() || choices->is_null()) return reply;
  if (!choices->is_array()) return std::unexpected(ShapeError(*choices, "ChatResponse.choices"));
  // Every choice is shape-checked even though only the first is kept, so a malformed later choice
  // fails the whole decode.
  for (std::size_t i = 0; i < choices->size(); ++i) {
    const auto& choice = (*choices)[i];
    std::string content;
    if (!choice.is_null()) {
      if (!choice.is_object()) return std::unexpected(ShapeError(choice, "ChatResponse.choices"));
      const auto message = choice.find("message");
      if (message != choice.end() && !message->is_null()) {
        if (!message->is_object()) return std::unexpected(ShapeError(*message, "ChatResponse.choices.message"));
        // The role is type-checked only; its value is discarded.
        auto role = OptionalString(*message, "role", "ChatResponse.choices.message.role");
        if (!role) return std::unexpected(role.error());
        auto text = OptionalString(*message, "content", "ChatResponse.choices.message.content");
        if (!text) return std::unexpected(text.error());
        content = std::move(*text);
      }
    }
    // The first choice counts as present even when it is null or has no message, giving hasChoice
    // with empty content.
    if (i == 0) {
      reply.hasChoice = true;
      reply.content = std::move(content);
    }
  }
  return reply;
}

}  // namespace

Result<std::string> ReadChatReply(const std::string& body) {
  auto reply = DecodeChatReply(body);
  if (!reply) return FailWrap("응답 파싱 실패", reply.error());
  // A server error takes precedence over any choices in the same body.
  if (reply->hasError) return Fail("LLM 오류: " + reply->errorMessage);
  if (!reply->hasChoice) return Fail("LLM 응답이 비어있습니다");
  return sanitizeLLMResponse(reply->content);
}

LLMConfig DefaultLLMServiceConfig() {
  LLMConfig c;
  c.Host = "localhost";
  c.Port = "1234";
  c.Model1 = "default";
  c.PostsPerHour = 5;
  c.CommentsPerHour = 10;
  c.MaxTokens = kDefaultMaxTokens;
  c.Temperature = kDefaultTemperature;
  c.Timeout = 120;
  return c;
}

// Members initialise in declaration order: ownRandom_ and ownClock_ exist before the references
// bind to them. The time-out reads config_ because config has already been moved from.
LLMService::LLMService(LLMConfig config, Random* random, const Clock* clock)
    : ownRandom_(random ? nullptr : std::make_unique<DefaultRandom>()),
      ownClock_(clock ? nullptr : std::make_unique<SystemClock>()),
      random_(random ? *random : *ownRandom_),
      clock_(clock ? *clock : *ownClock_),
      config_(std::move(config)),
      clientTimeout_(TimeoutOf(config_)) {}

LLMService::~LLMService() = default;

void LLMService::SetLogPrompts(bool enabled) {
  logPrompts_.store(enabled);
  Log("[LLM] 프롬프트 전체 로그 출력: {}", enabled ? "ON" : "OFF");
}

void LLMService::SetPromptGetters(PromptGetter promptGetter, MBTIGetter mbtiGetter) {
  std::lock_guard lock(configMu_);
  promptGetter_ = std::move(promptGetter);
  mbtiGetter_ = std::move(mbtiGetter);
}

void LLMService::UpdateConfig(const LLMConfig& config) {
  std::lock_guard lock(configMu_);
  config_ = config;
  clientTimeout_ = TimeoutOf(config);
}

LLMConfig LLMService::GetConfig() const {
  std::lock_guard lock(configMu_);
  return config_;
}

std::chrono::seconds LLMService::ClientTimeout() const {
  std::lock_guard lock(configMu_);
  return clientTimeout_;
}

// The getter is copied under the lock and called after it is released. An empty override falls
// back to the default, so a stored prompt cannot blank a built-in one.
std::string LLMService::getPromptWithDefault(const std::string& key, std::string_view defaultText) const {
  PromptGetter getter;
  {
    std::lock_guard lock(configMu_);
    getter = promptGetter_;
  }
  if (getter) {
    std::string text = getter(key);
    if (!text.empty()) return text;
  }
  return std::string(defaultText);
}

// Falls back from getter to built-in table to generic text. The table lookup is exact, so a type
// spelled in lower case gets the generic description.
std::string LLMService::getMBTIDescWithDefault(const std::string& mbti) const {
  MBTIGetter getter;
  {
    std::lock_guard lock(configMu_);
    getter = mbtiGetter_;
  }
  if (getter) {
    std::string text = getter(mbti);
    if (!text.empty()) return text;
  }
  const auto& defaults = DefaultMBTIDescriptions();
  if (const auto it = defaults.find(mbti); it != defaults.end()) return it->second;
  return kGenericMBTIDescription;
}

std::map<std::string, std::vector<std::string>> LLMService::GetJobKeywordsMap() const {
  return ParseJobKeywords(getPromptWithDefault(kPromptJobKeywords, DefaultPrompt(kPromptJobKeywords)));
}

// Any index other than 1–3, or an empty slot, falls back to Model1. For example, index 2 with an
// empty Model2 uses Model1, and with both empty it uses "default". One config copy keeps the
// choice consistent.
std::string LLMService::selectModel(std::int64_t index) const {
  const LLMConfig config = GetConfig();
  std::string model;
  if (index == 1) model = config.Model1;
  if (index == 2) model = config.Model2;
  if (index == 3) model = config.Model3;
  if (model.empty()) model = config.Model1;
  if (model.empty()) model = "default";
  return model;
}

std::string LLMService::firstModel() const { return selectModel(1); }

// A base of 0 or below becomes 0.8. A boost adds 0.1 plus 0.2 times a second draw, capped at 1.5.
// For example, base 1.3 with a second draw of 0.5 gives 1.3+0.1+0.1=1.5.
double LLMService::requestTemperature(double base) {
  if (base <= 0) base = kDefaultTemperature;
  if (random_.Double() >= kBoostChance) return base;
  const double boosted = std::min(base + 0.1 + 0.2 * random_.Double(), kMaxBoostedTemperature);
  Log("[LLM] Temperature 부스트 적용: {:.2f}", boosted);
  return boosted;
}

std::int64_t LLMService::requestSeed() const {
  // Any pre-epoch clock gives negative nanoseconds, and C++ % keeps the sign, so a negative
  // remainder is shifted up into range.
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(clock_.Now().time_since_epoch()).count();
  const std::int64_t seed = ns % kSeedModulus;
  return seed < 0 ? seed + kSeedModulus : seed;
}

Result<std::string> LLMService::sendRequest(const std::string& prompt, const std::string& model) {
  // The count rises before waiting for the lock, so QueueSize includes waiting callers, not only
  // the running one.
  const std::int32_t queued = queueSize_.fetch_add(1) + 1;
  struct LeaveQueue {
    std::atomic<std::int32_t>& size;
    ~LeaveQueue() { size.fetch_sub(1); }
  } leave{queueSize_};
  std::lock_guard lock(requestMu_);

  Log("[LLM] 요청 시작 (모델: {}, 현재 대기열: {})", model, queued);
  if (logPrompts_.load()) {
    Log("[LLM PROMPT] {}\n{}\n{}", kPromptRule, prompt, kPromptRule);
  } else {
    Log("[LLM PROMPT] (Hidden - Toggle in Console to view full prompt)");
  }
  // The snapshot is taken after acquiring the lock, so a config change made while waiting applies
  // to this request.
  return exchange(prompt, model, GetConfig());
}

Result<std::string> LLMService::exchange(const std::string& prompt, const std::string& model,
                                         const LLMConfig& config) {
  const std::string url = CompletionsURL(config.Host, config.Port);
  const double temperature = requestTemperature(config.Temperature);
  const std::int64_t seed = requestSeed();
  // The same seed goes both into the system text and into the "seed" field.
  const std::string systemText = fmt::format("{}\n\n[System Note: Randomizer ID {}]",
                                             getPromptWithDefault(kPromptSystemRole, DefaultPrompt(kPromptSystemRole)),
                                             seed);

  nlohmann::ordered_json body;
  body["model"] = model;
  body["messages"] = nlohmann::ordered_json::array({Message("system", systemText), Message("user", prompt)});
  body["temperature"] = temperature;
  // A MaxTokens below 1 is sent as 4096.
  body["max_tokens"] = config.MaxTokens < 1 ? kDefaultMaxTokens : config.MaxTokens;
  body["seed"] = seed;
  auto encoded = EncodeBody(body);
  if (!encoded) return std::unexpected(encoded.error());

  // The HTTP status is not checked here. An error status's body is decoded like any reply, so a
  // server error object surfaces as "LLM 오류".
  const HttpPostResult answer = PostJson(url, *encoded, TimeoutOf(config), true);
  if (answer.failure == HttpPostResult::Failure::kTransport) {
    return FailWrap("LLM 서버 연결 실패", Error(answer.error));
  }
  if (answer.failure == HttpPostResult::Failure::kBody) return FailWrap("응답 읽기 실패", Error(answer.error));
  if (logPrompts_.load()) Log("[LLM RESPONSE RAW] {}", answer.body);

  return ReadChatReply(answer.body);
}

// Bypasses requestMu_ and the queue counter, and discards the body. It uses the current configured
// time-out, not one tied to the given host.
Status LLMService::TestConnection(const std::string& host, const std::string& port, const std::string& model) {
  nlohmann::ordered_json body;
  body["model"] = model;
  body["messages"] = nlohmann::ordered_json::array({Message("user", "Hello")});
  body["temperature"] = 0.7;
  body["max_tokens"] = 10;
  auto encoded = EncodeBody(body);
  if (!encoded) return std::unexpected(encoded.error());

  const HttpPostResult answer = PostJson(CompletionsURL(host, port), *encoded, ClientTimeout(), false);
  if (answer.failure == HttpPostResult::Failure::kTransport) {
    return FailWrap("LLM 서버 연결 실패", Error(answer.error));
  }
  if (answer.status != 200) return Fail(fmt::format("LLM 서버 응답 오류: {}", answer.status));
  return Ok();
}

TimeContext LLMService::getTimeContext() const { return chorwell::getTimeContext(ToLocalTime(clock_.Now())); }

Result<PostContent> LLMService::GeneratePostContent(const AICharacter& character,
                                                    const std::vector<Post>& popularPosts,
                                                    const std::vector<Post>& pinnedPosts) {
  const std::string model = selectModel(character.AssignedModelIndex);
  const std::string topicBlock =
      buildTopicBlock(getPromptWithDefault(kPromptTopicHints, DefaultPrompt(kPromptTopicHints)), random_);
  const std::string prompt =
      buildPostPrompt(character, getMBTIDescWithDefault(character.MBTI), getTimeContext(), topicBlock, popularPosts,
                      pinnedPosts, getPromptWithDefault(kPromptPostInstruction, DefaultPrompt(kPromptPostInstruction)));
  auto reply = sendRequest(prompt, model);
  if (!reply) return std::unexpected(reply.error());
  Log("[LLM] 게시물 응답 (Model: {}): {}", model, *reply);
  // The reply is logged in full before decoding, so a decode failure still leaves the raw text in
  // the log.
  return decodePostReply(*reply);
}

Result<CommentContent> LLMService::GenerateCommentContent(const AICharacter& character, const Post& post,
                                                          const std::vector<Comment>& existingComments,
                                                          const std::vector<Post>& pinnedPosts) {
  const std::string model = selectModel(character.AssignedModelIndex);
  const std::string prompt = buildCommentPrompt(
      character, getMBTIDescWithDefault(character.MBTI), getTimeContext(), post, existingComments, pinnedPosts,
      getPromptWithDefault(kPromptCommentInstruction, DefaultPrompt(kPromptCommentInstruction)));
  auto reply = sendRequest(prompt, model);
  if (!reply) return std::unexpected(reply.error());
  CommentContent comment = stripRecommendMarker(*reply);
  // Only one retry is made, and the retried text is not checked for duplication again.
  if (!isDuplicateComment(comment.text, existingComments)) return comment;

  Log("[LLM] 중복 댓글 감지됨, 재생성 시도 (Model: {})", model);
  auto retry = sendRequest(prompt + kDuplicateCommentWarning, model);
  if (!retry) {
    Log("[LLM] 재생성 실패, 중복된 댓글 폐기: {}", retry.error().message);
    Error failure("중복 댓글 감지 및 재생성 실패");
    // The retry's error is kept as the cause, so the duplicate reason and the transport reason
    // both reach the caller.
    failure.cause = std::make_shared<const Error>(retry.error());
    return std::unexpected(std::move(failure));
  }
  // Only the text is replaced; any other fields parsed from the first reply are kept.
  comment.text = stripRecommendMarker(*retry).text;
  return comment;
}

Result<std::string> LLMService::GenerateReplyContent(const AICharacter& character, const Post& post,
                                                     const Comment& comment, const std::vector<Post>& pinnedPosts) {
  const std::string prompt = buildReplyPrompt(
      character, getMBTIDescWithDefault(character.MBTI), getTimeContext(), post, comment, pinnedPosts,
      getPromptWithDefault(kPromptReplyInstruction, DefaultPrompt(kPromptReplyInstruction)));
  return sendRequest(prompt, selectModel(character.AssignedModelIndex));
}

Result<std::string> LLMService::GenerateNickname(const AICharacter& character,
                                                 const std::vector<std::string>& avoidNicknames) {
  const std::string prompt =
      buildNicknamePrompt(getPromptWithDefault(kPromptNicknameGen, DefaultPrompt(kPromptNicknameGen)), character,
                          getMBTIDescWithDefault(character.MBTI), avoidNicknames);
  // Nickname generation always uses the first model, whatever model index the character is
  // assigned.
  auto reply = sendRequest(prompt, firstModel());
  if (!reply) return std::unexpected(reply.error());
  auto nickname = cleanNickname(*reply);
  // A cleaning failure is passed back unchanged, before the success log.
  if (!nickname) return nickname;
  Log("[LLM] 닉네임 생성 완료: {}", *nickname);
  return nickname;
}

Result<std::string> LLMService::GenerateBackstory(const AICharacter& character) {
  auto reply = sendRequest(buildBackstoryPrompt(character, getMBTIDescWithDefault(character.MBTI)),
                           selectModel(character.AssignedModelIndex));
  if (!reply) return std::unexpected(reply.error());
  // Backstory gets only whitespace trimming, on top of the cleaning already done by
  // sanitizeLLMResponse in ReadChatReply.
  return TrimSpace(*reply);
}

Result<std::string> LLMService::GenerateActivitySummary(const AICharacter& character,
                                                        const std::vector<Post>& recentPosts,
                                                        const std::vector<Comment>& recentComments) {
  auto reply = sendRequest(buildSummaryPrompt(character.Nickname, recentPosts, recentComments),
                           selectModel(character.AssignedModelIndex));
  if (!reply) return std::unexpected(reply.error());
  return cleanSummary(*reply);
}

}  // namespace chorwell
